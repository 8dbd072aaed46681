// The worker pool for file I/O: results in the order of the jobs whatever the
// order they end in, a bounded number of jobs ahead, cancellation, a job that
// never ends (a drive that does not answer), and the choice of thread count.

#include "iopool.h"
#include "orderedrun.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <sched.h>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

// A gate jobs wait at until it opens. Copies share one state, so a job
// abandoned by the pool keeps it alive while it waits there.
class TGate {
  public:
    void Wait() const {
        std::unique_lock<std::mutex> Lock(State->M);
        ++State->Waiting;
        State->C.wait(Lock, [this] { return State->Open; });
    }
    int Waiting() const {
        std::lock_guard<std::mutex> Lock(State->M);
        return State->Waiting;
    }
    void Open() const {
        {
            std::lock_guard<std::mutex> Lock(State->M);
            State->Open = true;
        }
        State->C.notify_all();
    }

  private:
    struct TState {
        std::mutex M;
        std::condition_variable C;
        bool Open = false;
        int Waiting = 0;
    };
    std::shared_ptr<TState> State = std::make_shared<TState>();
};

// Polls Done up to a bound (the suite runs on a busy machine).
template <typename TDone>
bool PollFor(TDone Done, int Ms = 10000) {
    QDeadlineTimer Until(Ms);
    while (!Done()) {
        if (Until.hasExpired()) {
            return false;
        }
        QThread::yieldCurrentThread();
        QTest::qWait(1);
    }
    return true;
}

}  // namespace

class TstIoPool : public QObject {
    Q_OBJECT

  private slots:
    // The pool's end joins its idle workers: no thread of it outlives it (a
    // thread still starting when the program ends is what the leak checker
    // reports, and what a busy machine makes likely).
    void workersAreJoinedAtTheEnd() {
        const auto Threads = [] {
            return QDir(QStringLiteral("/proc/self/task"))
                .entryList(QDir::Dirs | QDir::NoDotAndDotDot)
                .size();
        };
        const qsizetype Before = Threads();
        for (int Round = 0; Round < 20; ++Round) {
            IoPool::TWorkers Pool(8);
            std::atomic<int> Ran{0};
            Pool.Run([&Ran] { ++Ran; });
            QTRY_COMPARE_WITH_TIMEOUT(Ran.load(), 1, 5000);
        }
        QCOMPARE(Threads(), Before);
    }

    // The caller's claims on a run of items side by side: an item no worker
    // has taken runs on the caller (a worker not started never holds it up);
    // one a worker is stuck in is waited for, while the caller works through
    // the rest; a dropped item never runs; every other item runs once.
    void claimsRunEachItemOnceAndNeverWaitForAWorkerNotStarted() {
        constexpr size_t N = 12;
        IoPool::TWorkers Pool(2);
        TGate Busy;  // holds the first worker, so the claims' first helper waits
        Pool.Run([Busy] { Busy.Wait(); });
        QVERIFY(PollFor([&Busy] { return Busy.Waiting() == 1; }));
        TGate Stuck;  // item 0, once a worker takes it, stays there until opened
        std::vector<std::atomic<int>> Runs(N);
        std::vector<std::atomic<bool>> OnCaller(N);
        const std::thread::id Caller = std::this_thread::get_id();
        {
            IoPool::TClaims Claims(Pool, N, [&](size_t i) {
                ++Runs[i];
                OnCaller[i] = std::this_thread::get_id() == Caller;
                if (i == 0 && !OnCaller[i]) {
                    Stuck.Wait();
                }
            });
            // The second worker takes item 0 and sticks there.
            QVERIFY(PollFor([&Stuck] { return Stuck.Waiting() == 1; }));
            QVERIFY(Claims.Drop(5));
            for (size_t i = 1; i < N; ++i) {
                if (i != 5) {
                    Claims.Need(i);
                    QCOMPARE(Runs[i].load(), 1);
                    QVERIFY(OnCaller[i]);  // the one free worker is held elsewhere
                }
            }
            QVERIFY(!Claims.Drop(1));  // ran already
            Stuck.Open();
            Claims.Need(0);
            QCOMPARE(Runs[0].load(), 1);
            QVERIFY(!OnCaller[0]);
            Busy.Open();
        }
        for (size_t i = 0; i < N; ++i) {
            QCOMPARE(Runs[i].load(), i == 5 ? 0 : 1);
        }
    }

    // Claims made while older ones are still being worked on go first: the
    // one worker leaves the older claims after the item at hand, runs every
    // item of the newer, and then goes back to the older; every item of both
    // runs once.
    void newerClaimsGoFirstOnTheWorkers() {
        IoPool::TWorkers Pool(1);
        TGate Hold;  // the older claims' first item, until the newer are made
        std::mutex M;
        std::vector<std::string> Ran;  // on the worker, in its order
        const std::thread::id Caller = std::this_thread::get_id();
        const auto Note = [&](const char* Which, size_t i) {
            if (std::this_thread::get_id() != Caller) {
                std::lock_guard<std::mutex> Lock(M);
                Ran.push_back(Which + std::to_string(i));
            }
        };
        IoPool::TClaims Older(Pool, 20, [&](size_t i) {
            if (i == 0) {
                Hold.Wait();
            }
            Note("old", i);
        });
        QVERIFY(PollFor([&Hold] { return Hold.Waiting() == 1; }));
        {
            IoPool::TClaims Newer(Pool, 5, [&](size_t i) { Note("new", i); });
            Hold.Open();
            QVERIFY(PollFor([&] {
                std::lock_guard<std::mutex> Lock(M);
                return Ran.size() >= 6;
            }));
            Newer.Finish();
        }
        Older.Finish();
        std::lock_guard<std::mutex> Lock(M);
        const std::vector<std::string> First(Ran.begin(), Ran.begin() + 6);
        QCOMPARE(First, (std::vector<std::string>{"old0", "new0", "new1", "new2", "new3", "new4"}));
        QVERIFY(Ran.size() <= 25);
    }

    // Job k waits for job k+1 to end, so the jobs end last to first; the
    // results still come first to last.
    void resultsComeInOrderWhateverOrderJobsEnd() {
        constexpr int N = 8;
        std::vector<std::atomic<bool>> Ended(N + 1);
        Ended[N] = true;
        std::vector<int> Delivered;
        std::vector<int> EndOrder;
        std::mutex EndMutex;
        TOrderedIo<int> Pool(N, N + 1);
        for (int k = 0; k < N; ++k) {
            QVERIFY(Pool.Push(
                [&, k] {
                    while (!Ended[k + 1].load()) {
                        std::this_thread::yield();
                    }
                    {
                        std::lock_guard<std::mutex> Lock(EndMutex);
                        EndOrder.push_back(k);
                    }
                    Ended[k] = true;
                    return k * 10;
                },
                [&](int& R) { Delivered.push_back(R); }));
        }
        QVERIFY(Pool.Finish());
        QCOMPARE(EndOrder, (std::vector<int>{7, 6, 5, 4, 3, 2, 1, 0}));
        QCOMPARE(Delivered, (std::vector<int>{0, 10, 20, 30, 40, 50, 60, 70}));
    }

    // Many jobs on few threads with a small window: each result once, in
    // order, and never more jobs given out than the window holds.
    void manyJobsStayInOrderWithinTheWindow_data() {
        QTest::addColumn<int>("Threads");
        QTest::addColumn<int>("Window");
        QTest::newRow("one thread") << 1 << 4;
        QTest::newRow("four threads, window of six") << 4 << 6;
        QTest::newRow("sixteen threads, default window") << 16 << 0;
    }
    void manyJobsStayInOrderWithinTheWindow() {
        QFETCH(int, Threads);
        QFETCH(int, Window);
        constexpr int N = 3000;
        const int Limit = Window > 0 ? Window : TOrderedIo<QString>::kDefaultWindow;
        std::atomic<int> Started{0};
        int Next = 0;
        int MostAhead = 0;
        TOrderedIo<QString> Pool(Threads, Window);
        QCOMPARE(Pool.Threads(), Threads);
        for (int k = 0; k < N; ++k) {
            QVERIFY(Pool.Push(
                [&Started, k] {
                    ++Started;
                    return QString::number(k);
                },
                [&](QString& R) {
                    QCOMPARE(R, QString::number(Next));
                    MostAhead = std::max(MostAhead, Started.load() - Next);
                    ++Next;
                }));
        }
        QVERIFY(Pool.Finish());
        QCOMPARE(Next, N);
        QVERIFY2(MostAhead <= Limit, qPrintable(QString::number(MostAhead)));
    }

    // A result's user that cancels (the user said "stop" at a question):
    // nothing more is delivered, later jobs are dropped unrun, Push refuses.
    void cancelStopsDeliveryAndDropsJobsNotStarted() {
        constexpr int N = 1000;
        std::atomic<int> Ran{0};
        std::vector<int> Delivered;
        TOrderedIo<int> Pool(4, 8);
        int Refused = 0;
        for (int k = 0; k < N; ++k) {
            const bool Taken = Pool.Push(
                [&Ran, k] {
                    ++Ran;
                    return k;
                },
                [&](int& R) {
                    Delivered.push_back(R);
                    if (R == 9) {
                        Pool.Cancel();
                    }
                });
            Refused += !Taken;
        }
        QVERIFY(!Pool.Finish());
        QVERIFY(Pool.Stopped());
        QCOMPARE(int(Delivered.size()), 10);
        QCOMPARE(Delivered.back(), 9);
        QVERIFY(Refused > 900);
        QVERIFY(PollFor([&] { return Ran.load() <= 10 + 8 + 4; }));
    }

    // The first file hangs in its read: the others are read meanwhile on the
    // other threads; the wait hook is called while the first is awaited and
    // ends the wait; the pool is destroyed without waiting for the stuck job.
    void stuckJobNeverHoldsThePoolForGood() {
        TGate Drive;
        std::atomic<int> Read{0};
        int Hooks = 0;
        bool Delivered = false;
        {
            TOrderedIo<int> Pool(4, 12);  // one job to a batch
            Pool.SetWaitHook(
                [&] {
                    ++Hooks;
                    return Read.load() < 9;  // give up once every other file was read
                },
                std::chrono::milliseconds(5));
            QVERIFY(Pool.Push(
                [Gate = Drive] {
                    Gate.Wait();
                    return 0;
                },
                [&](int&) { Delivered = true; }));
            for (int k = 1; k < 10; ++k) {
                QVERIFY(Pool.Push(
                    [&Read, k] {
                        ++Read;
                        return k;
                    },
                    [&](int&) { Delivered = true; }));
            }
            QVERIFY(!Pool.Finish());
            QVERIFY(Pool.Stopped());
        }
        QCOMPARE(Read.load(), 9);
        QVERIFY(Hooks >= 1);
        QVERIFY(!Delivered);
        QCOMPARE(Drive.Waiting(), 1);
        Drive.Open();  // the abandoned job ends now; its result goes nowhere
    }

    // The note of the files a run met: what the jobs add from several
    // threads at once is all there, and nothing else; the caller's look at
    // each result asks Again only for a file not prepared that was met before
    // (or has other names), and leaves every file it takes in the note,
    // whether its job added it or not.
    void filesMetAreNotedFromEveryThread() {
        IoPool::TFileSet Met;
        const auto File = [](quint64 Device, quint64 Inode) {
            Fs::TStat St;
            St.Device = Device;
            St.Inode = Inode;
            St.Links = 1;
            return St;
        };
        std::vector<std::thread> Jobs;
        for (int t = 0; t < 4; ++t) {
            Jobs.emplace_back([&Met, &File, t] {
                for (quint64 i = 0; i < 500; ++i) {
                    Met.Add(File(2049 + i % 3, 4 * i + quint64(t)));
                }
            });
        }
        for (std::thread& T : Jobs) {
            T.join();
        }
        for (quint64 i = 0; i < 2000; ++i) {
            QVERIFY(Met.Contains(File(2049 + (i / 4) % 3, i)));
            QVERIFY(!Met.Contains(File(2049 + (i / 4 + 1) % 3, i)));
        }
    }
    void metBeforeAsksAgainOnlyWhereALockOfTheRunMayStand_data() {
        QTest::addColumn<bool>("Prepared");
        QTest::addColumn<bool>("Redone");
        QTest::addColumn<int>("Links");
        QTest::addColumn<bool>("NotedByItsJob");
        QTest::addColumn<bool>("MetEarlier");
        QTest::addColumn<bool>("Again");
        QTest::newRow("prepared, noted by its job") << true << false << 1 << true << false << false;
        QTest::newRow("prepared, not opened by its job")
            << true << false << 1 << false << false << false;
        QTest::newRow("prepared, met earlier") << true << false << 1 << true << true << false;
        QTest::newRow("not prepared, new file") << false << false << 1 << false << false << false;
        QTest::newRow("not prepared, met earlier") << false << false << 1 << false << true << true;
        QTest::newRow("not prepared, other names") << false << false << 2 << false << false << true;
        QTest::newRow("redone, met earlier") << false << true << 1 << false << true << false;
    }
    void metBeforeAsksAgainOnlyWhereALockOfTheRunMayStand() {
        QFETCH(bool, Prepared);
        QFETCH(bool, Redone);
        QFETCH(int, Links);
        QFETCH(bool, NotedByItsJob);
        QFETCH(bool, MetEarlier);
        QFETCH(bool, Again);
        IoPool::TFileSet Met;
        Fs::TStat St;
        St.Device = 7;
        St.Inode = 42;
        St.Links = quint32(Links);
        if (MetEarlier || NotedByItsJob) {
            Met.Add(St);
        }
        const IoPool::TMet Item{St, NotedByItsJob};
        QCOMPARE(IoPool::MetBefore(Item, Prepared, Redone, Met), Again);
        if (!Again) {
            QVERIFY(Met.Contains(St));  // a later name of the file finds it
        }
        QVERIFY(!IoPool::MetBefore(IoPool::TMet{}, false, false, Met));  // nothing there: taken
    }

    // A run over a list where some results ask Again: each such item's job
    // runs once more alone, on the caller's thread, and the caller is told;
    // the results are still taken in list order, every item exactly once
    // (its Redone result in place of the first), and the items after it are
    // run afresh. Stop ends the run there.
    void runAgainRedoesTheItemAloneInOrder_data() {
        QTest::addColumn<int>("Threads");
        QTest::addColumn<int>("Window");
        QTest::addColumn<QList<int>>("Again");
        QTest::addColumn<int>("StopAt");  // -1: no stop
        QTest::newRow("one thread") << 1 << 8 << QList<int>{3, 4, 40} << -1;
        QTest::newRow("8 threads, small window") << 8 << 4 << QList<int>{0, 3, 4, 199} << -1;
        QTest::newRow("8 threads, wide window") << 8 << 0 << QList<int>{1, 2, 150} << -1;
        QTest::newRow("stop after an Again") << 8 << 8 << QList<int>{10} << 12;
        QTest::newRow("stop at the redone item") << 4 << 8 << QList<int>{10} << 10;
    }
    void runAgainRedoesTheItemAloneInOrder() {
        QFETCH(int, Threads);
        QFETCH(int, Window);
        QFETCH(QList<int>, Again);
        QFETCH(int, StopAt);
        constexpr int N = 200;
        const std::thread::id Caller = std::this_thread::get_id();
        QList<int> Taken;
        QList<int> RedoneOnCaller;
        TOrderedRun<int, int> Run(Threads, Window, [&](const int& Key, int& Value, bool Redone) {
            if (Value != Key * 10 + (Redone ? 1 : 0)) {
                Taken << -1;  // a result of another job, or run on the wrong thread
            }
            if (!Redone && Again.contains(Key)) {
                return TRunStep::Again;
            }
            Taken << Key;
            if (Redone) {
                RedoneOnCaller << Key;
            }
            return Key == StopAt ? TRunStep::Stop : TRunStep::Next;
        });
        bool Pushed = true;
        int Made = 0;
        for (int i = 0; i < N && Pushed; ++i, ++Made) {
            Pushed = Run.Push(
                i, [i, Caller] { return i * 10 + (std::this_thread::get_id() == Caller ? 1 : 0); });
        }
        const bool Finished = Run.Finish();

        const int Last = StopAt < 0 ? N - 1 : StopAt;
        QList<int> Expected;
        for (int i = 0; i <= Last; ++i) {
            Expected << i;
        }
        QCOMPARE(Taken, Expected);
        QCOMPARE(Finished, StopAt < 0);
        QList<int> ExpectedRedone;
        for (int Key : Again) {
            if (Key <= Last) {
                ExpectedRedone << Key;
            }
        }
        QCOMPARE(RedoneOnCaller, ExpectedRedone);
        if (StopAt < 0) {
            QCOMPARE(Made, N);
        }
    }

    // A job stuck on a drive that does not answer: the wait hook is told
    // which item is awaited and for how long; giving up on it tells the run's
    // caller of that item in its place, and every other item comes as ever,
    // its batch-mates too; Cancel ends the run.
    void runGivesUpOnAStuckItemAndGoesOn_data() {
        QTest::addColumn<int>("Threads");
        QTest::addColumn<int>("Window");
        QTest::addColumn<bool>("Cancel");
        QTest::newRow("one thread") << 1 << 8 << false;
        QTest::newRow("4 threads, wide window") << 4 << 0 << false;
        QTest::newRow("4 threads, cancelled") << 4 << 16 << true;
    }
    void runGivesUpOnAStuckItemAndGoesOn() {
        QFETCH(int, Threads);
        QFETCH(int, Window);
        QFETCH(bool, Cancel);
        constexpr int N = 60, Stuck = 13;
        TGate Gate;
        QStringList Taken;
        QList<qint64> Waits;
        using TRun = TOrderedRun<int, int>;
        TRun Run(Threads, Window, [&](const int& Key, int& Value, bool) {
            Taken << QString::number(Key == Value ? Key : -1);
            return TRunStep::Next;
        });
        Run.SetWaitHook(
            [&](const int& Key, std::chrono::milliseconds Waited) {
                if (Key != Stuck) {
                    return TRun::TWaitAnswer::Wait;
                }
                Waits << Waited.count();
                if (Gate.Waiting() == 0 || Waits.size() < 3) {
                    return TRun::TWaitAnswer::Wait;  // asked again while it stays stuck
                }
                return Cancel ? TRun::TWaitAnswer::Cancel : TRun::TWaitAnswer::GiveUp;
            },
            [&](const int& Key) {
                Taken << QStringLiteral("gave up %1").arg(Key);
                return TRunStep::Next;
            },
            std::chrono::milliseconds(5));
        for (int i = 0; i < N; ++i) {
            Run.Push(i, [i, Gate] {
                if (i == Stuck) {
                    Gate.Wait();
                }
                return i;
            });
        }
        const bool Finished = Run.Finish();
        Gate.Open();

        QStringList Expected;
        for (int i = 0; i < (Cancel ? Stuck : N); ++i) {
            Expected << (i == Stuck ? QStringLiteral("gave up %1").arg(i) : QString::number(i));
        }
        QCOMPARE(Taken, Expected);
        QCOMPARE(Finished, !Cancel);
        QVERIFY(Waits.size() >= 3);
        QVERIFY(std::is_sorted(Waits.begin(), Waits.end()));  // one wait, measured from its start
    }

    // The thread count and the file order by the drive's kind (as the seam
    // tells it) and the setting.
    void threadCount_data() {
        QTest::addColumn<int>("Kind");
        QTest::addColumn<int>("Setting");
        QTest::addColumn<int>("Threads");
        QTest::addColumn<bool>("FileOrder");
        cpu_set_t Allowed;
        CPU_ZERO(&Allowed);
        QCOMPARE(::sched_getaffinity(0, sizeof Allowed, &Allowed), 0);
        const int Cores = std::clamp(CPU_COUNT(&Allowed), 1, 8);
        QTest::newRow("local, automatic") << int(IoPool::TDriveKind::Local) << 0 << Cores << false;
        QTest::newRow("network, automatic") << int(IoPool::TDriveKind::Network) << 0 << 16 << false;
        QTest::newRow("rotational, automatic")
            << int(IoPool::TDriveKind::Rotational) << 0 << 1 << true;
        QTest::newRow("rotational, one thread set")
            << int(IoPool::TDriveKind::Rotational) << 1 << 1 << true;
        QTest::newRow("local, one thread set") << int(IoPool::TDriveKind::Local) << 1 << 1 << false;
        QTest::newRow("setting wins") << int(IoPool::TDriveKind::Rotational) << 5 << 5 << false;
        QTest::newRow("setting capped") << int(IoPool::TDriveKind::Local) << 1000 << 64 << false;
    }
    void threadCount() {
        QFETCH(int, Kind);
        QFETCH(int, Setting);
        QFETCH(int, Threads);
        QFETCH(bool, FileOrder);
        const int Auto = IoPool::ThreadsFor(IoPool::TDriveKind(Kind));
        QCOMPARE(Setting > 0 ? std::min(Setting, 64) : Auto, Threads);
        if (Setting > 0) {
            QCOMPARE(IoPool::ThreadsFor(QStringLiteral("/"), Setting), Threads);
        }
        IoPool::Testing::SetDriveKind(IoPool::TDriveKind(Kind));
        const IoPool::TPlan Plan = IoPool::PlanFor(QStringLiteral("/"), Setting);
        IoPool::Testing::SetDriveKind(std::nullopt);
        QCOMPARE(Plan.Threads, Threads);
        QCOMPARE(Plan.FileOrder, FileOrder);
    }

    // A process held to fewer cores (taskset, a container's share) gets as
    // many threads as it may use, not as the machine has.
    void threadCountFollowsTheCoresAllowed() {
        cpu_set_t Before;
        CPU_ZERO(&Before);
        QCOMPARE(::sched_getaffinity(0, sizeof Before, &Before), 0);
        if (CPU_COUNT(&Before) < 2) {
            QSKIP("one core only");
        }
        cpu_set_t Two;
        CPU_ZERO(&Two);
        for (int Cpu = 0, Taken = 0; Cpu < CPU_SETSIZE && Taken < 2; ++Cpu) {
            if (CPU_ISSET(Cpu, &Before)) {
                CPU_SET(Cpu, &Two);
                ++Taken;
            }
        }
        QCOMPARE(::sched_setaffinity(0, sizeof Two, &Two), 0);
        const int Threads = IoPool::ThreadsFor(IoPool::TDriveKind::Local);
        QCOMPARE(::sched_setaffinity(0, sizeof Before, &Before), 0);
        QCOMPARE(Threads, 2);
    }

    // In the file order each batch runs in the order of its files on the
    // disk (device and inode, a file not there last), and the results still
    // come in the order of the list; without it the jobs run as listed.
    void fileOrderReadsByTheDiskAndDeliversByTheList_data() {
        QTest::addColumn<bool>("FileOrder");
        QTest::addColumn<int>("Window");
        QTest::newRow("file order, one batch") << true << 0;
        QTest::newRow("file order, batches of 4") << true << 8;
        QTest::newRow("list order") << false << 0;
    }
    void fileOrderReadsByTheDiskAndDeliversByTheList() {
        QFETCH(bool, FileOrder);
        QFETCH(int, Window);
        QTemporaryDir Dir;
        QVERIFY(Dir.isValid());
        constexpr int N = 40;
        QStringList Files;
        for (int i = 0; i < N; ++i) {
            Files << Dir.filePath(QStringLiteral("f%1.mp3").arg(i));
            QFile F(Files.last());
            QVERIFY(F.open(QIODevice::WriteOnly));
        }
        Files.insert(7, Dir.filePath(QStringLiteral("gone.mp3")));
        // The list in an order of its own: every third from the end first.
        QStringList List;
        for (int Start = 0; Start < 3; ++Start) {
            for (int i = int(Files.size()) - 1 - Start; i >= 0; i -= 3) {
                List << Files[i];
            }
        }
        QCOMPARE(List.size(), Files.size());
        QStringList Ran;
        QStringList Delivered;
        std::mutex M;
        {
            TOrderedIo<QString> Pool(1, Window);
            Pool.SetFileOrder(FileOrder);
            for (const QString& Path : List) {
                Pool.Push(
                    [&M, &Ran, Path] {
                        std::lock_guard<std::mutex> Lock(M);
                        Ran << Path;
                        return Path;
                    },
                    [&Delivered](QString& Path) { Delivered << Path; }, Path);
            }
            QVERIFY(Pool.Finish());
        }
        QCOMPARE(Delivered, List);
        QStringList Expected;
        const int Batch = !FileOrder   ? int(List.size())
                          : Window > 0 ? Window / 2
                                       : int(List.size());
        for (int At = 0; At < List.size(); At += Batch) {
            QStringList Part = List.mid(At, Batch);
            if (FileOrder) {
                std::stable_sort(Part.begin(), Part.end(), [](const QString& A, const QString& B) {
                    return IoPool::FileOrderKey(A) < IoPool::FileOrderKey(B);
                });
            }
            Expected << Part;
        }
        QCOMPARE(Ran, Expected);
        if (FileOrder && Window == 0) {
            QCOMPARE(Ran.last(), Dir.filePath(QStringLiteral("gone.mp3")));
        }
    }

    void networkFileSystemsAreKnownByType_data() {
        QTest::addColumn<QString>("Type");
        QTest::addColumn<bool>("Network");
        QTest::newRow("nfs4") << "nfs4" << true;
        QTest::newRow("cifs") << "cifs" << true;
        QTest::newRow("sshfs") << "fuse.sshfs" << true;
        QTest::newRow("ext4") << "ext4" << false;
        QTest::newRow("tmpfs") << "tmpfs" << false;
        QTest::newRow("ntfs-3g (a local FUSE)") << "fuse.lowntfs-3g" << false;
        QTest::newRow("unknown") << "" << false;
    }
    void networkFileSystemsAreKnownByType() {
        QFETCH(QString, Type);
        QFETCH(bool, Network);
        QCOMPARE(IoPool::IsNetworkFsType(Type), Network);
    }

    // A folder in memory is neither a share nor a spinning disk.
    void tmpfsIsLocal() {
        if (IoPool::DriveKindOf(QStringLiteral("/dev/shm")) != IoPool::TDriveKind::Local) {
            QFAIL("/dev/shm taken for a share or a rotational disk");
        }
        QCOMPARE(int(IoPool::DriveKindOf(QStringLiteral("/no/such/path"))),
                 int(IoPool::TDriveKind::Local));
    }
};

QTEST_GUILESS_MAIN(TstIoPool)
#include "tst_iopool.moc"
