#pragma once
// The floors every bench times its figures against that need nothing but the
// system: a plain read of a file's last 128 bytes, and a run of work on several
// threads side by side. Qt Core only, so the core's benches share them too.

#include <fcntl.h>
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
