#pragma once
// The file-system layer's seam for tests: system calls that answer as a file
// system the test cannot mount would (NFS without locks on read-only handles,
// FUSE without RENAME_NOREPLACE, a full disk, a read-only mount). While a
// TFsSeam lives it is in place; each field set to an errno makes its call fail
// with it, a field left at 0 makes the real call.

#include "filesystem.h"

#include <QtGlobal>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <cerrno>

namespace TestUtil {

class TFsSeam {
  public:
    static constexpr int kNfs = -1;  // for Flock: EBADF on handles opened read-only only

    int Flock = 0;      // flock(2)
    int FlockBusy = 0;  // so many flock calls answer EWOULDBLOCK first (then as above)
    int Flocks = 0;     // flock calls made
    int Opens = 0;      // opens made (openat through the layer)
    int OpenWrite = 0;  // opens for writing (O_RDWR, O_WRONLY)
    int PWrite = 0;     // pwrite(2), after PWriteRoom bytes
    qint64 PWriteRoom = 0;
    int Write = 0;  // write(2), after WriteRoom bytes
    qint64 WriteRoom = 0;
    int FSync = 0;        // fsync(2)
    int RenameFlags = 0;  // renameat2 with flags (RENAME_NOREPLACE)
    int PlainRename = 0;  // a rename that may replace
    int Link = 0;         // linkat(2)

    TFsSeam() {
        Current = this;
        Fs::Testing::TSysCalls& C = Calls;
        C.Flock = &DoFlock;
        C.OpenAt = &DoOpenAt;
        C.PWrite = &DoPWrite;
        C.Write = &DoWrite;
        C.FSync = &DoFSync;
        C.RenameAt2 = &DoRenameAt2;
        C.LinkAt = &DoLinkAt;
        Fs::Testing::SetSysCalls(&Calls);
    }
    ~TFsSeam() {
        Fs::Testing::SetSysCalls(nullptr);
        Current = nullptr;
    }
    TFsSeam(const TFsSeam&) = delete;
    TFsSeam& operator=(const TFsSeam&) = delete;

  private:
    static int Fail(int Errno) {
        errno = Errno;
        return -1;
    }
    // Lets Len bytes through while Room lasts, then fails with Errno.
    static bool Limit(int Errno, qint64& Room, size_t& Len) {
        if (Errno == 0) {
            return true;
        }
        if (Room <= 0) {
            errno = Errno;
            return false;
        }
        Len = size_t(qMin<qint64>(qint64(Len), Room));
        Room -= qint64(Len);
        return true;
    }

    static int DoFlock(int Fd, int Operation) {
        ++Current->Flocks;
        if (Current->FlockBusy > 0) {
            --Current->FlockBusy;
            return Fail(EWOULDBLOCK);
        }
        const int E = Current->Flock;
        if (E == kNfs) {
            if ((::fcntl(Fd, F_GETFL) & O_ACCMODE) == O_RDONLY) {
                return Fail(EBADF);
            }
        } else if (E != 0) {
            return Fail(E);
        }
        return ::flock(Fd, Operation);
    }
    static int DoOpenAt(int Dir, const char* Name, int Flags, mode_t Mode) {
        ++Current->Opens;
        if (Current->OpenWrite != 0 && (Flags & O_ACCMODE) != O_RDONLY) {
            return Fail(Current->OpenWrite);
        }
        return ::openat(Dir, Name, Flags, Mode);
    }
    static ssize_t DoPWrite(int Fd, const void* Data, size_t Len, off_t Offset) {
        if (!Limit(Current->PWrite, Current->PWriteRoom, Len)) {
            return -1;
        }
        return ::pwrite(Fd, Data, Len, Offset);
    }
    static ssize_t DoWrite(int Fd, const void* Data, size_t Len) {
        if (!Limit(Current->Write, Current->WriteRoom, Len)) {
            return -1;
        }
        return ::write(Fd, Data, Len);
    }
    static int DoFSync(int Fd) { return Current->FSync != 0 ? Fail(Current->FSync) : ::fsync(Fd); }
    static int DoRenameAt2(int FromDir, const char* From, int ToDir, const char* To,
                           unsigned Flags) {
        const int E = Flags != 0 ? Current->RenameFlags : Current->PlainRename;
        if (E != 0) {
            return Fail(E);
        }
        if (Flags == 0) {
            return ::renameat(FromDir, From, ToDir, To);
        }
        return int(::syscall(SYS_renameat2, FromDir, From, ToDir, To, Flags));
    }
    static int DoLinkAt(int FromDir, const char* From, int ToDir, const char* To, int Flags) {
        return Current->Link != 0 ? Fail(Current->Link) : ::linkat(FromDir, From, ToDir, To, Flags);
    }

    static inline TFsSeam* Current = nullptr;
    Fs::Testing::TSysCalls Calls;
};

// Opens Path in a child process as Mode and reports how it went: -1 when it
// opened and took its lock, else the cause (-2: the child could not be run).
// The child only opens and answers, so it ends at once.
inline int OpenInChild(const QString& Path, Fs::TExclusiveFile::TMode Mode) {
    int Pipe[2] = {-1, -1};
    if (::pipe2(Pipe, O_CLOEXEC) != 0) {
        return -2;
    }
    const pid_t Child = ::fork();
    if (Child == 0) {
        Fs::TExclusiveFile F = Fs::TExclusiveFile::Open(Path, Mode);
        const char Answer = F.Locked() ? char(-1) : char(F.Error());
        [[maybe_unused]] const ssize_t N = ::write(Pipe[1], &Answer, 1);
        ::_exit(0);
    }
    ::close(Pipe[1]);
    char Answer = -2;
    if (Child < 0 || ::read(Pipe[0], &Answer, 1) != 1) {
        Answer = -2;
    }
    ::close(Pipe[0]);
    if (Child > 0) {
        ::waitpid(Child, nullptr, 0);
    }
    return Answer;
}

}  // namespace TestUtil
