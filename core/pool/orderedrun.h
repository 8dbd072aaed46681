#pragma once
// A command's run over many files on the pool (TOrderedIo), with a way back
// to one file at a time where the files turn out to be one.
//
// A file reached under two names in one list (two hard links, or one path
// named twice) is one file: a write prepared ahead for the second name holds
// the lock the first name's write needs, or the other way round, and the
// file would be refused as "in use" though no other program holds it. The
// run therefore lets the caller answer Again for an item: every result not
// yet delivered is dropped (the pool is ended, which closes the files its
// prepared writes hold), the item's job runs once more on the caller's
// thread (the caller is told so, and takes that result as it is), and the run goes on with the
// items after it, prepared afresh. Their jobs are kept until delivered, so each is made once, by
// the caller, in list order.
//
// TFileSet holds the files (device and inode) a run has met, shared with the
// jobs: a job adds the file whose write it prepared; the caller adds each
// file it takes that its job did not add, and answers Again when a refused or
// single-file item is found there.

#include "filesystem.h"
#include "iopool.h"

#include <QSet>

#include <algorithm>
#include <array>
#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

// What the caller does after a result.
enum class TRunStep { Next, Stop, Again };

namespace IoPool {

class TFileSet {
  public:
    void Add(const Fs::TStat& File) {
        TShard& S = ShardOf(File);
        std::lock_guard<std::mutex> Lock(S.M);
        S.Files.insert({File.Device, File.Inode});
    }
    bool Contains(const Fs::TStat& File) const {
        TShard& S = ShardOf(File);
        std::lock_guard<std::mutex> Lock(S.M);
        return S.Files.contains({File.Device, File.Inode});
    }

  private:
    // Every job of the run adds its file: the set is split by the file's
    // inode, so that the pool's threads seldom wait for one another's lock.
    static constexpr size_t kShards = 16;
    struct alignas(64) TShard {
        std::mutex M;
        QSet<std::pair<quint64, quint64>> Files;
    };
    TShard& ShardOf(const Fs::TStat& File) const {
        return Shards[size_t((File.Inode ^ (File.Inode >> 17) ^ File.Device) % kShards)];
    }
    mutable std::array<TShard, kShards> Shards;
};

// The file a job's preparation met, and whether the job has added it to the
// run's set already (then the caller need not add it again).
struct TMet {
    std::optional<Fs::TStat> File;
    bool Noted = false;
};

// On a job's thread, after a write was prepared through File for Path: the
// file the write met. Opened: that file, added to Met (its lock is held ahead
// of the caller). Not opened: the file Path names now, if any.
inline TMet NoteMet(const Fs::TExclusiveFile& File, const QString& Path, TFileSet& Met) {
    if (File.IsOpen()) {
        Met.Add(File.StatAtOpen());
        return {File.StatAtOpen(), true};
    }
    return {Fs::StatOf(Path), false};
}

// On the caller's thread, for each result in list order: true when the item
// is to be run again alone (Again), with no job of the run beside it: its
// write was not prepared (refused, or left to the single-file way) and its
// file was met before in the run, so a lock of this very run may be what
// stood in the way, or the file has other names, which a job ahead may hold
// (or, while the single-file way lifts a read-only permission, prepare from
// the bytes before its write). Adds the file, unless its job did.
inline bool MetBefore(const TMet& File, bool Prepared, bool Redone, TFileSet& Met) {
    if (!File.File) {
        return false;
    }
    if (!Prepared && !Redone && (File.File->Links > 1 || Met.Contains(*File.File))) {
        return true;
    }
    if (!File.Noted) {
        Met.Add(*File.File);
    }
    return false;
}

}  // namespace IoPool

template <typename TKey, typename T>
class TOrderedRun {
  public:
    using TStep = TRunStep;
    // Redone: the result is of the item's job run again alone (after Again);
    // Again is then taken as Next.
    using TUse = std::function<TStep(const TKey&, T&, bool Redone)>;

    // Plan: the threads, and whether the files are read in their order on
    // the disk (TOrderedIo::SetFileOrder).
    TOrderedRun(IoPool::TPlan Plan, int Window, TUse Use)
        : Threads(Plan.Threads), FileOrder(Plan.FileOrder), Window(Window), Use(std::move(Use)) {}
    TOrderedRun(int Threads, int Window, TUse Use)
        : TOrderedRun(IoPool::TPlan{Threads, false}, Window, std::move(Use)) {}
    TOrderedRun(const TOrderedRun&) = delete;
    TOrderedRun& operator=(const TOrderedRun&) = delete;

    // A file that does not answer (a drive stuck in a read): while the
    // result of an item is awaited, Hook is called every Every with the item
    // and how long it has been awaited, and answers Wait, GiveUp (the item's
    // result is dropped, and its job left to end by itself; GaveUp is told
    // of the item in its place in the list, and the items after it are
    // worked on by a new pool) or Cancel (the run ends).
    enum class TWaitAnswer { Wait, GiveUp, Cancel };
    using TWaitHook = std::function<TWaitAnswer(const TKey&, std::chrono::milliseconds Waited)>;
    using TGaveUp = std::function<TStep(const TKey&)>;
    void SetWaitHook(TWaitHook Hook, TGaveUp Told,
                     std::chrono::milliseconds Every = std::chrono::milliseconds(50)) {
        WaitHook = std::move(Hook);
        GaveUp = std::move(Told);
        HookEvery = Every;
    }

    // False once the run stopped (Stop, or the wait hook gave up). Where:
    // the file the job reads, for the file order.
    bool Push(TKey Key, std::function<T()> Job, QString Where = {}) {
        if (Ended) {
            return false;
        }
        // The job is kept (shared with the pool, not copied) until its result
        // is delivered, in case it is to run again; the file only for the
        // file order.
        InFlight.push_back({std::move(Key),
                            std::make_shared<const std::function<T()>>(std::move(Job)),
                            FileOrder ? std::move(Where) : QString()});
        Feed(InFlight.back());
        return Settle();
    }

    // Delivers every result; false when the run stopped.
    bool Finish() {
        for (;;) {
            if (Ended) {
                return false;
            }
            if (!Pool || Pool->Finish()) {
                return true;
            }
            if (!Again && !GiveUpHead) {
                Ended = true;  // the wait hook cancelled the run
                InFlight.clear();
                return false;
            }
            if (!Settle()) {
                return false;
            }
        }
    }

    int ThreadCount() const { return Threads; }

  private:
    struct TItem {
        TKey Key;
        std::shared_ptr<const std::function<T()>> Job;
        QString Where;
        bool GivenUp = false;  // its job is not run again; GaveUp is told in its place
    };

    void Feed(const TItem& Item) {
        if (!Pool) {
            Pool.emplace(Threads, Window);
            Pool->SetFileOrder(FileOrder);
            if (WaitHook) {
                Pool->SetWaitHook([this] { return Waiting(); }, HookEvery);
            }
        }
        const auto Taken = [this](T& Result) { Deliver(Result); };
        if (Item.GivenUp) {
            Pool->Push(std::function<T()>([] { return T{}; }), Taken, Item.Where);
        } else {
            Pool->Push(Item.Job, Taken, Item.Where);
        }
    }

    // The pool's wait hook: the awaited item is the first in flight, or the
    // one after it that its worker is stuck in.
    bool Waiting() {
        const auto Now = std::chrono::steady_clock::now();
        const size_t At = std::min(Pool->AwaitedAhead(), InFlight.size() - 1);
        if (HeadSerial != Delivered + At) {
            HeadSerial = Delivered + At;
            HeadSince = Now;
        }
        const auto Waited = std::chrono::duration_cast<std::chrono::milliseconds>(Now - HeadSince);
        switch (WaitHook(InFlight[At].Key, Waited)) {
            case TWaitAnswer::Wait:
                return true;
            case TWaitAnswer::GiveUp:
                GiveUpHead = true;
                InFlight[At].GivenUp = true;
                return false;
            case TWaitAnswer::Cancel:
                break;
        }
        return false;
    }

    void Deliver(T& Result) {
        ++Delivered;
        TItem Item = std::move(InFlight.front());
        InFlight.pop_front();
        switch (Item.GivenUp ? (GaveUp ? GaveUp(Item.Key) : TStep::Next)
                             : Use(Item.Key, Result, false)) {
            case TStep::Next:
                return;
            case TStep::Stop:
                Ended = true;
                break;
            case TStep::Again:
                Again = true;
                Redo.emplace(std::move(Item));
                break;
        }
        Pool->Cancel();
    }

    // After an Again: ends the pool, runs the item again here, and feeds the
    // items after it to a new pool (which may meet another Again). After a
    // give-up the items in flight are fed to a new pool, the one given up
    // with no job of its own (GaveUp is told of it in its turn).
    bool Settle() {
        while ((Again || GiveUpHead) && !Ended) {
            Pool.reset();  // drops the results held ahead, closing their files
            TStep Step = TStep::Next;
            if (GiveUpHead) {
                GiveUpHead = false;  // the item is told of in its turn, as the rest is fed again
            } else {
                Again = false;
                TItem Item = std::move(*Redo);
                Redo.reset();
                T Result = (*Item.Job)();
                Step = Use(Item.Key, Result, true);
            }
            if (Step == TStep::Stop) {
                Ended = true;
                break;
            }
            std::deque<TItem> Rest = std::move(InFlight);
            InFlight.clear();
            while (!Rest.empty() && !Again && !GiveUpHead && !Ended) {
                InFlight.push_back(std::move(Rest.front()));
                Rest.pop_front();
                Feed(InFlight.back());
            }
            for (TItem& Left : Rest) {
                InFlight.push_back(std::move(Left));  // after the item just met, in order
            }
        }
        if (Ended) {
            InFlight.clear();
            Pool.reset();
            return false;
        }
        if (Pool && Pool->Stopped()) {
            Ended = true;  // the wait hook cancelled the run
            InFlight.clear();
            return false;
        }
        return true;
    }

    const int Threads;
    const bool FileOrder;
    const int Window;
    TUse Use;
    std::optional<TOrderedIo<T>> Pool;
    std::deque<TItem> InFlight;  // pushed, not yet delivered, in order
    std::optional<TItem> Redo;
    bool Again = false;
    bool GiveUpHead = false;
    bool Ended = false;
    TWaitHook WaitHook;
    TGaveUp GaveUp;
    std::chrono::milliseconds HookEvery{50};
    quint64 Delivered = 0;  // items delivered or given up
    quint64 HeadSerial = ~quint64(0);
    std::chrono::steady_clock::time_point HeadSince;
};
