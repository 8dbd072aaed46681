#include "journaldb.h"
#include "journaldb_p.h"

// Choices:
// - Pages of 16 KiB: a batch writes its plan in large pages, a few writes to
//   the WAL file per commit instead of one per file.
// - synchronous=NORMAL, and the journal syncs the WAL itself (SyncLog) after
//   each commit of new plans: a batch's plan reaches the disk once per chunk
//   of files, before the first of them changes, and the marks that follow
//   (made or not, a new file's identity, the end of the operation) need no
//   sync of their own.
// - Checkpoint at the end of every command (Checkpoint): the history lives
//   in the database file, and losing the -wal or -shm file after a command
//   has ended loses nothing.
// - A page cache of 4 MiB, given back to the allocator at the end of every
//   command (Checkpoint). The window holds its connection open for the whole
//   session: with 32 MiB kept, three batches over 10,000 files left 15 MB
//   of cached pages resident beside the file list, and a larger batch up to
//   32 MB. A batch appends its entries, and an undo reads them back from the
//   operating system's cache; neither was measurably slower with the
//   smaller cache.
// - A write-ahead log that does not belong to its database is never used.
//   Each journal bears a random identity in its header (application_id),
//   and every write transaction writes that header page again, so the log
//   of any transaction holds it. At open the identity as the database file
//   holds it is compared with the one the log shows; a log of another
//   journal (copied in, left by a restore) is put aside as
//   journal.sqlite-wal.foreign and the journal opens without it.
// - auto_vacuum=INCREMENTAL: the pages that pruning frees are given back to
//   the file system once they are a large share of the file (Prune).
// - Each operation's entries in a table of its own, and secure_delete=FAST
//   (Debian builds SQLite with secure_delete on, which writes zeros over
//   every page freed): the prune of an operation drops its table, and its
//   pages go to the free list without being written, neither into the log
//   nor by the checkpoint. Deleting its rows from one shared table rewrote
//   each of them (some 4 MB for a batch of 10,000 files), at every command
//   of a full journal. A pruned operation's bytes stay in the free pages
//   until the next commands' entries take them.
// - Every statement that runs per file is prepared once.
// - Errors are kept as a TJournalProblem (what kind, and SQLite's text); the
//   callers decide what to say. A read-only journal file in a folder that
//   can be written is told apart from a read-only folder or medium.

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <sqlite3.h>

#include "filesystem.h"

#include <sys/statvfs.h>
#include <unistd.h>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <mutex>
#include <thread>

using namespace JournalDbSql;

namespace {

// 1: the first journal; 2: entries gained the start region of a write and
// the new file of a replacement (start_old, start_new, new_dev, new_ino);
// 3: operations gained the number of files the command was given (selected);
// 4: the volumes table; 5: each operation's entries in a table of its own.
constexpr int kSchemaVersion = 5;

const char* const kSchema = R"sql(
CREATE TABLE IF NOT EXISTS operations(
  id INTEGER PRIMARY KEY,
  command TEXT NOT NULL,
  source TEXT NOT NULL,
  owner TEXT NOT NULL,
  started INTEGER NOT NULL,
  ended INTEGER,
  state INTEGER NOT NULL DEFAULT 0,
  undo_of INTEGER,
  undone_by INTEGER,
  files INTEGER NOT NULL DEFAULT 0,
  bytes INTEGER NOT NULL DEFAULT 0,
  left_alone INTEGER NOT NULL DEFAULT 0,
  selected INTEGER
);
CREATE TABLE IF NOT EXISTS volumes(
  op INTEGER NOT NULL,
  dev INTEGER NOT NULL,
  key TEXT NOT NULL,
  PRIMARY KEY(op, dev)
) WITHOUT ROWID;
)sql";

// From version 1: the new columns, empty in the entries there are.
const char* const kMigrateFrom1 = R"sql(
ALTER TABLE entries ADD COLUMN start_old BLOB;
ALTER TABLE entries ADD COLUMN start_new BLOB;
ALTER TABLE entries ADD COLUMN new_dev INTEGER;
ALTER TABLE entries ADD COLUMN new_ino INTEGER;
)sql";

// From version 2: the operations' number of files given, unknown (NULL) in
// the operations there are.
const char* const kMigrateFrom2 = R"sql(
ALTER TABLE operations ADD COLUMN selected INTEGER;
)sql";

// From version 3: the volumes of the operations, none known for those there are.
const char* const kMigrateFrom3 = R"sql(
CREATE TABLE IF NOT EXISTS volumes(
  op INTEGER NOT NULL,
  dev INTEGER NOT NULL,
  key TEXT NOT NULL,
  PRIMARY KEY(op, dev)
) WITHOUT ROWID;
)sql";

const char* const kOperationColumns =
    "id, command, source, owner, started, coalesce(ended, 0), state, coalesce(undo_of, 0), "
    "coalesce(undone_by, 0), files, bytes, left_alone, coalesce(selected, 0)";

// The text is fetched before its length, so the length is that of the UTF-8 form.
QString TextColumn(sqlite3_stmt* St, int Column) {
    const auto* Text = reinterpret_cast<const char*>(sqlite3_column_text(St, Column));
    return Text ? QString::fromUtf8(Text, sqlite3_column_bytes(St, Column)) : QString();
}

// Unlike the blobs, the converted text dies when this function returns, so SQLite is told to make
// its own copy.
void BindText(sqlite3_stmt* St, int Index, const QString& Text) {
    const QByteArray Utf8 = Text.toUtf8();
    sqlite3_bind_text(St, Index, Utf8.constData(), int(Utf8.size()), SQLITE_TRANSIENT);
}

TOperationRow OperationFrom(sqlite3_stmt* St) {
    TOperationRow Op;
    Op.Id = sqlite3_column_int64(St, 0);
    Op.Command = TextColumn(St, 1);
    Op.Source = TextColumn(St, 2);
    Op.Owner = TextColumn(St, 3);
    Op.Started = sqlite3_column_int64(St, 4);
    Op.Ended = sqlite3_column_int64(St, 5);
    Op.State = TOperationState(sqlite3_column_int(St, 6));
    Op.UndoOf = sqlite3_column_int64(St, 7);
    Op.UndoneBy = sqlite3_column_int64(St, 8);
    Op.Files = sqlite3_column_int(St, 9);
    Op.Bytes = sqlite3_column_int64(St, 10);
    Op.LeftAlone = sqlite3_column_int(St, 11);
    Op.Selected = sqlite3_column_int(St, 12);
    return Op;
}

TJournalProblem::TKind KindOf(int Code) {
    // Extended result codes carry the primary code in the low byte: SQLITE_BUSY_SNAPSHOT is 517,
    // and 517 & 0xff is 5, which is SQLITE_BUSY.
    switch (Code & 0xff) {
        case SQLITE_OK:
        case SQLITE_DONE:
        case SQLITE_ROW:
            return TJournalProblem::None;
        case SQLITE_FULL:
            return TJournalProblem::DiskFull;
        case SQLITE_READONLY:
        case SQLITE_PERM:
        case SQLITE_AUTH:
            return TJournalProblem::ReadOnly;
        case SQLITE_CANTOPEN:
            return TJournalProblem::CannotOpen;
        case SQLITE_BUSY:
        case SQLITE_LOCKED:
            return TJournalProblem::Busy;
        case SQLITE_CORRUPT:
        case SQLITE_NOTADB:
            return TJournalProblem::Damaged;
        default:
            return TJournalProblem::Other;
    }
}

}  // namespace

TJournalDb::TJournalDb() : Statements(kStatementCount, nullptr), StatementOps(kStatementCount, 0) {}

TJournalDb::~TJournalDb() {
    Close();
}

bool TJournalDb::Fail(int Code) {
    LastProblem.Kind = KindOf(Code);
    if (LastProblem.Kind == TJournalProblem::None) {
        LastProblem.Kind = TJournalProblem::Other;
    }
    LastProblem.Detail = QString::fromUtf8(Db ? sqlite3_errmsg(Db) : sqlite3_errstr(Code));
    // SQLite opens a write-protected file for reading only and says
    // "readonly" at the first write: the file, not its folder, is the cause
    // when the folder itself can be written.
    if ((LastProblem.Kind == TJournalProblem::ReadOnly ||
         LastProblem.Kind == TJournalProblem::CannotOpen) &&
        !Path.isEmpty()) {
        const QByteArray File = QFile::encodeName(Path);
        const QByteArray Folder = QFile::encodeName(QFileInfo(Path).absolutePath());
        if (::access(File.constData(), F_OK) == 0 && ::access(File.constData(), W_OK) != 0 &&
            errno != EROFS && ::access(Folder.constData(), W_OK) == 0) {
            LastProblem.Kind = TJournalProblem::ReadOnlyFile;
        }
    }
    return false;
}

bool TJournalDb::Exec(const char* Sql) {
    AwaitWriter();
    char* Error = nullptr;
    const int Rc = sqlite3_exec(Db, Sql, nullptr, nullptr, &Error);
    sqlite3_free(Error);
    return Rc == SQLITE_OK || Fail(Rc);
}

bool TJournalDb::OpenOnce(const QString& FilePath, bool Create) {
    Close();
    LastProblem = {};
    Path = FilePath;
    if (Create && !QDir().mkpath(QFileInfo(FilePath).absolutePath())) {
        LastProblem = {
            TJournalProblem::CannotOpen,
            QStringLiteral("cannot create the folder %1").arg(QFileInfo(FilePath).absolutePath())};
        return false;
    }
    const int Flags =
        SQLITE_OPEN_READWRITE | (Create ? SQLITE_OPEN_CREATE : 0) | SQLITE_OPEN_NOMUTEX;
    const int Rc = sqlite3_open_v2(FilePath.toUtf8().constData(), &Db, Flags, nullptr);
    if (Rc != SQLITE_OK) {
        Fail(Rc);
        Close();
        OnReadOnlyMedium(FilePath);
        return false;
    }
    // Another process (the window and the command-line tool share the file)
    // may hold the write lock for a moment.
    sqlite3_busy_timeout(Db, 5000);
    // Closing never folds the WAL in by itself: each command does at its
    // end (Checkpoint), and a log found foreign must not reach the file.
    sqlite3_db_config(Db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
    sqlite3_extended_result_codes(Db, 1);
    const qint64 Version = PragmaValue("PRAGMA user_version");
    if (Version < 0) {
        Fail(sqlite3_errcode(Db));
        Close();
        OnReadOnlyMedium(FilePath);
        return false;
    }
    // The identity the log shows against the one of the file itself; a
    // file without one yet (new, or of an earlier version) has nothing to
    // compare.
    const quint32 OnDisk = IdentityOnDisk();
    const qint64 Shown = PragmaValue("PRAGMA application_id");
    if (OnDisk != 0 && Shown >= 0 && quint32(Shown) != OnDisk) {
        LastProblem = {TJournalProblem::Other, QStringLiteral("foreign write-ahead log")};
        FoundForeign = true;
        Close();
        return false;
    }
    Identity = OnDisk != 0 ? OnDisk : quint32(Shown);
    bool Ok = true;
    if (Version == 0) {
        // A new file: the page size and vacuum mode must come before the first table.
        Ok = Exec("PRAGMA page_size=16384; PRAGMA auto_vacuum=INCREMENTAL;");
    }
    // The page cache in KiB (allocated only as pages are used; see the
    // choices above); freed pages not overwritten with zeros.
    Ok = Ok && Exec(
                   "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL; "
                   "PRAGMA cache_size=-4096; PRAGMA secure_delete=FAST;");
    const QByteArray SetVersion = "PRAGMA user_version=" + QByteArray::number(kSchemaVersion);
    if (Ok && Version > kSchemaVersion) {
        LastProblem = {TJournalProblem::Damaged,
                       QStringLiteral("the journal was written by a newer version")};
        Ok = false;
    } else if (Ok) {
        if (Identity == 0) {
            Identity = QRandomGenerator::system()->bounded(1u, 0x7fffffffu);
        }
        // A new journal, or one of an earlier version, gets its identity,
        // and the database file holds it at once.
        const bool Stamp = IdentityOnDisk() == 0;
        if (Version == 0) {
            Ok = Begin() && Exec(kSchema) && Exec(SetVersion.constData()) && CommitTransaction();
        } else if (Version < kSchemaVersion) {
            // A journal of an earlier version: its entries keep their meaning.
            Ok = Begin() && (Version > 1 || Exec(kMigrateFrom1)) &&
                 (Version > 2 || Exec(kMigrateFrom2)) && Exec(kMigrateFrom3) && SplitEntries() &&
                 Exec(SetVersion.constData()) && CommitTransaction();
        } else if (Stamp) {
            Ok = Begin() && CommitTransaction();
        }
        if (!Ok) {
            Rollback();
        } else if (Stamp) {
            Checkpoint();
        }
    }
    if (!Ok) {
        Close();
        OnReadOnlyMedium(FilePath);
    }
    return Ok;
}

bool TJournalDb::Open(const QString& FilePath, bool Create) {
    ForeignLog = false;
    FoundForeign = false;
    FolderSynced = false;
    if (OpenOnce(FilePath, Create) || !FoundForeign) {
        return Db != nullptr;
    }
    // Another journal's log: kept aside for whoever wants to look at it,
    // never read again; the index of the shared memory goes with it.
    const QByteArray Wal = QFile::encodeName(FilePath + QStringLiteral("-wal"));
    if (::rename(Wal.constData(), (Wal + ".foreign").constData()) != 0) {
        return false;
    }
    ::unlink(QFile::encodeName(FilePath + QStringLiteral("-shm")).constData());
    ForeignLog = true;
    FoundForeign = false;
    return OpenOnce(FilePath, Create);
}

quint32 TJournalDb::IdentityOnDisk() const {
    QFile F(Path);
    if (!F.open(QIODevice::ReadOnly)) {
        return 0;
    }
    const QByteArray Head = F.read(100);
    if (Head.size() < 100 || !Head.startsWith(QByteArrayView("SQLite format 3\0", 16))) {
        return 0;
    }
    const auto B = [&Head](int i) { return quint32(quint8(Head[i])); };
    return B(68) << 24 | B(69) << 16 | B(70) << 8 | B(71);
}

bool TJournalDb::SyncLog() {
    return StartSyncLog() && AwaitSyncLog();
}

// The thread a batch's commits run on, one at a time, for the time of a
// command: the transaction that writes a chunk's rows and the sync of the
// log after it, while the command's thread goes on with the next files. A
// thread started for each commit cost the command's own thread some 30 µs a
// chunk. It is stopped when the command ends, so that no thread of it
// outlives the command (a process forked between commands finds none).
class TJournalDb::TSyncThread {
  public:
    struct TResult {
        bool Written = true;  // false: the transaction failed (its problem kept)
        Fs::TError Sync;
    };
    TSyncThread() : Thread([this] { Loop(); }) {}
    ~TSyncThread() {
        {
            const std::lock_guard<std::mutex> Lock(M);
            Quit = true;
        }
        Cv.notify_all();
        Thread.join();
    }
    TSyncThread(const TSyncThread&) = delete;
    TSyncThread& operator=(const TSyncThread&) = delete;

    // Hands the thread a commit (none may be on the way).
    void Start(std::function<bool()> Write, std::function<Fs::TError()> Sync) {
        {
            const std::lock_guard<std::mutex> Lock(M);
            JobWrite = std::move(Write);
            JobSync = std::move(Sync);
            HasJob = true;
            Result.reset();
            Writing.store(true);
            Settled.store(false);
        }
        Cv.notify_all();
    }
    // Waits for the commit handed over last and tells how it went.
    TResult Wait() {
        std::unique_lock<std::mutex> Lock(M);
        Cv.wait(Lock, [this] { return Result.has_value(); });
        const TResult R = *Result;
        Result.reset();
        return R;
    }
    // Waits until the transaction of the commit on the way has ended (its
    // sync may still run); at once on the thread itself.
    void AwaitWritten() {
        if (!Writing.load() || std::this_thread::get_id() == Thread.get_id()) {
            return;
        }
        std::unique_lock<std::mutex> Lock(M);
        Cv.wait(Lock, [this] { return !Writing.load(); });
    }
    bool IsSettled() const { return Settled.load(); }

  private:
    void Loop() {
        std::unique_lock<std::mutex> Lock(M);
        for (;;) {
            Cv.wait(Lock, [this] { return Quit || HasJob; });
            if (!HasJob) {
                return;
            }
            HasJob = false;
            const std::function<bool()> Write = std::move(JobWrite);
            const std::function<Fs::TError()> Sync = std::move(JobSync);
            JobWrite = nullptr;
            JobSync = nullptr;
            Lock.unlock();
            TResult R;
            R.Written = !Write || Write();
            Lock.lock();
            Writing.store(false);
            Cv.notify_all();
            Lock.unlock();
            if (R.Written && Sync) {
                R.Sync = Sync();
            }
            Lock.lock();
            Result = R;
            Settled.store(true);
            Cv.notify_all();
        }
    }

    std::mutex M;
    std::condition_variable Cv;
    std::function<bool()> JobWrite;  // handed over, not yet taken
    std::function<Fs::TError()> JobSync;
    bool HasJob = false;
    std::optional<TResult> Result;     // of the last one, not yet waited for
    std::atomic<bool> Writing{false};  // its transaction runs
    std::atomic<bool> Settled{true};   // its transaction and sync are over
    bool Quit = false;
    std::thread Thread;  // last: it starts once the rest is in place
};

bool TJournalDb::StartCommit(std::function<bool()> Write, bool Sync) {
    if (!AwaitSyncLog() || !Db) {
        return false;
    }
    // The names of the files too, once: the log may just have been made.
    const QString Folder = FolderSynced || !Sync ? QString() : QFileInfo(Path).absolutePath();
    FolderSynced = FolderSynced || Sync;
    if (!Syncer) {
        Syncer = std::make_unique<TSyncThread>();
    }
    SyncOnTheWay = true;
    std::function<Fs::TError()> SyncJob;
    if (Sync) {
        SyncJob = [Db = Path, Folder] {
            // The log is there once a transaction has been written to it.
            const QString Wal = Db + QStringLiteral("-wal");
            Fs::TError Error;
            if (!Fs::SyncFile(Fs::FileExists(Wal) ? Wal : Db, &Error)) {
                return Error;
            }
            // A folder that cannot be synced (some FUSE mounts refuse it) leaves
            // the names to the file system's own ordering; the log itself was synced.
            if (!Folder.isEmpty()) {
                (void)Fs::SyncFile(Folder);
            }
            return Fs::TError{};
        };
    }
    Syncer->Start(std::move(Write), std::move(SyncJob));
    return true;
}

bool TJournalDb::AwaitSyncLog() {
    if (!SyncOnTheWay) {
        return true;
    }
    SyncOnTheWay = false;
    const TSyncThread::TResult R = Syncer->Wait();
    if (!R.Written) {
        return false;  // the transaction's problem is kept already
    }
    if (R.Sync.Failed()) {
        LastProblem = {R.Sync.Cause == Fs::TCause::NoSpace ? TJournalProblem::DiskFull
                                                           : TJournalProblem::Other,
                       Fs::SystemErrorText(R.Sync.Errno)};
        return false;
    }
    return true;
}

bool TJournalDb::CommitSettled() const {
    return !SyncOnTheWay || Syncer->IsSettled();
}

void TJournalDb::AwaitWriter() const {
    if (Syncer) {
        Syncer->AwaitWritten();
    }
}

void TJournalDb::EndSyncs() {
    (void)AwaitSyncLog();
    Syncer.reset();
}

void TJournalDb::Checkpoint() {
    AwaitWriter();
    if (Db) {
        sqlite3_wal_checkpoint_v2(Db, nullptr, SQLITE_CHECKPOINT_TRUNCATE, nullptr, nullptr);
        // Between commands the cached pages only hold memory.
        sqlite3_db_release_memory(Db);
    }
}

void TJournalDb::OnReadOnlyMedium(const QString& FilePath) {
    // SQLite says only that it cannot open the file (its WAL index cannot be
    // made); the medium tells why.
    struct statvfs Vfs {};
    // The folder is asked, not the file, since the file may not exist. Other kinds of problem are
    // left as they are.
    if (LastProblem.Kind == TJournalProblem::CannotOpen &&
        ::statvfs(QFile::encodeName(QFileInfo(FilePath).absolutePath()).constData(), &Vfs) == 0 &&
        (Vfs.f_flag & ST_RDONLY)) {
        LastProblem.Kind = TJournalProblem::ReadOnly;
    }
}

void TJournalDb::Close() {
    EndSyncs();
    for (sqlite3_stmt*& St : Statements) {
        sqlite3_finalize(St);
        St = nullptr;
    }
    if (Db) {
        sqlite3_close(Db);
        Db = nullptr;
    }
}

sqlite3_stmt* TJournalDb::Prepared(int Which, const char* Sql, qint64 Op) {
    AwaitWriter();
    sqlite3_stmt*& St = Statements[size_t(Which)];
    qint64& PreparedFor = StatementOps[size_t(Which)];
    if (St && PreparedFor != Op) {
        // A statement on another operation's entries.
        sqlite3_finalize(St);
        St = nullptr;
    }
    if (!St) {
        PreparedFor = Op;
        const QByteArray Text = Op ? ForEntriesOf(Op, Sql) : QByteArray(Sql);
        const int Rc =
            sqlite3_prepare_v3(Db, Text.constData(), -1, SQLITE_PREPARE_PERSISTENT, &St, nullptr);
        if (Rc != SQLITE_OK) {
            Fail(Rc);
            St = nullptr;
            return nullptr;
        }
    }
    sqlite3_reset(St);
    sqlite3_clear_bindings(St);
    return St;
}

// For statements whose rows are not needed: the reset discards them. An update that matches no row
// also counts as success.
bool TJournalDb::Step(sqlite3_stmt* St) {
    const int Rc = sqlite3_step(St);
    sqlite3_reset(St);
    return Rc == SQLITE_DONE || Rc == SQLITE_ROW || Fail(Rc);
}

bool TJournalDb::Begin() {
    // The identity written again in each transaction: its header page is
    // then in the log of every transaction (see the header).
    const QByteArray Stamp = "PRAGMA application_id=" + QByteArray::number(Identity);
    return Db && Exec("BEGIN IMMEDIATE") && Exec(Stamp.constData());
}

bool TJournalDb::CommitTransaction() {
    return Db && Exec("COMMIT");
}

void TJournalDb::Rollback() {
    AwaitWriter();
    if (Db && !sqlite3_get_autocommit(Db)) {
        sqlite3_exec(Db, "ROLLBACK", nullptr, nullptr, nullptr);
    }
}

qint64 TJournalDb::InsertOperation(const TOperationRow& Op) {
    sqlite3_stmt* St = Prepared(kInsertOperation,
                                "INSERT INTO operations(command, source, owner, started, state, "
                                "undo_of, selected) VALUES(?, ?, ?, ?, ?, ?, ?)");
    if (!St) {
        return 0;
    }
    BindText(St, 1, Op.Command);
    BindText(St, 2, Op.Source);
    BindText(St, 3, Op.Owner);
    sqlite3_bind_int64(St, 4, Op.Started);
    sqlite3_bind_int(St, 5, int(Op.State));
    if (Op.UndoOf) {
        sqlite3_bind_int64(St, 6, Op.UndoOf);
    }
    if (Op.Selected > 0) {
        sqlite3_bind_int(St, 7, Op.Selected);
    }
    if (!Step(St)) {
        return 0;
    }
    const qint64 Id = sqlite3_last_insert_rowid(Db);
    const QByteArray Table = QByteArray(kEntriesTable).replace("%1", QByteArray::number(Id));
    return Exec(Table.constData()) ? Id : 0;
}

// The condition on ended makes a second call for the same operation change nothing, yet it still
// returns true, so the first end time and counts stand.
bool TJournalDb::EndOperation(qint64 Op, TOperationState State, int Files, qint64 Bytes,
                              int LeftAlone) {
    sqlite3_stmt* St = Prepared(kEndOperation,
                                "UPDATE operations SET ended = ?, state = ?, files = ?, bytes = ?, "
                                "left_alone = ? WHERE id = ? AND ended IS NULL");
    if (!St) {
        return false;
    }
    sqlite3_bind_int64(St, 1, QDateTime::currentMSecsSinceEpoch());
    sqlite3_bind_int(St, 2, int(State));
    sqlite3_bind_int(St, 3, Files);
    sqlite3_bind_int64(St, 4, Bytes);
    sqlite3_bind_int(St, 5, LeftAlone);
    sqlite3_bind_int64(St, 6, Op);
    return Step(St);
}

bool TJournalDb::SetUndoneBy(qint64 Op, qint64 UndoneBy) {
    sqlite3_stmt* St = Prepared(kSetUndoneBy, "UPDATE operations SET undone_by = ? WHERE id = ?");
    if (!St) {
        return false;
    }
    // With 0 the parameter stays NULL, which puts the operation back into effect.
    if (UndoneBy) {
        sqlite3_bind_int64(St, 1, UndoneBy);
    }
    sqlite3_bind_int64(St, 2, Op);
    return Step(St);
}

bool TJournalDb::InsertVolume(qint64 Op, const TVolumeRow& Volume) {
    sqlite3_stmt* St =
        Prepared(kInsertVolume, "INSERT OR IGNORE INTO volumes(op, dev, key) VALUES(?, ?, ?)");
    if (!St) {
        return false;
    }
    sqlite3_bind_int64(St, 1, Op);
    sqlite3_bind_int64(St, 2, qint64(Volume.Device));
    BindText(St, 3, Volume.Key);
    return Step(St);
}

// Replaces the stored totals instead of adding to them, and leaves the state and the end time
// alone.
bool TJournalDb::UpdateCounts(qint64 Op, int Files, qint64 Bytes) {
    sqlite3_stmt* St =
        Prepared(kUpdateCounts, "UPDATE operations SET files = ?, bytes = ? WHERE id = ?");
    if (!St) {
        return false;
    }
    sqlite3_bind_int(St, 1, Files);
    sqlite3_bind_int64(St, 2, Bytes);
    sqlite3_bind_int64(St, 3, Op);
    return Step(St);
}

// An empty result means either that there is no such row or that the read failed; only a failure
// stores a problem.
std::optional<TOperationRow> TJournalDb::Operation(qint64 Id) {
    const QByteArray Sql =
        QByteArray("SELECT ") + kOperationColumns + " FROM operations WHERE id = ?";
    sqlite3_stmt* St = Prepared(kOperation, Sql.constData());
    if (!St) {
        return std::nullopt;
    }
    sqlite3_bind_int64(St, 1, Id);
    std::optional<TOperationRow> Op;
    // Stepped directly, because Step resets the statement before the columns could be read.
    const int Rc = sqlite3_step(St);
    if (Rc == SQLITE_ROW) {
        Op = OperationFrom(St);
    } else if (Rc != SQLITE_DONE) {
        Fail(Rc);
    }
    // A statement left standing on a row would keep its read transaction open.
    sqlite3_reset(St);
    return Op;
}

QList<TOperationRow> TJournalDb::Operations(int Limit, bool RunningOnly) {
    AwaitWriter();
    QList<TOperationRow> List;
    const QByteArray Sql = QByteArray("SELECT ") + kOperationColumns + " FROM operations" +
                           (RunningOnly ? " WHERE ended IS NULL" : "") +
                           " ORDER BY id DESC LIMIT ?";
    sqlite3_stmt* St = nullptr;
    int Rc = sqlite3_prepare_v2(Db, Sql.constData(), -1, &St, nullptr);
    if (Rc != SQLITE_OK) {
        Fail(Rc);
        return List;
    }
    sqlite3_bind_int(St, 1, Limit);
    while ((Rc = sqlite3_step(St)) == SQLITE_ROW) {
        List.append(OperationFrom(St));
    }
    if (Rc != SQLITE_DONE) {
        Fail(Rc);
    }
    sqlite3_finalize(St);
    return List;
}

std::vector<TVolumeRow> TJournalDb::Volumes(qint64 Op) {
    AwaitWriter();
    std::vector<TVolumeRow> List;
    sqlite3_stmt* St = nullptr;
    int Rc = sqlite3_prepare_v2(Db, "SELECT dev, key FROM volumes WHERE op = ?", -1, &St, nullptr);
    if (Rc != SQLITE_OK) {
        Fail(Rc);
        return List;
    }
    sqlite3_bind_int64(St, 1, Op);
    while ((Rc = sqlite3_step(St)) == SQLITE_ROW) {
        List.push_back({quint64(sqlite3_column_int64(St, 0)), TextColumn(St, 1)});
    }
    if (Rc != SQLITE_DONE) {
        Fail(Rc);
    }
    sqlite3_finalize(St);
    return List;
}

qint64 TJournalDb::PragmaValue(const char* Sql) {
    AwaitWriter();
    sqlite3_stmt* St = nullptr;
    qint64 Value = -1;
    if (sqlite3_prepare_v2(Db, Sql, -1, &St, nullptr) == SQLITE_OK &&
        sqlite3_step(St) == SQLITE_ROW) {
        Value = sqlite3_column_int64(St, 0);
    }
    sqlite3_finalize(St);
    return Value;
}
