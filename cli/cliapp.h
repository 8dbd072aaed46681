#pragma once
// melvarin-cli: the command-line front end over the core. It parses the
// arguments, calls the core's operations and prints their outcome; it holds no
// tag logic of its own.
//
//   melvarin-cli COMMAND [OPTIONS] FILE...
//
// Exit status: 0 when every file succeeded, 1 when any file failed (each
// failure on stderr as "path: reason"), 2 for a usage error (nothing touched).
// It never asks a question and never blocks on a FIFO or a device.

#include <QStringList>
#include <QTextStream>

// Runs the tool with Arguments (the first one is the program's name); returns
// the exit status.
int RunMelvarinCli(const QStringList& Arguments, QTextStream& Out, QTextStream& Err);
// The whole of main: the application object, the arguments as the bytes they
// are, the run on stdout and stderr.
int MelvarinCliMain(int argc, char* argv[]);
