// What of the journal survives a power cut, a lost log file and a log that
// is not its own: the plan of a change is on the disk before the file
// changes (seen through the file-system layer's seam), the history is in the
// database file once a command has ended, another journal's write-ahead log
// is never read, and a read-only journal file is named as such.

#include "journalworld.h"

#include <QDir>
#include <QFile>
#include <QTest>

#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <mutex>

using namespace JournalWorld;

namespace {

// The order in which the journal's log is synced and music files are
// written, as the file-system layer sees it. The journal syncs on a thread
// of its own: a sync counts once it has returned.
struct TSyncLog {
    static inline QStringList Events;
    static inline std::mutex Lock;
    static int FSync(int Fd) {
        const QString Name = FileNameOf(Fd);
        const int Rc = ::fsync(Fd);
        const std::lock_guard<std::mutex> Hold(Lock);
        Events.append(QStringLiteral("sync ") + Name);
        return Rc;
    }
    static ssize_t PWrite(int Fd, const void* Data, size_t Len, off_t At) {
        const QString Name = FileNameOf(Fd);
        if (Name.endsWith(QLatin1String(".mp3"))) {
            const std::lock_guard<std::mutex> Hold(Lock);
            Events.append(QStringLiteral("write ") + Name);
        }
        return ::pwrite(Fd, Data, Len, At);
    }
};

// The FailAt-th sync of the journal's log (from 1) fails as a broken disk's.
struct TFailingLog {
    static inline std::atomic<int> Syncs{0};
    static inline int FailAt = 0;
    static int FSync(int Fd) {
        if (FileNameOf(Fd) == QLatin1String("journal.sqlite-wal") && ++Syncs == FailAt) {
            errno = EIO;
            return -1;
        }
        return ::fsync(Fd);
    }
};

class TSyncSeam {
  public:
    TSyncSeam() {
        TSyncLog::Events.clear();
        Calls.FSync = &TSyncLog::FSync;
        Calls.PWrite = &TSyncLog::PWrite;
        Fs::Testing::SetSysCalls(&Calls);
    }
    ~TSyncSeam() { Fs::Testing::SetSysCalls(nullptr); }

  private:
    Fs::Testing::TSysCalls Calls;
};

QStringList Names(const QString& Folder, const QString& Pattern) {
    return QDir(Folder).entryList({Pattern}, QDir::Files | QDir::Hidden);
}

}  // namespace

class TestDurability : public QObject {
    Q_OBJECT
  private slots:
    void planIsOnDiskBeforeTheFileChanges_data();
    void planIsOnDiskBeforeTheFileChanges();
    void stopLeavesThePlannedChunkUnmade();
    void logThatFailsInABatch_data();
    void logThatFailsInABatch();
    void historySurvivesLosingTheLog();
    void foreignLogIsNeverUsed();
    void readOnlyJournalFileIsNamed();
};

// Each file written is written after a sync of the log that holds its plan
// has returned; a batch syncs once per chunk of files (its queue), not once
// per file. The k-th file written (from 0) belongs to chunk k / Chunk, whose
// plan is the (k / Chunk + 1)-th sync; so too when a chunk's files are
// written side by side, in any order among themselves.
void TestDurability::planIsOnDiskBeforeTheFileChanges_data() {
    QTest::addColumn<int>("Files");
    QTest::addColumn<int>("Chunk");  // the queue's capacity; 0: one file at a time
    QTest::addColumn<int>("Threads");
    QTest::newRow("one file") << 1 << 0 << 1;
    QTest::newRow("a batch of three chunks") << 50 << 20 << 1;
    QTest::newRow("a batch of three chunks side by side") << 50 << 20 << 4;
}

void TestDurability::planIsOnDiskBeforeTheFileChanges() {
    QFETCH(int, Files);
    QFETCH(int, Chunk);
    QFETCH(int, Threads);
    TWorld W;
    QStringList Paths;
    for (int i = 0; i < Files; ++i) {
        Paths << W.Make(QStringLiteral("f%1.mp3").arg(i), Audio(600, char(i)) + Tag("T"));
    }
    // The journal exists already: its creation is not this command's sync.
    {
        TJournalOperation Op(W.Journal.get(), QStringLiteral("set"));
        QCOMPARE(W.Store.WriteSongFields(Paths[0], Song("x", "First"), ArtistOnly()),
                 TWriteResult::Written);
    }
    {
        TSyncSeam Seam;
        TJournalOperation Op(W.Journal.get(), QStringLiteral("fill"));
        if (Chunk == 0) {
            QCOMPARE(W.Store.WriteSongFields(Paths[0], Song("x", "New"), ArtistOnly()),
                     TWriteResult::Written);
        } else {
            TChangeQueue Queue(W.Journal.get(), Chunk);
            Queue.SetThreads(Threads);
            for (const QString& P : Paths) {
                TPreparedTag Prepared = W.Store.PrepareFields(P, Song("x", "New"), ArtistOnly());
                QCOMPARE(Prepared.State, TPreparedTag::Ready);
                Queue.AddWrite(std::move(Prepared.File), std::move(Prepared.Change), {});
            }
            QVERIFY(Queue.Flush());
        }
    }
    const QStringList& Events = TSyncLog::Events;
    const QString LogSync = QStringLiteral("sync journal.sqlite-wal");
    int Syncs = 0;
    int Written = 0;
    for (const QString& E : Events) {
        if (E == LogSync) {
            ++Syncs;
        } else if (E.startsWith(QLatin1String("write "))) {
            QVERIFY2(Syncs >= Written / std::max(Chunk, 1) + 1,
                     qPrintable(Events.join(QLatin1Char('\n'))));
            ++Written;
        }
    }
    QCOMPARE(Written, Chunk == 0 ? 1 : Files);
    QCOMPARE(Syncs, Chunk == 0 ? 1 : (Files + Chunk - 1) / Chunk);
}

// A stop at a file of one chunk leaves every later file as it was, also
// those of the next chunk, whose plans are committed already: they count as
// not made, so the history and the undo know only the files changed.
void TestDurability::stopLeavesThePlannedChunkUnmade() {
    TWorld W;
    constexpr int kFiles = 50;
    constexpr int kChunk = 10;
    constexpr int kStopAt = 15;
    QStringList Paths;
    QList<QByteArray> Before;
    for (int i = 0; i < kFiles; ++i) {
        Before << Audio(600, char(i)) + Tag("T");
        Paths << W.Make(QStringLiteral("f%1.mp3").arg(i), Before.last());
    }
    int Told = 0;
    {
        TJournalOperation Op(W.Journal.get(), QStringLiteral("fill"));
        TChangeQueue Queue(W.Journal.get(), kChunk);
        for (int i = 0; i < kFiles && !Queue.Stopped(); ++i) {
            TPreparedTag Prepared = W.Store.PrepareFields(Paths[i], Song("x", "New"), ArtistOnly());
            QCOMPARE(Prepared.State, TPreparedTag::Ready);
            Queue.AddWrite(std::move(Prepared.File), std::move(Prepared.Change),
                           [&Told, i](bool Made, const Fs::TError&) {
                               ++Told;
                               return Made && i < kStopAt ? TChangeQueue::TAfter::Next
                                                          : TChangeQueue::TAfter::Stop;
                           });
        }
        QVERIFY(!Queue.Flush());
    }
    QCOMPARE(Told, kStopAt + 1);
    for (int i = 0; i < kFiles; ++i) {
        QCOMPARE(ReadAll(Paths[i]) == Before[i], i > kStopAt);
    }
    W.Restart();
    QVERIFY(W.Journal->Repair().IsEmpty());
    const QList<TOperationInfo> History = W.Journal->History();
    QCOMPARE(History.size(), 1);
    QCOMPARE(History[0].Files, kStopAt + 1);
    TNoPlayer NoPlayer;
    QCOMPARE(W.Journal->Undo(History[0].Id, NoPlayer).Undone, kStopAt + 1);
    for (int i = 0; i < kFiles; ++i) {
        QCOMPARE(ReadAll(Paths[i]), Before[i]);
    }
}

// The log's sync fails at one chunk of a batch (the first, or one in the
// middle, while the chunk before is written side by side): the journal warns
// once, records nothing more of the command, which counts as incomplete, and
// the batch goes on: every file is written.
void TestDurability::logThatFailsInABatch_data() {
    QTest::addColumn<int>("FailAt");
    QTest::addColumn<int>("Threads");
    for (const int T : {1, 4}) {
        const QByteArray N = QByteArray::number(T) + " threads: ";
        QTest::newRow(N + "the first chunk's sync") << 1 << T;
        QTest::newRow(N + "a later chunk's sync") << 3 << T;
    }
}

void TestDurability::logThatFailsInABatch() {
    QFETCH(int, FailAt);
    QFETCH(int, Threads);
    TWorld W;
    QStringList Paths;
    for (int i = 0; i < 50; ++i) {
        Paths << W.Make(QStringLiteral("f%1.mp3").arg(i), Audio(600, char(i)) + Tag("T"));
    }
    {
        // The journal exists already, with the log of its first command.
        TJournalOperation Op(W.Journal.get(), QStringLiteral("set"));
        QCOMPARE(W.Store.WriteSongFields(Paths[0], Song("x", "First"), ArtistOnly()),
                 TWriteResult::Written);
    }
    Fs::Testing::TSysCalls Calls;
    Calls.FSync = &TFailingLog::FSync;
    TFailingLog::Syncs = 0;
    TFailingLog::FailAt = FailAt;
    Fs::Testing::SetSysCalls(&Calls);
    int Told = 0;
    {
        TJournalOperation Op(W.Journal.get(), QStringLiteral("fill"));
        TChangeQueue Queue(W.Journal.get(), 10);
        Queue.SetThreads(Threads);
        for (const QString& P : Paths) {
            TPreparedTag Prepared = W.Store.PrepareFields(P, Song("x", "New"), ArtistOnly());
            QCOMPARE(Prepared.State, TPreparedTag::Ready);
            Queue.AddWrite(std::move(Prepared.File), std::move(Prepared.Change),
                           [&Told](bool Made, const Fs::TError&) {
                               Told += Made;
                               return TChangeQueue::TAfter::Next;
                           });
        }
        QVERIFY(Queue.Flush());
    }
    Fs::Testing::SetSysCalls(nullptr);
    QCOMPARE(Told, int(Paths.size()));
    for (const QString& P : Paths) {
        QVERIFY(ReadAll(P).contains("New"));
    }
    QCOMPARE(W.Warnings.size(), 1);
    W.Restart();
    QVERIFY(W.Journal->Repair().IsEmpty());
    const QList<TOperationInfo> History = W.Journal->History();
    QCOMPARE(History.size(), 2);
    QCOMPARE(History[0].State, TOperationState::Incomplete);
}

// Once a command has ended its history is in the database file: the log
// and its index may go (a copy of the file alone, a cleaner, a crash of the
// medium) and the history and the undo are all there.
void TestDurability::historySurvivesLosingTheLog() {
    TWorld W;
    const QByteArray Old = Audio(700, 1) + Tag("Old");
    const QString P = W.Make(QStringLiteral("a.mp3"), Old);
    for (const char* Artist : {"One", "Two"}) {
        TJournalOperation Op(W.Journal.get(), QStringLiteral("set"));
        QCOMPARE(W.Store.WriteSongFields(P, Song("x", Artist), ArtistOnly()),
                 TWriteResult::Written);
    }
    W.Journal.reset();
    const QString Folder = QFileInfo(W.JournalPath()).path();
    for (const QString& Name : Names(Folder, QStringLiteral("journal.sqlite-*"))) {
        QVERIFY(QFile::remove(Folder + QLatin1Char('/') + Name));
    }
    W.Restart();
    QVERIFY(W.Journal->Repair().IsEmpty());
    const QList<TOperationInfo> History = W.Journal->History();
    QCOMPARE(History.size(), 2);
    TNoPlayer NoPlayer;
    for (const TOperationInfo& Info : History) {
        const TUndoReport Report = W.Journal->Undo(Info.Id, NoPlayer);
        QCOMPARE(Report.Outcome, TUndoReport::Done);
        QCOMPARE(Report.Undone, 1);
    }
    QCOMPARE(ReadAll(P), Old);
    QVERIFY(W.Warnings.isEmpty());
}

// The write-ahead log of another journal (copied in, left by a restore of
// the database file alone) is put aside, never read: the history stays this
// journal's own, and an undo never touches the other journal's files.
void TestDurability::foreignLogIsNeverUsed() {
    TWorld Mine;
    TWorld Other;
    const QByteArray MineOld = Audio(700, 1) + Tag("Mine");
    const QString MinePath = Mine.Make(QStringLiteral("mine.mp3"), MineOld);
    {
        TJournalOperation Op(Mine.Journal.get(), QStringLiteral("set"));
        QCOMPARE(Mine.Store.WriteSongFields(MinePath, Song("x", "New"), ArtistOnly()),
                 TWriteResult::Written);
    }
    const QByteArray OtherNew = Audio(800, 2) + Tag("Other");
    const QString OtherPath = Other.Make(QStringLiteral("other.mp3"), Audio(800, 2) + Tag("Old"));
    // The other journal in the middle of a command: its log holds the
    // command's plans and its earlier ones.
    for (int i = 0; i < 2; ++i) {
        TJournalOperation Op(Other.Journal.get(), QStringLiteral("fill"));
        QCOMPARE(Other.Store.WriteSongFields(OtherPath, Song("x", "Y"), ArtistOnly()),
                 TWriteResult::Written);
    }
    Other.Journal->BeginOperation(QStringLiteral("fill"));
    QCOMPARE(Other.Store.WriteSongFields(OtherPath, Song("x", "Z"), ArtistOnly()),
             TWriteResult::Written);
    const QString OtherWal = Other.JournalPath() + QStringLiteral("-wal");
    QVERIFY(QFileInfo(OtherWal).size() > 0);

    Mine.Journal.reset();
    const QString MineWal = Mine.JournalPath() + QStringLiteral("-wal");
    QFile::remove(MineWal);
    QFile::remove(Mine.JournalPath() + QStringLiteral("-shm"));
    QVERIFY(QFile::copy(OtherWal, MineWal));
    Other.Journal->EndOperation();

    Mine.Restart();
    QVERIFY(Mine.Journal->Repair().IsEmpty());
    const QList<TOperationInfo> History = Mine.Journal->History();
    QCOMPARE(History.size(), 1);
    QCOMPARE(History[0].Command, QStringLiteral("set"));
    QVERIFY(QFileInfo::exists(MineWal + QStringLiteral(".foreign")));
    // The journal goes on as its own: the undo finds its file.
    TNoPlayer NoPlayer;
    QCOMPARE(Mine.Journal->Undo(History[0].Id, NoPlayer).Undone, 1);
    QCOMPARE(ReadAll(MinePath), MineOld);
    QCOMPARE(Mine.Journal->History().size(), 2);
    QVERIFY(ReadAll(OtherPath) != OtherNew);  // the other journal's file as its command left it
    QVERIFY(Mine.Warnings.isEmpty());
}

// A journal file without write permission in a folder that can be written
// is reported as the file's fault, not the folder's. Root writes such a
// file all the same: the command runs as "nobody" in a child process.
void TestDurability::readOnlyJournalFileIsNamed() {
    TWorld W;
    const QString P = W.Make(QStringLiteral("a.mp3"), Audio(700, 1) + Tag("Old"));
    {
        TJournalOperation Op(W.Journal.get(), QStringLiteral("set"));
        QCOMPARE(W.Store.WriteSongFields(P, Song("x", "One"), ArtistOnly()), TWriteResult::Written);
    }
    W.Journal.reset();
    constexpr uid_t kNobody = 65534;
    const bool Root = ::geteuid() == 0;
    const QString Folder = QFileInfo(W.JournalPath()).path();
    for (const QString& Path : {W.Dir.path(), Folder, P}) {
        if (Root) {
            QCOMPARE(::chown(QFile::encodeName(Path).constData(), kNobody, kNobody), 0);
        }
    }
    for (const QString& Name : Names(Folder, QStringLiteral("*"))) {
        const QByteArray Path = QFile::encodeName(Folder + QLatin1Char('/') + Name);
        if (Root) {
            QCOMPARE(::chown(Path.constData(), kNobody, kNobody), 0);
        }
        QCOMPARE(::chmod(Path.constData(), Name == QLatin1String("journal.sqlite") ? 0444 : 0644),
                 0);
    }
    int Pipe[2] = {-1, -1};
    QCOMPARE(::pipe2(Pipe, O_CLOEXEC), 0);
    const pid_t Child = ::fork();
    if (Child == 0) {
        if (Root &&
            (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0)) {
            ::_exit(127);
        }
        W.Restart();
        {
            TJournalOperation Op(W.Journal.get(), QStringLiteral("set"));
            (void)W.Store.WriteSongFields(P, Song("x", "Two"),
                                          ArtistOnly());  // judged by the parent
        }
        const char Kind = W.Warnings.isEmpty() ? char(-1) : char(W.Warnings[0].Kind);
        [[maybe_unused]] const ssize_t N = ::write(Pipe[1], &Kind, 1);
        ::_exit(0);
    }
    ::close(Pipe[1]);
    char Kind = -2;
    QCOMPARE(::read(Pipe[0], &Kind, 1), ssize_t(1));
    ::close(Pipe[0]);
    ::waitpid(Child, nullptr, 0);
    QCOMPARE(int(Kind), int(TJournalProblem::ReadOnlyFile));
}

QTEST_GUILESS_MAIN(TestDurability)
#include "tst_durability.moc"
