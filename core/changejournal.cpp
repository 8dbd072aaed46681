#include "changejournal.h"

#include "iopool.h"

#include <QFileInfo>
#include <QSet>

#include <algorithm>
#include <atomic>
#include <thread>

#include <cerrno>

#include <fcntl.h>
#include <unistd.h>

#include <sys/resource.h>
#include <sys/stat.h>

QByteArray ThroughFor(const QString& Path, const QString& NewPath) {
    const qsizetype A = Path.lastIndexOf(QLatin1Char('/')) + 1;
    const qsizetype B = NewPath.lastIndexOf(QLatin1Char('/')) + 1;
    if (Path.left(A) != NewPath.left(B) ||
        !Fs::DifferInCaseOnly(QStringView(Path).sliced(A), QStringView(NewPath).sliced(B))) {
        return {};
    }
    return Fs::EncodeName(Fs::TemporarySibling(Path));
}

TChange TChange::Reversed() const {
    TChange R = *this;
    switch (Kind) {
        case TChangeKind::Replace:
            R.At = NewAt();
            R.NewPath.clear();
            R.NewFile = {};
            [[fallthrough]];
        case TChangeKind::Write:
            R.Old = New;
            R.New = Old;
            R.StartOld = StartNew;
            R.StartNew = StartOld;
            R.File.Size = NewSize;
            R.NewSize = File.Size;
            break;
        case TChangeKind::Rename:
            R.Path = NewPath;
            R.NewPath = Path;
            R.New = ThroughFor(Fs::DecodeName(NewPath), Fs::DecodeName(Path));
            break;
        case TChangeKind::Mode:
        case TChangeKind::Delete:
        case TChangeKind::Trash:
            break;
    }
    return R;
}

bool TChange::ChangesNothing() const {
    // A Replace never qualifies, as it puts another file in place even when the bytes match. A
    // NewSize left at -1 equals no real size, so such a write is planned.
    return Kind == TChangeKind::Write && Old == New && StartOld == StartNew && NewSize == File.Size;
}

bool MakeWrite(Fs::TExclusiveFile& File, const TChange& Change, Fs::TError* Why) {
    const qint64 OldSize = Change.File.Size;
    const qint64 Reached = std::max(OldSize, Change.At + Change.New.size());
    const auto Put = [&File](qint64 At, const QByteArray& Bytes) {
        return Bytes.isEmpty() || File.WriteAt(At, Bytes.constData(), Bytes.size());
    };
    bool Ok = (Change.StartNew == Change.StartOld || Put(0, Change.StartNew)) &&
              Put(Change.At, Change.New);
    if (Ok && Change.NewSize >= 0 && Change.NewSize != Reached) {
        Ok = File.Truncate(Change.NewSize);
    }
    if (Ok) {
        return true;
    }
    if (Why) {
        *Why = File.LastError();
    }
    // Leave the file as it was: the old bytes back, appended bytes cut off.
    Put(Change.At, Change.Old);
    if (Change.StartNew != Change.StartOld) {
        Put(0, Change.StartOld);
    }
    if (File.Size() != OldSize) {
        // The write failed already; a cut that fails too leaves the file to the
        // repair, which finds it in the plan.
        (void)File.Truncate(OldSize);
    }
    return false;
}

void NameReplacement(TChange& Change) {
    const QString Path = Fs::DecodeName(Change.Path);
    // A link may lead to another file system, and a rename cannot cross from one to another, so
    // the name is made beside the file itself.
    const QString Real = Fs::FileBehindLinks(Path);
    Change.NewPath = Fs::EncodeName(Fs::TemporarySibling(Real.isEmpty() ? Path : Real));
}

namespace {

// A Replace in three steps, so that a batch can sync many new files at once:
// the new file built beside the old one, synced, and renamed over it.
struct TReplacement {
    Fs::TExclusiveFile Temp;
    QString TempPath;
    QString Target;  // the old file under its own name (a link followed)
    Fs::TError Error;
    bool Ok = false;
};

// Builds the new file of Change (the journal told of it as Entry, when there
// is one, and, with Note, the note committed); R.Ok tells whether it stands.
void BuildReplacement(Fs::TExclusiveFile& File, const TChange& Change, IChangeJournal* Journal,
                      qint64 Entry, bool Note, TReplacement& R) {
    // The file the open handle holds, found under its own name (a link
    // followed) in the folder of the new file.
    R.Target = Fs::FileBehindLinks(Fs::DecodeName(Change.Path), &R.Error);
    if (R.Target.isEmpty()) {
        return;
    }
    const std::optional<Fs::TStat> Now = Fs::StatOf(R.Target);
    if (!Now || !Now->SameFileAs(File.StatAtOpen())) {
        R.Error = Fs::ErrorOf(ESTALE);  // another file took its name meanwhile
        return;
    }
    const qint64 StartEnd = Change.StartOld.size();
    const qint64 TailAt = Change.At + Change.Old.size();
    const qint64 OldSize = Change.File.Size;
    if (Change.At < StartEnd || TailAt > OldSize || Change.NewPath.isEmpty()) {
        R.Error = Fs::ErrorOf(EINVAL);
        return;
    }
    R.TempPath = Fs::DecodeName(Change.NewPath);
    R.Temp = Fs::TExclusiveFile::Create(R.TempPath);
    if (!R.Temp.IsOpen()) {
        R.Error = R.Temp.LastError();
        R.TempPath.clear();  // not ours
        return;
    }
    if (Journal && Entry >= 0) {
        Journal->Replaced(Entry, R.Temp.StatAtOpen());
        if (Note) {
            Journal->Commit();
        }
    }
    const qint64 NewAt = Change.NewAt();
    Fs::TExclusiveFile& Temp = R.Temp;
    bool Ok = Temp.WriteAt(0, Change.StartNew.constData(), Change.StartNew.size()) &&
              Temp.CopyFrom(File, StartEnd, Change.At - StartEnd, Change.StartNew.size()) &&
              Temp.WriteAt(NewAt, Change.New.constData(), Change.New.size()) &&
              Temp.CopyFrom(File, TailAt, OldSize - TailAt, NewAt + Change.New.size());
    if (Ok && Change.NewSize >= 0 && Temp.Size() != Change.NewSize) {
        Ok = Temp.Truncate(Change.NewSize);
    }
    Ok = Ok && Temp.TakeAttributes(File, Change.File.Mode);
    if (!Ok) {
        R.Error = Temp.LastError();
    }
    R.Ok = Ok;
}

// A file system that cannot sync says EINVAL: nothing to wait for there.
void SyncReplacement(TReplacement& R) {
    if (R.Ok && !R.Temp.Sync() && R.Temp.ErrorCode() != EINVAL &&
        R.Temp.ErrorCode() != EOPNOTSUPP) {
        R.Error = R.Temp.LastError();
        R.Ok = false;
    }
}

// Renames the synced new file over the old one; a new file that does not
// stand whole is removed (should it stay, the repair at the next start
// removes it: it is named in the plan).
bool PutReplacement(TReplacement& R, bool SyncFolder) {
    R.Temp.Close();
    if (R.Ok && !Fs::ReplaceFile(R.TempPath, R.Target, &R.Error, SyncFolder)) {
        R.Ok = false;
    }
    if (!R.Ok && !R.TempPath.isEmpty()) {
        (void)Fs::DeleteFile(R.TempPath);
    }
    R.TempPath.clear();
    if (!R.Ok && !R.Error.Failed()) {
        R.Error = Fs::ErrorOf(EIO);
    }
    return R.Ok;
}

void DropReplacement(TReplacement& R) {
    R.Temp.Close();
    if (!R.TempPath.isEmpty()) {
        (void)Fs::DeleteFile(R.TempPath);
        R.TempPath.clear();
    }
}

// Syncs the new files of a chunk side by side: a file system gathers the
// syncs that wait at the same time into one commit of its own journal.
void SyncSideBySide(std::vector<TReplacement*>& List) {
    const size_t Threads = std::min<size_t>(List.size(), 8);
    if (Threads <= 1) {
        for (TReplacement* R : List) {
            SyncReplacement(*R);
        }
        return;
    }
    std::atomic<size_t> Next{0};
    const auto Work = [&List, &Next] {
        for (size_t i = Next++; i < List.size(); i = Next++) {
            SyncReplacement(*List[i]);
        }
    };
    std::vector<std::thread> Workers;
    Workers.reserve(Threads - 1);
    for (size_t t = 1; t < Threads; ++t) {
        Workers.emplace_back(Work);
    }
    Work();
    for (std::thread& T : Workers) {
        T.join();
    }
}

}  // namespace

bool MakeReplace(Fs::TExclusiveFile& File, const TChange& Change, IChangeJournal* Journal,
                 qint64 Entry, Fs::TError* Why) {
    TReplacement R;
    BuildReplacement(File, Change, Journal, Entry, true, R);
    SyncReplacement(R);
    if (PutReplacement(R, true)) {
        return true;
    }
    if (Why) {
        *Why = R.Error;
    }
    return false;
}

bool MakeChange(Fs::TExclusiveFile& File, const TChange& Change, IChangeJournal* Journal,
                qint64 Entry, Fs::TError* Why) {
    return Change.Kind == TChangeKind::Replace ? MakeReplace(File, Change, Journal, Entry, Why)
                                               : MakeWrite(File, Change, Why);
}

std::optional<TChange> RenameChange(const QString& Path, const QString& NewPath,
                                    const std::optional<Fs::TStat>& Seen) {
    const std::optional<Fs::TStat> St = Seen ? Seen : Fs::StatOf(Path);
    if (!St) {
        return std::nullopt;
    }
    TChange C;
    C.Kind = TChangeKind::Rename;
    C.Path = Fs::EncodeName(Path);
    C.File = *St;
    C.NewPath = Fs::EncodeName(NewPath);
    C.New = ThroughFor(Path, NewPath);
    return C;
}

std::optional<TChange> DeleteChange(const QString& Path) {
    std::optional<TChange> C = RenameChange(Path, QString());
    if (C) {
        C->Kind = TChangeKind::Delete;
        C->NewPath.clear();
        C->New.clear();
    }
    return C;
}

std::optional<TChange> TrashChange(const QString& Path, const QString& Place) {
    std::optional<TChange> C = RenameChange(Path, Place);
    if (C) {
        C->Kind = TChangeKind::Trash;
    }
    return C;
}

bool MakeJournaled(IChangeJournal* Journal, Fs::TExclusiveFile& File, const TChange& Change,
                   Fs::TError* Why) {
    // A write that changes nothing is still made, but MakeChange then gets no journal and nothing
    // is reported under the number -1.
    const bool Planned = Journal && !Change.ChangesNothing();
    const qint64 Entry = Planned ? Journal->Plan(Change) : -1;
    if (Planned) {
        Journal->Commit();
    }
    const bool Made = MakeChange(File, Change, Planned ? Journal : nullptr, Entry, Why);
    if (Planned) {
        Journal->Finished(Entry, Made);
    }
    return Made;
}

bool MakeJournaled(IChangeJournal* Journal, const TChange& Change,
                   const std::function<bool()>& Make) {
    const qint64 Entry = Journal ? Journal->Plan(Change) : -1;
    if (Journal) {
        Journal->Commit();
    }
    const bool Made = Make();
    if (Journal) {
        Journal->Finished(Entry, Made);
    }
    return Made;
}

// ---------------------------------------------------------------------------

TJournaledLift::TJournaledLift(IChangeJournal* Journal, const QString& Path) : Journal(Journal) {
    const std::optional<Fs::TStat> St = Fs::StatOf(Path);
    if (!St || (St->Mode & 0200)) {
        return;  // missing, or writable already: nothing to lift
    }
    if (Journal) {
        TChange Change;
        Change.Kind = TChangeKind::Mode;
        Change.Path = Fs::EncodeName(Path);
        Change.File = *St;
        Entry = Journal->Plan(Change);
        Journal->Commit();
    }
    Lift.emplace(Path);
    // The lift did not succeed: the plan is closed as not made, and Restore has nothing left to
    // report.
    if (!Lift->WasReadOnly() && Journal) {
        Journal->Finished(Entry, false);
        Entry = -1;
    }
}

TJournaledLift::~TJournaledLift() {
    Restore();
}

void TJournaledLift::Restore() {
    if (Lift && Lift->WasReadOnly()) {
        Lift->Restore();
        // Reported only once the mode is back, so a crash before this leaves the plan unfinished.
        // Clearing Entry keeps the destructor from reporting again after an explicit Restore.
        if (Journal && Entry >= 0) {
            Journal->Finished(Entry, true);
            Entry = -1;
        }
    }
}

// ---------------------------------------------------------------------------

namespace {

// Files of one chunk of a batch: an eighth of what the process may open (two
// chunks are open at a time), at most 512. Each chunk costs one sync of the
// journal's log; 512 files gave the batches 10 to 20 % over 256.
int DefaultCapacity() {
    struct rlimit Limit {};
    if (::getrlimit(RLIMIT_NOFILE, &Limit) != 0 || Limit.rlim_cur == RLIM_INFINITY) {
        return 512;
    }
    return int(std::clamp<rlim_t>(Limit.rlim_cur / 8, 1, 512));
}

// The open files a batch may want: two chunks of 512 files at an eighth each.
constexpr rlim_t kWantedOpenFiles = 4096;

}  // namespace

void TChangeQueue::ReserveOpenFiles() {
    // The soft limit of open files raised to what a batch wants, as far as the
    // hard limit allows: a desktop session's usual 1,024 would give chunks of
    // 128 files. That low soft limit exists for programs that wait on
    // descriptors with select(); Qt and this program wait with poll().
    struct rlimit Limit {};
    if (::getrlimit(RLIMIT_NOFILE, &Limit) == 0 && Limit.rlim_cur != RLIM_INFINITY &&
        Limit.rlim_cur < kWantedOpenFiles) {
        struct rlimit Raised = Limit;
        Raised.rlim_cur = Limit.rlim_max == RLIM_INFINITY
                              ? kWantedOpenFiles
                              : std::min(kWantedOpenFiles, Limit.rlim_max);
        if (::setrlimit(RLIMIT_NOFILE, &Raised) == 0) {
            Limit = Raised;
        }
    }
    // The table: two chunks of 512 files, 512 prepared ahead, and room for the rest.
    int Top = 2048;
    if (Limit.rlim_cur != 0 && Limit.rlim_cur != RLIM_INFINITY) {
        Top = int(std::min<rlim_t>(rlim_t(Top), Limit.rlim_cur));
    }
    const int Any = ::open("/", O_RDONLY | O_CLOEXEC | O_PATH);
    if (Any < 0) {
        return;
    }
    const int High = ::fcntl(Any, F_DUPFD_CLOEXEC, Top - 1);
    if (High >= 0) {
        ::close(High);
    }
    ::close(Any);
}

TChangeQueue::TChangeQueue(IChangeJournal* Journal, int Capacity)
    : J(Journal), Limit(Capacity < 1 ? DefaultCapacity() : Capacity) {
    Items.reserve(size_t(Limit));
}

TChangeQueue::~TChangeQueue() {
    Flush();
    AwaitClosing();
}

void TChangeQueue::SetThreads(int Count) {
    if (Planned.Claims) {
        Planned.Claims->Finish();  // every write made ahead is done before its threads go
    }
    AwaitClosing();
    Threads = std::max(Count, 1);
    Workers.reset();
}

void TChangeQueue::Poll() {
    if (!Planned.Started && !Planned.Items.empty() && (!J || J->CommitSettled())) {
        if (J) {
            J->AwaitCommit();  // returns at once; takes up a failure (the journal warns)
        }
        Start(Planned);
    }
}

void TChangeQueue::Start(TChunk& Chunk) {
    Chunk.Started = true;
    Chunk.Ahead.assign(Chunk.Items.size(), {});
    WriteAhead(Chunk);
}

void TChangeQueue::AddWrite(Fs::TExclusiveFile&& File, TChange&& Change, TDone Done) {
    if (WasStopped) {
        return;
    }
    Poll();
    if (IsFull()) {
        Advance();
        if (WasStopped) {
            return;
        }
    }
    if (AutoSetting) {
        SetThreads(IoPool::ThreadsFor(Fs::DecodeName(Change.Path), *AutoSetting));
        AutoSetting.reset();
    }
    if (Change.Kind == TChangeKind::Replace) {
        ++Replaces;
        ReplaceBytes += std::max<qint64>(Change.NewSize, 0);
    }
    Items.push_back({std::move(Change), std::move(File), {}, std::move(Done)});
}

void TChangeQueue::Add(TChange&& Change, std::function<bool()> Make, TDone Done) {
    if (WasStopped) {
        return;
    }
    Poll();
    if (IsFull()) {
        Advance();
        if (WasStopped) {
            return;
        }
    }
    Items.push_back({std::move(Change), Fs::TExclusiveFile(), std::move(Make), std::move(Done)});
}

void TChangeQueue::Advance() {
    // The chunk before is written from the moment its plans are durable; at
    // the latest now, before the next commit starts.
    if (!Planned.Items.empty() && !Planned.Started) {
        if (J) {
            J->AwaitCommit();
        }
        Start(Planned);
    }
    std::vector<qint64> Entries(Items.size(), -1);
    if (J && !Items.empty()) {
        for (size_t i = 0; i < Items.size(); ++i) {
            if (!Items[i].Change.ChangesNothing()) {
                Entries[i] = J->Plan(Items[i].Change);
            }
        }
        // Written and synced on the journal's thread while the chunk before
        // is told and the next one gathered.
        J->CommitAsync();
    }
    MakeAll(Planned);
    if (WasStopped) {
        DropAll(Items, Entries);
    } else {
        Planned.Items.swap(Items);
        Planned.Entries.swap(Entries);
    }
    Items.clear();
    Replaces = 0;
    ReplaceBytes = 0;
}

void TChangeQueue::MakeAll(TChunk& C) {
    if (C.Items.empty()) {
        return;
    }
    if (!C.Started) {
        if (J) {
            J->AwaitCommit();
        }
        Start(C);
    }
    std::vector<TItem>& Chunk = C.Items;
    const std::vector<qint64>& Entries = C.Entries;
    std::vector<TAhead>& Ahead = C.Ahead;
    // The files a chunk writes anew are built first and synced side by side;
    // each is then renamed in its turn, and each folder synced once at the
    // end. A file is so always either the old or the new one, and its new
    // bytes are on the disk before its name moves.
    std::vector<std::optional<TReplacement>> Built(Chunk.size());
    std::vector<TReplacement*> ToSync;
    for (size_t i = 0; i < Chunk.size() && !WasStopped; ++i) {
        if (!Chunk[i].Make && Chunk[i].Change.Kind == TChangeKind::Replace) {
            Built[i].emplace();
            BuildReplacement(Chunk[i].File, Chunk[i].Change, J, Entries[i], false, *Built[i]);
            ToSync.push_back(&*Built[i]);
        }
    }
    if (!ToSync.empty()) {
        if (J) {
            J->Commit();  // the new files' identities, as one note
        }
        SyncSideBySide(ToSync);
    }
    QSet<QString> Folders;  // of the files renamed, to sync
    for (size_t i = 0; i < Chunk.size(); ++i) {
        TItem& Item = Chunk[i];
        bool Made = false;
        bool First = true;
        while (!WasStopped) {
            Fs::TError Why;
            if (Ahead[i].Write && First) {
                C.Claims->Need(i);
                Made = Ahead[i].Made;
                Why = Ahead[i].Why;
            } else if (Built[i]) {
                Made = PutReplacement(*Built[i], false);
                Why = Built[i]->Error;
                if (Made) {
                    Folders.insert(QFileInfo(Built[i]->Target).absolutePath());
                }
                Built[i].reset();  // a retry goes the single-file way
            } else {
                Made = Item.Make ? Item.Make()
                                 : MakeChange(Item.File, Item.Change, J, Entries[i], &Why);
            }
            First = false;  // a retry makes it again here
            const TAfter After = Item.Done ? Item.Done(Made, Why) : TAfter::Next;
            if (After == TAfter::Stop) {
                WasStopped = true;
                if (C.Claims) {
                    PutBack(C, i + 1);
                }
            }
            if (After != TAfter::Retry || Made) {
                break;
            }
        }
        if (Built[i]) {
            DropReplacement(*Built[i]);  // stopped before its turn
        }
        if (!Workers) {
            Item.File.Close();
        }
        if (J && !Ahead[i].Settled) {
            J->Finished(Entries[i], Made);
        }
    }
    C.Claims.reset();  // nothing of the chunk is touched on a worker after this
    CloseAll(Chunk);
    // The new names on disk too, as far as a folder can be synced.
    for (const QString& Folder : Folders) {
        (void)Fs::SyncFile(Folder);
    }
    Chunk.clear();
    C.Entries.clear();
    C.Ahead.clear();
    C.Started = false;
}

// The writes in place of a chunk started side by side, when the queue has
// threads for it and the chunk holds no other change than writes (a rename
// or a delete may decide what a later change meets: such a chunk goes one
// change after another); nothing when the chunk is written in its turn.
void TChangeQueue::WriteAhead(TChunk& C) {
    if (Threads <= 1 || WasStopped) {
        return;
    }
    size_t Writes = 0;
    for (const TItem& Item : C.Items) {
        if (Item.Make) {
            return;
        }
        Writes += Item.Change.Kind == TChangeKind::Write;
    }
    if (Writes < 2) {
        return;
    }
    for (size_t i = 0; i < C.Items.size(); ++i) {
        C.Ahead[i].Write = C.Items[i].Change.Kind == TChangeKind::Write;
    }
    if (!Workers) {
        Workers = std::make_unique<IoPool::TWorkers>(Threads - 1);
    }
    C.Claims = std::make_unique<IoPool::TClaims>(
        *Workers, C.Items.size(), [&Chunk = C.Items, &Ahead = C.Ahead](size_t i) {
            TAhead& A = Ahead[i];
            if (A.Write) {
                A.Made = MakeWrite(Chunk[i].File, Chunk[i].Change, &A.Why);
            }
        });
}

// The writes made ahead from From on, after a Stop. One no worker has
// taken yet is never made; one that was made gets its old bytes and size
// back, and the modification time the file had when it was opened (the file
// looks untouched, as the user asked); each is marked as not made. A file
// whose old bytes cannot be put back stays as written and marked as made,
// so that the journal's undo still knows it.
void TChangeQueue::PutBack(TChunk& C, size_t From) {
    for (size_t i = From; i < C.Items.size(); ++i) {
        if (C.Claims->Drop(i) || !C.Ahead[i].Write) {
            continue;  // never made: its turn marks it as not made
        }
        TItem& Item = C.Items[i];
        // A write that failed has had its old bytes put back already.
        const bool Made = C.Ahead[i].Made && !MakeWrite(Item.File, Item.Change.Reversed());
        if (!Made) {
            const qint64 Ns = Item.File.StatAtOpen().MTimeNs;
            const struct timespec Times[2] = {{0, UTIME_OMIT},
                                              {time_t(Ns / 1000000000), long(Ns % 1000000000)}};
            (void)::futimens(Item.File.Handle(), Times);
        }
        if (J) {
            J->Finished(C.Entries[i], Made);
        }
        C.Ahead[i].Settled = true;
    }
}

// The files of a chunk written side by side are closed (their locks let go)
// on the workers while the next chunk goes on; Flush() and the next chunk
// wait for them.
void TChangeQueue::CloseAll(std::vector<TItem>& Chunk) {
    AwaitClosing();
    if (!Workers) {
        return;  // closed each in its turn
    }
    auto Files = std::make_shared<std::vector<Fs::TExclusiveFile>>();
    Files->reserve(Chunk.size());
    for (TItem& Item : Chunk) {
        if (Item.File.IsOpen()) {
            Files->push_back(std::move(Item.File));
        }
    }
    if (Files->empty()) {
        return;
    }
    Closing = std::make_unique<IoPool::TClaims>(*Workers, Files->size(),
                                                [Files](size_t i) { (*Files)[i].Close(); });
}

void TChangeQueue::AwaitClosing() {
    if (Closing) {
        Closing->Finish();
        Closing.reset();
    }
}

void TChangeQueue::DropAll(std::vector<TItem>& Chunk, const std::vector<qint64>& Entries) {
    for (size_t i = 0; i < Chunk.size(); ++i) {
        Chunk[i].File.Close();
        if (J) {
            J->Finished(Entries[i], false);
        }
    }
    Chunk.clear();
}

bool TChangeQueue::Flush() {
    if (Items.empty() && Planned.Items.empty()) {
        AwaitClosing();
        return !WasStopped;
    }
    Advance();
    MakeAll(Planned);
    AwaitClosing();  // every file of the batch let go
    return !WasStopped;
}
