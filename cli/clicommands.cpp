/*
 * Carries out the commands that set, fill, trim, remove or rename by tag, and those that just
 * print a new name or a parsed one. Bad options throw TCliUsageError before any file is worked on.
 * The files are then read or prepared side by side in jobs, while a second callback takes the
 * results in the order named and puts the changes in a TChangeQueue. When a tag cannot be
 * prepared, the queue is flushed and the file goes through Store directly, unless the refusal
 * already explains the failure. Jobs hand their problems back in their record, and the ordered
 * callback does the reporting.
 */
#include "clicommands.h"

#include "appsettings.h"
#include "clitext.h"
#include "datafiles.h"
#include "filesystem.h"
#include "fill.h"
#include "iopool.h"
#include "journal.h"
#include "nameformat.h"
#include "nameparse.h"
#include "orderedrun.h"
#include "renaming.h"
#include "trimtag.h"

#include <QFileInfo>
#include <QSet>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace {

// The two lists are parallel: entry N of ReplFrom is replaced by entry N of ReplTo. Lists of
// unequal length surface in Name, as an EReplacementError.
struct TStoredSettings {
    TAppSettings Settings;
    QStringList ReplFrom;
    QStringList ReplTo;
};

// The user's stored settings and replacement lists (only read), or those of
// the folder given by --config-dir. The store is opened read-only: the tool
// writes nothing there, and needs no copy of the files either.
TStoredSettings LoadStored(const QCommandLineParser& P) {
    QString Dir;
    if (P.isSet(QStringLiteral("config-dir"))) {
        Dir = P.value(QStringLiteral("config-dir"));
        // A mistyped folder has to stop the run here as a usage error, before a store is opened on
        // it.
        if (!Fs::DirectoryExists(Dir)) {
            throw TCliUsageError{
                QStringLiteral("--config-dir: no such folder: %1").arg(CliText::QuotedName(Dir))};
        }
    }
    TStoredSettings Stored;
    // The store is a temporary that is gone after this statement; the caller keeps just the values
    // it filled in.
    TSettingsStore(Dir, {}, TSettingsStore::ReadOnly)
        .LoadSettings(Stored.Settings, Stored.ReplFrom, Stored.ReplTo);
    return Stored;
}

// A whole decimal number in Min..Max written with plain digits, or nothing.
std::optional<int> PlainNumber(const QString& Text, int Min, int Max) {
    // Nine digits at most keep the sum below inside an int: 999999999 fits, while ten digits could
    // overflow before the range test is reached.
    if (Text.isEmpty() || Text.size() > 9) {
        return std::nullopt;
    }
    int Value = 0;
    for (QChar Ch : Text) {
        // A sign, a blank or a digit of another script ends the parse, so "+5" and " 5" are
        // refused, whereas leading zeros pass: "042" goes 0, 4, 42.
        if (Ch < QLatin1Char('0') || Ch > QLatin1Char('9')) {
            return std::nullopt;
        }
        Value = Value * 10 + (Ch.unicode() - u'0');
    }
    if (Value < Min || Value > Max) {
        return std::nullopt;
    }
    return Value;
}

// The version option of sync-v2 ("2.3", "2.4").
std::optional<quint8> VersionByName(const QString& Text) {
    // The match is exact and gives the part after the dot, so "2.3" yields 3 while "3" or "2.30"
    // yields nothing.
    if (Text == QLatin1String("2.3")) {
        return 3;
    }
    if (Text == QLatin1String("2.4")) {
        return 4;
    }
    return std::nullopt;
}

using CliText::CodePoint;
using CliText::Id3v2LeftText;
using CliText::WithCause;
using CliText::WriteFailure;

}  // namespace

// The notice callback given to Store holds this object's address, so a TCliRun must not be copied
// or moved while its Store can still call back.
TCliRun::TCliRun(QTextStream& Out, QTextStream& Err, TJournal* Journal)
    : Out(Out), Err(Err), Store(Genres, NoPlayer), Journal(Journal) {
    Genres.LoadGenres(DataFiles::DirOf(QStringLiteral("GenresTable.ini")));
    Store.SetJournal(Journal);
    // A write that leaves the ID3v2 tag alone is a failure of the run: the
    // file's two tags now say different things.
    Store.SetId3v2Notice(
        [this](const QString& Path, const QString& Cause) { Fail(Path, Id3v2LeftText(Cause)); });
}

void TCliRun::TakeId3v2Options(const QCommandLineParser& P) {
    // The stored settings are loaded even when --id3v2 is given, because the option replaces just
    // the mode and the other ID3v2 options stay as stored. A wrong --config-dir is therefore
    // caught here too.
    TId3v2Options Options = LoadStored(P).Settings.Id3v2Options();
    if (P.isSet(QStringLiteral("id3v2"))) {
        const QString Mode = P.value(QStringLiteral("id3v2"));
        if (Mode == QLatin1String("never")) {
            Options.Mode = TId3v2Mode::Never;
        } else if (Mode == QLatin1String("update")) {
            Options.Mode = TId3v2Mode::Update;
        } else if (Mode == QLatin1String("always")) {
            Options.Mode = TId3v2Mode::Always;
        } else {
            throw TCliUsageError{
                QStringLiteral("--id3v2: \"%1\" is not one of never, update, always").arg(Mode)};
        }
    }
    // Reached only when the mode was valid, so a usage error leaves the Store's options as they
    // were. Set, Trim and Fill call this before they open their journal operation.
    Store.SetId3v2Options(Options);
}

quint8 TCliRun::NewId3v2Version(const QCommandLineParser& P) {
    // With --version given the stored settings are not loaded at all, so --config-dir is not
    // checked on that path.
    if (!P.isSet(QStringLiteral("version"))) {
        return LoadStored(P).Settings.Id3v2Version;
    }
    const auto Named = VersionByName(P.value(QStringLiteral("version")));
    if (!Named) {
        throw TCliUsageError{QStringLiteral("--version: \"%1\" is not 2.3 or 2.4")
                                 .arg(P.value(QStringLiteral("version")))};
    }
    return *Named;
}

// Counts the failure as well as printing it. Nothing here locks the counter or the stream, so the
// job lambdas return a refusal in their record and do not call this themselves.
void TCliRun::Fail(const QString& Path, const QString& Reason) {
    ++Failures;
    Err << CliText::QuotedName(Path) << ": " << Reason << '\n';
}

// Leaves the failure count alone, so a note by itself does not turn a successful run into a failed
// one.
void TCliRun::Note(const QString& Text) {
    Err << "melvarin-cli: note: " << Text << '\n';
}

// Reads the file and reports the failure itself, so a caller that gets false just goes on to the
// next file. A file held by the player counts as readable; one without a tag passes unless NeedTag
// is set.
bool TCliRun::ReadForWrite(const QString& Path, TSongInfo& Song, bool NeedTag) {
    Fs::TError Why;
    Store.ReadSongInfo(Path, Song, &Why);
    switch (Song.Status) {
        case ssTagRead:
        case ssHeldByPlayer:
            return true;
        case ssNoTag:
            if (!NeedTag) {
                return true;
            }
            break;
        default:
            break;
    }
    Fail(Path, CliText::StatusReason(Path, Song.Status, Why));
    return false;
}

// The count handed to the journal operation. It is 0 for --files0-from because the length of that
// list is unknown until it has been read to its end.
int TCliRun::GivenFiles(const QCommandLineParser& P) {
    return P.isSet(QStringLiteral("files0-from")) ? 0 : int(P.positionalArguments().size());
}

// Calls Work in the order of the names, either from the arguments or from the NUL-separated list.
// When --files0-from is set, the positional arguments are not looked at.
void TCliRun::ForEachFile(const QCommandLineParser& P,
                          const std::function<void(const QString&)>& Work) {
    if (!P.isSet(QStringLiteral("files0-from"))) {
        for (const QString& Path : P.positionalArguments()) {
            Work(Path);
        }
        return;
    }
    // The list is read a block at a time and each name worked on as soon as
    // its NUL has come: a list of a million names is never held whole.
    const QString List = P.value(QStringLiteral("files0-from"));
    const bool Stdin = List == QLatin1String("-");
    const QString Shown = Stdin ? QStringLiteral("standard input") : CliText::QuotedName(List);
    const int Fd = Stdin ? 0 : ::open(Fs::EncodeName(List).constData(), O_RDONLY | O_CLOEXEC);
    if (Fd < 0) {
        throw TCliFatalError{QStringLiteral("--files0-from: cannot open %1: %2")
                                 .arg(Shown, Fs::CauseTextEnglish(Fs::ErrorOf(errno)))};
    }
    // Closes the list on every way out, including an exception thrown by Work. Descriptor 0 is
    // left open because standard input was not opened here.
    struct TCloser {
        int Fd;
        ~TCloser() {
            if (Fd > 0) {
                ::close(Fd);
            }
        }
    } Closer{Fd};
    QByteArray Name;
    qint64 Entry = 0;
    // Ends one entry: works on the collected name and clears it for the next. Entry counts empty
    // names too, so the number in the message is the position in the list; an empty name is a
    // failure but does not stop the run.
    const auto Take = [&] {
        ++Entry;
        if (Name.isEmpty()) {
            ++Failures;
            Err << "melvarin-cli: --files0-from: " << Shown << ", name " << Entry
                << ": an empty name\n";
        } else {
            Work(Fs::DecodeName(Name));
        }
        Name.clear();
    };
    char Buf[65536];
    for (;;) {
        const ssize_t N = ::read(Fd, Buf, sizeof Buf);
        // A signal that interrupts the read is no error; without the retry it would end the whole
        // run.
        if (N < 0 && errno == EINTR) {
            continue;
        }
        if (N < 0) {
            throw TCliFatalError{QStringLiteral("--files0-from: cannot read %1: %2")
                                     .arg(Shown, Fs::CauseTextEnglish(Fs::ErrorOf(errno)))};
        }
        if (N == 0) {
            break;
        }
        // A name may be split over two reads, so the tail without a NUL waits in Name. With blocks
        // "a\0b" and "c\0", the first gives "a" and keeps "b", and the second completes "bc".
        // Names may hold line breaks, since NUL alone separates them.
        for (const char* At = Buf; At < Buf + N;) {
            const char* End = static_cast<const char*>(std::memchr(At, 0, size_t(Buf + N - At)));
            if (End == nullptr) {
                Name.append(At, Buf + N - At);
                break;
            }
            Name.append(At, End - At);
            Take();
            At = End + 1;
        }
    }
    // A list that ends in a NUL leaves Name empty here, so the closing NUL does not count as one
    // more empty entry.
    if (!Name.isEmpty()) {
        Take();  // the last name may lack its NUL
    }
}

// The last step of the preparing jobs in WriteFields, Remove and Trim: it notes the prepared file
// in the shared Met, which MetBefore consults on the ordered side. Met is dereferenced, so it must
// be set before any job runs.
TCliRun::TPreparedFile TCliRun::Noted(TPreparedFile&& Prepared, const QString& Path) const {
    Prepared.Met = IoPool::NoteMet(Prepared.Tag.File, Path, *Met);
    return std::move(Prepared);
}

// Tells whether this file was met earlier in the run, as with "remove a.mp3 a.mp3", where the
// second preparation may predate the first one's change. On true the waiting changes have been
// made, and the caller returns Again with nothing queued for this file. Redone tells a repeated
// pass from a first one.
bool TCliRun::MetBefore(TChangeQueue& Queue, const TPreparedFile& Prepared, bool Redone) {
    if (!IoPool::MetBefore(Prepared.Met, Prepared.Tag.State != TPreparedTag::NotOpened, Redone,
                           *Met)) {
        return false;
    }
    Queue.Flush();  // the queue may hold the lock itself
    return true;
}

int TCliRun::Set(const QCommandLineParser& P) {
    TFillChoices Choices;
    TFillValues Values;
    bool Any = false;
    for (TFillField Field : kFillFields) {
        const QString Option = FillFieldName(Field);
        // Being given is what counts, not the content: an option with an empty value still selects
        // its field. The field's name doubles as the option's name.
        if (P.isSet(Option)) {
            Choices[Field] = TFillChoice::FromValue;
            Values[Field] = P.value(Option);
            Any = true;
        }
    }
    if (!Any) {
        throw TCliUsageError{QStringLiteral(
            "set: no field given (--title, --artist, --album, --year, --comment, --track, "
            "--genre)")};
    }
    // An empty --track is refused as well, since PlainNumber takes no empty text: "0" and "999"
    // pass, "1000" does not.
    if (Choices.Track == TFillChoice::FromValue && !PlainNumber(Values.Track, 0, 999)) {
        throw TCliUsageError{QStringLiteral("--track: \"%1\" is not a whole number from 0 to 999")
                                 .arg(Values.Track)};
    }
    TakeId3v2Options(P);
    // One value goes to all the files, so one character that cannot be stored fails every file
    // before anything is written. The list is still walked so that each file gets its own failure
    // line.
    if (const auto Bad = UnencodableValue(Choices, Values)) {
        const QString Reason =
            QStringLiteral(
                "the %1 holds the character %2, which Windows-1251 lacks; nothing written")
                .arg(FillFieldName(*Bad), CodePoint(*UnencodableChar(Values[*Bad])));
        ForEachFile(P, [&](const QString& Path) { Fail(Path, Reason); });
        return Result();
    }
    for (TFillField Field : LongValues(Choices, Values)) {
        Note(QStringLiteral("the %1 is longer than %2 characters and is cut to %2")
                 .arg(FillFieldName(Field))
                 .arg(FillFieldWidth(Field)));
    }
    if (Choices.Genre == TFillChoice::FromValue) {
        const QString Genre = TrimBlanks(Values.Genre);
        // 255 is what the lookup gives for an unknown name. An empty genre is left out of the
        // warning, and the blanks are trimmed first so that they do not make a known name look
        // unknown.
        if (!Genre.isEmpty() && Genres.GenreNameToNumber(Genre) == 255) {
            Note(QStringLiteral("the genre \"%1\" is not in the genre table; it is written as "
                                "number 255")
                     .arg(Genre));
        }
    }
    // Opened after the checks and before the first write, and alive until the return, so the
    // writes fall inside one journal operation.
    TJournalOperation Operation(Journal, QStringLiteral("set"), GivenFiles(P));
    // Every field comes from a value: one record for all the files.
    TSongInfo Song;
    ApplyFillFields(QString(), QString(), Choices, Values, Song);
    // The jobs share Song by reference and each takes a copy, so it must not change once this call
    // has begun. The empty last argument means nothing is done after a successful write.
    WriteFields(P, Choices.Mask(), [&Song](const QString&) { return Song; }, {});
    return Result();
}

// Shared by Set and Fill. MakeSong is called inside the jobs, possibly for several files at once,
// so it may read shared data but must not change it. Written may be empty and is called only for
// files whose write succeeded.
void TCliRun::WriteFields(const QCommandLineParser& P, const TFieldMask& Mask,
                          const std::function<TSongInfo(const QString&)>& MakeSong,
                          const std::function<void(const QString&)>& Written) {
    TChangeQueue Queue(Journal);
    Queue.SetThreadsFor(IoThreads);
    ForEachSideBySide<TPreparedFile>(
        P,
        [&](const QString& Path) -> std::function<TPreparedFile()> {
            // The record is made in the job too, beside the other files'.
            return [this, &Mask, &MakeSong, Path] {
                // The job holds its own copy of Path but only references to Mask and MakeSong, so
                // both must live until the whole run over the files is done.
                TPreparedFile Prepared{MakeSong(Path), {}, {}, {}};
                Prepared.Tag = Store.PrepareFields(Path, Prepared.Song, Mask, &Prepared.Refusal);
                return Noted(std::move(Prepared), Path);
            };
        },
        [&](const QString& Path, TPreparedFile& Prepared, bool Redone) {
            if (MetBefore(Queue, Prepared, Redone)) {
                return TRunStep::Again;
            }
            // The order matters: Queued flushes the earlier changes before it returns false, so
            // their messages come out ahead of the refusal printed by RefusedOutright. Queued
            // takes the tag out of Prepared but leaves its Song and Refusal usable.
            if (Queued(Queue, std::move(Prepared.Tag), Path, Written) ||
                RefusedOutright(Path, Prepared.Refusal)) {
                return TRunStep::Next;
            }
            // The slower path, for a file that could be neither prepared nor refused for a clear
            // reason: it is read and then written at once, outside the queue.
            TSongInfo Read;
            if (!ReadForWrite(Path, Read, false)) {
                return TRunStep::Next;
            }
            TSongInfo Song = Prepared.Song;
            // The record was made from values or from the file's name, so its status says nothing
            // about the file; the one just read does.
            Song.Status = Read.Status;
            Fs::TError Why;
            const TWriteResult Result = Store.WriteSongFields(Path, Song, Mask, &Why);
            if (Result != TWriteResult::Written) {
                Fail(Path, WriteFailure(Result, Why));
            } else if (Written) {
                Written(Path);
            }
            return TRunStep::Next;
        },
        TOrderedIo<TPreparedFile>::kPreparedWindow);
}

// Returns true when the file needs no more work, either because its change is queued or because
// there is nothing to change. False means it was not opened; the queue is then empty and the
// caller may touch the file directly.
bool TCliRun::Queued(TChangeQueue& Queue, TPreparedTag&& Prepared, const QString& Path,
                     const std::function<void(const QString&)>& Written) {
    // Counts as a failure of this file, yet the change that was prepared is still queued below.
    if (!Prepared.Id3v2Problem.isEmpty()) {
        Fail(Path, Id3v2LeftText(Prepared.Id3v2Problem));
    }
    switch (Prepared.State) {
        case TPreparedTag::Ready:
            // The callback runs once the change has been tried, perhaps long after this call, so
            // it holds copies of Path and Written. It answers Next on failure too, so one bad file
            // does not hold up the rest.
            Queue.AddWrite(std::move(Prepared.File), std::move(Prepared.Change),
                           [this, Path, Written](bool Made, const Fs::TError& Why) {
                               if (!Made) {
                                   Fail(Path, WriteFailure(TWriteResult::WriteFailed, Why));
                               } else if (Written) {
                                   Written(Path);
                               }
                               return TChangeQueue::TAfter::Next;
                           });
            return true;
        case TPreparedTag::NoChange:
            return true;  // no tag to trim or to remove
        case TPreparedTag::NotOpened:
            break;
    }
    Queue.Flush();
    return false;
}

// Turns the refusal met in preparation into the final message where opening the file again could
// tell no more. On false nothing has been printed and the caller must try the file itself.
bool TCliRun::RefusedOutright(const QString& Path, const Fs::TError& Why) {
    switch (Why.Cause) {
        case Fs::TCause::NotFound:
        case Fs::TCause::IsFolder:
            Fail(Path, CliText::StatusReason(Path, ssNotFound, Why));
            return true;
        case Fs::TCause::NotRegular:
        case Fs::TCause::PathTooLong:
            Fail(Path, CliText::StatusReason(Path, ssNoAccess, Why));
            return true;
        case Fs::TCause::InUse:
            // Another holder's lock (a program running this file refuses
            // only the writer: that one is read first).
            if (Why.Errno != EWOULDBLOCK) {
                return false;
            }
            Fail(Path, CliText::StatusReason(Path, ssNoAccess, Why));
            return true;
        // Also the way out when no refusal was recorded; the caller's own read then finds the
        // reason.
        default:
            return false;
    }
}

int TCliRun::Remove(const QCommandLineParser& P) {
    TJournalOperation Operation(Journal, QStringLiteral("remove"), GivenFiles(P));
    TChangeQueue Queue(Journal);
    Queue.SetThreadsFor(IoThreads);
    ForEachSideBySide<TPreparedFile>(
        P,
        [this](const QString& Path) -> std::function<TPreparedFile()> {
            return [this, Path] {
                TPreparedFile Prepared;
                Prepared.Tag = Store.PrepareRemove(Path, &Prepared.Refusal);
                return Noted(std::move(Prepared), Path);
            };
        },
        [&](const QString& Path, TPreparedFile& Prepared, bool Redone) {
            if (MetBefore(Queue, Prepared, Redone)) {
                return TRunStep::Again;
            }
            if (Queued(Queue, std::move(Prepared.Tag), Path) ||
                RefusedOutright(Path, Prepared.Refusal)) {
                return TRunStep::Next;
            }
            TSongInfo Song;
            // A file without a tag is left alone and is no failure, since there is nothing to
            // remove.
            if (!ReadForWrite(Path, Song, false) || Song.Status == ssNoTag) {
                return TRunStep::Next;
            }
            Fs::TError Why;
            if (!Store.RemoveTag(Path, &Why)) {
                Fail(Path, WithCause(QStringLiteral("the tag could not be removed"), Why));
            }
            return TRunStep::Next;
        },
        TOrderedIo<TPreparedFile>::kPreparedWindow);
    Queue.Flush();  // its failures count too
    return Result();
}

int TCliRun::Trim(const QCommandLineParser& P) {
    TakeId3v2Options(P);
    TJournalOperation Operation(Journal, QStringLiteral("trim"), GivenFiles(P));
    TChangeQueue Queue(Journal);
    Queue.SetThreadsFor(IoThreads);
    ForEachSideBySide<TPreparedFile>(
        P,
        [this](const QString& Path) -> std::function<TPreparedFile()> {
            return [this, Path] {
                TPreparedFile Prepared;
                Prepared.Tag = Store.PrepareTrim(Path, Prepared.Song, &Prepared.Refusal);
                return Noted(std::move(Prepared), Path);
            };
        },
        [&](const QString& Path, TPreparedFile& Prepared, bool Redone) {
            if (MetBefore(Queue, Prepared, Redone)) {
                return TRunStep::Again;
            }
            if (Queued(Queue, std::move(Prepared.Tag), Path) ||
                RefusedOutright(Path, Prepared.Refusal)) {
                return TRunStep::Next;
            }
            // The same record is handed on, because its status after TrimTagFile chooses the
            // wording of the failure below.
            TSongInfo& Song = Prepared.Song;
            Fs::TError Why;
            switch (TrimTagFile(Store, Path, Song, &Why)) {
                case TTrimOutcome::Rewritten:
                case TTrimOutcome::NoTag:
                    break;
                case TTrimOutcome::NotMp3:
                case TTrimOutcome::Unavailable:
                    Fail(Path, CliText::StatusReason(Path, Song.Status, Why));
                    break;
                case TTrimOutcome::WriteFailed:
                    Fail(Path, WithCause(QStringLiteral("the tag could not be written"), Why));
                    break;
            }
            return TRunStep::Next;
        },
        TOrderedIo<TPreparedFile>::kPreparedWindow);
    Queue.Flush();  // its failures count too
    return Result();
}

// Serves two commands: without Rename it just prints the new names, and with it the files are
// renamed, or merely checked under --dry-run.
int TCliRun::Name(const QCommandLineParser& P, bool Rename) {
    std::optional<int> CaseType;
    if (P.isSet(QStringLiteral("case"))) {
        CaseType = PlainNumber(P.value(QStringLiteral("case")), 0, 4);
        if (!CaseType) {
            throw TCliUsageError{QStringLiteral("--case: \"%1\" is not one of 0, 1, 2, 3, 4")
                                     .arg(P.value(QStringLiteral("case")))};
        }
    }
    const TStoredSettings Stored = LoadStored(P);
    TNameRule Rule;
    // Each option overrides its own stored value, so "--case 0" is honoured as a choice and is not
    // mistaken for "not given". The replacement lists below have no option and come from the
    // store.
    Rule.CaseType = CaseType ? quint8(*CaseType) : Stored.Settings.WhatIsCaseType;
    Rule.CapAfter = P.isSet(QStringLiteral("cap-after")) ? P.value(QStringLiteral("cap-after"))
                                                         : Stored.Settings.CapAfter;
    Rule.Template = P.isSet(QStringLiteral("template")) ? P.value(QStringLiteral("template"))
                                                        : Stored.Settings.RenameFileFormat;
    Rule.TrackFormat = P.isSet(QStringLiteral("track-format"))
                           ? P.value(QStringLiteral("track-format"))
                           : Stored.Settings.TrackNumFormat;
    Rule.ReplFrom = Stored.ReplFrom;
    Rule.ReplTo = Stored.ReplTo;
    const bool DryRun = Rename && P.isSet(QStringLiteral("dry-run"));

    // A dry run leaves the disk as it was, so the disk cannot show that two files want the same
    // name. If a.mp3 and b.mp3 both become X.mp3, the first is reported as renamed and the second
    // fails.
    QSet<QString> Planned;  // new paths a dry run has given out already
    const bool Real = Rename && !DryRun;
    // Printing names and dry runs pass no journal, as they change nothing worth recording.
    TJournalOperation Operation(Real ? Journal : nullptr, QStringLiteral("rename"), GivenFiles(P));
    // Renames are planned and made a queue at a time, as writes are (see
    // Queued); the queue is flushed before any other message.
    TChangeQueue Queue(Journal);
    // The files are read side by side and renamed here in the order named.
    struct TRead {
        TSongInfo Song;
        Fs::TError Why;
        TReadFacts Facts;  // the file as the read saw it: the journal's record of it
    };
    ForEachSideBySide<TRead>(
        P,
        [this](const QString& Path) -> std::function<TRead()> {
            return [this, Path] {
                TRead Read;
                Store.ReadSongInfo(Path, Read.Song, &Read.Why, &Read.Facts);
                return Read;
            };
        },
        [&](const QString& Path, TRead& Read, bool) {
            const TSongInfo& Song = Read.Song;
            const Fs::TError& Why = Read.Why;
            const TReadFacts& Facts = Read.Facts;
            if (Song.Status != ssTagRead && Song.Status != ssHeldByPlayer) {
                // Flushed first so that the results of earlier renames are printed before this
                // failure.
                Queue.Flush();
                Fail(Path, CliText::StatusReason(Path, Song.Status, Why));
                return TRunStep::Next;
            }
            QString NewName;
            try {
                NewName = NewFileName(Song, Rule);
            } catch (const EReplacementError& E) {
                throw TCliFatalError{
                    QStringLiteral(
                        "the replacement lists do not match: line %1 of ReplF.txt has no "
                        "partner line in ReplT.txt")
                        .arg(E.LineIndex() + 1)};
            }
            if (!Rename) {
                Out << CliText::QuotedName(NewName) << '\n';
                return TRunStep::Next;
            }
            // Nothing but the extension is left when the template yields no text for this song.
            if (NewName == QLatin1String(".mp3")) {
                Queue.Flush();
                Fail(Path, QStringLiteral("the template gives an empty name"));
                return TRunStep::Next;
            }
            if (Real) {
                const QString NewPath = PathInSameFolder(Path, NewName);
                std::optional<TChange> Change;
                // A refused or unchanged name is not queued; it falls through to the direct
                // RenameInFolder call, whose outcome says which of the two it was.
                if (CheckNewName(NewName) == TNameCheck::Ok && NewPath != Path) {
                    Change = RenameChange(Path, NewPath, Facts.File);
                }
                if (Change) {
                    // Shared by the two callbacks, which may run after this step has returned: the
                    // first makes the rename and stores the full result, the second prints it. The
                    // second ignores its own arguments because this result says more.
                    auto Renamed = std::make_shared<TRenameResult>();
                    Queue.Add(
                        std::move(*Change),
                        [Path, NewName, Renamed, Through = Fs::DecodeName(Change->New)] {
                            *Renamed = RenameInFolder(Path, NewName, false, Through);
                            return Renamed->Ok();
                        },
                        [this, Path, NewName, Renamed](bool, const Fs::TError&) {
                            ReportRename(Path, NewName, *Renamed);
                            return TChangeQueue::TAfter::Next;
                        });
                    return TRunStep::Next;
                }
                Queue.Flush();  // a refused name, or no rename at all: said at once
            }
            TRenameResult Renamed = RenameInFolder(Path, NewName, DryRun);
            // Only a rename that would have succeeded is checked against Planned and added to it;
            // other outcomes take no name.
            if (DryRun && Renamed.Outcome == TRenameOutcome::Renamed) {
                if (Planned.contains(Renamed.NewPath)) {
                    Renamed.Outcome = TRenameOutcome::TargetExists;
                    Renamed.ErrorText = QStringLiteral("a file of that name would exist already");
                } else {
                    Planned.insert(Renamed.NewPath);
                }
            }
            ReportRename(Path, NewName, Renamed);
            return TRunStep::Next;
        });
    Queue.Flush();  // its failures count too
    return Result();
}

// Prints one outcome, for queued, direct and dry-run renames alike. Renamed and unchanged files go
// to standard output; the rest count as failures, even CaseNotKept, where the file does have a new
// name.
void TCliRun::ReportRename(const QString& Path, const QString& NewName,
                           const TRenameResult& Renamed) {
    switch (Renamed.Outcome) {
        case TRenameOutcome::Renamed:
            Out << CliText::QuotedName(Path) << " -> " << CliText::QuotedName(Renamed.NewPath)
                << '\n';
            break;
        case TRenameOutcome::Unchanged:
            Out << CliText::QuotedName(Path) << " (unchanged)\n";
            break;
        case TRenameOutcome::BadName:
            Fail(Path, QStringLiteral("the new name \"%1\" is refused: %2")
                           .arg(CliText::QuotedName(NewName), Renamed.ErrorText));
            break;
        case TRenameOutcome::TargetExists:
            // The system's cause is preferred when there is one. A clash found within a dry run
            // sets just ErrorText, so that is shown instead.
            Fail(Path, QStringLiteral("cannot rename to \"%1\": %2")
                           .arg(CliText::QuotedName(NewName),
                                Renamed.Error.Failed() ? Fs::CauseTextEnglish(Renamed.Error)
                                                       : Renamed.ErrorText));
            break;
        case TRenameOutcome::Failed:
            Fail(Path, QStringLiteral("cannot rename to \"%1\": %2")
                           .arg(CliText::QuotedName(NewName), Fs::CauseTextEnglish(Renamed.Error)));
            break;
        case TRenameOutcome::CaseNotKept:
            // Made, but not to the name asked for as the folder shows it.
            Fail(Path, QStringLiteral("renamed to \"%1\", not \"%2\": %3")
                           .arg(CliText::QuotedName(QFileInfo(Renamed.NewPath).fileName()),
                                CliText::QuotedName(NewName), CaseNotKeptText()));
            break;
    }
}

// Works on the names as text and opens none of the files, so they need not exist. Folders in a
// name are dropped before it is matched with the template.
int TCliRun::Parse(const QCommandLineParser& P) {
    const QString Template = P.isSet(QStringLiteral("template"))
                                 ? P.value(QStringLiteral("template"))
                                 : LoadStored(P).Settings.FileToTagFormat;
    const bool Json = P.isSet(QStringLiteral("json"));
    bool First = true;
    for (const QString& Name : P.positionalArguments()) {
        TSongInfo Song;
        ParseFileName(QFileInfo(Name).fileName(), Template, Song);
        if (Json) {
            Out << CliText::JsonParsed(Name, Song) << '\n';
        } else {
            // The separator goes before each record but the first, so the output does not end with
            // one.
            Out << (First ? "" : "\n") << CliText::PlainParsed(Name, Song);
        }
        First = false;
    }
    return Result();
}

int TCliRun::Fill(const QCommandLineParser& P) {
    if (!P.isSet(QStringLiteral("fields"))) {
        throw TCliUsageError{QStringLiteral("fill: --fields is required")};
    }
    TFillChoices Choices;
    bool Any = false;
    for (const QString& Item : P.value(QStringLiteral("fields")).split(QLatin1Char(','))) {
        const QString Name = Item.trimmed();
        // Empty items are skipped, so "title,,year" selects two fields, while "," selects none and
        // is refused after the loop. Naming a field twice changes nothing.
        if (Name.isEmpty()) {
            continue;
        }
        const auto Field = FillFieldByName(Name);
        if (!Field) {
            throw TCliUsageError{QStringLiteral("--fields: unknown field \"%1\" (title, artist, "
                                                "album, year, comment, track, genre)")
                                     .arg(Name)};
        }
        Choices[*Field] = TFillChoice::FromName;
        Any = true;
    }
    if (!Any) {
        throw TCliUsageError{QStringLiteral("--fields: no field given")};
    }
    const QString Template = P.isSet(QStringLiteral("template"))
                                 ? P.value(QStringLiteral("template"))
                                 : LoadStored(P).Settings.FileToTagFormat;
    TakeId3v2Options(P);
    TJournalOperation Operation(Journal, QStringLiteral("fill"), GivenFiles(P));
    // The record differs from file to file here, so it is built from the file's name within each
    // job. No field has the FromValue choice, which is why the values passed along are empty.
    WriteFields(
        P, Choices.Mask(),
        [&](const QString& Path) {
            TSongInfo Song;
            ApplyFillFields(QFileInfo(Path).fileName(), Template, Choices, TFillValues(), Song);
            return Song;
        },
        [this](const QString& Path) {
            // Checked after the write, so it adds a note and no failure. Set, by contrast, refuses
            // such characters before it writes.
            if (UnencodableChar(QFileInfo(Path).fileName())) {
                Note(QStringLiteral("%1: characters of the name that Windows-1251 lacks were "
                                    "stored as \"?\"")
                         .arg(CliText::QuotedName(Path)));
            }
        });
    return Result();
}

// Reads the file again to find the better reason. If reading works, with or without a tag, opening
// it for writing was the trouble and Why explains it; otherwise the status of the read does.
void TCliRun::FailUnopened(const QString& Path, const Fs::TError& Why) {
    TSongInfo Song;
    Fs::TError ReadWhy;
    Store.ReadSongInfo(Path, Song, &ReadWhy);
    Fail(Path, Song.Status == ssTagRead || Song.Status == ssNoTag
                   ? WriteFailure(TWriteResult::CannotOpen, Why)
                   : CliText::StatusReason(Path, Song.Status, ReadWhy));
}
