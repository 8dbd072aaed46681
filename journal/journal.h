#pragma once
// The journal of changes: the IChangeJournal the composition roots (the
// window's main and melvarin-cli) create and hand to the core's writers, with
// the repair at start, the history and the undo on top.
//
// Where: $XDG_DATA_HOME/Melvarin/journal.sqlite (normally
// ~/.local/share/Melvarin/), shared by the program and melvarin-cli.

#include "changejournal.h"
#include "journaldb.h"
#include "volumekey.h"

#include <QList>
#include <QSet>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class IPlayerFileHolder;

struct TJournalLimits {
    int MaxOperations = 100;
    qint64 MaxBytes = 64LL * 1024 * 1024;
};

// A file the repair or the undo left as it was, and why.
struct TLeftAlone {
    enum TReason {
        ChangedSince,    // its bytes or size are not what the operation left
        Missing,         // no file under the name the operation knows
        OtherFile,       // another file (device and inode) bears the name now
        NameTaken,       // an undone rename: the old name is taken
        InUse,           // another program holds the file (the repair tries again later)
        CannotWrite,     // no permission, a read-only medium, a failed write
        GoneFromTrash,   // a file deleted into the trash has been emptied from it since
        DeletedForGood,  // deleted where no trash could take it: nothing to put back
    };
    QString Path;
    TReason Reason = ChangedSince;
};

// An interrupted command as the repair left it: how many of its files carry
// its change (made before the crash, or finished by the repair); the others
// are as they were before it.
struct TRepairedCommand {
    QString Command;        // as TOperationInfo::Command
    QString UndoOfCommand;  // for an undo: the command it undid
    int Changed = 0;
    int Selected = 0;  // the files it was given (0: not known, as in an older journal)
};

struct TRepairReport {
    int Operations = 0;                // interrupted operations repaired
    QList<TRepairedCommand> Commands;  // each of them, oldest first
    int Repaired =
        0;  // files made whole (finished, cut back, a second name removed, mode put back)
    QList<TLeftAlone> LeftAlone;
    TJournalProblem Problem;  // the journal could not be read (nothing repaired)
    bool IsEmpty() const { return Operations == 0 && LeftAlone.isEmpty() && !Problem; }
};

// An operation as the history shows it.
struct TOperationInfo {
    qint64 Id = 0;
    QString Command;     // "set", "fill", "trim", "remove", "rename", "update", "delete",
                         // "trash" (a delete into the desktop's trash), "undo"
    QString Source;      // "melvarin" or "melvarin-cli"
    qint64 Started = 0;  // milliseconds since 1970 (UTC)
    int Files = 0;
    TOperationState State = TOperationState::Done;
    qint64 UndoOf = 0;      // for an undo: the operation it undid
    QString UndoOfCommand;  // and that operation's command (empty when pruned)
    qint64 UndoneBy = 0;
    bool Undoable = false;  // ended, not undone, not a delete for good nor the undo of
                            // a delete into the trash (the trash's records are gone)
    int Selected = 0;       // the files the command was given (0: not known)
};

// The files of one operation, for the history: the folder they lie in and
// the first of them.
struct TOperationFiles {
    struct TFile {
        QString Path;
        QString NewPath;  // a rename: the new name; a delete into the trash: where it went
    };
    QString Folder;      // the nearest folder holding every file (empty: none found)
    int Files = 0;       // all the files (may be more than listed)
    QList<TFile> First;  // the first ones, in the order the command took them
    bool Found = false;  // false: no such operation, or the journal cannot be read
};

struct TUndoReport {
    enum TOutcome { Done, NotFound, NotUndoable, AlreadyUndone, Running, JournalFailed };
    TOutcome Outcome = Done;
    qint64 Operation = 0;  // the undo's own operation (0: none recorded)
    int Undone = 0;        // files put back (also those found as before already)
    int Changed = 0;       // files the undo itself changed; 0: nothing recorded
    QList<TLeftAlone> LeftAlone;
    TJournalProblem Problem;
};

class TJournal final : public IChangeJournal {
  public:
    // Source: "melvarin" or "melvarin-cli", recorded with each operation.
    TJournal(const QString& FilePath, const QString& Source);
    ~TJournal() override;
    TJournal(const TJournal&) = delete;
    TJournal& operator=(const TJournal&) = delete;

    // $XDG_DATA_HOME/Melvarin/journal.sqlite.
    static QString DefaultPath();

    void SetLimits(const TJournalLimits& L) { Limits = L; }
    // Called once per command that cannot be journaled, with the reason.
    void SetWarning(std::function<void(const TJournalProblem&)> Warn) { Warning = std::move(Warn); }
    // Told of every change a command plans and of every change an undo puts
    // back, before it is made, and once the command is over (the window
    // reads those files again then). Told also when the journal cannot
    // record the change.
    void SetChangeObserver(std::function<void(const TChange&)> OnChange,
                           std::function<void()> OnEnd = {}) {
        ChangeObserver = std::move(OnChange);
        EndObserver = std::move(OnEnd);
    }

    // IChangeJournal
    void BeginOperation(const QString& Command, int Selected = 0) override;
    void EndOperation() override;
    qint64 Plan(const TChange& Change) override;
    void Commit() override;
    void CommitAsync() override;
    void AwaitCommit() override;
    bool CommitSettled() override;
    void Finished(qint64 Entry, bool Made) override;
    void Replaced(qint64 Entry, const Fs::TStat& NewFile) override;

    // Finishes or rolls back, file by file, every operation the journal shows
    // as begun and not ended whose process is gone (see repair.cpp).
    TRepairReport Repair();
    // A seam for tests: called by Repair once it has listed the operations
    // begun and not ended, before it looks at their owners (what other
    // processes may do in that moment).
    void SetRepairListed(std::function<void()> Listed) { RepairListed = std::move(Listed); }

    // The newest operations, newest first.
    QList<TOperationInfo> History(int Limit = 100);
    // The newest one that is undoable and not an undo (melvarin-cli's undo).
    std::optional<TOperationInfo> LastUndoable();
    // The newest operation of all, whatever its state: the one Ctrl+Z acts
    // on. It never reaches past a newer command that cannot be undone.
    std::optional<TOperationInfo> Newest();
    // An operation's folder, its number of files and its first Limit files;
    // it only reads.
    TOperationFiles Files(qint64 Operation, int Limit = 100);
    // Undoes an operation (see undo.cpp). The player's file is taken over
    // and handed back around its change.
    TUndoReport Undo(qint64 Operation, IPlayerFileHolder& Player);

    // The last problem of the storage (for messages).
    const TJournalProblem& Problem() const { return Db.Problem(); }
    // The operation being recorded now (0: none); for tests.
    qint64 CurrentOperation() const { return Current.Id; }

  private:
    bool EnsureOpen(bool Create);
    bool TakeOwnerLock();
    void DropOwnerLock();
    void GiveUp();  // the storage failed: warn, record nothing more of this operation
    // What one commit writes, taken from the current operation as the commit
    // starts, so that the next plans gather while it is written.
    struct TBatch {
        std::vector<std::pair<qint64, TChange>> Pending;
        std::vector<qint64> NotMade;
        std::vector<std::pair<qint64, Fs::TStat>> NewFiles;
        std::vector<TVolumeRow> Volumes;
    };
    TBatch TakeBatch();
    // Writes a batch in one transaction (the operation's row first, when it
    // has none yet); false, rolled back, on failure.
    bool WriteBatch(const TBatch& Batch);
    void WriteCommit(bool Wait);
    // Notes the volume of a device the current operation touches (once each).
    void NoteVolume(quint64 Device);
    TOperationInfo InfoOf(const TOperationRow& Row);

    QString FilePath;
    QString Source;
    QString Token;  // this process's owner token
    std::function<void()> RepairListed;
    TJournalLimits Limits;
    std::function<void(const TJournalProblem&)> Warning;
    std::function<void(const TChange&)> ChangeObserver;
    std::function<void()> EndObserver;
    TJournalDb Db;

    // The current operation. Its rows are written on the journal's thread
    // (TJournalDb::StartCommit), which sets Id and takes the owner lock at
    // the first commit; the command's thread reads those only once that
    // commit is waited for.
    struct TCurrent {
        int Depth = 0;
        QString Command;
        int Selected = 0;
        qint64 UndoOf = 0;
        qint64 Id = 0;  // recorded under this id (0: not yet)
        bool Failed = false;
        qint64 NextSeq = 0;
        int Files = 0;
        qint64 Bytes = 0;
        std::vector<std::pair<qint64, TChange>> Pending;     // planned, not yet written
        std::vector<qint64> NotMade;                         // marks not yet written
        std::vector<std::pair<qint64, Fs::TStat>> NewFiles;  // replacements' new files, too
        std::vector<bool> IsFile;  // by entry: a change of a file (not a lifted mode)
        int LeftAlone = 0;
        QSet<quint64> Devices;                // the devices whose volumes are noted
        std::vector<TVolumeRow> Volumes;      // their keys, not yet written
        std::optional<Fs::TVolumeKeys> Keys;  // the mounts, read at the first change
    } Current;
    int OwnerFd = -1;
    QString OwnerPath;
    TJournalProblem LockProblem;  // why the owner file could not be made
};
