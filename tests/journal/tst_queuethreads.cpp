// The change queue writing a chunk side by side: the files end byte for byte
// as one thread leaves them, each caller hears its outcome in list order,
// a Retry makes the failed write again, and a Stop leaves every later file
// as it was (bytes, size and modification time), even one a worker had
// written already, with the journal's marks telling exactly which files
// changed, so that the undo puts back those and no other. A chunk's plans
// are written and synced while the chunk before is told: a Stop may come
// while they are still on the way to the disk.

#include "journalworld.h"

#include <QDir>
#include <QFileInfo>
#include <QSet>
#include <QTest>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

using namespace JournalWorld;

namespace {

// The first pwrite to each file whose name starts with "bad" fails with a
// full disk (the write of the change; the old bytes put back and a retry
// then go through); every pwrite to a music file is logged by name. The
// answers depend on the file alone, never on the thread or the order.
struct TBadWrites {
    static inline std::mutex Lock;
    static inline QSet<QString> Failed;
    static inline QStringList Written;
    static ssize_t PWrite(int Fd, const void* Data, size_t Len, off_t At) {
        const QString Name = FileNameOf(Fd);
        if (Name.endsWith(QLatin1String(".mp3"))) {
            const std::lock_guard<std::mutex> Hold(Lock);
            if (Name.startsWith(QLatin1String("bad")) && !Failed.contains(Name)) {
                Failed.insert(Name);
                errno = ENOSPC;
                return -1;
            }
            Written.append(Name);
        }
        return ::pwrite(Fd, Data, Len, At);
    }
    // The HoldAt-th sync of the journal's log (from 1; 0: none) waits,
    // bounded, until a caller has answered Stop.
    static inline std::atomic<int> LogSyncs{0};
    static inline std::atomic<int> HoldAt{0};
    static inline std::atomic<bool> Holding{false};
    static inline std::atomic<bool> Released{false};
    static int FSync(int Fd) {
        if (FileNameOf(Fd) == QLatin1String("journal.sqlite-wal") && ++LogSyncs == HoldAt.load()) {
            Holding = true;
            for (int Wait = 0; Wait < 1000 && !Released; ++Wait) {
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
            Holding = false;
        }
        return ::fsync(Fd);
    }
    static bool WasWritten(const QString& Name) {
        const std::lock_guard<std::mutex> Hold(Lock);
        return Written.contains(Name);
    }
};

class TBadSeam {
  public:
    explicit TBadSeam(int HoldSync) {
        TBadWrites::Failed.clear();
        TBadWrites::Written.clear();
        TBadWrites::LogSyncs = 0;
        TBadWrites::HoldAt = HoldSync;
        TBadWrites::Holding = false;
        TBadWrites::Released = false;
        Calls.PWrite = &TBadWrites::PWrite;
        Calls.FSync = &TBadWrites::FSync;
        Fs::Testing::SetSysCalls(&Calls);
    }
    ~TBadSeam() { Fs::Testing::SetSysCalls(nullptr); }

  private:
    Fs::Testing::TSysCalls Calls;
};

qint64 MTimeNs(const QString& Path) {
    struct stat St {};
    if (::stat(QFile::encodeName(Path).constData(), &St) != 0) {
        return -1;
    }
    return qint64(St.st_mtim.tv_sec) * 1000000000 + St.st_mtim.tv_nsec;
}

// How the callers answer a failure: go on, make it again, or stop there.
enum class TOnFailure { Next, Retry, Stop };

struct TOutcome {
    QList<QByteArray> Bytes;        // every file after the batch
    QList<qint64> MTimes;           // and its modification time
    QStringList Told;               // "<index>:<made>", as the callers heard it
    int Made = 0;                   // the files the history counts
    bool AheadAtStop = false;       // a later file was written when the stop came
    bool HeldAtStop = false;        // the next chunk's plans were on the way then
    int Undone = -1;                // asked for: the files the undo put back
    QList<QByteArray> UndoneBytes;  // and every file after it
};

constexpr int kFiles = 40;
constexpr int kChunk = 16;

// File i: without a tag (the tag appended), with one (replaced), one whose
// tag stays as it is (a write that changes nothing), and "bad" ones whose
// first write fails.
QString NameOf(int i, const QList<int>& Bad) {
    return QStringLiteral("%1%2.mp3")
        .arg(Bad.contains(i) ? QStringLiteral("bad") : QStringLiteral("f"))
        .arg(i, 2, 10, QLatin1Char('0'));
}

QByteArray BytesOf(int i) {
    const QByteArray A = Audio(500 + i, char(i));
    switch (i % 3) {
        case 0:
            return A;
        case 1:
            return A + Tag("T", "Old");
        default:
            return A + Tag("T", "New");
    }
}

// The batch over a fresh folder: each file's artist set to "New" through a
// queue of Threads threads; StopAt: the caller of that file answers Stop
// (-1: none), as does any failure with OnFailure Stop. HoldNext: the sync of
// the plans of the chunk after the one that stops waits until the Stop.
TOutcome RunBatch(int Threads, const QList<int>& Bad, TOnFailure OnFailure, int StopAt,
                  bool HoldNext, bool Undo = false) {
    TWorld W;
    QStringList Paths;
    for (int i = 0; i < kFiles; ++i) {
        Paths << W.Make(NameOf(i, Bad), BytesOf(i));
    }
    // An old modification time, so that a file written shows it.
    QList<qint64> Before;
    for (const QString& P : Paths) {
        const struct timespec Old[2] = {{1000000000, 0}, {1000000000, 123456789}};
        if (::utimensat(AT_FDCWD, QFile::encodeName(P).constData(), Old, 0) != 0) {
            qFatal("cannot set the time of %s", qPrintable(P));
        }
        Before << MTimeNs(P);
    }
    // The chunk that stops: at StopAt, or at the first bad file.
    const int Stopping = StopAt >= 0 ? StopAt : Bad.value(0, 0);
    TOutcome Out;
    {
        TBadSeam Seam(HoldNext ? Stopping / kChunk + 2 : 0);
        TJournalOperation Op(W.Journal.get(), QStringLiteral("fill"));
        TChangeQueue Queue(W.Journal.get(), kChunk);
        Queue.SetThreads(Threads);
        for (int i = 0; i < kFiles && !Queue.Stopped(); ++i) {
            TPreparedTag Prepared = W.Store.PrepareFields(Paths[i], Song("x", "New"), ArtistOnly());
            if (Prepared.State != TPreparedTag::Ready) {
                qFatal("file %d not prepared", i);
            }
            Queue.AddWrite(std::move(Prepared.File), std::move(Prepared.Change),
                           [&, i](bool Made, const Fs::TError& Why) {
                               Out.Told << QStringLiteral("%1:%2").arg(i).arg(Made);
                               if (!Made && Why.Cause != Fs::TCause::NoSpace) {
                                   qFatal("file %d failed for another cause", i);
                               }
                               const bool Stop =
                                   i == StopAt || (!Made && OnFailure == TOnFailure::Stop);
                               if (Stop && Threads > 1) {
                                   // The workers write the rest of the chunk meanwhile:
                                   // wait (bounded) until one of them has, so the stop
                                   // meets a file written ahead.
                                   const int Last = std::min(kFiles, (i / kChunk + 1) * kChunk) - 1;
                                   for (int Wait = 0; Wait < 1000 && Last > i; ++Wait) {
                                       if (TBadWrites::WasWritten(NameOf(Last, Bad))) {
                                           Out.AheadAtStop = true;
                                           break;
                                       }
                                       std::this_thread::sleep_for(std::chrono::milliseconds(10));
                                   }
                               }
                               if (Stop && HoldNext) {
                                   // The next chunk's plans were handed to the
                                   // journal before this chunk was told: their
                                   // sync comes (and is held) meanwhile.
                                   for (int Wait = 0; Wait < 1000 && !TBadWrites::Holding; ++Wait) {
                                       std::this_thread::sleep_for(std::chrono::milliseconds(10));
                                   }
                                   Out.HeldAtStop = TBadWrites::Holding;
                               }
                               if (Stop) {
                                   TBadWrites::Released = true;
                                   return TChangeQueue::TAfter::Stop;
                               }
                               if (!Made && OnFailure == TOnFailure::Retry) {
                                   return TChangeQueue::TAfter::Retry;
                               }
                               return TChangeQueue::TAfter::Next;
                           });
        }
        Queue.Flush();
        TBadWrites::Released = true;
    }
    for (int i = 0; i < kFiles; ++i) {
        Out.Bytes << ReadAll(Paths[i]);
        // Only whether the time moved: a written file's own time differs
        // from one run to the next.
        Out.MTimes << (MTimeNs(Paths[i]) == Before[i] ? 0 : 1);
    }
    W.Restart();
    if (!W.Journal->Repair().IsEmpty()) {
        qFatal("the repair found something to do");
    }
    const QList<TOperationInfo> History = W.Journal->History();
    Out.Made = History.isEmpty() ? 0 : History[0].Files;
    if (Undo && !History.isEmpty()) {
        TNoPlayer NoPlayer;
        Out.Undone = W.Journal->Undo(History[0].Id, NoPlayer).Undone;
        for (int i = 0; i < kFiles; ++i) {
            Out.UndoneBytes << ReadAll(Paths[i]);
        }
    }
    return Out;
}

}  // namespace

class TestQueueThreads : public QObject {
    Q_OBJECT
  private slots:
    void sideBySideMatchesOneThread_data();
    void sideBySideMatchesOneThread();
    void reservesTheTableOfOpenFiles_data();
    void reservesTheTableOfOpenFiles();
};

void TestQueueThreads::sideBySideMatchesOneThread_data() {
    QTest::addColumn<int>("Threads");
    QTest::addColumn<QList<int>>("Bad");
    QTest::addColumn<int>("OnFailure");
    QTest::addColumn<int>("StopAt");
    QTest::addColumn<bool>("HoldNext");
    const int Next = int(TOnFailure::Next), Retry = int(TOnFailure::Retry),
              Stop = int(TOnFailure::Stop);
    for (const int T : {2, 8}) {
        const QByteArray N = QByteArray::number(T) + " threads: ";
        QTest::newRow(N + "every file written") << T << QList<int>{} << Next << -1 << false;
        QTest::newRow(N + "failures skipped")
            << T << QList<int>{3, 17, 18, 39} << Next << -1 << false;
        // The first and the last file of a chunk written ahead fail.
        QTest::newRow(N + "a chunk's ends fail") << T << QList<int>{16, 31} << Next << -1 << false;
        QTest::newRow(N + "failures retried") << T << QList<int>{0, 5, 20} << Retry << -1 << false;
        // An Abort at a failure in the middle of a chunk whose later files
        // the workers have written already; the chunk after it is planned.
        QTest::newRow(N + "abort at a failure") << T << QList<int>{21} << Stop << -1 << false;
        QTest::newRow(N + "abort at the first file") << T << QList<int>{0} << Stop << -1 << false;
        QTest::newRow(N + "abort in the last chunk") << T << QList<int>{35} << Stop << -1 << false;
        // A cancel after a file that was written.
        QTest::newRow(N + "cancel after a write") << T << QList<int>{} << Next << 6 << false;
        QTest::newRow(N + "cancel at a chunk's first file")
            << T << QList<int>{} << Next << 16 << false;
        QTest::newRow(N + "cancel at a chunk's last file")
            << T << QList<int>{} << Next << 15 << false;
        // The plans of the chunk after are still being written and synced
        // when the stop comes: they are dropped, marked as not made.
        QTest::newRow(N + "abort while the next plans are on the way")
            << T << QList<int>{21} << Stop << -1 << true;
        QTest::newRow(N + "cancel while the next plans are on the way")
            << T << QList<int>{} << Next << 6 << true;
    }
}

void TestQueueThreads::sideBySideMatchesOneThread() {
    QFETCH(int, Threads);
    QFETCH(QList<int>, Bad);
    QFETCH(int, OnFailure);
    QFETCH(int, StopAt);
    QFETCH(bool, HoldNext);
    const TOnFailure On = TOnFailure(OnFailure);
    const TOutcome One = RunBatch(1, Bad, On, StopAt, HoldNext);
    const TOutcome Many = RunBatch(Threads, Bad, On, StopAt, HoldNext, /*Undo=*/true);
    if (HoldNext) {
        QVERIFY(One.HeldAtStop);
        QVERIFY(Many.HeldAtStop);
    }
    QCOMPARE(Many.Told, One.Told);
    QCOMPARE(Many.Made, One.Made);
    for (int i = 0; i < kFiles; ++i) {
        QVERIFY2(Many.Bytes[i] == One.Bytes[i], qPrintable(QStringLiteral("file %1").arg(i)));
        QVERIFY2(Many.MTimes[i] == One.MTimes[i],
                 qPrintable(QStringLiteral("the time of file %1").arg(i)));
    }
    // The batch stopped where the callers said, and what it wrote is what
    // the history counts.
    const bool Stops = StopAt >= 0 || (On == TOnFailure::Stop && !Bad.isEmpty());
    int Changed = 0;
    for (int i = 0; i < kFiles; ++i) {
        Changed += One.Bytes[i] != BytesOf(i);
    }
    QCOMPARE(One.Made, Changed);
    if (Stops) {
        QVERIFY(One.Told.size() < kFiles);
        const int Last = One.Told.last().section(QLatin1Char(':'), 0, 0).toInt();
        if (Last % kChunk != kChunk - 1 && Last < kFiles - 1) {
            QVERIFY(Many.AheadAtStop);
        }
        for (int i = Last + 1; i < kFiles; ++i) {
            QCOMPARE(Many.Bytes[i], BytesOf(i));
            QCOMPARE(Many.MTimes[i], 0);
        }
    } else {
        QCOMPARE(One.Told.size(), kFiles + (On == TOnFailure::Retry ? Bad.size() : 0));
    }
    // The journal's marks are honest: the undo puts back exactly the files
    // written, every one as it was.
    QCOMPARE(Many.Undone, Many.Made);
    for (int i = 0; i < kFiles; ++i) {
        QVERIFY2(Many.UndoneBytes[i] == BytesOf(i),
                 qPrintable(QStringLiteral("file %1 after the undo").arg(i)));
    }
}

namespace {

// The size of this process's table of open files, as the kernel tells it.
int TableOfOpenFiles() {
    QFile Status(QStringLiteral("/proc/self/status"));
    if (!Status.open(QIODevice::ReadOnly)) {
        return -1;
    }
    for (const QByteArray& Line : Status.readAll().split('\n')) {
        if (Line.startsWith("FDSize:")) {
            return Line.mid(7).trimmed().toInt();
        }
    }
    return -1;
}

int OpenFiles() {
    return int(QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::Files | QDir::System).size());
}

}  // namespace

// The soft limit of open files is raised to what a batch wants as far as the
// hard limit allows, the table is grown once to what a batch holds open
// within that limit, and no file is left open by it.
void TestQueueThreads::reservesTheTableOfOpenFiles_data() {
    QTest::addColumn<int>("Soft");  // the limits before (0: as they are)
    QTest::addColumn<int>("Hard");
    QTest::newRow("the limits as they are") << 0 << 0;
    QTest::newRow("a desktop session's soft limit") << 1024 << 0;
    QTest::newRow("a hard limit below what a batch wants") << 200 << 300;
}

void TestQueueThreads::reservesTheTableOfOpenFiles() {
    QFETCH(int, Soft);
    QFETCH(int, Hard);
    // In a child of its own: a lowered hard limit may not be raised again.
    int Pipe[2] = {-1, -1};
    QCOMPARE(::pipe2(Pipe, O_CLOEXEC), 0);
    const pid_t Child = ::fork();
    if (Child == 0) {
        ::close(Pipe[0]);
        QByteArray Why;
        struct rlimit Given {};
        ::getrlimit(RLIMIT_NOFILE, &Given);
        if (Soft > 0) {
            Given.rlim_cur = rlim_t(Soft);
        }
        if (Hard > 0) {
            Given.rlim_max = rlim_t(Hard);
        }
        struct rlimit After {};
        if (::setrlimit(RLIMIT_NOFILE, &Given) != 0) {
            Why = "cannot set the limits";
        } else {
            const int Open = OpenFiles();
            TChangeQueue::ReserveOpenFiles();
            ::getrlimit(RLIMIT_NOFILE, &After);
            const int Size = TableOfOpenFiles();
            const rlim_t Wanted = std::max(Given.rlim_cur, std::min<rlim_t>(4096, Given.rlim_max));
            if (OpenFiles() != Open) {
                Why = "a file was left open";
            } else if (After.rlim_max != Given.rlim_max || After.rlim_cur != Wanted) {
                Why = "soft limit " + QByteArray::number(qulonglong(After.rlim_cur)) +
                      ", hard limit " + QByteArray::number(qulonglong(After.rlim_max));
            } else if (rlim_t(Size) < std::min<rlim_t>(2048, After.rlim_cur)) {
                Why = "a table of " + QByteArray::number(Size);
            }
        }
        const QByteArray Told = Why.isEmpty() ? QByteArray("ok") : Why;
        [[maybe_unused]] const ssize_t N = ::write(Pipe[1], Told.constData(), size_t(Told.size()));
        ::_exit(0);
    }
    ::close(Pipe[1]);
    QByteArray Told;
    char Buffer[256];
    for (ssize_t N; (N = ::read(Pipe[0], Buffer, sizeof Buffer)) > 0;) {
        Told.append(Buffer, N);
    }
    ::close(Pipe[0]);
    ::waitpid(Child, nullptr, 0);
    QCOMPARE(Told, QByteArray("ok"));
}

QTEST_GUILESS_MAIN(TestQueueThreads)
#include "tst_queuethreads.moc"
