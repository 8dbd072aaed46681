// melvarin-cli: the command-line tool over the tag core (see cliapp.h).

#include "cliapp.h"

int main(int argc, char* argv[]) {
    return MelvarinCliMain(argc, argv);
}
