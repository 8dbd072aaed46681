// melvarin-cli show: a record of each file named, in the order named, as
// plain text or one JSON object a line (clitext.h), and a failure on stderr
// for each that is missing or cannot be opened.
//
// The files are read side by side on the pool's threads, and each file's
// record is written out as text there too: the command's own thread takes
// the results in the files' order and only prints them. On a local disk one
// job reads a few files, so that the hand-over through the pool is paid once
// for several; on a network share (more threads than a local disk gets, each
// file mostly a wait) and on a rotational disk (one thread, the files read in
// the order of the disk) every file is a job of its own, as in the other
// commands. One file named alone is read on the command's thread.

#include "clicommands.h"
#include "clitext.h"
#include "iopool.h"

#include <algorithm>
#include <optional>
#include <vector>

namespace {

// How many files one job reads on a local disk.
constexpr size_t kShownPerJob = 32;

}  // namespace

int TCliRun::Show(const QCommandLineParser& P) {
    const bool Json = P.isSet(QStringLiteral("json"));
    // What the command's thread needs of a file: its record as text, and why
    // it could not be read.
    struct TShown {
        QString Path;
        QString Text;
        quint8 Status = ssNotFound;
        Fs::TError Why;
    };
    using TShownFiles = std::vector<TShown>;
    const auto ReadOne = [this, Json](const QString& Path) {
        TShown Shown;
        Shown.Path = Path;
        CliText::TFileRecord Record;
        Record.Path = Path;
        TReadFacts Facts;  // the size in bytes and the genre number, from the same read
        Store.ReadSongInfo(Path, Record.Song, Record.Id3v2, &Shown.Why, &Facts);
        TSongInfo Slot;  // the ID3v1 fields; none without a tag
        if (Record.Song.HasTag) {
            Slot = Record.Song;
        }
        Record.Id3v2Agrees = Id3v2::Agrees(Record.Id3v2, Slot, Genres);
        Record.Size = std::max<qint64>(Facts.Size, 0);
        Record.GenreNumber = Facts.GenreNumber;
        Shown.Status = Record.Song.Status;
        Shown.Text =
            Json ? CliText::JsonRecord(Record) + QLatin1Char('\n') : CliText::PlainRecord(Record);
        return Shown;
    };
    bool First = true;
    const auto Use = [&](const QString&, TShownFiles& Files, bool) {
        for (const TShown& Shown : Files) {
            if (!Json && !First) {
                Out << '\n';
            }
            Out << Shown.Text;
            First = false;
            if (Shown.Status == ssNoAccess || Shown.Status == ssNotFound) {
                Fail(Shown.Path, CliText::StatusReason(Shown.Path, Shown.Status, Shown.Why));
            }
        }
        return TRunStep::Next;
    };
    // One file named alone (a script's call for each file) is read here: the
    // pool's look at the drive and its threads would cost more than the read.
    if (!P.isSet(QStringLiteral("files0-from")) && P.positionalArguments().size() == 1) {
        TShownFiles One{ReadOne(P.positionalArguments().first())};
        Use(One.front().Path, One, false);
        return Result();
    }
    // The run is made at the first name, which tells the drive.
    std::optional<TOrderedRun<QString, TShownFiles>> Run;
    size_t PerJob = 1;
    std::vector<QString> Names;  // named, not yet handed to the run
    const auto Hand = [&] {
        if (Names.empty()) {
            return;
        }
        const QString Where = Names.front();
        Run->Push(
            Where,
            [ReadOne, Files = std::move(Names)] {
                TShownFiles Shown;
                Shown.reserve(Files.size());
                for (const QString& Path : Files) {
                    Shown.push_back(ReadOne(Path));
                }
                return Shown;
            },
            Where);
        Names.clear();
    };
    try {
        ForEachFile(P, [&](const QString& Path) {
            if (!Run) {
                const IoPool::TPlan Plan = IoPool::PlanFor(Path, IoThreads);
                const bool Local = !Plan.FileOrder &&
                                   Plan.Threads <= IoPool::ThreadsFor(IoPool::TDriveKind::Local);
                PerJob = Local ? kShownPerJob : 1;
                // The pool's window counts jobs: as many files held as with one to a job.
                Run.emplace(Plan, int(TOrderedIo<TShownFiles>::kDefaultWindow / PerJob), Use);
            }
            Names.push_back(Path);
            if (Names.size() >= PerJob) {
                Hand();
            }
        });
    } catch (const TCliFatalError&) {
        if (Run) {
            Hand();
            Run->Finish();  // the files named before the failure are shown as they came
        }
        throw;
    }
    if (Run) {
        Hand();
        Run->Finish();
    }
    return Result();
}
