// melvarin-cli sync-v2 and v1-from-v2: the ID3v2 tag written from the ID3v1
// tag, and the ID3v1 tag from the ID3v2 tag.
//
// Each file that can be opened for writing is prepared and queued, and the
// queue written a chunk at a time: one commit of the journal, and the files
// written anew synced side by side (changejournal.h). Any other file goes the
// single-file way, after the queue, as do the messages, so that they keep the
// order of the files. The preparations run side by side on the pool's
// threads; their results are taken in list order.

#include "clicommands.h"
#include "clitext.h"
#include "fill.h"
#include "journal.h"

namespace {

using CliText::CodePoint;
using CliText::Id3v2LeftText;
using CliText::WithCause;
using CliText::WriteFailure;

}  // namespace

// Prepare runs on the pool's threads and touches only its own file's result. The results are then
// taken one at a time in list order, and each is queued, reported or handed to WriteAlone. The
// jobs hold Command by reference, so it must live until this returns.
int TCliRun::RunId3v2Command(const QCommandLineParser& P, const TId3v2Command& Command) {
    // One operation covers the whole run. It is declared before the queue and so is destroyed
    // after it.
    TJournalOperation Operation(Journal, Command.Name, GivenFiles(P));
    // Each job returns its own outcome beside the prepared file, so the threads share no result.
    struct TPrepared {
        TPreparedFile File;
        TId3v2Outcome Outcome;
    };
    // What both commands say alike; the rest is the command's.
    const auto Report = [this, &Command](const QString& Path, const TId3v2Outcome& Outcome) {
        // Shared by both ways of writing, so a file is reported alike whether it was queued or
        // written alone.
        switch (Outcome.Result) {
            case TId3v2SyncResult::Written:
            case TId3v2SyncResult::Unchanged:
                break;
            case TId3v2SyncResult::NotMp3:
            case TId3v2SyncResult::CannotOpen:
                FailUnopened(Path, Outcome.Why);
                break;
            // Refusals such as NoSource, Unreadable or TooLong, and a failed write, are worded by
            // the command itself.
            default:
                Command.Report(Path, Outcome);
                break;
        }
    };
    // The queue's callbacks hold Report by reference, so Report has to be declared before the
    // queue.
    TChangeQueue Queue(Journal);
    Queue.SetThreadsFor(IoThreads);
    ForEachSideBySide<TPrepared>(
        P,
        [this, &Command](const QString& Path) -> std::function<TPrepared()> {
            // Path is copied because the job runs after MakeJob has returned.
            return [this, &Command, Path] {
                TPrepared Made;
                Made.File.Tag = Command.Prepare(Path, Made.Outcome);
                // Notes the file on the job's thread, so that MetBefore can tell a second name of
                // the same file.
                Made.File = Noted(std::move(Made.File), Path);
                return Made;
            };
        },
        [&](const QString& Path, TPrepared& Made, bool Redone) {
            TPreparedTag& Prepared = Made.File.Tag;
            // With two names of one file in the list, the second preparation may have read the tag
            // as it was before the first write. The queue is flushed and the job run again, so
            // that it starts from what was written.
            if (MetBefore(Queue, Made.File, Redone)) {
                return TRunStep::Again;
            }
            switch (Prepared.State) {
                case TPreparedTag::Ready:
                    // Ready means only that the write is queued. Its result comes later through
                    // the callback, which therefore keeps its own copy of Path.
                    Queue.AddWrite(std::move(Prepared.File), std::move(Prepared.Change),
                                   [&Report, Path](bool Written, const Fs::TError& Failure) {
                                       if (!Written) {
                                           TId3v2Outcome Failed;
                                           // The queue reports a failure only as an error, so an
                                           // outcome is built here to send it through the same
                                           // Report as the rest.
                                           Failed.Result = TId3v2SyncResult::WriteFailed;
                                           Failed.Why = Failure;
                                           Report(Path, Failed);
                                       }
                                       // Given after a failure too: one file that cannot be
                                       // written does not end the run.
                                       return TChangeQueue::TAfter::Next;
                                   });
                    return TRunStep::Next;
                case TPreparedTag::NoChange:
                    // Closed before any report, since the reports may read the same path again.
                    Prepared.File.Close();
                    // A file that is already as wanted passes silently. For any other result the
                    // queue is flushed first, so that messages of earlier files come out before
                    // this one.
                    if (Made.Outcome.Result != TId3v2SyncResult::Unchanged) {
                        Queue.Flush();
                        // The problem found by the preparation is kept in the prepared tag, while
                        // Report sees only the outcome, so it is carried over.
                        Made.Outcome.Id3v2Problem = Prepared.Id3v2Problem;
                        Report(Path, Made.Outcome);
                    }
                    return TRunStep::Next;
                // The preparation's outcome is dropped here; WriteAlone makes a fresh one.
                case TPreparedTag::NotOpened:
                    break;
            }
            // Without this flush the file would be written, and reported, ahead of files listed
            // before it.
            Queue.Flush();
            Report(Path, Command.WriteAlone(Path));
            return TRunStep::Next;
        },
        TOrderedIo<TPrepared>::kPreparedWindow);
    Queue.Flush();  // its failures count too
    return Result();
}

int TCliRun::SyncV2(const QCommandLineParser& P) {
    // The options are read once, before any job starts, and the closures below hold copies of
    // them.
    const bool Create = P.isSet(QStringLiteral("create"));
    const quint8 Version = NewId3v2Version(P);
    return RunId3v2Command(
        P,
        {QStringLiteral("sync-v2"),
         [this, Create, Version](const QString& Path, TId3v2Outcome& Outcome) {
             // The store fills the result and the error in place; the returned tag carries the
             // write itself.
             return Store.PrepareSyncId3v2(Path, Create, Version, Outcome.Result, &Outcome.Why);
         },
         [this, Create, Version](const QString& Path) {
             TId3v2Outcome Outcome;
             Outcome.Result = Store.SyncId3v2(Path, Create, Version, &Outcome.Why);
             return Outcome;
         },
         [this](const QString& Path, const TId3v2Outcome& Outcome) { ReportSync(Path, Outcome); }});
}

// Called for the results that RunId3v2Command does not handle itself.
void TCliRun::ReportSync(const QString& Path, const TId3v2Outcome& Outcome) {
    switch (Outcome.Result) {
        // One result stands for two cases, so the file is read again to tell them apart: if it has
        // an ID3v1 tag, the missing one is the ID3v2 tag, and --create is worth naming.
        case TId3v2SyncResult::NoSource:
            Note(QStringLiteral("%1: %2; nothing written")
                     .arg(CliText::QuotedName(Path),
                          Store.ReadSongInfo(Path).HasTag
                              ? QStringLiteral("no ID3v2 tag (--create makes one)")
                              : QStringLiteral("no ID3v1 tag")));
            break;
        // Id3v2Problem is empty when the outcome came from WriteAlone, and a second message is
        // then left out.
        case TId3v2SyncResult::Unreadable:
            // Said as the store's notice says it for the single-file write.
            if (!Outcome.Id3v2Problem.isEmpty()) {
                Fail(Path, Id3v2LeftText(Outcome.Id3v2Problem));
            }
            break;
        default:
            Fail(Path, WithCause(QStringLiteral("the ID3v2 tag could not be written (the "
                                                "file is unchanged)"),
                                 Outcome.Why));
            break;
    }
}

// Works as SyncV2 does, but Outcome.Field is passed along too, so that ReportSlot can name the
// field that was refused.
int TCliRun::V1FromV2(const QCommandLineParser& P) {
    const bool Cut = P.isSet(QStringLiteral("cut"));
    return RunId3v2Command(
        P,
        {QStringLiteral("v1-from-v2"),
         [this, Cut](const QString& Path, TId3v2Outcome& Outcome) {
             return Store.PrepareSlotFromId3v2(Path, Cut, &Outcome.Field, Outcome.Result,
                                               &Outcome.Why);
         },
         [this, Cut](const QString& Path) {
             TId3v2Outcome Outcome;
             Outcome.Result = Store.WriteSlotFromId3v2(Path, Cut, &Outcome.Field, &Outcome.Why);
             return Outcome;
         },
         [this](const QString& Path, const TId3v2Outcome& Outcome) { ReportSlot(Path, Outcome); }});
}

// Field keeps its initial Title unless the store sets it, so FieldName is used only for
// Unencodable and TooLong, the refusals about a single field.
void TCliRun::ReportSlot(const QString& Path, const TId3v2Outcome& Outcome) {
    const QString FieldName = CliText::Id3v2FieldName(Outcome.Field);
    switch (Outcome.Result) {
        case TId3v2SyncResult::NoSource:
            Note(
                QStringLiteral("%1: no ID3v2 tag; nothing written").arg(CliText::QuotedName(Path)));
            break;
        // The file is read again for the reason, which serves both ways of writing, as WriteAlone
        // leaves Id3v2Problem empty.
        case TId3v2SyncResult::Unreadable: {
            TSongInfo Song;
            TId3v2Info Info;
            Store.ReadSongInfo(Path, Song, Info);
            Fail(Path, QStringLiteral("the ID3v2 tag cannot be read (%1); nothing written")
                           .arg(Info.Problem));
            break;
        }
        // The outcome names the field but not the character, so the text is read again and
        // searched. If the file has changed meanwhile and no such character is found, the message
        // is printed with that place empty.
        case TId3v2SyncResult::Unencodable: {
            TSongInfo Song;
            TId3v2Info Info;
            Store.ReadSongInfo(Path, Song, Info);
            const QString Text = Id3v2::FieldText(Info, Outcome.Field);
            const auto Bad = UnencodableChar(Text);
            Fail(Path, QStringLiteral("the ID3v2 %1 holds the character %2, which "
                                      "Windows-1251 lacks; nothing written")
                           .arg(FieldName, Bad ? CodePoint(*Bad) : QString()));
            break;
        }
        case TId3v2SyncResult::TooLong:
            Fail(Path, QStringLiteral("the ID3v2 %1 is longer than its ID3v1 field; nothing "
                                      "written (--cut cuts it)")
                           .arg(FieldName));
            break;
        default:
            Fail(Path, WriteFailure(TWriteResult::WriteFailed, Outcome.Why));
            break;
    }
}
