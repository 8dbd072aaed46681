#pragma once
// The journal's storage: one SQLite database (libsqlite3) in WAL mode.
//
// Tables:
//   operations  one row per user command: its name, where it ran ("melvarin"
//               or "melvarin-cli"), the token of the process that runs it, the
//               start and end times, its state, the operation it undoes or
//               that undid it, its number of files and the bytes its entries
//               take (for the size limit), and the number of files the
//               command was given when it began (NULL: not known), so that
//               the repair can say how far an interrupted one got.
//   entries_<id>  one table per operation (its id), made with it: one row
//               per planned change (TChange), keyed by its sequence number.
//               "made" is 1 unless the change is known not to have been
//               made; new_dev and new_ino are a replacement's new file, once
//               known; "new" of a rename is the temporary name a change of
//               letter case goes through. An operation pruned drops its
//               table: its pages go to the free list as they are, where
//               deleting its rows from a table shared by all operations
//               wrote each of them again.
//   volumes     one row per device an operation's files lay on (not per
//               file): its number then and the key of its volume
//               (volumekey.h), so that a volume mounted again under another
//               device number is known for the same one. A device without a
//               key (a tmpfs) has no row.
//
// Versions (PRAGMA user_version): 1 had no start region and no new file in
// its entries, 2 no number of files given in its operations, 3 no volumes, 4
// one table "entries" for the entries of every operation (keyed by op and
// seq); a journal of an earlier version is brought to version 5 when it is
// opened (the columns and the table added, empty in what it holds, its
// entries moved into their operations' tables). A journal of a newer version than the program knows
// is not touched: it counts as damaged.

#include "changejournal.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

// Why the journal could not be used.
struct TJournalProblem {
    enum TKind { None, CannotOpen, ReadOnly, ReadOnlyFile, DiskFull, Busy, Damaged, Other };
    TKind Kind = None;
    QString Detail;  // SQLite's or the system's text
    explicit operator bool() const { return Kind != None; }
};

enum class TOperationState : int {
    Running = 0,      // begun, not ended (or its process died: the repair ends it)
    Done = 1,         // ended by its command
    Interrupted = 2,  // its process died; the repair has made each file whole
    Incomplete = 3,   // the journal failed during the command: only part of it is recorded
};

struct TOperationRow {
    qint64 Id = 0;
    QString Command;
    QString Source;
    QString Owner;
    qint64 Started = 0;  // milliseconds since 1970 (UTC)
    qint64 Ended = 0;    // 0 while running
    TOperationState State = TOperationState::Running;
    qint64 UndoOf = 0;    // the operation this one undid (0: none)
    qint64 UndoneBy = 0;  // the undo in effect over this one (0: none)
    int Files = 0;
    qint64 Bytes = 0;
    int LeftAlone = 0;  // files the repair or the undo left alone
    int Selected = 0;   // files the command was given (0: not known)
};

// A file written anew by an operation: the replaced file and its new one.
struct TReplacementRow {
    qint64 Op = 0;
    Fs::TStat Old;
    Fs::TStat New;
};

// A device an operation's files lay on, and the key of its volume.
struct TVolumeRow {
    quint64 Device = 0;
    QString Key;
};

struct TEntryRow {
    qint64 Seq = 0;
    bool Made = true;
    TChange Change;
};

class TJournalDb {
  public:
    TJournalDb();
    ~TJournalDb();
    TJournalDb(const TJournalDb&) = delete;
    TJournalDb& operator=(const TJournalDb&) = delete;

    // Opens (Create: creating the folder and the file if need be) the database.
    bool Open(const QString& FilePath, bool Create);
    void Close();
    bool IsOpen() const { return Db != nullptr; }
    const TJournalProblem& Problem() const { return LastProblem; }

    bool Begin();
    bool CommitTransaction();
    void Rollback();
    // Makes every commit so far durable: the WAL (or, without one, the
    // database file) synced through the file-system layer.
    bool SyncLog();
    // A commit that the command does not wait for, on the journal's own
    // thread (one at a time: the one on the way is waited for first): Write
    // (a transaction through this object, rolled back by Write itself when
    // it fails; none: nothing to write) and then, with Sync, the sync of the
    // log. While Write runs, every other use of the database waits for it,
    // so the command's thread may read the journal meanwhile; the sync needs
    // no such wait. AwaitSyncLog() waits for all of it and is true when
    // nothing is on the way or it all succeeded; CommitSettled() tells,
    // without waiting, whether it would wait.
    bool StartCommit(std::function<bool()> Write, bool Sync);
    bool StartSyncLog() { return StartCommit({}, true); }
    bool AwaitSyncLog();
    bool CommitSettled() const;
    // Waits while a commit's Write runs on the journal's thread (not on that
    // thread itself): the connection is used by one thread at a time.
    void AwaitWriter() const;
    // At the end of a command: the sync on the way waited for (its outcome
    // dropped: a caller that needs it awaits it first) and the thread of
    // the syncs stopped.
    void EndSyncs();
    // Folds the WAL into the database file and empties it (a reader of
    // another process may keep part of it there until the next command).
    void Checkpoint();
    // Whether the open found another journal's write-ahead log and put it aside.
    bool PutAsideForeignLog() const { return ForeignLog; }

    // Writes of a running command (inside Begin/CommitTransaction).
    qint64 InsertOperation(const TOperationRow& Op);  // 0 on failure
    bool InsertEntry(qint64 Op, qint64 Seq, const TChange& Change);
    bool MarkNotMade(qint64 Op, qint64 Seq);
    bool SetNewFile(qint64 Op, qint64 Seq, const Fs::TStat& NewFile);
    bool EndOperation(qint64 Op, TOperationState State, int Files, qint64 Bytes, int LeftAlone);
    bool SetUndoneBy(qint64 Op, qint64 UndoneBy);
    // Records the key of the volume on Device for Op (once per device).
    bool InsertVolume(qint64 Op, const TVolumeRow& Volume);
    bool UpdateCounts(qint64 Op, int Files, qint64 Bytes);
    // Takes a recorded operation back out, with its entries (an undo that
    // changed no file leaves no trace).
    bool DeleteOperation(qint64 Op);

    // Reading.
    std::optional<TOperationRow> Operation(qint64 Id);
    QList<TOperationRow> Operations(int Limit, bool RunningOnly = false);
    std::vector<TEntryRow> Entries(qint64 Op);
    // The paths (and, for a rename or a move into the trash, the new path)
    // of an operation's file entries in the order it planned them, the lifted
    // modes left out; only these two columns are read, so a batch of 100,000
    // files costs no bytes of its tags. Each is handed to Visit, which
    // returns false to stop.
    bool EntryPaths(
        qint64 Op,
        const std::function<bool(const QByteArray& Path, const QByteArray& NewPath)>& Visit);
    // The files written anew by the operations after Op, in order: each
    // replaced file's identity (device and inode) and its new file's.
    std::vector<TReplacementRow> Replacements(qint64 AfterOp);
    // The devices Op recorded with their volumes' keys (none in a journal of
    // an earlier version).
    std::vector<TVolumeRow> Volumes(qint64 Op);

    // Deletes the oldest ended operations while more than MaxOperations are
    // kept or they take more than MaxBytes; the newest operation always stays.
    bool Prune(int MaxOperations, qint64 MaxBytes);

  private:
    bool Exec(const char* Sql);
    bool OpenOnce(const QString& FilePath, bool Create);
    // The identity in the header of the database file itself (0: none yet).
    quint32 IdentityOnDisk() const;
    qint64 PragmaValue(const char* Sql);  // -1 when it cannot be read
    void OnReadOnlyMedium(const QString& FilePath);
    // A statement prepared once; with Op, on that operation's entries (each
    // "%T" in Sql names its table), prepared again for another operation.
    sqlite3_stmt* Prepared(int Which, const char* Sql, qint64 Op = 0);
    // Takes Op out with its entries and volumes (inside a transaction).
    bool DropOperation(qint64 Op);
    // After a failed read of Op's entries: true (and no problem kept) when
    // its table is not there, as after a prune by another process.
    bool HasNoEntries(qint64 Op);
    // The upgrade from one table of entries to one per operation.
    bool SplitEntries();
    bool Fail(int Code);
    bool Step(sqlite3_stmt* St);

    sqlite3* Db = nullptr;
    QString Path;
    quint32 Identity = 0;
    bool ForeignLog = false;
    bool FoundForeign = false;
    bool FolderSynced = false;
    class TSyncThread;
    std::unique_ptr<TSyncThread> Syncer;  // the commits' thread, during a command
    bool SyncOnTheWay = false;            // started by StartCommit, not yet awaited
    std::vector<sqlite3_stmt*> Statements;
    std::vector<qint64> StatementOps;  // the operation each was prepared for (0: none)
    TJournalProblem LastProblem;
};
