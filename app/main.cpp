// Melvarin: the composition root. Builds the program (program.h: the journal
// and its repair first, then the context and the five windows in their order)
// and runs the event loop until the main window has closed.
#include "changejournal.h"
#include "dialogs/textfixform.h"
#include "filesystem.h"
#include "platform/application.h"
#include "platform/prompts.h"
#include "program.h"

#include <cstdio>
#include <cstring>

#ifndef MELVARIN_VERSION
#define MELVARIN_VERSION "0"
#endif

namespace {

// "--help" and "--version", given alone, answer on stdout before any window or
// display is needed (a terminal, a packaging check). Any other argument is the
// file to select; a file named like an option is given with its folder.
bool AnsweredAlone(int argc, char** argv) {
    if (argc != 2) {
        return false;
    }
    const char* Arg = argv[1];
    if (std::strcmp(Arg, "--help") == 0 || std::strcmp(Arg, "-h") == 0) {
        std::fputs(
            "Usage: melvarin [FILE]\n"
            "Desktop editor for the ID3v1 tags of MP3 files.\n"
            "FILE, an MP3 file, is selected in the file list at start.\n"
            "\n"
            "Options:\n"
            "  -h, --help  Show this help.\n"
            "  --version   Show the version.\n"
            "Qt's own options are taken as well (-platform offscreen, -display D).\n",
            stdout);
        return true;
    }
    if (std::strcmp(Arg, "--version") == 0) {
        std::fputs("melvarin " MELVARIN_VERSION "\n", stdout);
        return true;
    }
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    if (AnsweredAlone(argc, argv)) {
        return 0;
    }
    TChangeQueue::ReserveOpenFiles();  // before any thread starts
    TMelvarinApplication App(argc, argv);
    TMessagePrompts Prompts;
    Prompts.SetChangesDialog(&TTextFixForm::Choose);
    // The arguments as the file names they are: bytes that are not UTF-8 keep
    // their marks (Fs::DecodeName), so such a file can be opened too.
    QStringList Arguments;
    for (int i = 1; i < argc; ++i) {
        Arguments.append(Fs::DecodeName(argv[i]));
    }
    TSettingsStore Store;
    TProgram Program(App, Prompts, Store, Arguments);
    // A box with no active window to own it is owned by the main window.
    Prompts.SetOwner(&Program.MainForm());
    return Program.Run();
}
