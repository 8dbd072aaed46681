/*
 * Wraps the POSIX file calls for paths whose bytes need not be valid UTF-8. Paths pass through
 * EncodeName on their way to the system, and DecodeName makes text from which the same bytes can
 * be had again. TExclusiveFile owns a descriptor and its lock from Open to Close and works at
 * explicit offsets in between. TReadOnlyLift holds a changed permission in the same way, until
 * Restore or its destructor.
 */
#include "filesystem.h"

#include <QFile>
#include <QString>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <cerrno>
#include <cstring>

#ifndef RENAME_NOREPLACE
#define RENAME_NOREPLACE (1 << 0)
#endif

namespace Fs {
namespace {

QByteArray Native(const QString& Path) {
    return EncodeName(Path);
}

constexpr char16_t kEscapeBase = 0xDC00;  // U+DC80..U+DCFF stand for bytes 0x80..0xFF

// The length of the valid UTF-8 sequence at Raw[i], or 0 when there is none
// (a stray continuation byte, an overlong form, a surrogate, beyond U+10FFFF,
// or a sequence cut short).
int Utf8Sequence(QByteArrayView Raw, qsizetype i, char32_t& Code) {
    const auto B = [&Raw](qsizetype k) { return static_cast<unsigned char>(Raw[k]); };
    const unsigned char Lead = B(i);
    int Length = 0;
    char32_t Min = 0;
    // C0 and C1 could only begin overlong forms, and F5 and above only values past U+10FFFF, so
    // they are no lead bytes. Example: D0 9F gives 0x10, then 0x10 << 6 | 0x1F, which is U+041F.
    if (Lead >= 0xC2 && Lead <= 0xDF) {
        Length = 2, Code = Lead & 0x1F, Min = 0x80;
    } else if (Lead >= 0xE0 && Lead <= 0xEF) {
        Length = 3, Code = Lead & 0x0F, Min = 0x800;
    } else if (Lead >= 0xF0 && Lead <= 0xF4) {
        Length = 4, Code = Lead & 0x07, Min = 0x10000;
    } else {
        return 0;
    }
    // Checked before the loop, which would otherwise read past the end of Raw.
    if (i + Length > Raw.size()) {
        return 0;
    }
    for (int k = 1; k < Length; ++k) {
        if ((B(i + k) & 0xC0) != 0x80) {
            return 0;
        }
        Code = (Code << 6) | (B(i + k) & 0x3F);
    }
    // Min catches overlong forms: E0 80 AF comes out as 0x2F, below 0x800. Code has been
    // overwritten even when the result is 0, so it counts only with a length above 0.
    if (Code < Min || Code > 0x10FFFF || (Code >= 0xD800 && Code <= 0xDFFF)) {
        return 0;
    }
    return Length;
}

bool StatPath(const QString& Path, struct stat& St) {
    const QByteArray P = Native(Path);
    // stat follows links, so a link is judged by its target and a dangling one counts as missing.
    return !P.isEmpty() && ::stat(P.constData(), &St) == 0;
}

void SetError(QString* ErrorText, int Code) {
    if (ErrorText) {
        *ErrorText = SystemErrorText(Code);
    }
}

int RenameAt2NoReplace(const QByteArray& From, const QByteArray& To) {
#ifdef SYS_renameat2
    return int(::syscall(SYS_renameat2, AT_FDCWD, From.constData(), AT_FDCWD, To.constData(),
                         RENAME_NOREPLACE));
#else
    errno = ENOSYS;
    return -1;
#endif
}

// One rename that never replaces To: renameat2 with RENAME_NOREPLACE; where the
// file system refuses the flag, a hard link (which fails on an existing To)
// and the removal of the old name. Returns 0 or an errno value.
int RenameOnce(const QByteArray& From, const QByteArray& To) {
    if (RenameAt2NoReplace(From, To) == 0) {
        return 0;
    }
    const int Err = errno;
    // Only these two say that the flag or the call is not supported; EEXIST and the rest are real
    // answers and must not lead to a second try.
    if (Err != EINVAL && Err != ENOSYS) {
        return Err;
    }
    if (::link(From.constData(), To.constData()) != 0) {
        return errno;
    }
    // For a moment the file has both names. If the old one cannot be removed, the new one is taken
    // away again, and errno is saved first because that second unlink may change it.
    if (::unlink(From.constData()) != 0) {
        const int UnlinkErr = errno;
        ::unlink(To.constData());
        return UnlinkErr;
    }
    return 0;
}

}  // namespace

QString DecodeName(QByteArrayView Raw) {
    QString Name;
    Name.reserve(Raw.size());
    for (qsizetype i = 0; i < Raw.size();) {
        const auto Byte = static_cast<unsigned char>(Raw[i]);
        if (Byte < 0x80) {
            Name.append(QChar(Byte));
            ++i;
            continue;
        }
        char32_t Code = 0;
        const int Length = Utf8Sequence(Raw, i, Code);
        // Only one byte is escaped, and decoding goes on at the next. A lone E9 becomes U+DCE9,
        // and an encoded surrogate ED A0 80 becomes three escapes.
        if (Length == 0) {
            Name.append(QChar(char16_t(kEscapeBase + Byte)));
            ++i;
            continue;
        }
        if (Code >= 0x10000) {
            Name.append(QChar(QChar::highSurrogate(Code)));
            Name.append(QChar(QChar::lowSurrogate(Code)));
        } else {
            Name.append(QChar(char16_t(Code)));
        }
        i += Length;
    }
    return Name;
}

QByteArray EncodeName(QStringView Name) {
    QByteArray Raw;
    Raw.reserve(Name.size());
    for (qsizetype i = 0; i < Name.size(); ++i) {
        const char16_t C = Name[i].unicode();
        char32_t Code = C;
        if (C < 0x80) {
            Raw.append(char(C));
            continue;
        }
        // This test must come before the escape test: U+1F480 is the pair D83D DC80, and its
        // second half alone would look like the escaped byte 0x80.
        if (QChar::isHighSurrogate(C) && i + 1 < Name.size() && Name[i + 1].isLowSurrogate()) {
            Code = QChar::surrogateToUcs4(C, Name[i + 1].unicode());
            ++i;
        } else if (C >= kEscapeBase + 0x80 && C <= kEscapeBase + 0xFF) {
            Raw.append(char(C - kEscapeBase));  // a byte that was not UTF-8
            continue;
        } else if (QChar::isSurrogate(C)) {
            Code = 0xFFFD;  // a lone surrogate no name decodes to
        }
        if (Code < 0x800) {
            Raw.append(char(0xC0 | (Code >> 6)));
        } else if (Code < 0x10000) {
            Raw.append(char(0xE0 | (Code >> 12)));
            Raw.append(char(0x80 | ((Code >> 6) & 0x3F)));
        } else {
            Raw.append(char(0xF0 | (Code >> 18)));
            Raw.append(char(0x80 | ((Code >> 12) & 0x3F)));
            Raw.append(char(0x80 | ((Code >> 6) & 0x3F)));
        }
        Raw.append(char(0x80 | (Code & 0x3F)));
    }
    return Raw;
}

bool SameFile(const QString& A, const QString& B) {
    struct stat Sa {
    }, Sb{};
    // Device and inode together identify a file, so two hard links, or a link and its target,
    // count as the same. False when either path is missing.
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
    : Fd(Other.Fd), OpenSize(Other.OpenSize), Err(Other.Err), Errno(Other.Errno) {
    // The descriptor now has one owner; otherwise the other object's destructor would close it and
    // drop the lock.
    Other.Fd = -1;
}

TExclusiveFile& TExclusiveFile::operator=(TExclusiveFile&& Other) noexcept {
    if (this != &Other) {
        Close();
        Fd = Other.Fd;
        OpenSize = Other.OpenSize;
        Err = Other.Err;
        Errno = Other.Errno;
        Other.Fd = -1;
    }
    return *this;
}

TExclusiveFile::~TExclusiveFile() {
    Close();
}

TExclusiveFile TExclusiveFile::Open(const QString& Path, TMode Mode) {
    TExclusiveFile F;
    auto Fail = [&F](TOpenError E, int Code) {
        F.Err = E;
        F.Errno = Code;
        return std::move(F);
    };

    // Look before opening: a FIFO, socket or device is never opened at all.
    struct stat St {};
    const QByteArray P = Native(Path);
    if (P.isEmpty() || ::stat(P.constData(), &St) != 0) {
        return Fail(TOpenError::NotFound, P.isEmpty() ? ENOENT : errno);
    }
    if (S_ISDIR(St.st_mode)) {
        return Fail(TOpenError::NotFound, EISDIR);
    }
    if (!S_ISREG(St.st_mode)) {
        return Fail(TOpenError::NotRegular, ENODEV);
    }

    // The path may have changed since the look above: O_NONBLOCK keeps open from waiting on a FIFO
    // put there meanwhile. O_CLOEXEC keeps the descriptor, and with it the lock, from passing to a
    // program started later.
    const int Flags = (Mode == ReadWrite ? O_RDWR : O_RDONLY) | O_NONBLOCK | O_CLOEXEC | O_NOCTTY;
    int Fd = -1;
    do {
        Fd = ::open(P.constData(), Flags);
    } while (Fd < 0 && errno == EINTR);
    if (Fd < 0) {
        const int Code = errno;
        switch (Code) {
            case ENOENT:
            case ENOTDIR:
            case EISDIR:
                return Fail(TOpenError::NotFound, Code);
            case EACCES:
            case EPERM:
            case EROFS:
            case ETXTBSY:
                return Fail(TOpenError::Denied, Code);
            case ENXIO:
            case ENODEV:
                return Fail(TOpenError::NotRegular, Code);
            default:
                return Fail(TOpenError::Other, Code);
        }
    }
    // Stored before the lock is tried, so that F.Close() can release it on the failures below.
    F.Fd = Fd;
    F.OpenSize = qint64(St.st_size);

    int Rc = -1;
    do {
        // Readers take the exclusive lock too, and LOCK_NB refuses at once instead of waiting. The
        // lock belongs to this one opening, so a second Open of the same file is refused even
        // within the process. It is advisory: programs that do not ask for it are not held back.
        Rc = ::flock(Fd, LOCK_EX | LOCK_NB);
    } while (Rc != 0 && errno == EINTR);
    if (Rc != 0) {
        const int Code = errno;
        F.Close();
        return Fail(Code == EWOULDBLOCK ? TOpenError::Locked : TOpenError::Other, Code);
    }

    // A writer looks again, under the lock, at what it opened: the path may
    // have changed since the first look, and the size decides where a tag
    // goes. A reader spares the call (reading tags of a whole folder is
    // bound by system calls): the first look's size can only be stale for a
    // file rewritten in that instant, which gives a "no tag" read, and a
    // FIFO put in the file's place refuses pread, never blocks.
    if (Mode == ReadWrite) {
        const bool Stated = ::fstat(Fd, &St) == 0;
        if (!Stated || !S_ISREG(St.st_mode)) {
            const int Code = Stated ? ENODEV : errno;
            F.Close();
            return Fail(TOpenError::NotRegular, Code);
        }
        F.OpenSize = qint64(St.st_size);
    }
    return F;
}

qint64 TExclusiveFile::Size() const {
    struct stat St {};
    if (Fd < 0 || ::fstat(Fd, &St) != 0) {
        return -1;
    }
    return qint64(St.st_size);
}

// Goes on after short reads, so a result from 0 up to but below Len means the end of the file was
// reached. An error gives -1 even when some bytes had already arrived.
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
            return -1;
        }
        if (N == 0) {
            break;  // end of file
        }
        Done += N;
    }
    return Done;
}

// Goes on after short writes. On failure the bytes already written stay in the file, which is why
// MakeWrite puts the old ones back.
bool TExclusiveFile::WriteAt(qint64 Offset, const char* Data, qint64 Len) {
    if (Fd < 0 || Offset < 0 || Len < 0) {
        return false;
    }
    qint64 Done = 0;
    while (Done < Len) {
        const ssize_t N = ::pwrite(Fd, Data + Done, size_t(Len - Done), off_t(Offset + Done));
        if (N < 0) {
            if (errno == EINTR) {
                continue;
            }
            Errno = errno;
            return false;
        }
        // Without this, a write that makes no progress would loop forever.
        if (N == 0) {
            Errno = EIO;
            return false;
        }
        Done += N;
    }
    return true;
}

// A Length beyond the present size makes the file longer, filled up with zero bytes.
bool TExclusiveFile::Truncate(qint64 Length) {
    if (Fd < 0 || Length < 0) {
        return false;
    }
    int Rc = -1;
    do {
        Rc = ::ftruncate(Fd, off_t(Length));
    } while (Rc != 0 && errno == EINTR);
    return Rc == 0;
}

bool TExclusiveFile::Sync() {
    return Fd >= 0 && ::fsync(Fd) == 0;
}

void TExclusiveFile::Close() {
    if (Fd >= 0) {
        ::close(Fd);  // also drops the lock
        Fd = -1;
    }
}

// ---------------------------------------------------------------------------
// Read-only permission

TReadOnlyLift::TReadOnlyLift(const QString& Path) : FilePath(Path) {
    struct stat St {};
    if (!StatPath(Path, St) || !S_ISREG(St.st_mode) || (St.st_mode & S_IWUSR)) {
        return;
    }
    // Keeps the setuid, setgid and sticky bits beside the permissions, so that Restore gives back
    // the full mode. A file of mode 0444 becomes 0644 for the time of the lift.
    OriginalMode = unsigned(St.st_mode & 07777);
    Lifted = ::chmod(Native(Path).constData(), mode_t(OriginalMode | S_IWUSR)) == 0;
}

TReadOnlyLift::~TReadOnlyLift() {
    Restore();
}

void TReadOnlyLift::Restore() {
    // Acts once: after an explicit Restore the destructor must not undo a mode set since. It goes
    // by path, so the file must still be found under FilePath.
    if (Lifted && !Restored) {
        ::chmod(Native(FilePath).constData(), mode_t(OriginalMode));
        Restored = true;
    }
}

bool IsReadOnly(const QString& Path) {
    struct stat St {};
    // Looks at the owner's bit only, not at whether this process may write. A missing file does
    // not count as read-only.
    return StatPath(Path, St) && !(St.st_mode & S_IWUSR);
}

bool SetReadOnly(const QString& Path, bool ReadOnly) {
    struct stat St {};
    if (!StatPath(Path, St)) {
        return false;
    }
    mode_t Mode = St.st_mode & 07777;
    // The two directions are not symmetric: 0664 becomes 0444, and lifting that gives 0644, since
    // only the owner's bit is set again.
    Mode = ReadOnly ? (Mode & ~mode_t(S_IWUSR | S_IWGRP | S_IWOTH)) : (Mode | S_IWUSR);
    return ::chmod(Native(Path).constData(), Mode) == 0;
}

// ---------------------------------------------------------------------------
// Renaming and deleting

bool RenameNoReplace(const QString& From, const QString& To, QString* ErrorText) {
    const QByteArray F = Native(From);
    const QByteArray T = Native(To);
    if (F.isEmpty() || T.isEmpty()) {
        SetError(ErrorText, ENOENT);
        return false;
    }
    int Err = RenameOnce(F, T);
    if (Err == EEXIST && From != To && From.compare(To, Qt::CaseInsensitive) == 0) {
        // A change of letter case only, on a file system that ignores case: To
        // "exists" because it is From itself. Go through a free temporary name.
        struct stat A {
        }, B{};
        // Where the file system tells case apart, To may be another file, and then EEXIST stands.
        // Two hard links to one file do pass this test, but the second rename below meets the
        // existing To and the old name is put back.
        if (::stat(F.constData(), &A) == 0 && ::stat(T.constData(), &B) == 0 &&
            A.st_dev == B.st_dev && A.st_ino == B.st_ino) {
            for (int i = 0; i < 100; ++i) {
                // Made beside From, so that the first rename stays in one folder. A taken name
                // leads to the next number; after 100 of them Err is still EEXIST and the rename
                // fails.
                const QByteArray Tmp = F + ".melvarin-rename-" + QByteArray::number(::getpid()) +
                                       "-" + QByteArray::number(i);
                Err = RenameOnce(F, Tmp);
                if (Err == EEXIST) {
                    continue;
                }
                if (Err != 0) {
                    break;
                }
                Err = RenameOnce(Tmp, T);
                if (Err != 0) {
                    RenameOnce(Tmp, F);
                }
                break;
            }
        }
    }
    if (Err != 0) {
        SetError(ErrorText, Err);
        return false;
    }
    return true;
}

bool DeleteFile(const QString& Path, QString* ErrorText) {
    const QByteArray P = Native(Path);
    // unlink removes the name itself, so for a link the target stays.
    if (P.isEmpty() || ::unlink(P.constData()) != 0) {
        SetError(ErrorText, P.isEmpty() ? ENOENT : errno);
        return false;
    }
    return true;
}

namespace {
// strerror_r comes in two flavours; these overloads take whichever the C
// library declares.
[[maybe_unused]] const char* ErrorTextResult(int Rc, const char* Buffer) {
    return Rc == 0 ? Buffer : nullptr;
}
// This form may return a text that lies outside the buffer, so the returned pointer is what
// counts.
[[maybe_unused]] const char* ErrorTextResult(const char* Text, const char*) {
    return Text;
}
}  // namespace

QString SystemErrorText(int Errno) {
    char Buffer[256] = {};
    const char* Text = ErrorTextResult(::strerror_r(Errno, Buffer, sizeof Buffer), Buffer);
    if (!Text || !*Text) {
        return QStringLiteral("Error %1").arg(Errno);
    }
    return QString::fromLocal8Bit(Text);
}

qint64 FileSize(const QString& Path) {
    struct stat St {};
    // A result of 0 is a real empty file; -1 stands for a missing path or anything but a regular
    // file.
    if (!StatPath(Path, St) || !S_ISREG(St.st_mode)) {
        return -1;
    }
    return qint64(St.st_size);
}

}  // namespace Fs
