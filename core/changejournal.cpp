#include "changejournal.h"

#include <algorithm>

#include <sys/resource.h>

TChange TChange::Reversed() const {
    TChange R = *this;
    switch (Kind) {
        case TChangeKind::Write:
            R.Old = New;
            R.New = Old;
            R.File.Size = NewSize;
            R.NewSize = File.Size;
            break;
        case TChangeKind::Rename:
            R.Path = NewPath;
            R.NewPath = Path;
            break;
        case TChangeKind::Mode:
        case TChangeKind::Delete:
            break;
    }
    return R;
}

bool TChange::ChangesNothing() const {
    return Kind == TChangeKind::Write && Old == New && NewSize == File.Size;
}

bool MakeWrite(Fs::TExclusiveFile& File, const TChange& Change, Fs::TError* Why) {
    const qint64 OldSize = Change.File.Size;
    const qint64 Reached = std::max(OldSize, Change.At + Change.New.size());
    bool Ok =
        Change.New.isEmpty() || File.WriteAt(Change.At, Change.New.constData(), Change.New.size());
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
    if (!Change.Old.isEmpty()) {
        File.WriteAt(Change.At, Change.Old.constData(), Change.Old.size());
    }
    if (File.Size() != OldSize) {
        File.Truncate(OldSize);
    }
    return false;
}

std::optional<TChange> RenameChange(const QString& Path, const QString& NewPath) {
    const std::optional<Fs::TStat> St = Fs::StatOf(Path);
    if (!St) {
        return std::nullopt;
    }
    TChange C;
    C.Kind = TChangeKind::Rename;
    C.Path = Fs::EncodeName(Path);
    C.File = *St;
    C.NewPath = Fs::EncodeName(NewPath);
    return C;
}

std::optional<TChange> DeleteChange(const QString& Path) {
    std::optional<TChange> C = RenameChange(Path, QString());
    if (C) {
        C->Kind = TChangeKind::Delete;
        C->NewPath.clear();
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
    const bool Made = MakeWrite(File, Change, Why);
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

// Files a batch may hold open at a time: a quarter of what the process may
// open, at most 256.
int DefaultCapacity() {
    struct rlimit Limit {};
    if (::getrlimit(RLIMIT_NOFILE, &Limit) != 0 || Limit.rlim_cur == RLIM_INFINITY) {
        return 256;
    }
    return int(std::clamp<rlim_t>(Limit.rlim_cur / 4, 1, 256));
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
    if (IsFull() && !Flush()) {
        return;
    }
    Items.push_back({std::move(Change), std::move(File), {}, std::move(Done)});
}

void TChangeQueue::Add(TChange&& Change, std::function<bool()> Make, TDone Done) {
    if (WasStopped) {
        return;
    }
    if (IsFull() && !Flush()) {
        return;
    }
    Items.push_back({std::move(Change), Fs::TExclusiveFile(), std::move(Make), std::move(Done)});
}

bool TChangeQueue::Flush() {
    if (Items.empty()) {
        return !WasStopped;
    }
    std::vector<qint64> Entries(Items.size(), -1);
    if (J) {
        for (size_t i = 0; i < Items.size(); ++i) {
            if (!Items[i].Change.ChangesNothing()) {
                Entries[i] = J->Plan(Items[i].Change);
            }
        }
        J->Commit();
    }
    for (size_t i = 0; i < Items.size(); ++i) {
        TItem& Item = Items[i];
        bool Made = false;
        while (!WasStopped) {
            Fs::TError Why;
            Made = Item.Make ? Item.Make() : MakeWrite(Item.File, Item.Change, &Why);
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
    Items.clear();
    return !WasStopped;
}
