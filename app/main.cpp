// Melvarin: the composition root. Builds the program (program.h: the journal
// and its repair first, then the context and the five windows in their order)
// and runs the event loop until the main window has closed.
#include "filesystem.h"
#include "platform/application.h"
#include "platform/prompts.h"
#include "program.h"

int main(int argc, char** argv) {
    TMelvarinApplication App(argc, argv);
    TMessagePrompts Prompts;
    // The arguments as the file names they are: bytes that are not UTF-8 keep
    // their marks (Fs::DecodeName), so such a file can be opened too.
    QStringList Arguments;
    for (int i = 1; i < argc; ++i) {
        Arguments.append(Fs::DecodeName(argv[i]));
    }
    TSettingsStore Store;
    TProgram Program(App, Prompts, Store, Arguments);
    return Program.Run();
}
