#include "changejournal.h"

#include <algorithm>

#include <cerrno>

#include <sys/resource.h>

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
    const QString Real = Fs::FileBehindLinks(Path);
    Change.NewPath = Fs::EncodeName(Fs::TemporarySibling(Real.isEmpty() ? Path : Real));
}

bool MakeReplace(Fs::TExclusiveFile& File, const TChange& Change, IChangeJournal* Journal,
                 qint64 Entry, Fs::TError* Why) {
    const auto Fail = [Why](const Fs::TError& Error) {
        if (Why) {
            *Why = Error;
        }
        return false;
    };
    // The file the open handle holds, found under its own name (a link
    // followed) in the folder of the new file.
    Fs::TError Error;
    const QString Target = Fs::FileBehindLinks(Fs::DecodeName(Change.Path), &Error);
    if (Target.isEmpty()) {
        return Fail(Error);
    }
    const std::optional<Fs::TStat> Now = Fs::StatOf(Target);
    if (!Now || !Now->SameFileAs(File.StatAtOpen())) {
        return Fail(Fs::ErrorOf(ESTALE));  // another file took its name meanwhile
    }
    const qint64 StartEnd = Change.StartOld.size();
    const qint64 TailAt = Change.At + Change.Old.size();
    const qint64 OldSize = Change.File.Size;
    if (Change.At < StartEnd || TailAt > OldSize || Change.NewPath.isEmpty()) {
        return Fail(Fs::ErrorOf(EINVAL));
    }

    const QString TempPath = Fs::DecodeName(Change.NewPath);
    Fs::TExclusiveFile Temp = Fs::TExclusiveFile::Create(TempPath);
    if (!Temp.IsOpen()) {
        return Fail(Temp.LastError());
    }
    if (Journal && Entry >= 0) {
        Journal->Replaced(Entry, Temp.StatAtOpen());
        Journal->Commit();
    }
    const qint64 NewAt = Change.NewAt();
    bool Ok = Temp.WriteAt(0, Change.StartNew.constData(), Change.StartNew.size()) &&
              Temp.CopyFrom(File, StartEnd, Change.At - StartEnd, Change.StartNew.size()) &&
              Temp.WriteAt(NewAt, Change.New.constData(), Change.New.size()) &&
              Temp.CopyFrom(File, TailAt, OldSize - TailAt, NewAt + Change.New.size());
    if (Ok && Change.NewSize >= 0 && Temp.Size() != Change.NewSize) {
        Ok = Temp.Truncate(Change.NewSize);
    }
    // A file system that cannot sync says EINVAL: nothing to wait for there.
    Ok = Ok && Temp.TakeAttributes(File, Change.File.Mode) &&
         (Temp.Sync() || Temp.ErrorCode() == EINVAL || Temp.ErrorCode() == EOPNOTSUPP);
    if (Ok && !Fs::ReplaceFile(TempPath, Target, &Error)) {
        Ok = false;
    } else if (!Ok) {
        Error = Temp.LastError();
    }
    Temp.Close();
    if (!Ok) {
        // The copy is ours alone; should it stay, the repair at the next start
        // removes it (it is named in the plan).
        (void)Fs::DeleteFile(TempPath);
        return Fail(Error.Failed() ? Error : Fs::ErrorOf(EIO));
    }
    return true;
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
        if (Journal && Entry >= 0) {
            Journal->Finished(Entry, true);
            Entry = -1;
        }
    }
}

// ---------------------------------------------------------------------------

namespace {

// Files of one chunk of a batch: an eighth of what the process may open (two
// chunks are open at a time), at most 256.
int DefaultCapacity() {
    struct rlimit Limit {};
    if (::getrlimit(RLIMIT_NOFILE, &Limit) != 0 || Limit.rlim_cur == RLIM_INFINITY) {
        return 256;
    }
    return int(std::clamp<rlim_t>(Limit.rlim_cur / 8, 1, 256));
}

}  // namespace

TChangeQueue::TChangeQueue(IChangeJournal* Journal, int Capacity)
    : J(Journal), Limit(Capacity < 1 ? DefaultCapacity() : Capacity) {
    Items.reserve(size_t(Limit));
}

TChangeQueue::~TChangeQueue() {
    Flush();
}

void TChangeQueue::AddWrite(Fs::TExclusiveFile&& File, TChange&& Change, TDone Done) {
    if (WasStopped) {
        return;
    }
    if (IsFull()) {
        Advance();
        if (WasStopped) {
            return;
        }
    }
    Items.push_back({std::move(Change), std::move(File), {}, std::move(Done)});
}

void TChangeQueue::Add(TChange&& Change, std::function<bool()> Make, TDone Done) {
    if (WasStopped) {
        return;
    }
    if (IsFull()) {
        Advance();
        if (WasStopped) {
            return;
        }
    }
    Items.push_back({std::move(Change), Fs::TExclusiveFile(), std::move(Make), std::move(Done)});
}

void TChangeQueue::Advance() {
    std::vector<qint64> Entries(Items.size(), -1);
    if (J) {
        if (Items.empty()) {
            J->AwaitCommit();
        } else {
            for (size_t i = 0; i < Items.size(); ++i) {
                if (!Items[i].Change.ChangesNothing()) {
                    Entries[i] = J->Plan(Items[i].Change);
                }
            }
            // Waits for the plans of the chunk before, then starts on these.
            J->CommitAsync();
        }
    }
    MakeAll(Planned, PlannedEntries);
    if (WasStopped) {
        DropAll(Items, Entries);
    } else {
        Planned.swap(Items);
        PlannedEntries.swap(Entries);
    }
    Items.clear();
}

void TChangeQueue::MakeAll(std::vector<TItem>& Chunk, const std::vector<qint64>& Entries) {
    for (size_t i = 0; i < Chunk.size(); ++i) {
        TItem& Item = Chunk[i];
        bool Made = false;
        while (!WasStopped) {
            Fs::TError Why;
            Made =
                Item.Make ? Item.Make() : MakeChange(Item.File, Item.Change, J, Entries[i], &Why);
            const TAfter After = Item.Done ? Item.Done(Made, Why) : TAfter::Next;
            if (After == TAfter::Stop) {
                WasStopped = true;
            }
            if (After != TAfter::Retry || Made) {
                break;
            }
        }
        Item.File.Close();
        if (J) {
            J->Finished(Entries[i], Made);
        }
    }
    Chunk.clear();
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
    if (Items.empty() && Planned.empty()) {
        return !WasStopped;
    }
    Advance();
    if (!Planned.empty()) {
        if (J) {
            J->AwaitCommit();
        }
        MakeAll(Planned, PlannedEntries);
    }
    PlannedEntries.clear();
    return !WasStopped;
}
