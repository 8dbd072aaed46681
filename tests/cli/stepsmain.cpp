// melvarin-cli for the kill tests only (never installed): the same tool, with
// the file-system layer's system calls watched (Fs::Testing::SetSysCalls), so
// that the process ends where the environment says, as a kill at that very
// moment would.
//
//   MELVARIN_KILL_AT=STEP:K   SIGKILL at the K-th call of STEP:
//     write          before the K-th write to a file
//     rename         before the K-th rename
//     link           right after the K-th hard link (a rename by link and unlink)
//     chmod-after    right after the K-th change of mode (odd K: a lift)
//     chmod-before   before the K-th change of mode (even K: a restore)
//   MELVARIN_TEAR=1           the K-th write is cut short first: its bytes up to
//                             the next 4 KiB boundary of the file (or half)
//   MELVARIN_LINK_RENAME=1    the file system refuses RENAME_NOREPLACE, so
//                             renames go through a link and an unlink

#include "cliapp.h"
#include "filesystem.h"

#include <QByteArray>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <cerrno>
#include <csignal>

#include <atomic>

namespace {

QByteArray KillStep;
int KillAt = 0;
bool Tear = false;
bool LinkRename = false;

// True at the K-th call of Step.
bool Due(const char* Step) {
    static std::atomic<int> Seen{0};
    return KillStep == Step && ++Seen == KillAt;
}

[[noreturn]] void Die() {
    std::raise(SIGKILL);
    ::_exit(137);
}

ssize_t PWrite(int Fd, const void* Data, size_t Len, off_t Offset) {
    if (Due("write")) {
        if (Tear) {
            const off_t ToPage = 4096 - Offset % 4096;
            const size_t Part = size_t(ToPage) < Len ? size_t(ToPage) : Len / 2;
            if (::pwrite(Fd, Data, Part, Offset) < 0) {
                ::_exit(3);
            }
        }
        Die();
    }
    return ::pwrite(Fd, Data, Len, Offset);
}

int RenameAt2(int FromDir, const char* From, int ToDir, const char* To, unsigned Flags) {
    if (Due("rename")) {
        Die();
    }
    if (Flags == 0) {
        return ::renameat(FromDir, From, ToDir, To);
    }
    if (LinkRename) {
        errno = EINVAL;
        return -1;
    }
    return int(::syscall(SYS_renameat2, FromDir, From, ToDir, To, Flags));
}

int LinkAt(int FromDir, const char* From, int ToDir, const char* To, int Flags) {
    const int Rc = ::linkat(FromDir, From, ToDir, To, Flags);
    if (Rc == 0 && Due("link")) {
        Die();  // the file has both names now
    }
    return Rc;
}

int FChmodAt(int Dir, const char* Name, mode_t Mode, int Flags) {
    if (Due("chmod-before")) {
        Die();
    }
    const int Rc = ::fchmodat(Dir, Name, Mode, Flags);
    if (Due("chmod-after")) {
        Die();
    }
    return Rc;
}

}  // namespace

int main(int argc, char* argv[]) {
    const QByteArray At = qgetenv("MELVARIN_KILL_AT");
    if (const qsizetype Colon = At.indexOf(':'); Colon > 0) {
        KillStep = At.left(Colon);
        KillAt = At.mid(Colon + 1).toInt();
    }
    Tear = qgetenv("MELVARIN_TEAR") == "1";
    LinkRename = qgetenv("MELVARIN_LINK_RENAME") == "1";
    static Fs::Testing::TSysCalls Calls;
    Calls.PWrite = PWrite;
    Calls.RenameAt2 = RenameAt2;
    Calls.LinkAt = LinkAt;
    Calls.FChmodAt = FChmodAt;
    Fs::Testing::SetSysCalls(&Calls);
    return MelvarinCliMain(argc, argv);
}
