#include "filesystem.h"

#include "fsat.h"

#include <QRandomGenerator>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/syscall.h>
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
