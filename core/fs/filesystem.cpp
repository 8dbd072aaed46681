#include "filesystem.h"

#include "fsat.h"

#include <QFile>
#include <QList>
#include <QRandomGenerator>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/statvfs.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <time.h>
#include <unistd.h>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>

#ifndef RENAME_NOREPLACE
#define RENAME_NOREPLACE (1 << 0)
#endif

namespace Fs {

using namespace Detail;

namespace {

// The system calls, or a test's answers in their place.
std::atomic<const Testing::TSysCalls*> Calls{nullptr};

}  // namespace

const Testing::TSysCalls* Detail::Hooks() {
    return Calls.load(std::memory_order_relaxed);
}

namespace {

// ---------------------------------------------------------------------------
// Renaming

bool NoHardLinks(int Err) {
    return Err == EPERM || Err == EOPNOTSUPP || Err == ENOSYS || Err == EMLINK;
}

// One rename that never replaces To: renameat2 with RENAME_NOREPLACE; where
// the file system refuses the flag, a hard link (which fails on an existing
// To) and the removal of the old name; where it has no hard links, a look
// that To is free and a plain rename. Returns 0 or an errno value.
int RenameOnce(int FromDir, const char* From, int ToDir, const char* To) {
    if (SysRenameAt2(FromDir, From, ToDir, To, RENAME_NOREPLACE) == 0) {
        return 0;
    }
    int Err = errno;
    if (Err != EINVAL && Err != ENOSYS && Err != EOPNOTSUPP) {
        return Err;
    }
    if (SysLinkAt(FromDir, From, ToDir, To, 0) == 0) {
        if (::unlinkat(FromDir, From, 0) != 0) {
            const int UnlinkErr = errno;
            ::unlinkat(ToDir, To, 0);
            return UnlinkErr;
        }
        return 0;
    }
    Err = errno;
    if (!NoHardLinks(Err)) {
        return Err;
    }
    struct stat St {};
    if (::fstatat(ToDir, To, &St, AT_SYMLINK_NOFOLLOW) == 0) {
        return EEXIST;
    }
    if (errno != ENOENT) {
        return errno;
    }
    return SysRenameAt2(FromDir, From, ToDir, To, 0) == 0 ? 0 : errno;
}

// From and To are names of one file (a case-insensitive file system, or two
// hard links).
bool SameEntry(const TAt& From, const TAt& To) {
    struct stat A {
    }, B{};
    return StatAt(From, A, AT_SYMLINK_NOFOLLOW) && StatAt(To, B, AT_SYMLINK_NOFOLLOW) &&
           A.st_dev == B.st_dev && A.st_ino == B.st_ino;
}

}  // namespace

std::optional<TStat> StatOf(const QString& Path) {
    struct stat St {};
    if (!StatPath(Path, St)) {
        return std::nullopt;
    }
    return StatFrom(St);
}

bool SameFile(const QString& A, const QString& B) {
    struct stat Sa {
    }, Sb{};
    return StatPath(A, Sa) && StatPath(B, Sb) && Sa.st_dev == Sb.st_dev && Sa.st_ino == Sb.st_ino;
}

TPathKind PathKind(const QString& Path) {
    struct stat St {};
    if (!StatPath(Path, St)) {
        return TPathKind::Missing;
    }
    if (S_ISREG(St.st_mode)) {
        return TPathKind::RegularFile;
    }
    if (S_ISDIR(St.st_mode)) {
        return TPathKind::Directory;
    }
    return TPathKind::Other;
}

bool FileExists(const QString& Path) {
    return PathKind(Path) == TPathKind::RegularFile;
}

bool DirectoryExists(const QString& Path) {
    return PathKind(Path) == TPathKind::Directory;
}

// ---------------------------------------------------------------------------
// TExclusiveFile

TExclusiveFile::TExclusiveFile(TExclusiveFile&& Other) noexcept
    : Fd(Other.Fd), HasLock(Other.HasLock), OpenStat(Other.OpenStat), Err(Other.Err) {
    Other.Fd = -1;
}

TExclusiveFile& TExclusiveFile::operator=(TExclusiveFile&& Other) noexcept {
    if (this != &Other) {
        Close();
        Fd = Other.Fd;
        HasLock = Other.HasLock;
        OpenStat = Other.OpenStat;
        Err = Other.Err;
        Other.Fd = -1;
    }
    return *this;
}

TExclusiveFile::~TExclusiveFile() {
    Close();
}

namespace {

// The lock of Fd (Operation: LOCK_SH or LOCK_EX) tried again while it is
// busy, after growing pauses, for up to BudgetMs; flock's result (errno
// EWOULDBLOCK when still busy).
int WaitForLock(int Fd, int Operation, int BudgetMs) {
    timespec Start{};
    ::clock_gettime(CLOCK_MONOTONIC, &Start);
    long PauseUs = 1000;
    for (;;) {
        timespec Now{};
        ::clock_gettime(CLOCK_MONOTONIC, &Now);
        const long ElapsedUs =
            long(Now.tv_sec - Start.tv_sec) * 1000000L + (Now.tv_nsec - Start.tv_nsec) / 1000;
        const long LeftUs = long(BudgetMs) * 1000L - ElapsedUs;
        if (LeftUs <= 0) {
            errno = EWOULDBLOCK;
            return -1;
        }
        ::usleep(useconds_t(std::min(PauseUs, LeftUs)));
        int Rc = -1;
        do {
            Rc = SysFlock(Fd, Operation | LOCK_NB);
        } while (Rc != 0 && errno == EINTR);
        if (Rc == 0 || errno != EWOULDBLOCK) {
            return Rc;
        }
        PauseUs = std::min(PauseUs * 2, 16000L);
    }
}

// Whether a look without refresh (QuickStatAt) tells a file's size and times
// on the file system of the device Dev as a plain look would: on a local
// disk (a device with a major number of its own), on the local file systems
// without one (tmpfs, btrfs, ZFS, bcachefs) and on FUSE, whose lookup brings
// the attributes along. Not on NFS, SMB or any other network file system that
// keeps sizes and times of its own: there a reader takes them from the file
// it opened (fstat), which the open has just brought up to date. Each thread
// learns the devices it meets from the first file it opens on each (one
// fstatfs; for FUSE, its mount points from the mount table) and learns them
// again after a while, so that a share mounted anew under a reused device
// number is not taken for the old one for long.
struct TKnownDevice {
    dev_t Dev = 0;
    bool Exact = false;
    bool Fuse = false;
    QList<QByteArray> Points;  // FUSE: where the device is mounted
    qint64 Until = 0;
};

// The mount points of the device Dev, from the mount table (its octal escapes
// undone).
QList<QByteArray> MountPointsOf(dev_t Dev) {
    QList<QByteArray> Points;
    QFile Table(QStringLiteral("/proc/self/mountinfo"));
    if (!Table.open(QIODevice::ReadOnly)) {
        return Points;
    }
    const QByteArray Want = QByteArray::number(major(Dev)) + ':' + QByteArray::number(minor(Dev));
    for (const QByteArray& Line : Table.readAll().split('\n')) {
        const QList<QByteArray> Fields = Line.split(' ');
        if (Fields.size() < 5 || Fields[2] != Want) {
            continue;
        }
        const QByteArray& Escaped = Fields[4];
        QByteArray Point;
        for (qsizetype i = 0; i < Escaped.size(); ++i) {
            if (Escaped[i] == '\\' && i + 3 < Escaped.size()) {
                bool Ok = false;
                const int Byte = Escaped.mid(i + 1, 3).toInt(&Ok, 8);
                if (Ok) {
                    Point.append(char(Byte));
                    i += 3;
                    continue;
                }
            }
            Point.append(Escaped[i]);
        }
        Points.append(Point);
    }
    return Points;
}

class TQuickLooks {
  public:
    // Known to be exact, or not known (a plain look is taken then).
    static bool Exact(dev_t Dev) {
        if (major(Dev) != 0) {
            return true;
        }
        const TKnownDevice* K = Find(Dev);
        return K != nullptr && K->Exact;
    }
    // Learns Dev from Fd, a file open on it, unless known.
    static void Learn(dev_t Dev, int Fd) {
        if (Find(Dev) != nullptr) {
            return;
        }
        struct statfs Fs {};
        if (::fstatfs(Fd, &Fs) != 0) {
            return;
        }
        const unsigned long Type = static_cast<unsigned long>(Fs.f_type);
        TKnownDevice& K = Known[Next];
        Next = (Next + 1) % kSlots;
        K.Dev = Dev;
        K.Fuse = Type == kFuse;
        K.Exact = K.Fuse || Type == kTmpfs || Type == kRamfs || Type == kBtrfs || Type == kZfs ||
                  Type == kBcachefs;
        K.Points = K.Fuse ? MountPointsOf(Dev) : QList<QByteArray>{};
        K.Until = NowMs() + kKeptMs;
    }
    // The FUSE device known to be mounted at a folder above the absolute
    // path Path, if any.
    static std::optional<dev_t> ShareOf(QByteArrayView Path) {
        if (!Path.startsWith('/')) {
            return std::nullopt;
        }
        const qint64 Now = NowMs();
        for (const TKnownDevice& K : Known) {
            if (!K.Fuse || K.Until <= Now) {
                continue;
            }
            for (const QByteArray& Point : K.Points) {
                if (Path.size() > Point.size() && Path.startsWith(Point) &&
                    (Point.endsWith('/') || Path[Point.size()] == '/')) {
                    return K.Dev;
                }
            }
        }
        return std::nullopt;
    }

  private:
    static constexpr unsigned long kFuse = 0x65735546;
    static constexpr unsigned long kTmpfs = 0x01021994;
    static constexpr unsigned long kRamfs = 0x858458F6;
    static constexpr unsigned long kBtrfs = 0x9123683E;
    static constexpr unsigned long kZfs = 0x2FC12FC1;
    static constexpr unsigned long kBcachefs = 0xCA451A4E;
    static constexpr int kSlots = 8;
    static constexpr qint64 kKeptMs = 2000;

    static inline thread_local TKnownDevice Known[kSlots];
    static inline thread_local int Next = 0;

    static const TKnownDevice* Find(dev_t Dev) {
        const qint64 Now = NowMs();
        for (const TKnownDevice& K : Known) {
            if (K.Dev == Dev && K.Until > Now) {
                return &K;
            }
        }
        return nullptr;
    }
    static qint64 NowMs() {
        timespec T{};
        ::clock_gettime(CLOCK_MONOTONIC_COARSE, &T);
        return qint64(T.tv_sec) * 1000 + T.tv_nsec / 1000000;
    }
};

// On a FUSE share (TQuickLooks::ShareOf) the look and the open take one
// lookup of the path between them, where the ordinary way takes two (each a
// round trip to a share whose caches are off). The path is opened as a
// handle that reads nothing (O_PATH: the file itself is not opened, so a FIFO
// or a device is not either), the look is taken at that handle, and the file
// is opened through it (/proc/self/fd), so the file opened is the very file
// looked at. Ordinary: take the ordinary way instead (the path names no
// regular file on that share, or /proc is not there); the look's answer is
// then taken again by it.
enum class TThroughHandle { Opened, LookFailed, OpenFailed, Ordinary };

TThroughHandle OpenThroughHandle(const TAt& At, int Flags, dev_t Share, struct stat& St, int& Fd) {
    int Handle = -1;
    do {
        Handle = SysOpenAt(At.DirFd(), At.Name(), O_PATH | O_CLOEXEC);
    } while (Handle < 0 && errno == EINTR);
    if (Handle < 0) {
        return TThroughHandle::LookFailed;
    }
    const bool Looked = QuickStatOf(Handle, St);
    if (!Looked || St.st_dev != Share || !S_ISREG(St.st_mode)) {
        ::close(Handle);
        return TThroughHandle::Ordinary;
    }
    char Through[32];
    std::snprintf(Through, sizeof Through, "/proc/self/fd/%d", Handle);
    do {
        Fd = SysOpenAt(AT_FDCWD, Through, Flags);
    } while (Fd < 0 && errno == EINTR);
    const int Code = errno;
    ::close(Handle);
    if (Fd >= 0) {
        return TThroughHandle::Opened;
    }
    errno = Code;
    return Code == ENOENT ? TThroughHandle::Ordinary : TThroughHandle::OpenFailed;
}

// How often an open starts again because the path came to name another
// file while the open waited for its lock (a program that writes files anew
// renames a new file over the old one). A path replaced that often in a row
// is being rewritten without pause: the file counts as in use.
constexpr int kReopens = 8;

}  // namespace

TExclusiveFile TExclusiveFile::Open(const QString& Path, TMode Mode, int BusyWaitMs) {
    TExclusiveFile F;
    auto Fail = [&F](TCause Cause, int Code) {
        F.Close();
        F.Err = {Cause, Code};
        return std::move(F);
    };

    const TAt At(Path);
    const int Flags = (Mode == ReadWrite ? O_RDWR : O_RDONLY) | O_NONBLOCK | O_CLOEXEC | O_NOCTTY;
    const int LockOp = Mode == ReadWrite ? LOCK_EX : LOCK_SH;
    for (int Attempt = 0;; ++Attempt) {
        // Look before opening: a FIFO, socket or device is never opened at all.
        // (Which file the path names and its type are certain from a quick
        // look everywhere; its size and times where TQuickLooks says so.)
        struct stat St {};
        int Fd = -1;
        TThroughHandle Way = TThroughHandle::Ordinary;
        if (At.DirFd() == AT_FDCWD) {
            if (const std::optional<dev_t> Share = TQuickLooks::ShareOf(At.Name())) {
                Way = OpenThroughHandle(At, Flags, *Share, St, Fd);
            }
        }
        if (Way == TThroughHandle::Ordinary) {
            if (!QuickStatAt(At, St)) {
                Way = TThroughHandle::LookFailed;
            } else if (S_ISDIR(St.st_mode)) {
                return Fail(TCause::IsFolder, EISDIR);
            } else if (!S_ISREG(St.st_mode)) {
                return Fail(TCause::NotRegular, ENODEV);
            } else {
                do {
                    Fd = SysOpenAt(At.DirFd(), At.Name(), Flags);
                } while (Fd < 0 && errno == EINTR);
                Way = Fd >= 0 ? TThroughHandle::Opened : TThroughHandle::OpenFailed;
            }
        }
        if (Way == TThroughHandle::LookFailed) {
            const int Code = errno;
            // A dangling link or a loop of links names no file either.
            return Fail(Code == ELOOP ? TCause::NotFound : CauseOf(Code), Code);
        }
        if (Way == TThroughHandle::OpenFailed) {
            const int Code = errno;
            return Fail(CauseOf(Code), Code);
        }
        F.Fd = Fd;
        F.OpenStat = StatFrom(St);

        // Only another holder's lock refuses the file; any other answer means
        // the file system has no lock to give (see the header).
        int Rc = -1;
        do {
            Rc = SysFlock(Fd, LockOp | LOCK_NB);
        } while (Rc != 0 && errno == EINTR);
        const bool Waited = Rc != 0 && errno == EWOULDBLOCK && BusyWaitMs > 0;
        if (Waited) {
            Rc = WaitForLock(Fd, LockOp, BusyWaitMs);
        }
        if (Rc != 0 && errno == EWOULDBLOCK) {
            return Fail(TCause::InUse, EWOULDBLOCK);
        }
        F.HasLock = Rc == 0;

        // A writer looks again, under the lock, at what it opened: the size
        // decides where a tag goes; so does a reader that waited for the lock
        // (its holder may have written meanwhile). Any other reader spares
        // the call (reading tags of a whole folder is bound by system calls):
        // the first look is of the file it opened unless the path changed
        // in that instant, which the look at the path below tells.
        // A reader on a file system whose quick look may be old (a network
        // share with caches of its own) takes the size from the file opened,
        // as fresh as the open made it.
        struct stat Opened = St;
        const bool QuickExact = TQuickLooks::Exact(St.st_dev);
        if (Mode == ReadWrite || Waited || !QuickExact) {
            const bool Stated = ::fstat(Fd, &Opened) == 0;
            if (!Stated || !S_ISREG(Opened.st_mode)) {
                const int Code = Stated ? ENODEV : errno;
                return Fail(Stated ? TCause::NotRegular : CauseOf(Code), Code);
            }
            F.OpenStat = StatFrom(Opened);
            if (!QuickExact) {
                TQuickLooks::Learn(St.st_dev, Fd);
            }
        }

        // Under the lock, the path must still name the file opened. Another
        // program that writes a file anew renames its new file over the old
        // one while it holds the old one's lock: whoever waited for that lock
        // holds a file without a name, and a write into it would be lost. The
        // open then starts again with the file that bears the name now. (Only
        // which file it names counts here: a quick look.)
        struct stat Named {};
        const bool Same = QuickStatAt(At, Named) && Named.st_dev == Opened.st_dev &&
                          Named.st_ino == Opened.st_ino;
        if (Same) {
            return F;
        }
        F.Close();
        if (Attempt + 1 >= kReopens) {
            return Fail(TCause::InUse, EWOULDBLOCK);
        }
    }
}

qint64 TExclusiveFile::Size() const {
    struct stat St {};
    if (Fd < 0 || ::fstat(Fd, &St) != 0) {
        return -1;
    }
    return qint64(St.st_size);
}

qint64 TExclusiveFile::ReadAt(qint64 Offset, char* Data, qint64 Len) {
    if (Fd < 0 || Offset < 0 || Len < 0) {
        return -1;
    }
    qint64 Done = 0;
    while (Done < Len) {
        const ssize_t N = ::pread(Fd, Data + Done, size_t(Len - Done), off_t(Offset + Done));
        if (N < 0) {
            if (errno == EINTR) {
                continue;
            }
            Err = ErrorOf(errno);
            return -1;
        }
        if (N == 0) {
            break;  // end of file
        }
        Done += N;
    }
    return Done;
}

bool TExclusiveFile::WriteAt(qint64 Offset, const char* Data, qint64 Len) {
    if (Fd < 0 || Offset < 0 || Len < 0) {
        return false;
    }
    qint64 Done = 0;
    while (Done < Len) {
        const ssize_t N = SysPWrite(Fd, Data + Done, size_t(Len - Done), off_t(Offset + Done));
        if (N < 0) {
            if (errno == EINTR) {
                continue;
            }
            Err = ErrorOf(errno);
            return false;
        }
        if (N == 0) {
            Err = ErrorOf(EIO);
            return false;
        }
        Done += N;
    }
    return true;
}

bool TExclusiveFile::Truncate(qint64 Length) {
    if (Fd < 0 || Length < 0) {
        return false;
    }
    int Rc = -1;
    do {
        Rc = ::ftruncate(Fd, off_t(Length));
    } while (Rc != 0 && errno == EINTR);
    if (Rc != 0) {
        Err = ErrorOf(errno);
    }
    return Rc == 0;
}

bool TExclusiveFile::Sync() {
    if (Fd < 0) {
        return false;
    }
    if (SysFSync(Fd) != 0) {
        Err = ErrorOf(errno);
        return false;
    }
    return true;
}

void TExclusiveFile::Close() {
    if (Fd >= 0) {
        ::close(Fd);  // also drops the lock
        Fd = -1;
        HasLock = false;
    }
}

// ---------------------------------------------------------------------------
// Read-only permission

TReadOnlyLift::TReadOnlyLift(const QString& Path) : FilePath(Path) {
    const TAt At(Path);
    struct stat St {};
    if (!StatAt(At, St) || !S_ISREG(St.st_mode) || (St.st_mode & S_IWUSR)) {
        return;
    }
    OriginalMode = unsigned(St.st_mode & 07777);
    Lifted = SysFChmodAt(At.DirFd(), At.Name(), mode_t(OriginalMode | S_IWUSR)) == 0;
}

TReadOnlyLift::~TReadOnlyLift() {
    Restore();
}

void TReadOnlyLift::Restore() {
    if (Lifted && !Restored) {
        const TAt At(FilePath);
        if (At.Ok()) {
            SysFChmodAt(At.DirFd(), At.Name(), mode_t(OriginalMode));
        }
        Restored = true;
    }
}

bool IsReadOnly(const QString& Path) {
    struct stat St {};
    return StatPath(Path, St) && !(St.st_mode & S_IWUSR);
}

bool SetReadOnly(const QString& Path, bool ReadOnly) {
    const TAt At(Path);
    struct stat St {};
    if (!StatAt(At, St)) {
        return false;
    }
    mode_t Mode = St.st_mode & 07777;
    Mode = ReadOnly ? (Mode & ~mode_t(S_IWUSR | S_IWGRP | S_IWOTH)) : (Mode | S_IWUSR);
    return ::fchmodat(At.DirFd(), At.Name(), Mode, 0) == 0;
}

// ---------------------------------------------------------------------------
// Renaming, deleting, saving

bool RenameNoReplace(const QString& From, const QString& To, TError* Error,
                     const QString& Through) {
    const TAt A(From);
    const TAt B(To);
    if (!A.Ok() || !B.Ok()) {
        SetError(Error, A.Ok() ? B.Errno : A.Errno);
        return false;
    }
    int Err = RenameOnce(A.DirFd(), A.Name(), B.DirFd(), B.Name());
    if (Err == EEXIST && From != To && SameEntry(A, B)) {
        // The new name is the file itself: a change of letter case on a file
        // system that ignores case (or another hard link of the file, which
        // the last step below refuses). Go through a free temporary name in
        // the file's folder.
        const TAt Planned(Through.isEmpty() ? QString() : Through);
        for (int i = 0; i < 100; ++i) {
            // The planned name, if it is in the file's folder; else a free random one.
            const QByteArray Tmp = i == 0 && Planned.Ok() && Planned.DirFd() == A.DirFd() &&
                                           A.Sibling(Planned.Leaf()) == QByteArray(Planned.Name())
                                       ? QByteArray(Planned.Name())
                                       : A.Sibling(TemporaryName(A.Leaf()));
            Err = RenameOnce(A.DirFd(), A.Name(), A.DirFd(), Tmp.constData());
            if (Err == EEXIST) {
                continue;
            }
            if (Err != 0) {
                break;
            }
            Err = RenameOnce(A.DirFd(), Tmp.constData(), B.DirFd(), B.Name());
            if (Err != 0) {
                RenameOnce(A.DirFd(), Tmp.constData(), A.DirFd(), A.Name());
            }
            break;
        }
    }
    if (Err != 0) {
        SetError(Error, Err);
        return false;
    }
    return true;
}

bool DifferInCaseOnly(QStringView A, QStringView B) {
    return A != B && A.compare(B, Qt::CaseInsensitive) == 0;
}

QString NameAsListed(const QString& Path) {
    const TAt At(Path);
    struct stat St {};
    if (!StatAt(At, St, AT_SYMLINK_NOFOLLOW)) {
        return Path;
    }
    // Only where another spelling names the file too is the folder read.
    const QString Leaf = DecodeName(At.Leaf());
    const QString Other = Leaf.toUpper() != Leaf ? Leaf.toUpper() : Leaf.toLower();
    if (Other == Leaf) {
        return Path;  // no letters: one spelling only
    }
    struct stat OtherSt {};
    const QByteArray OtherName = At.Sibling(EncodeName(Other));
    if (::fstatat(At.DirFd(), OtherName.constData(), &OtherSt, AT_SYMLINK_NOFOLLOW) != 0 ||
        OtherSt.st_ino != St.st_ino || OtherSt.st_dev != St.st_dev) {
        return Path;  // the file system tells letter case apart
    }
    const QByteArray Folder = At.Sibling({});
    const int Fd = ::openat(At.DirFd(), Folder.isEmpty() ? "." : Folder.constData(),
                            O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR* D = Fd >= 0 ? ::fdopendir(Fd) : nullptr;
    if (!D) {
        if (Fd >= 0) {
            ::close(Fd);
        }
        return Path;
    }
    QString Listed;
    while (const dirent* E = ::readdir(D)) {
        const QString Name = DecodeName(QByteArrayView(E->d_name));
        if (E->d_ino == St.st_ino && Name.compare(Leaf, Qt::CaseInsensitive) == 0) {
            Listed = Name;
            break;
        }
    }
    ::closedir(D);
    if (Listed.isEmpty() || Listed == Leaf) {
        return Path;
    }
    return Path.left(Path.size() - Leaf.size()) + Listed;
}

bool DeleteFile(const QString& Path, TError* Error) {
    const TAt At(Path);
    if (!At.Ok()) {
        SetError(Error, At.Errno);
        return false;
    }
    if (::unlinkat(At.DirFd(), At.Name(), 0) != 0) {
        SetError(Error, errno);
        return false;
    }
    return true;
}

bool SaveFileAtomically(const QString& Path, QByteArrayView Data, TError* Error) {
    QByteArray Native = EncodeName(Path);
    // A link is followed: the file it names is the one replaced.
    struct stat St {};
    if (::lstat(Native.constData(), &St) == 0 && S_ISLNK(St.st_mode)) {
        if (char* Real = ::realpath(Native.constData(), nullptr)) {
            Native = Real;
            std::free(Real);
        }
    }
    const TAt At(Native);
    if (!At.Ok()) {
        SetError(Error, At.Errno);
        return false;
    }
    const bool Existing = StatAt(At, St) && S_ISREG(St.st_mode);
    const mode_t Mode = Existing ? (St.st_mode & 07777) : 0666;

    QByteArray Tmp;
    int Fd = -1;
    int OpenErr = EEXIST;
    for (int i = 0; i < 100 && Fd < 0 && (OpenErr == EEXIST || OpenErr == EINTR); ++i) {
        Tmp = At.Sibling(TemporaryName(At.Leaf()));
        Fd = SysOpenAt(At.DirFd(), Tmp.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, Mode);
        OpenErr = Fd < 0 ? errno : 0;
    }
    if (Fd < 0) {
        SetError(Error, OpenErr);
        return false;
    }
    if (Existing) {
        ::fchmod(Fd, Mode);  // the umask took bits off; a file system without modes refuses
    }
    auto Fail = [&](int Code) {
        if (Fd >= 0) {
            ::close(Fd);
        }
        ::unlinkat(At.DirFd(), Tmp.constData(), 0);
        SetError(Error, Code);
        return false;
    };
    for (qsizetype Done = 0; Done < Data.size();) {
        const ssize_t N = SysWrite(Fd, Data.data() + Done, size_t(Data.size() - Done));
        if (N < 0 && errno == EINTR) {
            continue;
        }
        if (N <= 0) {
            return Fail(N < 0 ? errno : EIO);
        }
        Done += N;
    }
    // A file system that cannot sync says EINVAL; any other failure of the
    // sync or the close (a network share reports a full disk there) fails.
    if (SysFSync(Fd) != 0 && errno != EINVAL && errno != EOPNOTSUPP) {
        return Fail(errno);
    }
    const int Closed = ::close(Fd);
    Fd = -1;
    if (Closed != 0 && errno != EINTR) {
        return Fail(errno);
    }
    if (SysRenameAt2(At.DirFd(), Tmp.constData(), At.DirFd(), At.Name(), 0) != 0) {
        return Fail(errno);
    }
    // The new name on disk too, as far as the folder can be synced.
    const QByteArray Folder = At.Sibling({});
    const int FolderFd = ::openat(At.DirFd(), Folder.isEmpty() ? "." : Folder.constData(),
                                  O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (FolderFd >= 0) {
        ::fsync(FolderFd);
        ::close(FolderFd);
    }
    return true;
}

bool SyncFile(const QString& Path, TError* Error) {
    const TAt At(Path);
    if (!At.Ok()) {
        SetError(Error, At.Errno);
        return false;
    }
    const int Fd = ::openat(At.DirFd(), At.Name(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (Fd < 0) {
        SetError(Error, errno);
        return false;
    }
    int Rc = -1;
    do {
        Rc = SysFSync(Fd);
    } while (Rc != 0 && errno == EINTR);
    const int Code = Rc == 0 ? 0 : errno;
    ::close(Fd);
    if (Rc != 0 && Code != EINVAL && Code != EOPNOTSUPP) {
        SetError(Error, Code);
        return false;
    }
    return true;
}

bool MakePath(const QString& Path, TError* Error) {
    const QByteArray Native = EncodeName(Path);
    if (Native.isEmpty()) {
        SetError(Error, ENOENT);
        return false;
    }
    // Each folder from the top: one that exists is passed, the rest are made.
    for (qsizetype End = Native.indexOf('/', 1);; End = Native.indexOf('/', End + 1)) {
        const QByteArray Part = End < 0 ? Native : Native.left(End);
        if (::mkdir(Part.constData(), 0777) != 0 && errno != EEXIST) {
            SetError(Error, errno);
            return false;
        }
        if (End < 0) {
            break;
        }
    }
    struct stat St {};
    if (::stat(Native.constData(), &St) != 0 || !S_ISDIR(St.st_mode)) {
        SetError(Error, St.st_mode != 0 ? EEXIST : errno);
        return false;
    }
    return true;
}

TError WhyNotWritable(const QString& Folder) {
    const QByteArray Native = EncodeName(Folder);
    struct statvfs Vfs {};
    if (::statvfs(Native.constData(), &Vfs) != 0) {
        return ErrorOf(errno);
    }
    if (Vfs.f_flag & ST_RDONLY) {
        return ErrorOf(EROFS);
    }
    if (Vfs.f_bavail == 0 || (Vfs.f_files != 0 && Vfs.f_favail == 0)) {
        return ErrorOf(ENOSPC);
    }
    if (::access(Native.constData(), W_OK | X_OK) != 0) {
        return ErrorOf(errno);
    }
    return ErrorOf(EIO);
}

qint64 FileSize(const QString& Path) {
    struct stat St {};
    if (!StatPath(Path, St) || !S_ISREG(St.st_mode)) {
        return -1;
    }
    return qint64(St.st_size);
}

int OpenFolderAt(int Dir, const char* Name) {
    return SysOpenAt(Dir, Name, O_RDONLY | O_DIRECTORY | O_NONBLOCK | O_CLOEXEC);
}

namespace Testing {

void SetSysCalls(const TSysCalls* NewCalls) {
    Calls.store(NewCalls, std::memory_order_relaxed);
}

}  // namespace Testing

}  // namespace Fs
