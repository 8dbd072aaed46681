// The repair at start: every operation that the journal shows as begun and
// not ended, and whose process is gone, is made whole file by file. Each
// planned change is checked against the file as it is now (filecheck.h):
// - a write that stands before or after is left as it is; a torn one is
//   finished (its new bytes written, its size set), which also cuts a half
//   appended tag back to a whole one;
// - a rename whose file has both names loses the old one (the link was made,
//   the unlink not); a file found under the temporary name of a rename that
//   changed only letter case (the plan names it) gets its new name, or its
//   old one when the new one is taken, and loses that name when it bears
//   its own beside it (a move by link and unlink cut short);
// - a lifted write permission is put back;
// - a replacement (a file written anew through a temporary file) loses the
//   temporary file a crash left before the rename; the rename is atomic, so
//   the file itself stands before or after, never torn;
// - a file that is no longer the one the journal names (other device or
//   inode, a size or bytes the plan does not explain) is left alone and
//   listed, and so is a file that cannot be written now. The device of a
//   volume mounted again under another number counts as its old one
//   (devicemap.h).
// Changes found not made are marked so, the operation is ended as
// interrupted and can then be undone like any other. A file another program
// holds keeps its operation open: the next start tries again.

#include "devicemap.h"
#include "filecheck.h"
#include "fstrash.h"
#include "journal.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace {

// AsBefore / AsAfter: the file is whole as it is (the change was not made /
// was made); Repaired: finished; RolledBack: made whole as before (a
// replacement's temporary file removed).
enum class TFix { AsBefore, AsAfter, Repaired, RolledBack, LeftAlone };

struct TEntryOutcome {
    TFix Fix = TFix::AsAfter;
    TLeftAlone::TReason Reason = TLeftAlone::ChangedSince;
};

TEntryOutcome Left(TLeftAlone::TReason Reason) {
    return {TFix::LeftAlone, Reason};
}

TLeftAlone::TReason ReasonOf(Fs::TCause Cause) {
    switch (Cause) {
        case Fs::TCause::NotFound:
            return TLeftAlone::Missing;
        case Fs::TCause::InUse:
            return TLeftAlone::InUse;
        case Fs::TCause::IsFolder:
        case Fs::TCause::NotRegular:
            return TLeftAlone::OtherFile;
        default:
            return TLeftAlone::CannotWrite;
    }
}

TEntryOutcome RepairWrite(const TChange& C) {
    const QString Path = PathText(C.Path);
    Fs::TExclusiveFile File = Fs::TExclusiveFile::Open(Path, Fs::TExclusiveFile::ReadWrite);
    if (File.Error() == Fs::TCause::Denied || File.Error() == Fs::TCause::ReadOnlyFs) {
        // Nothing to write, perhaps: look through a reading open.
        File = Fs::TExclusiveFile::Open(Path, Fs::TExclusiveFile::ReadOnly);
        if (File.IsOpen() && File.StatAtOpen().SameFileAs(C.File)) {
            const TStand Stand = WriteStand(File, C);
            if (Stand == TStand::Before || Stand == TStand::After) {
                return {Stand == TStand::Before ? TFix::AsBefore : TFix::AsAfter};
            }
        }
        return Left(TLeftAlone::CannotWrite);
    }
    if (!File.IsOpen()) {
        return Left(ReasonOf(File.Error()));
    }
    if (!File.StatAtOpen().SameFileAs(C.File)) {
        return Left(TLeftAlone::OtherFile);
    }
    switch (WriteStand(File, C)) {
        case TStand::Before:
            return {TFix::AsBefore};
        case TStand::After:
            return {TFix::AsAfter};
        case TStand::Torn:
            return MakeWrite(File, C) ? TEntryOutcome{TFix::Repaired}
                                      : Left(TLeftAlone::CannotWrite);
        case TStand::Changed:
            break;
    }
    return Left(TLeftAlone::ChangedSince);
}

TEntryOutcome RepairReplace(const TChange& C) {
    // The temporary file of a replacement cut short before its rename: the
    // file itself was never touched. (After the rename the name is free.)
    bool Removed = false;
    const QString Temporary = PathText(C.NewPath);
    if (const std::optional<Fs::TStat> St = Fs::StatOf(Temporary)) {
        if (C.NewFile.Inode == 0 || St->SameFileAs(C.NewFile)) {
            if (!Fs::DeleteFile(Temporary)) {
                return Left(TLeftAlone::CannotWrite);
            }
            Removed = true;
        }
    }
    Fs::TExclusiveFile File =
        Fs::TExclusiveFile::Open(PathText(C.Path), Fs::TExclusiveFile::ReadOnly);
    if (!File.IsOpen()) {
        return Left(ReasonOf(File.Error()));
    }
    switch (ReplaceStand(File, C)) {
        case TStand::Before:
            return {Removed ? TFix::RolledBack : TFix::AsBefore};
        case TStand::After:
            return {TFix::AsAfter};
        case TStand::Torn:
        case TStand::Changed:
            break;
    }
    const Fs::TStat& Now = File.StatAtOpen();
    return Left(Now.SameFileAs(C.File) || Now.SameFileAs(C.NewFile) || C.NewFile.Inode == 0
                    ? TLeftAlone::ChangedSince
                    : TLeftAlone::OtherFile);
}

// A file renamed through a temporary name (a change of letter case on a file
// system that ignores case) may have been left under that name.
std::optional<QString> TemporaryName(const TChange& C) {
    // The name the plan gave it.
    if (!C.New.isEmpty()) {
        const QString Planned = PathText(C.New);
        const std::optional<Fs::TStat> St = Fs::StatOf(Planned);
        if (St && St->SameFileAs(C.File)) {
            return Planned;
        }
    }
    // A journal of an earlier version knew no name: the ones it used.
    const QFileInfo Old(PathText(C.Path));
    const QStringList Names =
        QDir(Old.absolutePath())
            .entryList({Old.fileName() + QStringLiteral(".melvarin-rename-*")},
                       QDir::Files | QDir::Hidden | QDir::System);
    for (const QString& Name : Names) {
        const QString Path = Old.absolutePath() + QLatin1Char('/') + Name;
        const std::optional<Fs::TStat> St = Fs::StatOf(Path);
        if (St && St->SameFileAs(C.File)) {
            return Path;
        }
    }
    return std::nullopt;
}

TEntryOutcome RepairRename(const TChange& C) {
    // A change of letter case cut short while the file bore its temporary
    // name beside its own: where the file system has no RENAME_NOREPLACE
    // (FUSE mounts such as ntfs-3g), the moves to and from that name go by a
    // link and an unlink. The temporary name goes first, so that the file is
    // judged under the one name it keeps; judged before, its own name and
    // its extra link looked like a rename by link whose old name was still
    // to go, and the repair took away the file's only visible name.
    bool Unlinked = false;
    if (const std::optional<QString> Temporary = TemporaryName(C)) {
        const std::optional<Fs::TStat> St = Fs::StatOf(*Temporary);
        if (St && St->Links > C.File.Links) {
            if (::unlink(Fs::EncodeName(*Temporary).constData()) != 0) {
                return Left(TLeftAlone::CannotWrite);
            }
            Unlinked = true;
        }
    }
    switch (RenameStand(C)) {
        case TNameStand::Before:
            return {Unlinked ? TFix::RolledBack : TFix::AsBefore};
        case TNameStand::After:
            // On a file system that ignores letter case the old and the new
            // spelling name the same file, and a change of case not yet
            // made looks made: it counts as made, and its undo gives the old
            // spelling back all the same.
            return {Unlinked ? TFix::Repaired : TFix::AsAfter};
        case TNameStand::Both:
            return ::unlink(C.Path.constData()) == 0 ? TEntryOutcome{TFix::Repaired}
                                                     : Left(TLeftAlone::CannotWrite);
        case TNameStand::Neither:
            break;
    }
    if (const std::optional<QString> Temporary = TemporaryName(C)) {
        if (Fs::RenameNoReplace(*Temporary, PathText(C.NewPath)) ||
            Fs::RenameNoReplace(*Temporary, PathText(C.Path))) {
            return {TFix::Repaired};
        }
        return Left(TLeftAlone::CannotWrite);
    }
    return Left(TLeftAlone::Missing);
}

// A move into the trash: the file's record is written first, then the file
// renamed. Cut short between the two, the file is still in its place and the
// record stands alone: it goes.
TEntryOutcome RepairTrash(const TChange& C) {
    switch (RenameStand(C)) {
        case TNameStand::Before: {
            const QString Place = PathText(C.NewPath);
            if (!Fs::StatOf(Place) && Fs::StatOf(Fs::InfoPathOf(Place))) {
                Fs::ReleaseTrashPlace(Place);
                return {TFix::Repaired};
            }
            return {TFix::AsBefore};
        }
        case TNameStand::After:
        case TNameStand::Both:
            return {TFix::AsAfter};
        case TNameStand::Neither:
            break;
    }
    return Left(TLeftAlone::GoneFromTrash);
}

TEntryOutcome RepairMode(const TChange& C) {
    const QString Path = PathText(C.Path);
    const std::optional<Fs::TStat> St = Fs::StatOf(Path);
    if (!St) {
        return {TFix::AsAfter};  // deleted, or listed by its write already
    }
    if (!St->SameFileAs(C.File)) {
        return {TFix::AsAfter};
    }
    if (St->Mode == C.File.Mode) {
        return {TFix::AsAfter};
    }
    if (St->Mode == (C.File.Mode | 0200)) {
        return ::chmod(C.Path.constData(), mode_t(C.File.Mode)) == 0
                   ? TEntryOutcome{TFix::Repaired}
                   : Left(TLeftAlone::CannotWrite);
    }
    return Left(TLeftAlone::ChangedSince);
}

TEntryOutcome RepairEntry(const TChange& C) {
    switch (C.Kind) {
        case TChangeKind::Write:
            return RepairWrite(C);
        case TChangeKind::Rename:
            return RepairRename(C);
        case TChangeKind::Mode:
            return RepairMode(C);
        case TChangeKind::Replace:
            return RepairReplace(C);
        case TChangeKind::Trash:
            return RepairTrash(C);
        case TChangeKind::Delete:
            break;
    }
    return {TFix::AsAfter};
}

}  // namespace

// Whether the process that owns Token still runs: its owner file is locked.
static bool OwnerAlive(const QString& Folder, const QString& Token) {
    const QString Path = Folder + QStringLiteral("/journal-") + Token + QStringLiteral(".lock");
    const int Fd = ::open(QFile::encodeName(Path).constData(), O_RDWR | O_CLOEXEC);
    if (Fd < 0) {
        return false;
    }
    bool Alive = false;
    if (::flock(Fd, LOCK_EX | LOCK_NB) != 0) {
        if (errno == EWOULDBLOCK) {
            Alive = true;
        } else {
            // No locks on this file system: the process id of the token.
            const int Pid = Token.section(QLatin1Char('-'), 0, 0).toInt();
            Alive = Pid > 0 && (::kill(Pid, 0) == 0 || errno == EPERM);
        }
    }
    ::close(Fd);
    return Alive;
}

TRepairReport TJournal::Repair() {
    TRepairReport Report;
    if (!EnsureOpen(false)) {
        if (QFileInfo::exists(FilePath)) {
            Report.Problem = Db.Problem();
        }
        return Report;
    }
    const QString Folder = QFileInfo(FilePath).absolutePath();
    std::optional<Fs::TVolumeKeys> Keys;
    const QList<TOperationRow> Running = Db.Operations(1000, true);
    if (RepairListed) {
        RepairListed();
    }
    for (const TOperationRow& Op : Running) {
        if (Op.Owner == Token || OwnerAlive(Folder, Op.Owner)) {
            continue;
        }
        // The list was read before the owner files were looked at: an
        // operation that ended meanwhile has had its owner file removed, and
        // the process may have begun its next operation under the same owner
        // file. Its owner ends an operation in the journal before it removes
        // that file, so the operation's state read now tells.
        const std::optional<TOperationRow> Now = Db.Operation(Op.Id);
        if (!Now || Now->State != TOperationState::Running) {
            continue;
        }
        ++Report.Operations;
        std::vector<TEntryRow> Entries = Db.Entries(Op.Id);
        // The files as they are numbered now (a volume mounted again since).
        if (const TDeviceMap Map = DeviceMapOf(Db, Op.Id, Keys); !Map.IsEmpty()) {
            for (TEntryRow& Row : Entries) {
                Map.Apply(Row.Change);
            }
        }
        QList<qint64> NotMade;
        bool Retry = false;
        int Files = 0;
        qint64 Bytes = 0;
        int LeftAlone = 0;
        for (auto It = Entries.rbegin(); It != Entries.rend(); ++It) {
            const TChange& C = It->Change;
            Bytes += C.Path.size() + C.NewPath.size() + C.Old.size() + C.New.size() +
                     C.StartOld.size() + C.StartNew.size() + 64;
            if (!It->Made) {
                continue;
            }
            const TEntryOutcome Outcome = RepairEntry(C);
            switch (Outcome.Fix) {
                case TFix::RolledBack:
                    ++Report.Repaired;
                    [[fallthrough]];
                case TFix::AsBefore:
                    NotMade.append(It->Seq);
                    break;
                case TFix::Repaired:
                    ++Report.Repaired;
                    [[fallthrough]];
                case TFix::AsAfter:
                    Files += C.Kind != TChangeKind::Mode;
                    break;
                case TFix::LeftAlone:
                    ++LeftAlone;
                    Retry = Retry || Outcome.Reason == TLeftAlone::InUse;
                    Report.LeftAlone.append({PathText(C.Path), Outcome.Reason});
                    break;
            }
        }
        if (Retry) {
            continue;
        }
        bool Ok = Db.Begin();
        for (qint64 Seq : NotMade) {
            Ok = Ok && Db.MarkNotMade(Op.Id, Seq);
        }
        Ok = Ok && Db.EndOperation(Op.Id, TOperationState::Interrupted, Files, Bytes, LeftAlone) &&
             Db.CommitTransaction();
        if (!Ok) {
            Db.Rollback();
            Report.Problem = Db.Problem();
            continue;
        }
        const TOperationInfo Info = InfoOf(Op);
        Report.Commands.prepend({Info.Command, Info.UndoOfCommand, Files, Info.Selected});
        ::unlink(QFile::encodeName(Folder + QStringLiteral("/journal-") + Op.Owner +
                                   QStringLiteral(".lock"))
                     .constData());
    }
    if (Report.Operations > 0) {
        Db.Checkpoint();
    }
    return Report;
}
