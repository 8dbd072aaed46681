#pragma once
// The inside of the file-system layer, shared by its units (filesystem.cpp,
// fsreplace.cpp) and by nothing else: the system calls that tests can answer
// themselves, and paths as the *at calls take them.

#include "filesystem.h"

#include <QByteArray>
#include <QRandomGenerator>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <unistd.h>
#include <cerrno>
#include <climits>

namespace Fs::Detail {

// ---------------------------------------------------------------------------
// The system calls, or a test's answers in their place.

// The test's calls, if any (filesystem.cpp keeps them).
const Testing::TSysCalls* Hooks();

inline int SysFlock(int Fd, int Operation) {
    const auto* H = Hooks();
    return H && H->Flock ? H->Flock(Fd, Operation) : ::flock(Fd, Operation);
}

inline int SysOpenAt(int Dir, const char* Name, int Flags, mode_t Mode = 0) {
    const auto* H = Hooks();
    return H && H->OpenAt ? H->OpenAt(Dir, Name, Flags, Mode) : ::openat(Dir, Name, Flags, Mode);
}

inline ssize_t SysPWrite(int Fd, const void* Data, size_t Len, off_t Offset) {
    const auto* H = Hooks();
    return H && H->PWrite ? H->PWrite(Fd, Data, Len, Offset) : ::pwrite(Fd, Data, Len, Offset);
}

inline ssize_t SysWrite(int Fd, const void* Data, size_t Len) {
    const auto* H = Hooks();
    return H && H->Write ? H->Write(Fd, Data, Len) : ::write(Fd, Data, Len);
}

inline int SysFSync(int Fd) {
    const auto* H = Hooks();
    return H && H->FSync ? H->FSync(Fd) : ::fsync(Fd);
}

inline ssize_t SysCopyFileRange(int FromFd, loff_t* FromAt, int ToFd, loff_t* ToAt, size_t Len) {
    const auto* H = Hooks();
    return H && H->CopyFileRange ? H->CopyFileRange(FromFd, FromAt, ToFd, ToAt, Len, 0)
                                 : ::copy_file_range(FromFd, FromAt, ToFd, ToAt, Len, 0);
}

inline int SysRenameAt2(int FromDir, const char* From, int ToDir, const char* To, unsigned Flags) {
    const auto* H = Hooks();
    if (H && H->RenameAt2) {
        return H->RenameAt2(FromDir, From, ToDir, To, Flags);
    }
    if (Flags == 0) {
        return ::renameat(FromDir, From, ToDir, To);
    }
#ifdef SYS_renameat2
    return int(::syscall(SYS_renameat2, FromDir, From, ToDir, To, Flags));
#else
    errno = ENOSYS;
    return -1;
#endif
}

inline int SysFChmodAt(int Dir, const char* Name, mode_t Mode) {
    const auto* H = Hooks();
    return H && H->FChmodAt ? H->FChmodAt(Dir, Name, Mode, 0) : ::fchmodat(Dir, Name, Mode, 0);
}

inline TStat StatFrom(const struct stat& St) {
    TStat S;
    S.Device = quint64(St.st_dev);
    S.Inode = quint64(St.st_ino);
    S.Size = qint64(St.st_size);
    S.MTimeNs = qint64(St.st_mtim.tv_sec) * 1000000000 + qint64(St.st_mtim.tv_nsec);
    S.Mode = quint32(St.st_mode & 07777);
    S.Links = quint32(St.st_nlink);
    return S;
}

inline int SysLinkAt(int FromDir, const char* From, int ToDir, const char* To, int Flags) {
    const auto* H = Hooks();
    return H && H->LinkAt ? H->LinkAt(FromDir, From, ToDir, To, Flags)
                          : ::linkat(FromDir, From, ToDir, To, Flags);
}

// ---------------------------------------------------------------------------
// Paths as the *at calls take them.

// A path as a folder descriptor and a name in it. A path shorter than
// PATH_MAX goes to the system as it is (AT_FDCWD and the whole path), at no
// cost. A longer one, which the system refuses whole (ENAMETOOLONG), is
// reached folder by folder: its folders are opened in steps shorter than
// PATH_MAX, and the last name is looked up in the last of them.
class TAt {
  public:
    explicit TAt(const QString& Path) : Raw(EncodeName(Path)) { Resolve(); }
    explicit TAt(QByteArray Native) : Raw(std::move(Native)) { Resolve(); }
    ~TAt() {
        if (Dir != AT_FDCWD) {
            ::close(Dir);
        }
    }
    TAt(const TAt&) = delete;
    TAt& operator=(const TAt&) = delete;

    bool Ok() const { return Errno == 0; }
    int DirFd() const { return Dir; }
    const char* Name() const { return Raw.constData() + NameAt; }
    // The last component of the path.
    QByteArrayView Leaf() const {
        const QByteArrayView N(Name());
        return N.sliced(N.lastIndexOf('/') + 1);
    }
    // Name() with its last component replaced by Leaf: a sibling in the same
    // folder, for the same DirFd().
    QByteArray Sibling(QByteArrayView Other) const {
        const QByteArrayView N(Name());
        return N.first(N.lastIndexOf('/') + 1).toByteArray() + Other.toByteArray();
    }

    int Errno = 0;  // the folders could not be opened, or the path is empty

  private:
    void Resolve() {
        if (Raw.isEmpty()) {
            Errno = ENOENT;
            return;
        }
        if (Raw.size() < PATH_MAX) {
            return;
        }
        while (Raw.size() > 1 && Raw.endsWith('/')) {
            Raw.chop(1);
        }
        const qsizetype Slash = Raw.lastIndexOf('/');
        if (Slash < 0) {
            return;  // one name that long: the system says ENAMETOOLONG
        }
        NameAt = Slash + 1;
        const QByteArray Folders = Slash == 0 ? QByteArray("/") : Raw.left(Slash);
        for (qsizetype At = 0; At < Folders.size();) {
            QByteArrayView Step = QByteArrayView(Folders).sliced(At);
            if (Step.size() >= PATH_MAX) {
                const qsizetype Cut = Step.first(PATH_MAX - 1).lastIndexOf('/');
                if (Cut <= 0) {
                    Errno = ENAMETOOLONG;
                    return;
                }
                Step = Step.first(Cut);
            }
            const int Next =
                ::openat(Dir, Step.toByteArray().constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
            if (Next < 0) {
                Errno = errno;
                return;
            }
            if (Dir != AT_FDCWD) {
                ::close(Dir);
            }
            Dir = Next;
            At += Step.size();
            while (At < Folders.size() && Folders[At] == '/') {
                ++At;
            }
        }
    }

    QByteArray Raw;
    qsizetype NameAt = 0;
    int Dir = AT_FDCWD;
};

// fstatat following links; false with errno set on failure.
inline bool StatAt(const TAt& At, struct stat& St, int Flags = 0) {
    if (!At.Ok()) {
        errno = At.Errno;
        return false;
    }
    return ::fstatat(At.DirFd(), At.Name(), &St, Flags) == 0;
}

// The same look through statx without asking the file system to refresh
// what it keeps of the file (AT_STATX_DONT_SYNC). The path is looked up all
// the same, so which file it names (device and inode) and that file's type
// are what a plain look tells; only where the file system keeps a cache of
// sizes and times (network file systems) may these be older. A local file
// system ignores the flag. On FUSE the lookup itself brought the file's
// attributes, and a plain look would ask for them once more: over a share
// with its caches off, a round trip per look.
inline bool QuickStatx(int Dir, const char* Name, int Flags, struct stat& St) {
    struct statx X {};
    if (::statx(Dir, Name, Flags | AT_STATX_DONT_SYNC, STATX_BASIC_STATS, &X) != 0) {
        return false;
    }
    St = {};
    St.st_dev = makedev(X.stx_dev_major, X.stx_dev_minor);
    St.st_ino = ino_t(X.stx_ino);
    St.st_mode = mode_t(X.stx_mode);
    St.st_nlink = nlink_t(X.stx_nlink);
    St.st_size = off_t(X.stx_size);
    St.st_mtim.tv_sec = time_t(X.stx_mtime.tv_sec);
    St.st_mtim.tv_nsec = long(X.stx_mtime.tv_nsec);
    return true;
}

inline bool QuickStatAt(const TAt& At, struct stat& St) {
    if (!At.Ok()) {
        errno = At.Errno;
        return false;
    }
    return QuickStatx(At.DirFd(), At.Name(), 0, St);
}

// The same look at an open descriptor (an O_PATH handle too).
inline bool QuickStatOf(int Fd, struct stat& St) {
    return QuickStatx(Fd, "", AT_EMPTY_PATH, St);
}

inline bool StatPath(const QString& Path, struct stat& St) {
    const TAt At(Path);
    return StatAt(At, St);
}

inline void SetError(TError* Error, int Code) {
    if (Error) {
        *Error = ErrorOf(Code);
    }
}

// A free name for a temporary file beside Leaf, short enough beside any name
// the file system takes, and hidden from listings.
inline QByteArray TemporaryName(QByteArrayView Leaf) {
    return "." + Leaf.first(qMin<qsizetype>(Leaf.size(), 200)).toByteArray() + "." +
           QByteArray::number(QRandomGenerator::global()->generate() & 0xFFFFFF, 36);
}

}  // namespace Fs::Detail
