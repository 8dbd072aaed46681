// Replacing a file by a new one made beside it: the parts of the file-system
// layer that a writer needs to give a file a new start of another length
// without moving its data inside the user's file (see filesystem.h).

#include "filesystem.h"
#include "fsat.h"

#include <sys/xattr.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace Fs {

using namespace Detail;

namespace {

// Links followed at most, as the system does (ELOOP after that).
constexpr int kMaxLinks = 40;

// The folder part of a native path, with its "/" ("" for a bare name).
QByteArray FolderOf(const QByteArray& Native) {
    return Native.left(Native.lastIndexOf('/') + 1);
}

}  // namespace

TExclusiveFile TExclusiveFile::Create(const QString& Path) {
    TExclusiveFile F;
    const TAt At(Path);
    if (!At.Ok()) {
        F.Err = ErrorOf(At.Errno);
        return F;
    }
    int Fd = -1;
    do {
        Fd = SysOpenAt(At.DirFd(), At.Name(),
                       O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0600);
    } while (Fd < 0 && errno == EINTR);
    if (Fd < 0) {
        F.Err = ErrorOf(errno);
        return F;
    }
    F.Fd = Fd;
    struct stat St {};
    if (::fstat(Fd, &St) != 0) {
        F.Err = ErrorOf(errno);
        F.Close();
        ::unlinkat(At.DirFd(), At.Name(), 0);
        return F;
    }
    F.OpenStat = StatFrom(St);
    // Nobody else knows the name yet: the lock cannot be refused, only be
    // missing where the file system has none.
    F.HasLock = SysFlock(Fd, LOCK_EX | LOCK_NB) == 0;
    return F;
}

bool TExclusiveFile::CopyFrom(TExclusiveFile& Source, qint64 SourceAt, qint64 Length, qint64 At) {
    if (Fd < 0 || Source.Fd < 0 || SourceAt < 0 || Length < 0 || At < 0) {
        Err = ErrorOf(EBADF);
        return false;
    }
    loff_t In = SourceAt;
    loff_t Out = At;
    qint64 Left = Length;
    while (Left > 0) {
        const ssize_t N = SysCopyFileRange(Source.Fd, &In, Fd, &Out, size_t(Left));
        if (N > 0) {
            Left -= N;
            continue;
        }
        if (N < 0 && errno == EINTR) {
            continue;
        }
        if (N < 0 && (errno == EXDEV || errno == ENOSYS || errno == EINVAL || errno == EOPNOTSUPP ||
                      errno == EBADF)) {
            break;  // no kernel copy between these two files: reads and writes
        }
        Err = ErrorOf(N == 0 ? EIO : errno);  // 0: the source ended early
        return false;
    }
    if (Left <= 0) {
        return true;
    }
    std::vector<char> Buffer(size_t(std::clamp<qint64>(Left, 1, 1 << 20)));
    while (Left > 0) {
        const qint64 Want = std::min<qint64>(Left, qint64(Buffer.size()));
        const qint64 Got = Source.ReadAt(In, Buffer.data(), Want);
        if (Got <= 0) {
            Err = Got < 0 ? Source.Err : ErrorOf(EIO);
            return false;
        }
        if (!WriteAt(Out, Buffer.data(), Got)) {
            return false;
        }
        In += Got;
        Out += Got;
        Left -= Got;
    }
    return true;
}

bool TExclusiveFile::TakeAttributes(const TExclusiveFile& Source, quint32 Mode) {
    struct stat Theirs {
    }, Ours{};
    if (Fd < 0 || Source.Fd < 0 || ::fstat(Source.Fd, &Theirs) != 0 || ::fstat(Fd, &Ours) != 0) {
        Err = ErrorOf(Fd < 0 || Source.Fd < 0 ? EBADF : errno);
        return false;
    }
    if ((Ours.st_uid != Theirs.st_uid || Ours.st_gid != Theirs.st_gid) &&
        ::fchown(Fd, Theirs.st_uid, Theirs.st_gid) != 0) {
        Err = ErrorOf(errno);
        return false;
    }
    // After the owner: a change of owner may clear the set-id bits.
    if (::fchmod(Fd, mode_t(Mode & 07777)) != 0 && errno != EPERM && errno != EOPNOTSUPP) {
        Err = ErrorOf(errno);
        return false;
    }
    ssize_t Size = ::flistxattr(Source.Fd, nullptr, 0);
    if (Size < 0) {
        if (errno == ENOTSUP) {
            return true;  // no extended attributes on this file system
        }
        Err = ErrorOf(errno);
        return false;
    }
    std::vector<char> Names(size_t(Size) + 1);
    Size = ::flistxattr(Source.Fd, Names.data(), Names.size());
    if (Size < 0) {
        Err = ErrorOf(errno);
        return false;
    }
    std::vector<char> Value;
    for (ssize_t i = 0; i < Size;) {
        const char* Name = Names.data() + i;
        i += ssize_t(std::strlen(Name)) + 1;
        const ssize_t Len = ::fgetxattr(Source.Fd, Name, nullptr, 0);
        if (Len < 0) {
            Err = ErrorOf(errno);
            return false;
        }
        Value.resize(size_t(Len) + 1);
        const ssize_t Got = ::fgetxattr(Source.Fd, Name, Value.data(), Value.size());
        if (Got < 0 || ::fsetxattr(Fd, Name, Value.data(), size_t(Got), 0) != 0) {
            Err = ErrorOf(errno);
            return false;
        }
    }
    return true;
}

QString FileBehindLinks(const QString& Path, TError* Error) {
    QByteArray Native = EncodeName(Path);
    for (int Hop = 0; Hop <= kMaxLinks; ++Hop) {
        const TAt At(Native);
        struct stat St {};
        if (!StatAt(At, St, AT_SYMLINK_NOFOLLOW)) {
            SetError(Error, errno);
            return {};
        }
        if (!S_ISLNK(St.st_mode)) {
            return Hop == 0 ? Path : DecodeName(Native);
        }
        QByteArray Target(PATH_MAX, Qt::Uninitialized);
        const ssize_t Len = ::readlinkat(At.DirFd(), At.Name(), Target.data(), size_t(PATH_MAX));
        if (Len <= 0) {
            SetError(Error, Len < 0 ? errno : ENOENT);
            return {};
        }
        Target.truncate(Len);
        Native = Target.startsWith('/') ? Target : FolderOf(Native) + Target;
    }
    SetError(Error, ELOOP);
    return {};
}

QString TemporarySibling(const QString& Path) {
    const QByteArray Native = EncodeName(Path);
    const QByteArray Folder = FolderOf(Native);
    const QByteArrayView Leaf = QByteArrayView(Native).sliced(Folder.size());
    QByteArray Candidate;
    for (int i = 0; i < 100; ++i) {
        Candidate = Folder + TemporaryName(Leaf);
        const TAt At(Candidate);
        struct stat St {};
        if (!StatAt(At, St, AT_SYMLINK_NOFOLLOW) && errno == ENOENT) {
            break;
        }
    }
    return DecodeName(Candidate);
}

bool ReplaceFile(const QString& From, const QString& To, TError* Error, bool SyncFolder) {
    const TAt A(From);
    const TAt B(To);
    if (!A.Ok() || !B.Ok()) {
        SetError(Error, A.Ok() ? B.Errno : A.Errno);
        return false;
    }
    if (SysRenameAt2(A.DirFd(), A.Name(), B.DirFd(), B.Name(), 0) != 0) {
        SetError(Error, errno);
        return false;
    }
    if (!SyncFolder) {
        return true;
    }
    // The new name on disk too, as far as the folder can be synced.
    const QByteArray Folder = B.Sibling({});
    const int FolderFd = ::openat(B.DirFd(), Folder.isEmpty() ? "." : Folder.constData(),
                                  O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (FolderFd >= 0) {
        ::fsync(FolderFd);
        ::close(FolderFd);
    }
    return true;
}

}  // namespace Fs
