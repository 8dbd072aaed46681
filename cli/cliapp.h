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
//
// Decisions:
// - Settings (name, rename, and the default template of parse and fill) are
//   read from the user's stored settings and replacement lists, or from the
//   folder given by --config-dir; they are never written.
// - show prints a record for every argument, including missing and unreadable
//   files and folders; those also count as failures. The comment of a record
//   without a tag is empty (the core keeps a status text there).
// - set refuses, for every file and before writing anything, a text value with
//   a character that Windows-1251 lacks: storing "?" instead would lose text
//   silently. A value longer than its field is cut, with a note on stderr.
//   --track takes a whole number 0..999; anything else is a usage error.
// - A file that is not an MP3 file by its extension is a failure for every
//   command that writes or renames; a file without a tag is a failure for name
//   and rename, and nothing to do for remove and trim.
// - rename refuses a name that the template makes empty (".mp3" alone) and a
//   name with a folder separator; a file that already bears its new name is
//   left alone and counts as success. A formatter error (a ReplF.txt line
//   without a partner in ReplT.txt) stops the command at once with status 1.

#include <QStringList>
#include <QTextStream>

// Runs the tool with Arguments (the first one is the program's name); returns
// the exit status.
int RunMelvarinCli(const QStringList& Arguments, QTextStream& Out, QTextStream& Err);
// The whole of main: the application object, the arguments as the bytes they
// are, the run on stdout and stderr.
int MelvarinCliMain(int argc, char* argv[]);
