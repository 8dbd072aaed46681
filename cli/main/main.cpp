// melvarin-cli: the command-line tool over the tag core (see cliapp.h).

#include "changejournal.h"
#include "cliapp.h"

int main(int argc, char* argv[]) {
    TChangeQueue::ReserveOpenFiles();  // before any thread starts
    return MelvarinCliMain(argc, argv);
}
