#pragma once
// The commands of melvarin-cli, each over the core's operations: one run of one
// command over its files. Failures of single files go to stderr as
// "path: reason" and make the run's status 1.

#include "genres.h"
#include "orderedrun.h"
#include "playerholder.h"
#include "renaming.h"
#include "tagstore.h"

#include <QCommandLineParser>
#include <QString>
#include <QTextStream>

#include <functional>
#include <memory>
#include <optional>

inline constexpr int kExitOk = 0;
inline constexpr int kExitFailed = 1;
inline constexpr int kExitUsage = 2;

// A usage error found while a command reads its options (exit status 2).
struct TCliUsageError {
    QString Message;
};
// A failure that ends the whole command (exit status 1).
struct TCliFatalError {
    QString Message;
};

class TJournal;

class TCliRun {
  public:
    // A file's write prepared on the pool's threads: the record to write (or
    // as read), the prepared write, and why it could not be opened.
    struct TPreparedFile {
        TSongInfo Song;
        TPreparedTag Tag;
        Fs::TError Refusal;
        IoPool::TMet Met;  // the file the preparation met (orderedrun.h)
    };

    // Journal: where the commands record their changes (none: nothing is
    // recorded and undo and history have nothing to show).
    TCliRun(QTextStream& Out, QTextStream& Err, TJournal* Journal = nullptr);

    // How many files are read side by side (the setting IoThreads; 0: chosen
    // from the drive of the first file).
    void SetIoThreads(int Setting) { IoThreads = Setting; }

    int Show(const QCommandLineParser& P);
    int Set(const QCommandLineParser& P);
    int Remove(const QCommandLineParser& P);
    int Trim(const QCommandLineParser& P);
    int Name(const QCommandLineParser& P, bool Rename);
    int Parse(const QCommandLineParser& P);
    int Fill(const QCommandLineParser& P);
    int Undo(const QCommandLineParser& P);
    int History(const QCommandLineParser& P);
    // sync-v2 and v1-from-v2 (cliid3v2.cpp).
    int SyncV2(const QCommandLineParser& P);
    int V1FromV2(const QCommandLineParser& P);
    // fix-text (clifixtext.cpp).
    int FixText(const QCommandLineParser& P);

  private:
    // Runs Work on each file of the command: the arguments, or the names
    // listed by --files0-from.
    void ForEachFile(const QCommandLineParser& P, const std::function<void(const QString&)>& Work);
    // How many files the command was given, for the journal: the arguments;
    // 0 (not known) for --files0-from, whose list is read as the command goes.
    static int GivenFiles(const QCommandLineParser& P);
    // The same, side by side: MakeJob, called here in the files' order, gives
    // each file's job, which runs on the pool's threads (it must only read or
    // prepare); Use gets each result here, in the files' order. Window: as
    // TOrderedIo's (kPreparedWindow for prepared writes).
    // Use may answer Again for a file whose preparation met a file of the run
    // before (orderedrun.h): its job is then run once more alone (Redone).
    template <typename T>
    using TUse = std::function<TRunStep(const QString&, T&, bool Redone)>;
    template <typename T>
    void ForEachSideBySide(const QCommandLineParser& P,
                           const std::function<std::function<T()>(const QString&)>& MakeJob,
                           const TUse<T>& Use, int Window = 0);
    // On the job's thread: notes the file Prepared met.
    TPreparedFile Noted(TPreparedFile&& Prepared, const QString& Path) const;
    // On the caller's thread: true when Prepared is to be made again alone
    // (two names of one file in the run); the queue is flushed then.
    bool MetBefore(TChangeQueue& Queue, const TPreparedFile& Prepared, bool Redone);
    // Writes the chosen fields of each file, with the record MakeSong gives
    // for it (called in the file's job, on the pool's threads: it must only
    // read what outlives the run); Written is told of each file written.
    void WriteFields(const QCommandLineParser& P, const TFieldMask& Mask,
                     const std::function<TSongInfo(const QString&)>& MakeSong,
                     const std::function<void(const QString&)>& Written);
    // Files that can be opened for writing are written a queue at a time (one
    // journal commit for the queue): true when Prepared was queued, or has
    // nothing to write. Otherwise the queue is flushed, so that the messages
    // keep the order of the files, and the caller goes the single-file way,
    // which reads the file first (that says why it cannot be written) or
    // writes it through the single-file writer (a read-only file, say).
    bool Queued(TChangeQueue& Queue, TPreparedTag&& Prepared, const QString& Path,
                const std::function<void(const QString&)>& Written = {});
    // After a file was not opened for writing: reports it and returns true
    // when Why, the open's refusal, is one a read would meet as well (nothing
    // there, a folder, not a regular file, another program's lock), so the
    // file is not opened, nor waited for, a second time. A refused permission
    // and a read-only medium go the single-file way: the file may still be
    // read, and a read-only permission is lifted there.
    bool RefusedOutright(const QString& Path, const Fs::TError& Why);
    void ReportRename(const QString& Path, const QString& NewName, const TRenameResult& Renamed);
    // Reads Path; reports and returns false unless it is a readable MP3 file
    // (with a tag when NeedTag).
    bool ReadForWrite(const QString& Path, TSongInfo& Song, bool NeedTag);
    // The writers' ID3v2 mode: --id3v2, or the stored setting.
    void TakeId3v2Options(const QCommandLineParser& P);
    // The version of a created ID3v2 tag: --version (2.3, 2.4), or the stored setting.
    quint8 NewId3v2Version(const QCommandLineParser& P);
    void Fail(const QString& Path, const QString& Reason);
    // Reports why Path could not be opened for writing (read afresh).
    void FailUnopened(const QString& Path, const Fs::TError& Why);
    // The ID3v2 commands (cliid3v2.cpp) share one run: each file is prepared
    // side by side, queued in list order, or goes the single-file way; a
    // command gives only its preparation, its single-file write and its report.
    struct TId3v2Outcome {
        TId3v2SyncResult Result = TId3v2SyncResult::CannotOpen;
        TId3v2Field Field = TId3v2Field::Title;  // the field a refusal names
        Fs::TError Why;
        // Why the preparation found the ID3v2 tag unreadable (the single-file
        // write tells it through the store's notice instead).
        QString Id3v2Problem;
    };
    struct TId3v2Command {
        QString Name;  // the journal's name of the operation
        // On the pool's threads: the file's write, prepared.
        std::function<TPreparedTag(const QString& Path, TId3v2Outcome& Outcome)> Prepare;
        // The single-file way, for a file the preparation did not open.
        std::function<TId3v2Outcome(const QString& Path)> WriteAlone;
        // What is said of a file not written; the run itself says nothing of
        // Written and Unchanged, and why the file was not opened (NotMp3, CannotOpen).
        std::function<void(const QString& Path, const TId3v2Outcome& Outcome)> Report;
    };
    int RunId3v2Command(const QCommandLineParser& P, const TId3v2Command& Command);
    void ReportSync(const QString& Path, const TId3v2Outcome& Outcome);
    void ReportSlot(const QString& Path, const TId3v2Outcome& Outcome);
    void Note(const QString& Text);
    // fix-text: judges the files of one folder and writes what it proposes.
    struct TFixFile;
    void FixFolder(QList<TFixFile>& Files, bool DryRun, bool Json, quint8 Version);
    int Result() const { return Failures > 0 ? kExitFailed : kExitOk; }

    QTextStream& Out;
    QTextStream& Err;
    TGenreTable Genres;
    TNoPlayer NoPlayer;
    TTagStore Store;
    TJournal* Journal;
    int Failures = 0;
    int IoThreads = 0;
    // The files the run's writes met, shared with the jobs.
    std::shared_ptr<IoPool::TFileSet> Met = std::make_shared<IoPool::TFileSet>();
};

// Here, for the commands of every unit of the tool.
template <typename T>
inline void TCliRun::ForEachSideBySide(
    const QCommandLineParser& P, const std::function<std::function<T()>(const QString&)>& MakeJob,
    const TUse<T>& Use, int Window) {
    // A failure that ends the command, met while a file's result is taken,
    // ends the run there: nothing after that file is worked on.
    std::optional<TCliFatalError> Fatal;
    const TUse<T> Guarded = [&Use, &Fatal](const QString& Path, T& Result, bool Redone) {
        try {
            return Use(Path, Result, Redone);
        } catch (const TCliFatalError& Error) {
            Fatal = Error;
            return TRunStep::Stop;
        }
    };
    // The run is made at the first name, which tells the drive.
    std::optional<TOrderedRun<QString, T>> Run;
    try {
        ForEachFile(P, [&](const QString& Path) {
            if (!Run) {
                Run.emplace(IoPool::PlanFor(Path, IoThreads), Window, Guarded);
            }
            Run->Push(Path, MakeJob(Path), Path);
            if (Fatal) {
                throw *Fatal;
            }
        });
    } catch (const TCliFatalError&) {
        if (Run && !Fatal) {
            Run->Finish();  // the files named before the failure are done as they came
        }
        throw;
    }
    if (Run) {
        Run->Finish();
    }
    if (Fatal) {
        throw *Fatal;
    }
}
