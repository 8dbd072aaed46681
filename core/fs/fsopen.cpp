// The file opened for a tag's read or write (TExclusiveFile): the look at
// the path before the open (never a FIFO or a device), the lock (shared to
// read, exclusive to write, with a short wait for a holder that lets go),
// the second look after it (the path still names the file opened), and the
// quick looks and the open through a handle on the file systems where they
// are exact.
#include "filesystem.h"

#include "fsat.h"

#include <QFile>
#include <QList>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statfs.h>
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

namespace Fs {

using namespace Detail;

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

}  // namespace Fs
