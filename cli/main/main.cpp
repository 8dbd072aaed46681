// melvarin-cli: the command-line tool over the tag core (see cliapp.h).

#include "cliapp.h"

#include <QCoreApplication>
#include <QTextStream>

#include <cstdio>

int main(int argc, char* argv[]) {
    QCoreApplication App(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("melvarin-cli"));
    QTextStream Out(stdout);
    QTextStream Err(stderr);
    const int Status = RunMelvarinCli(QCoreApplication::arguments(), Out, Err);
    Out.flush();
    Err.flush();
    return Status;
}
