/*
 * Turns a command line into one run of one command. A table pairs each command name with a
 * function that registers its options and a function that calls the matching TCliRun method;
 * parsing, argument checks and help text are all driven by that table. RunMelvarinCli repairs the
 * journal and reads settings first, then finds the command, builds a parser for that command
 * alone, checks the positional arguments and hands over to the TCliRun method. Failures that end a
 * command early arrive as two exception types and become exit statuses here. MelvarinCliMain wraps
 * this with the Qt application, the standard streams and the decoding of the raw arguments.
 */
#include "cliapp.h"

// Decisions of this unit (its interface is in cliapp.h):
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

#include "appsettings.h"
#include "clicommands.h"
#include "clijournal.h"
#include "filesystem.h"

#include <QCommandLineParser>
#include <QCoreApplication>

#include <functional>
#include <optional>

#ifndef MELVARIN_VERSION
// Must be a string literal, as it is streamed as text by --version; a build that defines nothing
// prints "melvarin-cli 0".
#define MELVARIN_VERSION "0"
#endif

namespace {

const QString kProgram = QStringLiteral("melvarin-cli");

// One row of the command table. The members are filled by position in Commands(), so their order
// here must match the order in each row.
struct TCommand {
    QString Name;
    QString Summary;
    // More than help text: RunMelvarinCli branches on it. A value starting with FILE adds
    // --files0-from, NAME changes the wording of help and errors, exactly "[ID]" gives the
    // description used for undo, and an empty string makes any positional argument a usage error.
    QString Arguments;  // the syntax of the positional arguments
    // Called on a fresh parser before parsing. An option that Run queries must be registered here,
    // because QCommandLineParser warns about an unknown name and treats it as not set. It must
    // hold a callable even for a command without options, since calling an empty std::function
    // throws.
    std::function<void(QCommandLineParser&)> AddOptions;
    // The returned number becomes the exit status, unless the call throws one of the two
    // exceptions that RunMelvarinCli catches.
    std::function<int(TCliRun&, const QCommandLineParser&)> Run;
    // Last and defaulted so that most rows can leave it out; history and undo pass false because
    // they can run with nothing after the command name.
    bool NeedsArguments = true;  // at least one positional argument
};

// Value is the placeholder shown in the help, and it must not be empty: a non-empty value name is
// what makes Qt expect a value after the option. No default is given to the parser, so an option
// left out can be told from one that was typed by isSet().
QCommandLineOption ValueOption(const QString& Name, const QString& Help, const QString& Value) {
    return QCommandLineOption(QStringList{Name}, Help, Value);
}

// Shared by name and rename so that both accept the same options, and a name previewed with one
// can be requested with the same words from the other. The %1 to %7 in the help stay literal
// because arg() is not applied to this text.
void AddNameOptions(QCommandLineParser& P) {
    P.addOption(
        ValueOption(QStringLiteral("template"),
                    QStringLiteral("Rename template: %1 title, %2 artist, %3 album, %4 year, "
                                   "%5 genre, %6 comment, %7 track (default: the stored "
                                   "setting)."),
                    QStringLiteral("T")));
    P.addOption(ValueOption(QStringLiteral("track-format"),
                            QStringLiteral("Track-number picture, one \"0\" per digit place "
                                           "(default: the stored setting)."),
                            QStringLiteral("F")));
    P.addOption(ValueOption(QStringLiteral("case"),
                            QStringLiteral("Letter case: 0 lower, 1 first capital, 2 each word "
                                           "capital, 3 upper, 4 unchanged (default: the stored "
                                           "setting)."),
                            QStringLiteral("0..4")));
    P.addOption(ValueOption(QStringLiteral("cap-after"),
                            QStringLiteral("Characters after which case 2 puts a capital (default: "
                                           "the stored setting)."),
                            QStringLiteral("S")));
}

// Not called from the table: RunMelvarinCli adds it for every command whose Arguments start with
// FILE. NUL is the separator because it is the one byte that a path cannot contain, so names with
// newlines pass through whole.
void AddFilesFromOption(QCommandLineParser& P) {
    P.addOption(ValueOption(QStringLiteral("files0-from"),
                            QStringLiteral("Read the names of the files from F instead of the "
                                           "command line, each ended by a NUL byte (as "
                                           "\"find -print0\" writes them); \"-\" reads standard "
                                           "input."),
                            QStringLiteral("F")));
}

void AddConfigOption(QCommandLineParser& P) {
    P.addOption(ValueOption(QStringLiteral("config-dir"),
                            QStringLiteral("Folder of the settings and replacement lists to read "
                                           "(default: the user's own)."),
                            QStringLiteral("DIR")));
}

// Also registers --config-dir, so a command that uses this function must not call AddConfigOption
// as well; Qt refuses a second option of the same name with a warning. The parser accepts any text
// as the value; the three words are only the placeholder in the help.
void AddId3v2Option(QCommandLineParser& P) {
    P.addOption(ValueOption(QStringLiteral("id3v2"),
                            QStringLiteral("The ID3v2 tag beside the ID3v1 tag: never write it, "
                                           "update one the file has, or always (create one "
                                           "where missing); default: the stored setting, "
                                           "update."),
                            QStringLiteral("never|update|always")));
    AddConfigOption(P);
}

// The order of the rows is the order in the help. Each call builds a new list, so a caller that
// keeps a pointer to a row must keep the list too. The lambdas capture nothing, which lets rows be
// copied freely.
QList<TCommand> Commands() {
    QList<TCommand> List;
    List.append({QStringLiteral("show"), QStringLiteral("Print the tag of each file."),
                 QStringLiteral("FILE..."),
                 [](QCommandLineParser& P) {
                     // Built without a value name, unlike ValueOption, so it is a plain switch and
                     // the word after it is read as a file.
                     P.addOption(QCommandLineOption(
                         QStringList{QStringLiteral("json")},
                         QStringLiteral("One JSON object per line (keys path, status, has_tag, "
                                        "title, artist, album, year, comment, track, genre, "
                                        "genre_number, size, id3v2; path_bytes, the name's "
                                        "bytes in base64, when it is not UTF-8).")));
                 },
                 [](TCliRun& R, const QCommandLineParser& P) { return R.Show(P); }});
    List.append(
        {QStringLiteral("set"),
         QStringLiteral("Write the given fields into the tag of each file (a file "
                        "without a tag receives one)."),
         QStringLiteral("FILE..."),
         [](QCommandLineParser& P) {
             // arg() returns a new string and leaves Cut as it is, so one pattern serves all the
             // text fields: Cut.arg(30) gives " (cut to 30 characters)" and Cut.arg(4) gives the
             // note for the year.
             const QString Cut = QStringLiteral(" (cut to %1 characters)");
             P.addOption(ValueOption(QStringLiteral("title"), QStringLiteral("Title") + Cut.arg(30),
                                     QStringLiteral("T")));
             P.addOption(ValueOption(QStringLiteral("artist"),
                                     QStringLiteral("Artist") + Cut.arg(30), QStringLiteral("A")));
             P.addOption(ValueOption(QStringLiteral("album"), QStringLiteral("Album") + Cut.arg(30),
                                     QStringLiteral("B")));
             P.addOption(ValueOption(QStringLiteral("year"), QStringLiteral("Year") + Cut.arg(4),
                                     QStringLiteral("Y")));
             P.addOption(ValueOption(QStringLiteral("comment"),
                                     QStringLiteral("Comment") + Cut.arg(30), QStringLiteral("C")));
             P.addOption(ValueOption(QStringLiteral("track"),
                                     QStringLiteral("Track number 0..999 (0: none)."),
                                     QStringLiteral("N")));
             P.addOption(ValueOption(QStringLiteral("genre"),
                                     QStringLiteral("Genre name (a name not in the genre table is "
                                                    "written as number 255)."),
                                     QStringLiteral("G")));
             AddId3v2Option(P);
         },
         [](TCliRun& R, const QCommandLineParser& P) { return R.Set(P); }});
    List.append({QStringLiteral("remove"),
                 QStringLiteral("Remove the ID3v1 tag of each file (an ID3v2 tag stays)."),
                 QStringLiteral("FILE..."), [](QCommandLineParser&) {},
                 [](TCliRun& R, const QCommandLineParser& P) { return R.Remove(P); }});
    List.append({QStringLiteral("trim"),
                 QStringLiteral("Rewrite the tag of each file with the blanks around its "
                                "texts removed."),
                 QStringLiteral("FILE..."), AddId3v2Option,
                 [](TCliRun& R, const QCommandLineParser& P) { return R.Trim(P); }});
    // Shares TCliRun::Name with rename; the flag in the last lambda, false here and true there, is
    // what tells the two commands apart.
    List.append({QStringLiteral("name"),
                 QStringLiteral("Print the file name that the rename template makes of the "
                                "tag of each file."),
                 QStringLiteral("FILE..."),
                 [](QCommandLineParser& P) {
                     AddNameOptions(P);
                     AddConfigOption(P);
                 },
                 [](TCliRun& R, const QCommandLineParser& P) { return R.Name(P, false); }});
    List.append({QStringLiteral("rename"),
                 QStringLiteral("Rename each tagged file in its own folder by the rename template. "
                                "An existing file is never replaced."),
                 QStringLiteral("FILE..."),
                 [](QCommandLineParser& P) {
                     AddNameOptions(P);
                     P.addOption(QCommandLineOption(QStringList{QStringLiteral("dry-run")},
                                                    QStringLiteral("Only print \"old -> new\".")));
                     AddConfigOption(P);
                 },
                 [](TCliRun& R, const QCommandLineParser& P) { return R.Name(P, true); }});
    // Arguments start with NAME rather than FILE, so this command gets no --files0-from and its
    // messages speak of names.
    List.append({QStringLiteral("parse"),
                 QStringLiteral("Print the fields that the fill template takes from each name "
                                "(no file is touched)."),
                 QStringLiteral("NAME..."),
                 [](QCommandLineParser& P) {
                     // The numbers differ from those of the rename template: here %5 is the
                     // comment and %6 the genre, there %5 is the genre and %6 the comment. A
                     // template with either of them cannot be carried over from rename unchanged.
                     P.addOption(ValueOption(
                         QStringLiteral("template"),
                         QStringLiteral("Fill template: %1 title, %2 artist, %3 album, %4 year, "
                                        "%5 comment, %6 genre, %7 track, %0 %8 %9 skipped "
                                        "(default: the stored setting)."),
                         QStringLiteral("T")));
                     P.addOption(QCommandLineOption(QStringList{QStringLiteral("json")},
                                                    QStringLiteral("One JSON object per line.")));
                     AddConfigOption(P);
                 },
                 [](TCliRun& R, const QCommandLineParser& P) { return R.Parse(P); }});
    List.append({QStringLiteral("fill"),
                 QStringLiteral("Write the listed fields of each file from its own name, cut "
                                "by the fill template."),
                 QStringLiteral("FILE..."),
                 [](QCommandLineParser& P) {
                     P.addOption(ValueOption(QStringLiteral("template"),
                                             QStringLiteral("Fill template, as for parse "
                                                            "(default: the stored setting)."),
                                             QStringLiteral("T")));
                     // QCommandLineParser has no notion of a required option, so parsing succeeds
                     // without this one and the call goes on to TCliRun::Fill.
                     P.addOption(ValueOption(
                         QStringLiteral("fields"),
                         QStringLiteral("Comma-separated fields to write: title, artist, album, "
                                        "year, comment, track, genre (required)."),
                         QStringLiteral("LIST")));
                     AddId3v2Option(P);
                 },
                 [](TCliRun& R, const QCommandLineParser& P) { return R.Fill(P); }});
    // The empty Arguments and the final false belong together: the first makes RunMelvarinCli
    // reject any positional argument, the second lets it accept none.
    List.append({QStringLiteral("history"),
                 QStringLiteral("List the newest commands in the journal of changes, newest "
                                "first."),
                 QString(),
                 [](QCommandLineParser& P) {
                     P.addOption(QCommandLineOption(
                         QStringList{QStringLiteral("json")},
                         QStringLiteral("One JSON object per line (keys id, time, command, "
                                        "source, files, state, undo_of, undone_by, undoable).")));
                     // The 100 here is help text and sets nothing; the parser gets no default, so
                     // a change of the number has to be made where History picks its limit as
                     // well.
                     P.addOption(ValueOption(QStringLiteral("limit"),
                                             QStringLiteral("How many (default 100)."),
                                             QStringLiteral("N")));
                 },
                 [](TCliRun& R, const QCommandLineParser& P) { return R.History(P); }, false});
    // The text "[ID]" is compared as a whole in RunMelvarinCli, so a change to it here must be
    // made there too, or the help would describe the argument as files.
    List.append({QStringLiteral("undo"),
                 QStringLiteral("Undo a command of the journal: the one numbered ID (see "
                                "history), or the newest one. Files changed since are left "
                                "alone."),
                 QStringLiteral("[ID]"), [](QCommandLineParser&) {},
                 [](TCliRun& R, const QCommandLineParser& P) { return R.Undo(P); }, false});
    List.append(
        {QStringLiteral("sync-v2"),
         QStringLiteral("Write the ID3v1 fields into the ID3v2 tag (Unicode) where they differ, "
                        "and repair ID3v2 text that is Windows-1251 marked Latin-1."),
         QStringLiteral("FILE..."),
         [](QCommandLineParser& P) {
             P.addOption(QCommandLineOption(
                 QStringList{QStringLiteral("create")},
                 QStringLiteral("Create an ID3v2 tag where the file has none.")));
             // Does not clash with the program's own --version, which is recognised only as the
             // first argument, before any command parser exists.
             P.addOption(ValueOption(QStringLiteral("version"),
                                     QStringLiteral("Version of a created tag: 2.3 (UTF-16) or "
                                                    "2.4 (UTF-8); default: the stored setting, "
                                                    "2.3. An existing tag keeps its version."),
                                     QStringLiteral("2.3|2.4")));
             AddConfigOption(P);
         },
         [](TCliRun& R, const QCommandLineParser& P) { return R.SyncV2(P); }});
    List.append(
        {QStringLiteral("fix-text"),
         QStringLiteral("Repair Cyrillic text stored in the wrong encoding (KOI8-R, CP866, "
                        "ISO-8859-5, UTF-8, Windows-1251 read as Latin-1, double-encoded "
                        "UTF-8) in both tags; prints each change (file, tag, field, old -> new, "
                        "kind). The files of one folder are judged together."),
         QStringLiteral("FILE..."),
         [](QCommandLineParser& P) {
             P.addOption(QCommandLineOption(QStringList{QStringLiteral("dry-run")},
                                            QStringLiteral("Print the changes; write nothing.")));
             P.addOption(QCommandLineOption(
                 QStringList{QStringLiteral("json")},
                 QStringLiteral("One JSON object per change (keys path, tag, field, old, new, "
                                "kind; path_bytes as for show).")));
             P.addOption(ValueOption(QStringLiteral("version"),
                                     QStringLiteral("Version of an ID3v2 tag created for text "
                                                    "that Windows-1251 cannot hold: 2.3 or "
                                                    "2.4; default: the stored setting, 2.3."),
                                     QStringLiteral("2.3|2.4")));
             AddConfigOption(P);
         },
         [](TCliRun& R, const QCommandLineParser& P) { return R.FixText(P); }});
    List.append({QStringLiteral("v1-from-v2"),
                 QStringLiteral("Fill the ID3v1 tag from the ID3v2 tag's text. A text that "
                                "Windows-1251 cannot hold refuses the file; so does one "
                                "longer than its field, unless --cut."),
                 QStringLiteral("FILE..."),
                 [](QCommandLineParser& P) {
                     P.addOption(QCommandLineOption(
                         QStringList{QStringLiteral("cut")},
                         QStringLiteral("Cut texts to their fields (30 bytes; comment 28, "
                                        "year 4).")));
                 },
                 [](TCliRun& R, const QCommandLineParser& P) { return R.V1FromV2(P); }});
    return List;
}

// Builds the help of the whole tool; RunMelvarinCli sends it to Out when it was asked for and to
// Err when no command was given.
QString ToolHelp(const QList<TCommand>& List) {
    QString Text =
        QStringLiteral(
            "Usage: %1 COMMAND [OPTIONS] FILE...\n"
            "Edits the ID3v1 tags of MP3 files. Tag text is Windows-1251 on disk and UTF-8 here.\n"
            "The writers keep an ID3v2 tag beside it (Unicode) as --id3v2 or the settings say.\n"
            "\nCommands:\n")
            .arg(kProgram);
    for (const TCommand& C : List) {
        // The width -10 pads the name on the right to ten characters, so the summaries line up:
        // "show" gets six blanks, while "v1-from-v2" fills the column exactly. A longer name would
        // push its own summary to the right.
        Text += QStringLiteral("  %1 %2\n").arg(C.Name, -10).arg(C.Summary);
    }
    Text += QStringLiteral(
                "\nOptions:\n"
                "  -h, --help  Show this help; \"%1 COMMAND --help\" shows a command's options.\n"
                "  --version   Show the version.\n"
                "  --          Ends the options: every later argument is a file, also one whose\n"
                "              name starts with \"-\" (%1 show -- -intro.mp3).\n"
                "\nExit status: 0 all files succeeded, 1 some file failed (each failure on "
                "stderr as\n\"path: reason\"), 2 usage error.\n"
                "\nA name that holds a control character (a newline) or bytes that are not "
                "UTF-8 is\nprinted quoted as the shell reads $'...'; show --json adds "
                "\"path_bytes\", the\nexact bytes of such a name in base64.\n")
                .arg(kProgram);
    return Text;
}

// P must already hold the options and positional arguments of C, since the body of the text comes
// from the parser.
QString CommandHelp(const TCommand& C, const QCommandLineParser& P) {
    // arg() applies to the literal alone, not to the joined text. That matters because helpText()
    // contains the template marks such as %1 title, which a substitution over the whole string
    // would replace.
    QString Text = P.helpText() +
                   QStringLiteral(
                       "\n\"--\" ends the options: every later argument is a %1, also "
                       "one starting with \"-\".\n")
                       .arg(C.Arguments.startsWith(QLatin1String("NAME")) ? QStringLiteral("name")
                                                                          : QStringLiteral("file"));
    // The parser's own usage line names the program alone; put the command in it.
    const qsizetype LineEnd = Text.indexOf(QLatin1Char('\n'));
    // Replaces up to but not including the first newline, so the rest of the parser's text keeps
    // its layout. For show the line becomes "Usage: melvarin-cli show [OPTIONS] FILE...".
    Text.replace(0, LineEnd,
                 QStringLiteral("Usage: %1 %2 [OPTIONS] %3").arg(kProgram, C.Name, C.Arguments));
    return Text;
}

// Returns the usage status so that a caller can print and leave in one statement. With Command
// "show" the hint reads "Try 'melvarin-cli show --help'."; with none it points to the help of the
// whole tool.
int UsageError(QTextStream& Err, const QString& Message, const QString& Command = {}) {
    Err << kProgram << ": " << Message << '\n'
        << "Try '" << kProgram << (Command.isEmpty() ? QString() : QLatin1Char(' ') + Command)
        << " --help'.\n";
    return kExitUsage;
}

}  // namespace

// Arguments must start with the program name, which is skipped. The streams belong to the caller
// and must outlive the call; the early returns for help and usage errors leave flushing to the
// caller.
int RunMelvarinCli(const QStringList& Arguments, QTextStream& Out, QTextStream& Err) {
    // Every start first makes whole what an interrupted command left behind.
    TJournal Journal(TJournal::DefaultPath(), kProgram);
    // Runs before the arguments are looked at, so even a call for help does the repair. The
    // warning callback is not set yet at this point; the outcome is printed from the returned
    // value instead.
    CliJournal::PrintRepair(Journal.Repair(), Err);
    TAppSettings Settings;
    TSettingsStore().ReadJournalSettings(Settings);
    // Shifting by 20 turns megabytes into bytes. The cast comes before the shift so that it is
    // done in 64 bits: 2048 MB is 2^31 bytes, one more than a signed 32-bit number can hold.
    Journal.SetLimits({Settings.JournalMaxOperations, qint64(Settings.JournalMaxMB) << 20});
    // Captures Err by reference, which holds because the stream is the caller's and Journal ends
    // with this function.
    Journal.SetWarning([&Err](const TJournalProblem& Problem) {
        Err << CliJournal::WarningLine(Problem) << '\n';
    });

    // Must stay alive and unchanged until the command has run, because Command below points into
    // it.
    const QList<TCommand> List = Commands();
    const QStringList Args = Arguments.mid(1);
    if (Args.isEmpty()) {
        Err << ToolHelp(List);
        return kExitUsage;
    }
    const QString First = Args.first();
    if (First == QLatin1String("--help") || First == QLatin1String("-h") ||
        First == QLatin1String("help")) {
        if (First == QLatin1String("help") && Args.size() > 1) {
            // Rewrites "help show" as "show --help" and starts over, dropping any further words.
            // "help help" also ends: it becomes "help --help", then "--help --help", which prints
            // the general help.
            return RunMelvarinCli(QStringList{Arguments.first(), Args[1], QStringLiteral("--help")},
                                  Out, Err);
        }
        Out << ToolHelp(List);
        return kExitOk;
    }
    if (First == QLatin1String("--version")) {
        Out << kProgram << ' ' << MELVARIN_VERSION << '\n';
        return kExitOk;
    }
    const TCommand* Command = nullptr;
    for (const TCommand& C : List) {
        // The match is exact and case-sensitive. The loop does not stop at a hit, so names must
        // stay unique; of two equal ones the later row would win.
        if (C.Name == First) {
            Command = &C;
        }
    }
    if (!Command) {
        return UsageError(Err,
                          First.startsWith(QLatin1Char('-'))
                              ? QStringLiteral("a command must come first, not \"%1\"").arg(First)
                              : QStringLiteral("unknown command \"%1\"").arg(First));
    }

    QCommandLineParser Parser;
    Parser.setApplicationDescription(Command->Summary);
    // An ordinary option rather than Qt's built-in help, because this code uses parse(), which
    // leaves acting on options to the caller. process() would print and exit the program itself,
    // past the caller's streams and status.
    const QCommandLineOption Help(QStringList{QStringLiteral("h"), QStringLiteral("help")},
                                  QStringLiteral("Show this help."));
    Parser.addOption(Help);
    Command->AddOptions(Parser);
    const bool TakesFiles = Command->Arguments.startsWith(QLatin1String("FILE"));
    if (TakesFiles) {
        AddFilesFromOption(Parser);
    }
    // Tested before the general case, which would also accept this non-empty text and describe the
    // argument as files.
    if (Command->Arguments == QLatin1String("[ID]")) {
        Parser.addPositionalArgument(QStringLiteral("ID"),
                                     QStringLiteral("The number of an operation (see history)."),
                                     Command->Arguments);
    } else if (!Command->Arguments.isEmpty()) {
        Parser.addPositionalArgument(Command->Arguments,
                                     Command->Arguments.startsWith(QLatin1String("NAME"))
                                         ? QStringLiteral("File names (a folder part is ignored).")
                                         : QStringLiteral("The files to work on."),
                                     Command->Arguments);
    }
    // parse() skips the first element as the program name, so kProgram takes that place and the
    // command word is dropped. "set --year 1999 a.mp3" is parsed as melvarin-cli, --year, 1999,
    // a.mp3. It fails on an unknown option or a missing value.
    if (!Parser.parse(QStringList{kProgram} + Args.mid(1))) {
        return UsageError(Err, Parser.errorText(), Command->Name);
    }
    // Stands before the argument checks so that "show --help" works without a file. It comes after
    // parsing, so an unknown option beside --help is still reported as an error.
    if (Parser.isSet(Help)) {
        Out << CommandHelp(*Command, Parser);
        return kExitOk;
    }
    if (Command->Arguments.isEmpty() && !Parser.positionalArguments().isEmpty()) {
        return UsageError(Err, QStringLiteral("%1 takes no arguments").arg(Command->Name),
                          Command->Name);
    }
    // TakesFiles is checked first because the option is registered only for those commands, and
    // asking Qt about an unregistered one prints a warning.
    const bool FromList = TakesFiles && Parser.isSet(QStringLiteral("files0-from"));
    if (FromList && !Parser.positionalArguments().isEmpty()) {
        return UsageError(Err,
                          QStringLiteral("%1: files are named either on the command line or by "
                                         "--files0-from, not both")
                              .arg(Command->Name),
                          Command->Name);
    }
    // --files0-from satisfies the need for arguments by itself; whether the list holds any names
    // is not known at this point.
    if (Command->NeedsArguments && !FromList && Parser.positionalArguments().isEmpty()) {
        return UsageError(
            Err,
            QStringLiteral("%1: no %2 given")
                .arg(Command->Name, Command->Arguments.startsWith(QLatin1String("NAME"))
                                        ? QStringLiteral("name")
                                        : QStringLiteral("file")),
            Command->Name);
    }
    // Receives a pointer to Journal, which is declared earlier and so is destroyed after Run.
    TCliRun Run(Out, Err, &Journal);
    Run.SetIoThreads(Settings.IoThreads);
    int Status = kExitOk;
    // A TCliUsageError covers mistakes found only while the command runs and ends with the usage
    // status and hint; a TCliFatalError ends with the failure status and no hint. Output already
    // written before the throw stays, and both paths go on to the flushes below.
    try {
        Status = Command->Run(Run, Parser);
    } catch (const TCliUsageError& E) {
        Status = UsageError(Err, E.Message, Command->Name);
    } catch (const TCliFatalError& E) {
        Err << kProgram << ": " << E.Message << '\n';
        Status = kExitFailed;
    }
    Out.flush();
    Err.flush();
    return Status;
}

int MelvarinCliMain(int argc, char* argv[]) {
    QCoreApplication App(argc, argv);
    // Set before RunMelvarinCli, since Qt uses the application name in its standard
    // per-application paths.
    QCoreApplication::setApplicationName(kProgram);
    QTextStream Out(stdout);
    QTextStream Err(stderr);
    // File names come as the bytes they are, also those that are not UTF-8.
    QStringList Arguments;
    for (int i = 0; i < argc; ++i) {
        // Reads argv directly instead of QCoreApplication::arguments(), whose decoding can lose
        // bytes that are not valid in the expected encoding. The program name at index 0 is kept
        // because RunMelvarinCli expects it there.
        Arguments << Fs::DecodeName(argv[i]);
    }
    const int Status = RunMelvarinCli(Arguments, Out, Err);
    // Covers the paths on which RunMelvarinCli returns before its own flushes, such as help,
    // version and usage errors.
    Out.flush();
    Err.flush();
    return Status;
}
