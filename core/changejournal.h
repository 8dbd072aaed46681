#pragma once
// The journal of changes to the user's files, as the writers of the core see
// it. Every change the program makes to a user's file (a tag written or
// removed, a file renamed, a read-only permission lifted for a write, a file
// deleted) is planned in the journal before the file is touched, with what is
// needed both to put the file back and to finish the change. That makes two
// things possible: a start after a crash finishes or rolls back each change
// that was under way (so no file stays torn, half tagged, under two names or
// writable), and any recent command can be undone.
//
// The core only plans and reports; the journal itself (its storage, the
// repair at start, the undo) lives above the core and is handed to the
// writers as an IChangeJournal. Without one (a null pointer) the writers work
// as before.
//
// The order every writer keeps:
//   1. open the file (locked) and read what the change replaces;
//   2. Plan() the change, then Commit(): from here the journal holds it;
//   3. make the change;
//   4. Finished(): whether it was made.
// A batch plans many files and commits once (TChangeQueue); Finished() is a
// cheap mark that needs no commit of its own, because the repair checks each
// file's bytes against the plan anyway.
//
// A tag at the start of a file (ID3v2) is planned with the same change:
// - written in place (the new tag fits the old one's room), it is a Write's
//   start region (StartOld becomes StartNew, both as long), beside the ID3v1
//   slot's region when both tags change: one change per file, so that the
//   repair and the undo see both tags of the file at once;
// - when it needs another length, the file is never rewritten in place (a
//   crash would leave the audio half moved): a Replace builds the new file
//   under a temporary name in the same folder and renames it over the old
//   one. The plan names the temporary file (the repair removes one a crash
//   left behind) and, once it exists, its identity (the undo checks that the
//   file is still the one the change left); the rename is atomic, so the
//   file is always either the old or the new one. Undoing it is another
//   Replace, back to the old bytes.

#include "filesystem.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace IoPool {
class TWorkers;
class TClaims;
}  // namespace IoPool

enum class TChangeKind : quint8 {
    Write = 1,    // bytes at At: Old becomes New, the size File.Size becomes NewSize;
                  // at the start StartOld becomes StartNew
    Rename = 2,   // Path becomes NewPath (never replacing a file)
    Mode = 3,     // the write permission lifted for a change; File.Mode is put back
    Delete = 4,   // the file removed for good
    Replace = 5,  // the bytes of a Write, the start changing its length: the file
                  // replaced by a new one (NewPath: its temporary name)
    Trash = 6,    // the file moved into the desktop's trash: Path became NewPath
                  // (".../files/<name>", its record in ".../info/", fstrash.h)
};

struct TChange {
    TChangeKind Kind = TChangeKind::Write;
    QByteArray Path;  // the path as the system takes it (Fs::EncodeName)
    Fs::TStat File;   // the file as it was found before the change
    // Write, Replace: the bytes at At before (empty when the new bytes are
    // appended) and after; the file's size after (File.Size before). At
    // counts in the old file.
    qint64 At = 0;
    QByteArray Old;
    QByteArray New;
    qint64 NewSize = -1;
    // Write, Replace: the bytes at the start of the file before and after
    // (both empty: the start stays). A Write keeps their length; a Replace
    // moves the bytes between the two regions by the difference.
    QByteArray StartOld;
    QByteArray StartNew;
    // Rename: the new path. Replace: the new file's temporary name.
    QByteArray NewPath;
    // Rename: a change of letter case goes through a temporary name in the
    // same folder where the file system ignores case; it is planned here
    // (in New, empty: none), so the repair finds a file a crash left there.
    // Replace: the new file (device and inode; Inode 0: not known yet).
    Fs::TStat NewFile;

    // A write that leaves every byte and the size as they were (a trim of a
    // clean tag): made, but not worth a plan.
    bool ChangesNothing() const;
    // The change that puts the file back (a write the other way round, a
    // rename back, a replacement by the old bytes: its temporary name and
    // new file still to be given); for Mode, Delete and Trash there is none
    // (Kind stays as it is; the undo puts a trashed file back itself).
    TChange Reversed() const;
    // Replace: where the bytes of At lie in the new file.
    qint64 NewAt() const { return At - StartOld.size() + StartNew.size(); }
};

class IChangeJournal {
  public:
    virtual ~IChangeJournal() = default;

    // A user command: the changes planned between BeginOperation and the
    // matching EndOperation are one operation. Calls nest; the outermost one
    // names the command ("set", "fill", "rename", ...) and tells how many
    // files the user gave it (Selected; 0: not known, as for names read as
    // the command goes), so that an interrupted command can be reported as
    // "512 of 2000 files changed".
    virtual void BeginOperation(const QString& Command, int Selected = 0) = 0;
    virtual void EndOperation() = 0;

    // Records a change about to be made; returns its number, for Finished.
    // The change is safe in the journal only after Commit().
    virtual qint64 Plan(const TChange& Change) = 0;
    // Makes every planned change durable. A journal that cannot be written
    // never stops the command: it warns once and records nothing more of this
    // operation, which then cannot be undone.
    virtual void Commit() = 0;
    // Commit() in two halves, for a batch that goes on while its plans reach
    // the disk: CommitAsync() waits until the commit before it is durable,
    // then records the changes planned since and starts making them durable;
    // AwaitCommit() waits until every commit so far is durable (or has
    // failed: then the journal has warned, as Commit() does), and
    // CommitSettled() tells without waiting whether AwaitCommit() would
    // return at once. A caller makes the changes of a commit only once it is
    // durable. A journal that has nothing to wait for may take the first as
    // Commit() and the others as nothing.
    virtual void CommitAsync() { Commit(); }
    virtual void AwaitCommit() {}
    virtual bool CommitSettled() { return true; }
    // Whether a planned change was made (false: it failed or was skipped).
    virtual void Finished(qint64 Entry, bool Made) = 0;
    // A Replace's new file exists (created under its temporary name): its
    // identity, made durable by the next Commit().
    virtual void Replaced(qint64 Entry, const Fs::TStat& NewFile) = 0;
};

// An operation for the time of a scope (nothing without a journal).
class TJournalOperation {
  public:
    TJournalOperation(IChangeJournal* Journal, const QString& Command, int Selected = 0)
        : Journal(Journal) {
        if (Journal) {
            Journal->BeginOperation(Command, Selected);
        }
    }
    ~TJournalOperation() {
        if (Journal) {
            Journal->EndOperation();
        }
    }
    TJournalOperation(const TJournalOperation&) = delete;
    TJournalOperation& operator=(const TJournalOperation&) = delete;

  private:
    IChangeJournal* Journal;
};

// A change of bytes through an open file (the file named by the change):
// writes StartNew at the start and New at At, and sets the size to NewSize.
// When that fails part-way the file gets its old bytes and size back, and
// Why the cause. True when the change was made.
[[nodiscard]] bool MakeWrite(Fs::TExclusiveFile& File, const TChange& Change,
                             Fs::TError* Why = nullptr);

// Gives a Replace a free temporary name beside the file it replaces (the
// file itself, links followed).
void NameReplacement(TChange& Change);

// A Replace through the open file it replaces (the one Change.Path names):
// the new file is created under Change.NewPath (the journal told of it as
// Entry, when there is one, and the note committed), filled with StartNew,
// the bytes between the old start and At, New and the rest; it gets the old
// file's owner and extended attributes and the mode File.Mode, is synced and
// renamed over the old file. On failure the new file is removed, the old one
// was never touched, and Why tells the cause.
[[nodiscard]] bool MakeReplace(Fs::TExclusiveFile& File, const TChange& Change,
                               IChangeJournal* Journal, qint64 Entry, Fs::TError* Why = nullptr);

// MakeWrite or MakeReplace, as the change's kind says.
[[nodiscard]] bool MakeChange(Fs::TExclusiveFile& File, const TChange& Change,
                              IChangeJournal* Journal, qint64 Entry, Fs::TError* Why = nullptr);

// The temporary name a rename from Path to NewPath goes through: a free
// name beside Path when the two differ in letter case only, else none.
QByteArray ThroughFor(const QString& Path, const QString& NewPath);

// The plan of renaming Path to NewPath: the file as it is now (nothing when
// there is no file at Path). Seen, when given, is the file as a read of Path
// saw it a moment ago (TReadFacts::File), which spares looking at it again;
// callers pass it only when nothing waited for the user in between.
std::optional<TChange> RenameChange(const QString& Path, const QString& NewPath,
                                    const std::optional<Fs::TStat>& Seen = std::nullopt);
// The plan of deleting Path (nothing when there is no file at Path).
std::optional<TChange> DeleteChange(const QString& Path);
// The plan of moving Path into the trash, to the place reserved for it.
std::optional<TChange> TrashChange(const QString& Path, const QString& Place);

// A change of bytes (Write or Replace) through an open file as a single
// change: planned and committed first (unless it changes nothing), made, and
// reported.
[[nodiscard]] bool MakeJournaled(IChangeJournal* Journal, Fs::TExclusiveFile& File,
                                 const TChange& Change, Fs::TError* Why = nullptr);

// Any other single change (a rename, a delete) made by Make, which returns
// true on success: planned and committed first, then made and reported.
[[nodiscard]] bool MakeJournaled(IChangeJournal* Journal, const TChange& Change,
                                 const std::function<bool()>& Make);

// The write permission of a file lifted for a change, with the lift planned
// in the journal first (the repair puts the mode back after a crash). The
// mode is restored on Restore() or at the end of the scope.
class TJournaledLift {
  public:
    TJournaledLift(IChangeJournal* Journal, const QString& Path);
    ~TJournaledLift();
    TJournaledLift(const TJournaledLift&) = delete;
    TJournaledLift& operator=(const TJournaledLift&) = delete;
    bool WasReadOnly() const { return Lift && Lift->WasReadOnly(); }
    // The file's permission bits before the lift (what a replacement gets).
    quint32 ModeBefore() const { return Lift ? Lift->ModeBefore() : 0; }
    void Restore();

  private:
    IChangeJournal* Journal;
    qint64 Entry = -1;
    std::optional<Fs::TReadOnlyLift> Lift;
};

// Changes of a batch, prepared and not yet made: each write holds its file
// open and locked. The changes go in chunks: a full chunk is planned and
// committed once (its rows written and synced on the journal's thread) and
// the next chunk is gathered meanwhile; when that one is full too (or at
// Flush()), the first is told to its callers, in order, with each one's
// outcome. No file changes before the plan that names it is durable. The
// caller answers Next, Retry (make it again: the answer to a failure the
// user may retry) or Stop (the changes after it are not made, also those of
// the next chunk, planned already: they are marked as not made). Flush()
// makes everything queued. The capacity is the files of one chunk; two
// chunks at most are held open at a time.
//
// With SetThreads() above 1, the writes in place of a chunk that holds only
// writes (no Make) are made side by side on that many threads as soon as its
// plans are durable (the queue looks at each change queued meanwhile), so
// that the threads write one chunk while the caller gathers the next; the
// outcomes still reach the callers one by one, in order, on the queue's
// thread, and every question stays there. A chunk's writes start only once
// the chunk before has been told in full. A Retry makes the failed change
// again on the queue's thread. A Stop leaves the files after it as they
// were: those already written side by side get their old bytes, size and
// modification time back under the lock still held, and are marked as not
// made (one whose old bytes cannot be put back stays marked as made, so
// that an undo finds it). Each file is closed once the whole chunk has been
// told.
class TChangeQueue {
  public:
    enum class TAfter { Next, Retry, Stop };
    // Called with the outcome when the change was tried (for a write that
    // failed, why).
    using TDone = std::function<TAfter(bool Made, const Fs::TError& Why)>;

    // Capacity 0: an eighth of the files the process may open (two chunks a
    // quarter), at most 512.
    explicit TChangeQueue(IChangeJournal* Journal, int Capacity = 0);
    ~TChangeQueue();
    TChangeQueue(const TChangeQueue&) = delete;
    TChangeQueue& operator=(const TChangeQueue&) = delete;

    IChangeJournal* Journal() const { return J; }
    // A chunk is full at its capacity, or sooner with files written anew:
    // kReplaceLimit of them or kReplaceBytes of their new bytes, since each is
    // copied whole beside its old file, its lock held, until its turn.
    static constexpr int kReplaceLimit = 64;
    static constexpr qint64 kReplaceBytes = 32LL * 1024 * 1024;
    bool IsFull() const {
        return int(Items.size()) >= Limit || Replaces >= kReplaceLimit ||
               ReplaceBytes >= kReplaceBytes;
    }
    bool IsEmpty() const { return Items.empty() && Planned.Items.empty(); }
    bool Stopped() const { return WasStopped; }
    // The threads the writes of a chunk are made on (1: one after another,
    // as by default).
    void SetThreads(int Threads);
    // The thread count chosen at the first write queued, for the drive its
    // file lies on, the setting IoThreads (Setting > 0) overriding it
    // (IoPool::ThreadsFor: one on a rotational disk).
    void SetThreadsFor(int Setting) { AutoSetting = Setting; }

    // A write or a replacement through File (open for reading and writing).
    // Flushes first when full; after a stop nothing more is queued.
    void AddWrite(Fs::TExclusiveFile&& File, TChange&& Change, TDone Done);
    // Any other change (a rename, a delete), made by Make, which returns true
    // on success.
    void Add(TChange&& Change, std::function<bool()> Make, TDone Done);
    // Makes every queued change; false when a caller stopped the batch (now or before).
    bool Flush();

    // Raises the process's soft limit of open files to what a batch wants
    // (4,096, as far as the hard limit allows) and grows its table of open
    // files at once to what a batch holds open (two chunks, and the files
    // prepared ahead), for a program's main to call before it starts any
    // thread. The kernel grows the table by doubling it, and in a process
    // with threads each growth waits until every processor has passed a
    // quiet point: tens of milliseconds each on a busy machine, and a batch
    // met three of them (at 256, 512 and 1,024 files open). Grown before any
    // thread starts it costs nothing; it never shrinks.
    static void ReserveOpenFiles();

  private:
    struct TItem {
        TChange Change;
        Fs::TExclusiveFile File;
        std::function<bool()> Make;
        TDone Done;
    };
    // A write of a chunk made ahead, side by side: its outcome.
    struct TAhead {
        bool Write = false;  // a write in place, made ahead
        bool Made = false;
        Fs::TError Why;
        bool Settled = false;  // put back after a stop, and its mark given
    };
    // A chunk planned and committed, not yet told: its entries in the
    // journal and, once its plans are durable (Started), its writes made
    // ahead (Claims: none when the chunk goes one change after another).
    struct TChunk {
        std::vector<TItem> Items;
        std::vector<qint64> Entries;
        std::vector<TAhead> Ahead;
        std::unique_ptr<IoPool::TClaims> Claims;
        bool Started = false;
    };
    // Starts the planned chunk's writes when its plans have become durable.
    void Poll();
    // Starts them, the plans durable.
    void Start(TChunk& Chunk);
    // Plans Items (committed, their writing started); tells the chunk
    // before, whose plans are durable by then.
    void Advance();
    void MakeAll(TChunk& Chunk);
    void DropAll(std::vector<TItem>& Chunk, const std::vector<qint64>& Entries);
    void WriteAhead(TChunk& Chunk);
    void PutBack(TChunk& Chunk, size_t From);
    void CloseAll(std::vector<TItem>& Chunk);
    void AwaitClosing();

    IChangeJournal* J;
    int Limit;
    bool WasStopped = false;
    std::vector<TItem> Items;  // being gathered
    int Replaces = 0;          // of them, files written anew
    qint64 ReplaceBytes = 0;   // and their new sizes
    TChunk Planned;            // planned and committed, not yet told
    int Threads = 1;
    std::optional<int> AutoSetting;             // SetThreadsFor, until the first write
    std::unique_ptr<IoPool::TWorkers> Workers;  // made at the first chunk written side by side
    std::unique_ptr<IoPool::TClaims> Closing;   // the files of the chunk before, being closed
};
