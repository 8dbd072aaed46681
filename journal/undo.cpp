// The undo of an operation: its changes taken back in reverse order, each one
// only where the file is still as the operation left it.
// - A write is taken back when the file is the same file (device and inode)
//   and stands after the write (filecheck.h): its old bytes are written back
//   and its old size set. A file that stands before it already counts as
//   put back; any other is left alone and listed.
// - A replacement (a file written anew) is taken back when the file under
//   its name is the new file it made (device and inode, where the journal
//   knows them) with the bytes it left: another replacement puts the old
//   start and the old slot back, the file's mode as it was.
// - A rename is taken back when the new name holds the file and the old name
//   is free (the rename back never replaces a file).
// - A file deleted into the trash is put back when its place in the trash
//   still holds it and its old name is free; its record in the trash goes
//   with it. One emptied from the trash since is named and left; one
//   deleted for good (where no trash could take it) is named too.
// - A file written anew since (by a later command, or by the undo of one)
//   is another file with the same bytes: the journal recorded each new
//   file's identity, and the undo follows those records from the file the
//   operation knew to the one that bears the name now.
// - A volume mounted again since under another device number (a FUSE
//   mount, a USB stick plugged in again) is known by the key its operation
//   recorded (devicemap.h): its files are judged under their new number.
// - The undo is an operation of its own ("undo"), planned like any other, so
//   it is repaired after a crash and can itself be undone.
// - Batches as in the writers: the files are opened and checked a queue at a
//   time, the queue's plan committed once, then written. A read-only file
//   (its permission lifted, with the lift planned) and the player's file
//   (taken over and handed back) go one by one.

#include "devicemap.h"
#include "filecheck.h"
#include "fstrash.h"
#include "journal.h"
#include "playerholder.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QPair>

#include <algorithm>
#include <functional>

namespace {

// The files written anew after the undone operation: which new file took
// the place of which (device and inode), in the order it happened. The order
// matters: a file system gives a freed inode to the next new file, so one
// number may stand for several files over time.
class TSuccessors {
  public:
    // Map: each replacement's files as they are numbered now (its operation's
    // devices, devicemap.h).
    TSuccessors(const std::vector<TReplacementRow>& Replacements,
                const std::function<void(qint64 Op, Fs::TStat& File)>& Map) {
        for (size_t i = 0; i < Replacements.size(); ++i) {
            TReplacementRow R = Replacements[i];
            Map(R.Op, R.Old);
            Map(R.Op, R.New);
            Next[Key(R.Old)].append({qsizetype(i), Key(R.New)});
        }
    }
    // Whether Now is the file Known, or the file written anew in its place,
    // one replacement after another.
    bool Leads(const Fs::TStat& Known, const Fs::TStat& Now) const {
        TKey At = Key(Known);
        qsizetype After = -1;
        for (;;) {
            const auto It = Next.constFind(At);
            if (It == Next.constEnd()) {
                break;
            }
            // The first replacement of this file after the one that made it.
            const auto Later = std::find_if(It->cbegin(), It->cend(),
                                            [After](const TStep& S) { return S.first > After; });
            if (Later == It->cend()) {
                break;
            }
            After = Later->first;
            At = Later->second;
        }
        return At == Key(Now) || Key(Known) == Key(Now);
    }

  private:
    using TKey = QPair<quint64, quint64>;
    using TStep = QPair<qsizetype, TKey>;  // the replacement's place in time, the new file
    static TKey Key(const Fs::TStat& S) { return {S.Device, S.Inode}; }
    QHash<TKey, QList<TStep>> Next;
};

bool SamePath(const QString& A, const QString& B) {
    return !A.isEmpty() && !B.isEmpty() &&
           (QDir::cleanPath(QFileInfo(A).absoluteFilePath()) ==
                QDir::cleanPath(QFileInfo(B).absoluteFilePath()) ||
            Fs::SameFile(A, B));
}

class TUndoRun {
  public:
    TUndoRun(TJournal& Journal, IPlayerFileHolder& Player, TUndoReport& Report,
             const TSuccessors& Successors)
        : Journal(Journal),
          Player(Player),
          Report(Report),
          Successors(Successors),
          Queue(&Journal) {}

    void Write(const TChange& C);
    void Rename(const TChange& C);
    void Untrash(const TChange& C);
    void Deleted(const TChange& C) { Leave(C, TLeftAlone::DeletedForGood); }
    void Finish() { Queue.Flush(); }

  private:
    void Leave(const TChange& C, TLeftAlone::TReason Reason) {
        Report.LeftAlone.append({PathText(C.Path), Reason});
    }
    // Checks an open file and queues (Single: makes at once) its write back;
    // Mode: the file's permission bits before a lift for the undo (0: none).
    void WriteBack(Fs::TExclusiveFile File, const TChange& C, bool Single, quint32 Mode = 0);

    TJournal& Journal;
    IPlayerFileHolder& Player;
    TUndoReport& Report;
    const TSuccessors& Successors;
    TChangeQueue Queue;
};

void TUndoRun::WriteBack(Fs::TExclusiveFile File, const TChange& Change, bool Single,
                         quint32 Mode) {
    const bool Replace = Change.Kind == TChangeKind::Replace;
    const Fs::TStat& Now = File.StatAtOpen();
    // The change as the file now is: a file written anew since stands in
    // for the one the change left.
    TChange C = Change;
    if (Replace ? C.NewFile.Inode != 0 && Successors.Leads(C.NewFile, Now)
                : Successors.Leads(C.File, Now)) {
        (Replace ? C.NewFile : C.File).Device = Now.Device;
        (Replace ? C.NewFile : C.File).Inode = Now.Inode;
    }
    if (Replace ? (C.NewFile.Inode != 0 && !Now.SameFileAs(C.NewFile) && !Now.SameFileAs(C.File))
                : !Now.SameFileAs(C.File)) {
        Leave(C, TLeftAlone::OtherFile);
        return;
    }
    switch (Replace ? ReplaceStand(File, C) : WriteStand(File, C)) {
        case TStand::Before:
            ++Report.Undone;  // as before already
            return;
        case TStand::Torn:
        case TStand::Changed:
            Leave(C, TLeftAlone::ChangedSince);
            return;
        case TStand::After:
            break;
    }
    TChange Back = C.Reversed();
    Back.File = File.StatAtOpen();
    if (Replace) {
        if (Mode != 0) {
            Back.File.Mode = Mode;  // the file's own mode, not the lifted one
        }
        NameReplacement(Back);
    }
    if (Single) {
        if (MakeJournaled(&Journal, File, Back)) {
            ++Report.Undone;
        } else {
            Leave(C, TLeftAlone::CannotWrite);
        }
        return;
    }
    Queue.AddWrite(std::move(File), std::move(Back), [this, C](bool Made, const Fs::TError&) {
        if (Made) {
            ++Report.Undone;
        } else {
            Leave(C, TLeftAlone::CannotWrite);
        }
        return TChangeQueue::TAfter::Next;
    });
}

void TUndoRun::Write(const TChange& C) {
    const QString Path = PathText(C.Path);
    const auto Open = [&Path] {
        return Fs::TExclusiveFile::Open(Path, Fs::TExclusiveFile::ReadWrite);
    };
    Fs::TExclusiveFile File = Open();
    if (File.IsOpen()) {
        WriteBack(std::move(File), C, false);
        return;
    }
    if (File.Error() == Fs::TCause::Denied) {
        Queue.Flush();
        TJournaledLift Lift(&Journal, Path);
        File = Open();
        if (File.IsOpen()) {
            WriteBack(std::move(File), C, true, Lift.WasReadOnly() ? Lift.ModeBefore() : 0);
        } else {
            Leave(C, TLeftAlone::CannotWrite);
        }
        return;
    }
    if (File.Error() == Fs::TCause::InUse && SamePath(Path, Player.PlayerFileName())) {
        Queue.Flush();
        const qint32 Position = Player.ReleasePlayerFile();
        File = Open();
        if (File.IsOpen()) {
            WriteBack(std::move(File), C, true);
        } else {
            Leave(C, TLeftAlone::InUse);
        }
        Player.PlayFile(Position, Path);
        return;
    }
    switch (File.Error()) {
        case Fs::TCause::NotFound:
            Leave(C, TLeftAlone::Missing);
            break;
        case Fs::TCause::InUse:
            Leave(C, TLeftAlone::InUse);
            break;
        case Fs::TCause::IsFolder:
        case Fs::TCause::NotRegular:
            Leave(C, TLeftAlone::OtherFile);
            break;
        default:
            Leave(C, TLeftAlone::CannotWrite);
            break;
    }
}

void TUndoRun::Rename(const TChange& C) {
    const QString OldPath = PathText(C.Path);
    const QString NewPath = PathText(C.NewPath);
    const std::optional<Fs::TStat> Now = Fs::StatOf(NewPath);
    if (!Now) {
        const std::optional<Fs::TStat> Old = Fs::StatOf(OldPath);
        if (Old && Successors.Leads(C.File, *Old)) {
            ++Report.Undone;  // under its old name already
        } else {
            Leave(C, TLeftAlone::Missing);
        }
        return;
    }
    if (!Successors.Leads(C.File, *Now)) {
        Leave(C, TLeftAlone::OtherFile);
        return;
    }
    TChange Back = C.Reversed();
    Back.File = *Now;
    // The old name is looked at when the rename back is made: an earlier
    // rename of the same undo may free it.
    auto Make = [this, C, OldPath, NewPath, Through = PathText(Back.New)] {
        if (Fs::RenameNoReplace(NewPath, OldPath, nullptr, Through)) {
            return true;
        }
        const std::optional<Fs::TStat> Old = Fs::StatOf(OldPath);
        Leave(C, Old && !Successors.Leads(C.File, *Old) ? TLeftAlone::NameTaken
                                                        : TLeftAlone::CannotWrite);
        return false;
    };
    auto Done = [this](bool Made, const Fs::TError&) {
        Report.Undone += Made;
        return TChangeQueue::TAfter::Next;
    };
    if (SamePath(NewPath, Player.PlayerFileName())) {
        Queue.Flush();
        const qint32 Position = Player.ReleasePlayerFile();
        TChangeQueue Single(&Journal, 1);
        bool Renamed = false;
        Single.Add(std::move(Back), Make, [&Renamed, Done](bool Made, const Fs::TError& Why) {
            Renamed = Made;
            return Done(Made, Why);
        });
        Single.Flush();
        Player.PlayFile(Position, Renamed ? OldPath : NewPath);
        return;
    }
    Queue.Add(std::move(Back), Make, Done);
}

void TUndoRun::Untrash(const TChange& C) {
    const QString OldPath = PathText(C.Path);
    const QString Place = PathText(C.NewPath);
    const std::optional<Fs::TStat> Now = Fs::StatOf(Place);
    if (!Now) {
        const std::optional<Fs::TStat> Old = Fs::StatOf(OldPath);
        if (Old && Old->SameFileAs(C.File)) {
            ++Report.Undone;  // back in its place already
        } else {
            Leave(C, TLeftAlone::GoneFromTrash);
        }
        return;
    }
    if (!Now->SameFileAs(C.File)) {
        Leave(C, TLeftAlone::OtherFile);
        return;
    }
    // Journaled as the rename back it is: the repair after a crash knows it.
    TChange Back;
    Back.Kind = TChangeKind::Rename;
    Back.Path = C.NewPath;
    Back.NewPath = C.Path;
    Back.File = *Now;
    auto Make = [this, C, OldPath, Place] {
        if (Fs::RestoreFromTrash(Place, OldPath)) {
            return true;
        }
        const std::optional<Fs::TStat> Old = Fs::StatOf(OldPath);
        Leave(C, Old && !Old->SameFileAs(C.File) ? TLeftAlone::NameTaken : TLeftAlone::CannotWrite);
        return false;
    };
    Queue.Add(std::move(Back), Make, [this](bool Made, const Fs::TError&) {
        Report.Undone += Made;
        return TChangeQueue::TAfter::Next;
    });
}

}  // namespace

TUndoReport TJournal::Undo(qint64 Operation, IPlayerFileHolder& Player) {
    TUndoReport Report;
    if (Current.Depth > 0) {
        Report.Outcome = TUndoReport::Running;
        return Report;
    }
    if (!EnsureOpen(false)) {
        Report.Outcome = TUndoReport::NotFound;
        Report.Problem = Db.Problem();
        return Report;
    }
    const std::optional<TOperationRow> Row = Db.Operation(Operation);
    if (!Row) {
        Report.Outcome = TUndoReport::NotFound;
        return Report;
    }
    const TOperationInfo Info = InfoOf(*Row);
    if (Row->Ended == 0) {
        Report.Outcome = TUndoReport::Running;
        return Report;
    }
    if (Row->UndoneBy != 0) {
        Report.Outcome = TUndoReport::AlreadyUndone;
        return Report;
    }
    if (!Info.Undoable) {
        Report.Outcome = TUndoReport::NotUndoable;
        return Report;
    }
    std::vector<TEntryRow> Entries = Db.Entries(Operation);
    if (Db.Problem()) {
        Report.Outcome = TUndoReport::JournalFailed;
        Report.Problem = Db.Problem();
        return Report;
    }
    // The files as they are numbered now: a volume mounted again since under
    // another device number is still the volume the operation changed.
    std::optional<Fs::TVolumeKeys> Keys;
    if (const TDeviceMap Map = DeviceMapOf(Db, Operation, Keys); !Map.IsEmpty()) {
        for (TEntryRow& Row : Entries) {
            Map.Apply(Row.Change);
        }
    }
    QHash<qint64, TDeviceMap> LaterMaps;
    const auto MapLater = [this, &Keys, &LaterMaps](qint64 Op, Fs::TStat& File) {
        auto It = LaterMaps.find(Op);
        if (It == LaterMaps.end()) {
            It = LaterMaps.insert(Op, DeviceMapOf(Db, Op, Keys));
        }
        It->Apply(File);
    };

    // An undo is given the files its command changed.
    BeginOperation(QStringLiteral("undo"), Row->Files);
    Current.UndoOf = Operation;
    {
        const TSuccessors Successors(Db.Replacements(Operation), MapLater);
        TUndoRun Run(*this, Player, Report, Successors);
        for (auto It = Entries.rbegin(); It != Entries.rend(); ++It) {
            if (!It->Made) {
                continue;
            }
            if (ChangeObserver) {
                ChangeObserver(It->Change);
            }
            if (It->Change.Kind == TChangeKind::Write || It->Change.Kind == TChangeKind::Replace) {
                Run.Write(It->Change);
            } else if (It->Change.Kind == TChangeKind::Rename) {
                Run.Rename(It->Change);
            } else if (It->Change.Kind == TChangeKind::Trash) {
                Run.Untrash(It->Change);
            } else if (It->Change.Kind == TChangeKind::Delete) {
                Run.Deleted(It->Change);
            }
        }
        Run.Finish();
    }
    Report.Changed = Current.Id != 0 ? Current.Files : 0;
    if (Report.Changed > 0) {
        Current.LeftAlone = int(Report.LeftAlone.size());
        Report.Operation = Current.Id;
    }
    if (Current.Failed) {
        Report.Problem = Db.Problem();
    }
    EndOperation();
    return Report;
}
