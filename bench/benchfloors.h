#pragma once
// The floors every bench times its figures against that need nothing but the
// system: a plain read of a file's last 128 bytes, the same read and a write
// through the calls the program's rules ask for, and a run of work on several
// threads side by side. Qt Core only, so the core's benches share them too.

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstddef>
#include <functional>
#include <thread>
#include <vector>

namespace Bench {

// A read: open, find the end, read the last 128 bytes, close.
inline bool ReadFloor(const char* Path) {
    const int Fd = ::open(Path, O_RDONLY | O_CLOEXEC);
    if (Fd < 0) {
        return false;
    }
    char Buf[128];
    const off_t End = ::lseek(Fd, 0, SEEK_END);
    const bool Read = End >= 128 && ::pread(Fd, Buf, 128, End - 128) == 128;
    ::close(Fd);
    return Read;
}

// The rules' floors: the same work done through the system calls the
// program's documented rules ask for, and nothing else. They show how much
// of a figure is the rules' price and how much is the program's own:
//   - the path is looked at before the open (no FIFO, socket or device is
//     ever opened);
//   - the open file is locked, shared by a reader and exclusive by a writer
//     (another holder's lock makes it "in use", the player's file among them);
//   - a writer takes the size again under its lock (the tag's place);
//   - under the lock the path is looked at once more: it must still name
//     the file opened (device and inode), else a file written anew meanwhile
//     would be read or written without a name;
//   - a writer and the tool's show read the first 10 bytes (an ID3v2 tag
//     there is kept in line, or reported).
// RulesOpen returns the open file with St as the rules saw it under the lock.
inline int RulesOpen(const char* Path, bool Writer, struct stat& St) {
    if (::stat(Path, &St) != 0 || !S_ISREG(St.st_mode)) {
        return -1;
    }
    const int Fd = ::open(Path, (Writer ? O_RDWR : O_RDONLY) | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (Fd < 0) {
        return -1;
    }
    struct stat Named {};
    const bool Held = ::flock(Fd, (Writer ? LOCK_EX : LOCK_SH) | LOCK_NB) == 0 &&
                      (!Writer || ::fstat(Fd, &St) == 0) && ::stat(Path, &Named) == 0 &&
                      Named.st_dev == St.st_dev && Named.st_ino == St.st_ino;
    if (!Held) {
        ::close(Fd);
        return -1;
    }
    return Fd;
}

// The read; with Head the first 10 bytes too.
inline bool RulesRead(const char* Path, bool Head) {
    struct stat St {};
    const int Fd = RulesOpen(Path, false, St);
    if (Fd < 0) {
        return false;
    }
    char Buf[128];
    const bool Read =
        ::pread(Fd, Buf, 128, St.st_size - 128) == 128 && (!Head || ::pread(Fd, Buf, 10, 0) == 10);
    ::close(Fd);
    return Read;
}

inline bool RulesReadFloor(const char* Path) {
    return RulesRead(Path, false);
}

// The read of melvarin-cli show.
inline bool RulesShowFloor(const char* Path) {
    return RulesRead(Path, true);
}

inline bool RulesWriteFloor(const char* Path) {
    struct stat St {};
    const int Fd = RulesOpen(Path, true, St);
    if (Fd < 0) {
        return false;
    }
    char Buf[128], Head[10];
    const bool Done = ::pread(Fd, Buf, 128, St.st_size - 128) == 128 &&
                      ::pread(Fd, Head, 10, 0) == 10 &&
                      ::pwrite(Fd, Buf, 128, St.st_size - 128) == 128;
    ::close(Fd);
    return Done;
}

// Runs Each(i) for i in 0..Count-1 on Threads threads, each taking the next
// index as it goes: the floor of work done side by side.
inline void SideBySide(int Threads, size_t Count, const std::function<void(size_t)>& Each) {
    std::atomic<size_t> Next{0};
    std::vector<std::thread> Pool;
    for (int t = 0; t < Threads; ++t) {
        Pool.emplace_back([&] {
            for (size_t i; (i = Next.fetch_add(1)) < Count;) {
                Each(i);
            }
        });
    }
    for (std::thread& T : Pool) {
        T.join();
    }
}

}  // namespace Bench
