#pragma once
// File I/O side by side: a small pool of worker threads that reads (or
// prepares the writes of) many files at once and hands the results on in the
// order the files were given.
//
// Why: a read of a tag is a few system calls that mostly wait, on the page
// cache, on the disk, and most of all on a network share, where each call is a
// round trip. Several files read at once overlap those waits.
//
// - TOrderedIo<T>: Push(Job, Deliver) hands Job to a worker and returns; the
//   Deliver of each job is called on the caller's thread, in the order of the
//   Push calls, with the job's result. At most Window jobs are pending (given
//   out or done but not delivered): a Push past that delivers the oldest first,
//   and the jobs go to the threads in small batches, whose hand-over costs
//   less than one wake-up per file; Finish() delivers the rest,
//   so a list of any length is worked through in bounded memory, and the
//   caller's questions, messages and writes keep the list's order.
// - Cancel() drops every job not yet started; a job that is running is left
//   to end by itself and its result is dropped. A job stuck in a system call
//   (a drive that does not answer) never blocks the pool for good: the wait
//   for a result calls the wait hook every few tens of milliseconds, which may
//   cancel, and the destructor never waits for a running job. Jobs own
//   everything they touch besides what outlives the pool (the tag store).
// - A pool of one thread keeps the order of the list in its reads too; the
//   caller chooses it for a rotational disk (IoThreadsFor), and there asks
//   for the file order (SetFileOrder): each batch of jobs, a few hundred
//   files, runs in the order of the files on the disk (FileOrderKey), so
//   the head sweeps across them once instead of jumping back and forth; the
//   results are still handed on in list order.
//
// How many threads: IoThreadsFor() looks at the file system of a path: on a
// network share (NFS, SMB, sshfs and other network file systems) 16, since
// each file there waits mostly for the network; on a rotational disk 1, since
// reads side by side there move the head back and forth (a virtual machine's
// virtio disk calls itself rotational whatever lies beneath, and is not
// taken for one); otherwise the cores the process may run on, at most 8
// (more threads gain nothing on a local disk).
// The setting IoThreads (1..64) overrides it; 0 means automatic.

#include <QString>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

namespace IoPool {

enum class TDriveKind { Local, Network, Rotational };

// What kind of drive Path lies on (a path that cannot be looked at: Local).
TDriveKind DriveKindOf(const QString& Path);
// The kind of a file system by its type as /proc/self/mountinfo names it.
bool IsNetworkFsType(const QString& FsType);
// The thread count for work on the files under Path; Setting > 0 wins.
int ThreadsFor(const QString& Path, int Setting);
// The thread count on a drive of Kind.
int ThreadsFor(TDriveKind Kind);

// How the files under Path are worked through: on how many threads, and
// whether each batch of them is read in the order of the files on the disk
// (one thread on a rotational disk: see TOrderedIo::SetFileOrder).
struct TPlan {
    int Threads = 1;
    bool FileOrder = false;
};
TPlan PlanFor(const QString& Path, int Setting);

// The order key of a file on its disk: device, then inode number, which on
// the usual file systems follows where its blocks lie (files written one
// after another get inodes and blocks near each other); a file that cannot
// be looked at comes last.
std::pair<quint64, quint64> FileOrderKey(const QString& Path);

namespace Testing {
// Every drive is taken for Kind (nothing: each as it is), for tests.
void SetDriveKind(std::optional<TDriveKind> Kind);
}  // namespace Testing

// The threads. Each job is run once on one of them.
class TWorkers {
  public:
    struct TShared;
    explicit TWorkers(int Threads);
    // Tells the workers to end once their queue is empty and joins them,
    // waiting briefly for running jobs; a job stuck longer (a drive that does
    // not answer) is never waited for: its thread is let go.
    ~TWorkers();
    TWorkers(const TWorkers&) = delete;
    TWorkers& operator=(const TWorkers&) = delete;

    void Run(std::function<void()> Job);
    int Threads() const { return Count; }

    // Hands jobs to these workers from anywhere, also from a job of theirs,
    // as long as they are there: Run() of a poster whose workers are gone
    // or ending drops the job and returns false.
    class TPoster {
      public:
        bool Run(std::function<void()> Job) const;
        // The workers' queue, while they are there.
        std::shared_ptr<TShared> Shared() const { return S.lock(); }

      private:
        friend class TWorkers;
        std::weak_ptr<TShared> S;
    };
    TPoster Poster() const;

  private:
    std::shared_ptr<TShared> S;
    int Count;
    std::vector<std::thread> Pool;
};

// Work(0) ... Work(Count - 1), each once, side by side: the workers take the
// items from the first on, and the caller takes each one as it needs it
// (Need): an item no worker has taken yet it runs itself, one running it
// waits for. So the caller never waits for a worker that has not started
// yet (a busy machine may start one late), and it meets the results in
// order, each as soon as it is there. Work must not throw; what it touches
// must live until Settle() has returned (the destructor settles).
// Claims made later on the same workers go first: while they have items no
// one has taken, the workers leave the older ones' (whose callers take
// them later, or run them themselves) after the item at hand.
class TClaims {
  public:
    TClaims(TWorkers& Workers, size_t Count, std::function<void(size_t)> Work);
    ~TClaims();
    TClaims(const TClaims&) = delete;
    TClaims& operator=(const TClaims&) = delete;

    // Item i done, here or on a worker.
    void Need(size_t i);
    // Item i never to run: true when no worker had taken it; false when it
    // ran or runs (then it is waited for).
    bool Drop(size_t i);
    // Every item either dropped (not taken yet) or done; nothing runs after.
    void Settle();
    // Every item done (those not taken run here).
    void Finish();

  private:
    struct TShared;
    static void Help(const std::shared_ptr<TShared>& S);
    std::shared_ptr<TShared> S;
};

}  // namespace IoPool

template <typename T>
class TOrderedIo {
  public:
    // Window 0: 4,096 jobs. Each hand-over between threads (a wake-up on
    // either side) waits for the scheduler, which on a busy machine costs
    // tens of microseconds, so the window is wide and the jobs go in batches
    // of up to 64. A caller whose results hold files open (prepared writes)
    // gives kPreparedWindow, which stays well inside the usual limit of 1,024
    // open files.
    static constexpr int kDefaultWindow = 4096;
    static constexpr int kPreparedWindow = 512;
    explicit TOrderedIo(int Threads, int Window = 0)
        : Workers(Threads < 1 ? 1 : Threads),
          Limit(Window > 0 ? Window : kDefaultWindow),
          BatchSize(std::clamp(Limit / (2 * Workers.Threads()), 1, 64)) {}
    ~TOrderedIo() { Cancel(); }
    TOrderedIo(const TOrderedIo&) = delete;
    TOrderedIo& operator=(const TOrderedIo&) = delete;

    // Called while the oldest result is awaited, every HookEvery; returning
    // false cancels the run (the wait then ends at once). In the hook,
    // AwaitedAhead() tells which job the wait is on: the oldest (0) or the
    // one so many places after it that runs before it in its batch.
    void SetWaitHook(std::function<bool()> Hook,
                     std::chrono::milliseconds Every = std::chrono::milliseconds(50)) {
        WaitHook = std::move(Hook);
        HookEvery = Every;
    }

    // Each batch runs in the order of its files on the disk (the Where of
    // each Push), in batches of up to kFileOrderBatch jobs. Given before the
    // first Push.
    static constexpr int kFileOrderBatch = 256;
    void SetFileOrder(bool On) {
        FileOrder = On;
        BatchSize = On ? std::clamp(Limit / 2, 1, kFileOrderBatch)
                       : std::clamp(Limit / (2 * Workers.Threads()), 1, 64);
    }

    // False (and Job is dropped) once the run is cancelled. Where: the file
    // the job reads, for the file order.
    bool Push(std::function<T()> Job, std::function<void(T&)> Deliver, QString Where = {}) {
        return Add(TJob{std::move(Job), nullptr}, std::move(Deliver), std::move(Where));
    }
    // The same for a job the caller keeps (to run it again): it is shared,
    // not copied.
    bool Push(std::shared_ptr<const std::function<T()>> Job, std::function<void(T&)> Deliver,
              QString Where = {}) {
        return Add(TJob{{}, std::move(Job)}, std::move(Deliver), std::move(Where));
    }

    // Delivers every pending result; false when the run was cancelled.
    bool Finish() {
        while (!Pending.empty()) {
            if (!DeliverOldest()) {
                return false;
            }
        }
        return !Stopped();
    }

    // Drops the jobs not started and every result not delivered.
    void Cancel() {
        Signal->Cancelled.store(true);
        Pending.clear();
        Open.reset();
    }
    bool Stopped() const { return Signal->Cancelled.load(); }
    int Threads() const { return Workers.Threads(); }
    size_t AwaitedAhead() const { return Ahead; }

  private:
    // A job of its own, or one its caller keeps.
    struct TJob {
        std::function<T()> Own;
        std::shared_ptr<const std::function<T()>> Shared;
        T operator()() const { return Shared ? (*Shared)() : Own(); }
    };
    // Jobs go to the workers a few at a time, so that the threads' hand-over
    // (a wake-up each way) is paid once for several files, not for each.
    struct TBatch {
        std::vector<TJob> Jobs;
        std::vector<QString> Where;  // with the file order: each job's file
        std::vector<std::optional<T>> Values;
        // Ready[i]: Values[i] is set. Running: the job being run (-1 none).
        std::unique_ptr<std::atomic<bool>[]> Ready;
        std::atomic<long> Running{-1};
        bool Done = false;  // under TSignal::M
    };
    struct TSignal {
        std::mutex M;
        std::condition_variable C;
        std::atomic<const TBatch*> Waiter{nullptr};  // the batch the caller waits for
        std::atomic<long> WaitIndex{-1};             // and the job in it
        std::atomic<bool> Cancelled{false};
    };
    struct TPending {
        std::shared_ptr<TBatch> Batch;
        size_t Index;
        std::function<void(T&)> Deliver;
    };

    bool Add(TJob&& Job, std::function<void(T&)> Deliver, QString Where) {
        if (Stopped()) {
            return false;
        }
        if (!Open) {
            Open = std::make_shared<TBatch>();
            Open->Jobs.reserve(size_t(BatchSize));
        }
        Open->Jobs.push_back(std::move(Job));
        if (FileOrder) {
            Open->Where.push_back(std::move(Where));
        }
        Pending.push_back({Open, Open->Jobs.size() - 1, std::move(Deliver)});
        if (int(Open->Jobs.size()) >= BatchSize) {
            Dispatch();
        }
        while (int(Pending.size()) >= Limit) {
            if (!DeliverOldest()) {
                return false;
            }
        }
        return true;
    }

    void Dispatch() {
        std::shared_ptr<TBatch> Batch = std::move(Open);
        Open.reset();
        Batch->Values.resize(Batch->Jobs.size());
        Batch->Ready = std::make_unique<std::atomic<bool>[]>(Batch->Jobs.size());
        Workers.Run([Sig = Signal, Batch] {
            std::vector<size_t> Order(Batch->Jobs.size());
            for (size_t i = 0; i < Order.size(); ++i) {
                Order[i] = i;
            }
            if (!Batch->Where.empty()) {
                std::vector<std::pair<quint64, quint64>> Keys;
                Keys.reserve(Batch->Where.size());
                for (const QString& Where : Batch->Where) {
                    Keys.push_back(IoPool::FileOrderKey(Where));
                }
                std::stable_sort(Order.begin(), Order.end(),
                                 [&Keys](size_t A, size_t B) { return Keys[A] < Keys[B]; });
            }
            for (const size_t i : Order) {
                if (Sig->Cancelled.load(std::memory_order_relaxed)) {
                    break;
                }
                Batch->Running.store(long(i));
                Batch->Values[i].emplace(Batch->Jobs[i]());
                Batch->Jobs[i] = {};  // what the job holds goes as soon as it is done
                Batch->Ready[i].store(true);
                // The caller waits for this very job (a job after it in the
                // batch may be stuck): it is told now, not at the batch's end.
                if (Sig->Waiter.load() == Batch.get() && Sig->WaitIndex.load() == long(i)) {
                    std::lock_guard<std::mutex> Lock(Sig->M);
                    Sig->C.notify_one();
                }
            }
            Batch->Running.store(-1);
            std::lock_guard<std::mutex> Lock(Sig->M);
            Batch->Done = true;
            if (Sig->Waiter == Batch.get()) {
                Sig->C.notify_one();
            }
        });
    }

    bool DeliverOldest() {
        TPending Head = std::move(Pending.front());
        Pending.pop_front();
        if (Head.Batch == Open) {
            Dispatch();
        }
        // A result that is there already is taken without the lock.
        if (!Head.Batch->Ready[Head.Index].load()) {
            std::unique_lock<std::mutex> Lock(Signal->M);
            Signal->WaitIndex = long(Head.Index);
            Signal->Waiter = Head.Batch.get();
            const auto Arrived = [&Head] {
                return Head.Batch->Done || Head.Batch->Ready[Head.Index].load();
            };
            while (!Arrived()) {
                if (!WaitHook) {
                    Signal->C.wait(Lock);
                    continue;
                }
                if (Signal->C.wait_for(Lock, HookEvery) == std::cv_status::timeout && !Arrived()) {
                    Lock.unlock();
                    // The job the wait is on: the awaited one, or one after
                    // it in its batch that the worker is stuck in.
                    const long Running = Head.Batch->Running.load();
                    Ahead = Running > long(Head.Index) ? size_t(Running) - Head.Index : 0;
                    const bool Go = WaitHook();
                    Lock.lock();
                    if (!Go) {
                        Signal->Waiter = nullptr;
                        Lock.unlock();
                        Cancel();
                        return false;
                    }
                }
            }
            Signal->Waiter = nullptr;
        }
        std::optional<T>& Value = Head.Batch->Values[Head.Index];
        if (Stopped() || !Value) {
            return false;
        }
        if (Head.Deliver) {
            Head.Deliver(*Value);
        }
        Value.reset();
        return true;
    }

    IoPool::TWorkers Workers;
    const int Limit;
    int BatchSize;
    bool FileOrder = false;
    std::shared_ptr<TSignal> Signal = std::make_shared<TSignal>();
    std::shared_ptr<TBatch> Open;  // jobs not yet handed to the workers
    std::deque<TPending> Pending;
    std::function<bool()> WaitHook;
    std::chrono::milliseconds HookEvery{50};
    size_t Ahead = 0;
};
