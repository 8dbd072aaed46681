// melvarin-cli: the command-line tool over the tag core (see cliapp.h).

#include "cliapp.h"
#include "filesystem.h"

#include <QCoreApplication>
#include <QTextStream>

#include <cstdio>

int main(int argc, char* argv[]) {
    QCoreApplication App(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("melvarin-cli"));
    QTextStream Out(stdout);
    QTextStream Err(stderr);
    // File names come as the bytes they are, also those that are not UTF-8.
    QStringList Arguments;
    for (int i = 0; i < argc; ++i) {
        Arguments << Fs::DecodeName(argv[i]);
    }
    const int Status = RunMelvarinCli(Arguments, Out, Err);
    Out.flush();
    Err.flush();
    return Status;
}
