// The I/O pool's own cost: over 10,000 tagged files in a temporary folder,
// the read floor (open, pread 128, close) and the tag store's read, each one
// file after another, on plain threads, and through TOrderedIo, medians of 5
// rounds. It tells the pool's hand-over from the cost of the read itself.
//
//   bench_core_pool [--files N] [--threads N] [--window N]
#include "benchfloors.h"
#include "benchrounds.h"
#include "iopool.h"
#include "playerholder.h"
#include "tagstore.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <thread>
#include <vector>

using namespace Bench;

// Writes a corpus of identical tagged files, then runs two read jobs through three ways of
// scheduling them and prints one row for each job. Both jobs take a file's index and return
// whether the read succeeded, so the same scheduling code serves either. The sequential and pool
// runs add their failures to the shared count Bad, which sets the exit status; the plain threads
// drop the result.
int main(int argc, char** argv) {
    QCoreApplication App(argc, argv);
    int Files = 10000;
    int Threads = IoPool::ThreadsFor(IoPool::TDriveKind::Local);
    int Window = 0;
    const QStringList Args = App.arguments();
    // Stops before the last argument, because an option reads the one after it: an option given
    // last, without a value, is ignored. Text that is no number reads as 0, so "--files x" gives 1
    // file.
    for (int i = 1; i + 1 < Args.size(); ++i) {
        if (Args[i] == QLatin1String("--files")) {
            Files = std::max(1, Args[i + 1].toInt());
        } else if (Args[i] == QLatin1String("--window")) {
            Window = std::max(0, Args[i + 1].toInt());
        } else if (Args[i] == QLatin1String("--threads")) {
            Threads = std::max(1, Args[i + 1].toInt());
        }
    }
    QTemporaryDir Dir;
    QStringList Paths;
    std::vector<std::string> Native;
    // Each file is 2048 filler bytes and a 128-byte ID3v1 tag, 2176 in all; the tag must come
    // last, as readers look for it at the end.
    QByteArray Data(2048, '\xAA');
    QByteArray Tag(128, '\0');
    std::memcpy(Tag.data(), "TAGTitle", 8);
    Data += Tag;
    for (int i = 0; i < Files; ++i) {
        Paths << Dir.filePath(QStringLiteral("%1.mp3").arg(i));
        QFile F(Paths.last());
        if (!F.open(QIODevice::WriteOnly) || F.write(Data) != Data.size()) {
            std::printf("cannot write the corpus\n");
            return 1;
        }
        // Encoded once here, so that the floor's timing holds no name conversion.
        Native.push_back(QFile::encodeName(Paths.last()).toStdString());
    }
    TGenreTable Genres;
    TNoPlayer NoPlayer;
    TTagStore Store(Genres, NoPlayer);
    std::atomic<int> Bad{0};

    const auto Median5 = [](const std::function<double()>& Work) {
        std::vector<double> V;
        for (int i = 0; i < kRounds; ++i) {
            V.push_back(Work());
        }
        return Median(V);
    };
    // The threads claim indexes from one shared counter, so no file is read twice and a slow read
    // holds up only its own thread. With 3 files and 2 threads, the claims that return 3 and 4 end
    // the two loops. Starting and joining the threads is part of the time.
    const auto Plain = [&](int Count, const std::function<void(size_t)>& Each) {
        return TimedMs([&] {
            std::atomic<size_t> Next{0};
            std::vector<std::thread> Pool;
            for (int t = 0; t < Count; ++t) {
                Pool.emplace_back([&] {
                    for (size_t i; (i = Next.fetch_add(1)) < size_t(Files);) {
                        Each(i);
                    }
                });
            }
            for (std::thread& T : Pool) {
                T.join();
            }
        });
    };
    const auto Ordered = [&](int Count, const std::function<bool(size_t)>& Each) {
        return TimedMs([&] {
            TOrderedIo<bool> Pool(Count, Window);
            for (size_t i = 0; i < size_t(Files); ++i) {
                // The index is captured by value, since the loop moves on while the job may still
                // wait.
                Pool.Push([&Each, i] { return Each(i); }, [&](bool& Ok) { Bad += !Ok; });
            }
            Pool.Finish();
        });
    };
    const auto Floor = [&](size_t i) { return ReadFloor(Native[i].c_str()); };
    // A file read without finding its tag counts as a failure too.
    const auto Tags = [&](size_t i) { return Store.ReadSongInfo(Paths[qsizetype(i)]).HasTag; };
    const auto Sequential = [&](const std::function<bool(size_t)>& Each) {
        return TimedMs([&] {
            for (size_t i = 0; i < size_t(Files); ++i) {
                Bad += !Each(i);
            }
        });
    };

    std::printf("%d files, %d threads\n%-34s %10s %10s %10s\n", Files, Threads, "", "sequential",
                "threads", "pool");
    for (const auto& [Name, Each] :
         {std::pair<const char*, std::function<bool(size_t)>>{"read floor", Floor},
          {"tag store read", Tags}}) {
        Sequential(Each);  // warms the cache
        const double S = Median5([&] { return Sequential(Each); });
        const double T = Median5([&] { return Plain(Threads, [&](size_t i) { Each(i); }); });
        const double O = Median5([&] { return Ordered(Threads, Each); });
        std::printf("%-34s %7.1f ms %7.1f ms %7.1f ms\n", Name, S, T, O);
    }
    // Bad sums over the warming run and the rounds: with 5 rounds, one unreadable file adds 11 for
    // a job (1 + 5 + 5). Only zero or not matters here.
    return Bad > 0 ? 1 : 0;
}
