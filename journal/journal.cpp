#include "journal.h"

// Decisions of this unit (its interface is in journal.h):
// - The database is opened when it is first needed: by the repair at start
//   (only when the file exists), by the first operation that plans a change,
//   by the history. A command that plans nothing never creates it.
// - A batch's chunk commits with CommitAsync(): its rows are built and
//   written in one transaction, and the log synced, on the journal's own
//   thread while the batch goes on with its next files; Plan() only records
//   the change and counts its entry. The batch makes the chunk's changes once
//   that commit is durable (CommitSettled, AwaitCommit). One commit is on
//   the way at a time; the next CommitAsync() waits for it first.
// - Plans are buffered and written by Commit() in one transaction; the
//   progress marks of Finished() need no transaction of their own: a change
//   that was not made is written with the next commit or at the end of the
//   operation, and a made one needs no mark at all. The repair does not
//   trust the marks: it checks each file's bytes.
// - An operation is recorded from its first commit on; one that plans
//   nothing leaves no trace.
// - A journal that cannot be opened or written never stops a command: it
//   warns once per command (Warning callback) and records nothing more of
//   that command, which then cannot be undone. The next command tries again.
// - Each process that runs an operation holds an exclusive lock on a small
//   owner file (journal-<token>.lock beside the database) until the operation
//   ends. The repair of another process leaves an operation alone while its
//   owner's lock is held, so a window and melvarin-cli running at the same
//   time never "repair" each other's batch.
// - Limits (settings): the last MaxOperations operations or MaxBytes of
//   entries, whichever is smaller; the oldest go when an operation ends. The
//   newest operation always stays, also when it alone is larger.

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QScopeGuard>
#include <QSet>
#include <QStandardPaths>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

namespace {

// What an entry takes in the database, roughly: its bytes and its numbers.
qint64 EntryBytes(const TChange& C) {
    // The 64 stands for the numeric columns: a rename with paths of 20 and 22 bytes and no file
    // bytes counts as 106.
    return C.Path.size() + C.NewPath.size() + C.Old.size() + C.New.size() + C.StartOld.size() +
           C.StartNew.size() + 64;
}

bool CountsAsFile(const TChange& C) {
    return C.Kind != TChangeKind::Mode;
}

}  // namespace

TJournal::TJournal(const QString& FilePath, const QString& Source)
    : FilePath(FilePath), Source(Source) {
    // The process id comes first, then the random number as 16 hex digits padded with zeros, so a
    // later process that gets the same id still has another token.
    Token = QStringLiteral("%1-%2")
                .arg(::getpid())
                .arg(QRandomGenerator::system()->generate64(), 16, 16, QLatin1Char('0'));
}

TJournal::~TJournal() {
    // Each call takes one level off; the one that reaches zero closes the row. The database member
    // is destroyed after this body, so it is still usable here.
    while (Current.Depth > 0) {
        EndOperation();
    }
    DropOwnerLock();
}

QString TJournal::DefaultPath() {
    // The generic location has no application name in it, so programs with different names get the
    // same path.
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
           QStringLiteral("/Melvarin/journal.sqlite");
}

bool TJournal::EnsureOpen(bool Create) {
    if (Db.IsOpen()) {
        return true;
    }
    // Readers pass false: with no file there is no history, which is not a failure, and no problem
    // is stored.
    if (!Create && !QFileInfo::exists(FilePath)) {
        return false;
    }
    return Db.Open(FilePath, Create);
}

bool TJournal::TakeOwnerLock() {
    if (OwnerFd >= 0) {
        return true;
    }
    OwnerPath = QFileInfo(FilePath).absolutePath() + QStringLiteral("/journal-") + Token +
                QStringLiteral(".lock");
    const QByteArray P = QFile::encodeName(OwnerPath);
    OwnerFd = ::open(P.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (OwnerFd < 0) {
        const int Code = errno;
        const Fs::TCause Cause = Fs::CauseOf(Code);
        LockProblem = {Cause == Fs::TCause::ReadOnlyFs || Cause == Fs::TCause::Denied
                           ? TJournalProblem::ReadOnly
                       : Cause == Fs::TCause::NoSpace ? TJournalProblem::DiskFull
                                                      : TJournalProblem::CannotOpen,
                       Fs::SystemErrorText(Code)};
        return false;
    }
    // The repair of another process looks at an owner file by taking its
    // lock for a moment; a lock refused for that reason is asked for again,
    // so that no operation runs with its owner file unlocked (every repair
    // would then take it for one whose process died). A file system without
    // locks still gets the file: the repair then looks at the process id in
    // the token.
    for (int Try = 0; Try < 2000; ++Try) {
        if (::flock(OwnerFd, LOCK_EX | LOCK_NB) == 0 || errno != EWOULDBLOCK) {
            break;
        }
        ::usleep(500);
    }
    return true;
}

void TJournal::DropOwnerLock() {
    // The name goes while the lock is still held, so the file is not seen unlocked under its name
    // in between.
    if (OwnerFd >= 0) {
        ::unlink(QFile::encodeName(OwnerPath).constData());
        ::close(OwnerFd);
        OwnerFd = -1;
    }
}

void TJournal::GiveUp() {
    Db.Rollback();
    (void)Db.AwaitSyncLog();  // a sync on the way is of no use now
    if (!Current.Failed && Warning) {
        Warning(Db.Problem()  ? Db.Problem()
                : LockProblem ? LockProblem
                              : TJournalProblem{TJournalProblem::CannotOpen, FilePath});
    }
    Current.Failed = true;
    Current.Pending.clear();
    Current.NotMade.clear();
    Current.NewFiles.clear();
    Current.Volumes.clear();
}

void TJournal::BeginOperation(const QString& Command, int Selected) {
    if (Current.Depth++ > 0) {
        return;
    }
    Current = TCurrent{};
    Current.Depth = 1;
    Current.Command = Command;
    Current.Selected = qMax(Selected, 0);
}

qint64 TJournal::Plan(const TChange& Change) {
    if (ChangeObserver) {
        ChangeObserver(Change);
    }
    if (Current.Depth == 0) {
        // A change outside any operation is an operation of its own; the
        // writers open one, so this only guards against a careless caller.
        return -1;
    }
    if (Current.Failed) {
        return -1;
    }
    NoteVolume(Change.File.Device);
    if (Change.NewFile.Inode != 0) {
        NoteVolume(Change.NewFile.Device);
    }
    const qint64 Seq = Current.NextSeq++;
    Current.Pending.emplace_back(Seq, Change);
    Current.IsFile.push_back(CountsAsFile(Change));
    if (CountsAsFile(Change)) {
        ++Current.Files;
    }
    Current.Bytes += EntryBytes(Change);
    return Seq;
}

void TJournal::NoteVolume(quint64 Device) {
    if (Current.Devices.contains(Device)) {
        return;
    }
    Current.Devices.insert(Device);
    if (!Current.Keys) {
        Current.Keys.emplace();
    }
    const QString Key = Current.Keys->KeyOf(Device);
    if (!Key.isEmpty()) {
        Current.Volumes.push_back({Device, Key});
    }
}

TJournal::TBatch TJournal::TakeBatch() {
    TBatch B;
    B.Pending.swap(Current.Pending);
    B.NotMade.swap(Current.NotMade);
    B.NewFiles.swap(Current.NewFiles);
    B.Volumes.swap(Current.Volumes);
    return B;
}

bool TJournal::WriteBatch(const TBatch& Batch) {
    const auto Write = [&] {
        if (!Db.Begin()) {
            return false;
        }
        if (Current.Id == 0) {
            if (!TakeOwnerLock()) {
                return false;
            }
            TOperationRow Op;
            Op.Command = Current.Command;
            Op.Source = Source;
            Op.Owner = Token;
            Op.Started = QDateTime::currentMSecsSinceEpoch();
            Op.UndoOf = Current.UndoOf;
            Op.Selected = Current.Selected;
            const qint64 Id = Db.InsertOperation(Op);
            if (Id == 0) {
                return false;
            }
            Current.Id = Id;
        }
        for (const auto& [Seq, Change] : Batch.Pending) {
            if (!Db.InsertEntry(Current.Id, Seq, Change)) {
                return false;
            }
        }
        for (qint64 Seq : Batch.NotMade) {
            if (!Db.MarkNotMade(Current.Id, Seq)) {
                return false;
            }
        }
        for (const auto& [Seq, NewFile] : Batch.NewFiles) {
            if (!Db.SetNewFile(Current.Id, Seq, NewFile)) {
                return false;
            }
        }
        for (const TVolumeRow& Volume : Batch.Volumes) {
            if (!Db.InsertVolume(Current.Id, Volume)) {
                return false;
            }
        }
        return Db.CommitTransaction();
    };
    if (Write()) {
        return true;
    }
    Db.Rollback();
    return false;
}

void TJournal::Commit() {
    WriteCommit(true);
}

void TJournal::CommitAsync() {
    AwaitCommit();
    WriteCommit(false);
}

void TJournal::AwaitCommit() {
    if (!Db.AwaitSyncLog() && !Current.Failed && Current.Depth > 0) {
        GiveUp();
    }
}

bool TJournal::CommitSettled() {
    return Db.CommitSettled();
}

void TJournal::WriteCommit(bool Wait) {
    if (Current.Depth == 0 || Current.Failed ||
        (Current.Pending.empty() && Current.NewFiles.empty())) {
        return;
    }
    // The database is opened here, never on the journal's thread (no commit
    // can be on the way before it is open).
    if (!EnsureOpen(true)) {
        GiveUp();
        return;
    }
    if (Current.Pending.empty()) {
        // Marks only (a new file's identity): written at once, here, once
        // the rows of a commit on the way are in (the database waits for
        // them); they need no sync of their own and are made durable by the
        // next one. The first commit of the operation records it: when
        // that one failed, it is taken up first.
        Db.AwaitWriter();
        if (Current.Id == 0) {
            AwaitCommit();
            if (Current.Failed) {
                return;
            }
        }
        if (!WriteBatch(TakeBatch())) {
            GiveUp();
        }
        return;
    }
    // New plans: written and synced on the journal's thread, before the
    // changes they plan are made.
    AwaitCommit();
    if (Current.Failed) {
        return;
    }
    auto Batch = std::make_shared<const TBatch>(TakeBatch());
    if (!Db.StartCommit([this, Batch] { return WriteBatch(*Batch); }, true)) {
        GiveUp();
        return;
    }
    if (Wait) {
        AwaitCommit();
    }
}

void TJournal::Finished(qint64 Entry, bool Made) {
    if (Entry >= 0 && !Made && !Current.Failed) {
        Current.NotMade.push_back(Entry);
        // Three planned writes and one mode change give Files 3; one write reported as not made
        // leaves 2, while a mode change not made leaves the count alone.
        if (size_t(Entry) < Current.IsFile.size() && Current.IsFile[size_t(Entry)]) {
            --Current.Files;  // the history counts the files changed
        }
    }
}

void TJournal::Replaced(qint64 Entry, const Fs::TStat& NewFile) {
    if (Entry < 0 || Current.Failed) {
        return;
    }
    for (auto& [Seq, Change] : Current.Pending) {
        if (Seq == Entry) {
            Change.NewFile = NewFile;  // not written yet: written with it
            NoteVolume(NewFile.Device);
            return;
        }
    }
    NoteVolume(NewFile.Device);
    Current.NewFiles.emplace_back(Entry, NewFile);
}

void TJournal::EndOperation() {
    if (Current.Depth == 0 || --Current.Depth > 0) {
        return;
    }
    const auto Told = qScopeGuard([this] {
        if (EndObserver) {
            EndObserver();
        }
    });
    AwaitCommit();
    Db.EndSyncs();
    if (Current.Id != 0 && Db.IsOpen()) {
        // Plans never committed were never acted on: they are dropped.
        Current.Pending.clear();
        const TOperationState State =
            Current.Failed ? TOperationState::Incomplete : TOperationState::Done;
        bool Ok = Db.Begin();
        for (qint64 Seq : Current.NotMade) {
            Ok = Ok && Db.MarkNotMade(Current.Id, Seq);
        }
        for (const auto& [Seq, NewFile] : Current.NewFiles) {
            Ok = Ok && Db.SetNewFile(Current.Id, Seq, NewFile);
        }
        for (const TVolumeRow& Volume : Current.Volumes) {
            Ok = Ok && Db.InsertVolume(Current.Id, Volume);
        }
        const bool UndidNothing = Current.UndoOf != 0 && !Current.Failed && Current.Files <= 0;
        if (Ok && UndidNothing) {
            // An undo that changed no file leaves its command as it was, so
            // it can be tried again, and leaves no trace of its own.
            Ok = Db.DeleteOperation(Current.Id) && Db.CommitTransaction();
            if (!Ok) {
                Db.Rollback();
            }
            DropOwnerLock();
            Current = TCurrent{};
            return;
        }
        if (Ok && Current.UndoOf != 0 && !Current.Failed) {
            // The undone operation is no longer in effect; an undone undo
            // puts its own operation back into effect.
            Ok = Db.SetUndoneBy(Current.UndoOf, Current.Id);
            if (Ok) {
                const std::optional<TOperationRow> Undone = Db.Operation(Current.UndoOf);
                if (Undone && Undone->UndoOf != 0) {
                    Ok = Db.SetUndoneBy(Undone->UndoOf, 0);
                }
            }
        }
        Ok = Ok &&
             Db.EndOperation(Current.Id, State, Current.Files, Current.Bytes, Current.LeftAlone) &&
             Db.CommitTransaction();
        if (!Ok) {
            // The operation stays "running" and its owner file goes with
            // this process: the next start checks its files, harmlessly.
            Db.Rollback();
        } else {
            Db.Prune(Limits.MaxOperations, Limits.MaxBytes);
        }
        // The history into the database file, the log emptied.
        Db.Checkpoint();
    }
    DropOwnerLock();
    Current = TCurrent{};
}

TOperationInfo TJournal::InfoOf(const TOperationRow& Row) {
    TOperationInfo Info;
    Info.Id = Row.Id;
    Info.Command = Row.Command;
    Info.Source = Row.Source;
    Info.Started = Row.Started;
    Info.Files = Row.Files;
    Info.State = Row.State;
    Info.UndoOf = Row.UndoOf;
    Info.UndoneBy = Row.UndoneBy;
    Info.Selected = Row.Selected;
    Info.Undoable =
        Row.Ended != 0 && Row.UndoneBy == 0 && Row.Files > 0 &&
        Row.Command != QLatin1String("delete") &&
        (Row.State == TOperationState::Done || Row.State == TOperationState::Interrupted);
    if (Row.UndoOf != 0) {
        if (const std::optional<TOperationRow> Undone = Db.Operation(Row.UndoOf)) {
            Info.UndoOfCommand = Undone->Command;
        }
        // Files put back from the trash are not thrown in again by an undo:
        // their records in the trash are gone. The user deletes them anew.
        if (Info.UndoOfCommand == QLatin1String("trash")) {
            Info.Undoable = false;
        }
    }
    return Info;
}

QList<TOperationInfo> TJournal::History(int Limit) {
    QList<TOperationInfo> List;
    if (!EnsureOpen(false)) {
        return List;
    }
    for (const TOperationRow& Row : Db.Operations(Limit)) {
        List.append(InfoOf(Row));
    }
    return List;
}

std::optional<TOperationInfo> TJournal::LastUndoable() {
    if (!EnsureOpen(false)) {
        return std::nullopt;
    }
    for (const TOperationRow& Row : Db.Operations(1000)) {
        const TOperationInfo Info = InfoOf(Row);
        // Skipping undos lets repeated calls walk back: if 6 undid 5, then 6 is an undo and 5 is
        // already undone, so 4 is the next candidate.
        if (Info.Undoable && Info.UndoOf == 0) {
            return Info;
        }
    }
    return std::nullopt;
}

std::optional<TOperationInfo> TJournal::Newest() {
    if (!EnsureOpen(false)) {
        return std::nullopt;
    }
    const QList<TOperationRow> Rows = Db.Operations(1);
    if (Rows.isEmpty()) {
        return std::nullopt;
    }
    return InfoOf(Rows.first());
}

namespace {

// The folder part of a path as the system takes it ("/m/a.mp3" -> "/m").
QByteArray FolderOf(const QByteArray& Path) {
    const qsizetype Slash = Path.lastIndexOf('/');
    return Slash <= 0 ? QByteArray(Slash == 0 ? "/" : "") : Path.left(Slash);
}

// The nearest folder holding both (cut at a slash, never inside a name).
QByteArray CommonFolder(const QByteArray& A, const QByteArray& B) {
    if (A.startsWith(B) && (A.size() == B.size() || A[B.size()] == '/' || B == "/")) {
        return B;
    }
    if (B.startsWith(A) && (B.size() == A.size() || B[A.size()] == '/' || A == "/")) {
        return A;
    }
    qsizetype Same = 0;
    while (Same < A.size() && Same < B.size() && A[Same] == B[Same]) {
        ++Same;
    }
    const QByteArray Head = A.left(Same);
    const qsizetype Slash = Head.lastIndexOf('/');
    return Slash <= 0 ? QByteArray(Slash == 0 ? "/" : "") : Head.left(Slash);
}

}  // namespace

TOperationFiles TJournal::Files(qint64 Operation, int Limit) {
    TOperationFiles Result;
    if (!EnsureOpen(false) || !Db.Operation(Operation)) {
        return Result;
    }
    // A file with two entries (its tag written, then renamed) counts once.
    QSet<QByteArray> Seen;
    QByteArray Folder;
    bool First = true;
    Result.Found = Db.EntryPaths(Operation, [&](const QByteArray& Path, const QByteArray& NewPath) {
        if (Seen.contains(Path)) {
            return true;
        }
        Seen.insert(Path);
        Folder = First ? FolderOf(Path) : CommonFolder(Folder, FolderOf(Path));
        First = false;
        if (Result.First.size() < Limit) {
            Result.First.append({QFile::decodeName(Path), QFile::decodeName(NewPath)});
        }
        return true;
    });
    Result.Files = int(Seen.size());
    Result.Folder = QFile::decodeName(Folder);
    return Result;
}
