// Kill trials of renames that change only letter case, on NTFS through
// lowntfs-3g with ignore_case (root only, like the other mount tests):
// melvarin-cli rename is killed (SIGKILL) at random moments of a run over a
// folder of files, then a start repairs what it left and the interrupted
// command is undone. After the repair every file is under exactly one
// visible name, its old or its new one, and no temporary name is left; after
// the undo every file is under its old name again.
//
// The moments are of two kinds: a time after the start of the release tool,
// up to a little more than an uninterrupted run takes, and the K-th rename
// call of the kill tool (melvarin-cli-steps). Both come from one seed, printed
// at the start and with every failure; MELVARIN_TRIAL_SEED=<seed> repeats a
// run. The moments that once showed a fault stay as fixed cases.
//
// The undo of a whole rename is killed the same way: after the repair the
// undo is run again and puts every old name back.
//
// This mount lists every name in small letters while the disk keeps the
// spelling given: after the repair the files are judged as listed, and after
// the undo with the image mounted again without ignore_case, where the
// disk's spelling shows.

#include "clirun.h"
#include "mountutil.h"
#include "testutil.h"

#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

using namespace TestUtil;

namespace {

constexpr int kFiles = 40;

QString OldName(int i) {
    return QStringLiteral("song %1.mp3").arg(i, 3, 10, QLatin1Char('0'));
}

// The title of file i, and so its new name: a change of letter case only.
QString NewName(int i) {
    return QStringLiteral("Song %1.mp3").arg(i, 3, 10, QLatin1Char('0'));
}

// File i: audio that never looks like a tag, then an ID3v1 tag titled "Song <i>".
QByteArray Bytes(int i) {
    QByteArray Audio(600 + i * 7, '\0');
    for (int k = 0; k < Audio.size(); ++k) {
        Audio[k] = char(0x80 | ((k * 11 + i) & 0x7f));
    }
    const QByteArray Title = QStringLiteral("Song %1").arg(i, 3, 10, QLatin1Char('0')).toLatin1();
    QByteArray Tag = "TAG" + Title.leftJustified(30, '\0') +
                     QByteArray("Artist").leftJustified(30, '\0') + QByteArray(30, '\0') +
                     QByteArray("2001") + QByteArray(28, '\0');
    Tag += QByteArray("\0\1", 2);
    Tag += char(255);
    return Audio + Tag;
}

// The names a folder holds, hidden ones too.
QStringList NamesIn(const QString& Folder) {
    return QDir(Folder).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
}

}  // namespace

class TestCaseKill : public QObject {
    Q_OBJECT

    QTemporaryDir Home;
    TScratchMount M;
    QString MountProblem;
    quint32 Seed = 0;
    qint64 FullRunMs = 0;
    qint64 FullUndoMs = 0;

    QProcessEnvironment Environment() const {
        QProcessEnvironment Env = QProcessEnvironment::systemEnvironment();
        Env.insert(QStringLiteral("XDG_CONFIG_HOME"), Home.filePath(QStringLiteral("config")));
        Env.insert(QStringLiteral("XDG_DATA_HOME"), Home.filePath(QStringLiteral("data")));
        Env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
        return Env;
    }
    TRun Cli(const QStringList& Args) {
        QProcessEnvironment Extra;
        Extra.insert(QStringLiteral("XDG_DATA_HOME"), Home.filePath(QStringLiteral("data")));
        return RunProgram(QStringLiteral(MELVARIN_CLI), Args, Home.path(),
                          Home.filePath(QStringLiteral("config")), Extra);
    }
    QStringList RenameArgs() const {
        QStringList Args{"rename", "--template", "%1", "--case", "4"};
        for (int i = 0; i < kFiles; ++i) {
            Args << M.FilePath(OldName(i));
        }
        return Args;
    }

    // The image mounted again: without ignore_case the names show as the
    // disk spells them. A failure ends the trial (QTest::currentTestFailed).
    void Remount(bool IgnoreCase, const QString& Trial) {
        const QString Why = M.RemountNtfs(IgnoreCase);
        QVERIFY2(Why.isEmpty(), qPrintable(Trial + ": " + Why));
    }

    // A fresh folder of old names and a journal of its own (the image seen
    // as the disk spells it).
    void Lay() {
        for (const QString& Name : NamesIn(M.Path())) {
            QVERIFY(QFile::remove(M.FilePath(Name)));
        }
        for (int i = 0; i < kFiles; ++i) {
            QVERIFY(WriteAll(M.FilePath(OldName(i)), Bytes(i)));
        }
        QDir(Home.filePath(QStringLiteral("data"))).removeRecursively();
    }

    // Every file whole under exactly one visible name, and no hidden name.
    // Seen through ignore_case every name is listed in small letters, the
    // old spelling of these files: each file's old and new name alike. Seen
    // as the disk spells them (after the undo), the names must be the old ones.
    void Verify(const QString& Trial) {
        const QStringList Names = NamesIn(M.Path());
        for (const QString& Name : Names) {
            QVERIFY2(!Name.startsWith(QLatin1Char('.')),
                     qPrintable(Trial + ": a hidden name is left: " + Name));
        }
        QVERIFY2(Names.size() == kFiles,
                 qPrintable(Trial + ": the folder holds " + Names.join(QStringLiteral(", "))));
        for (int i = 0; i < kFiles; ++i) {
            QVERIFY2(Names.contains(OldName(i)),
                     qPrintable(Trial + ": " + OldName(i) + " is not there under its name"));
            QVERIFY2(ReadAll(M.FilePath(OldName(i))) == Bytes(i),
                     qPrintable(Trial + ": " + OldName(i) + " changed"));
        }
    }

    // One trial: the folder laid out, the rename killed at a moment (KillAt
    // "rename:K" or "link:K" for the kill tool, else after DelayMs), a start
    // that repairs, the check, the undo, the check again. With KillUndo the
    // rename runs whole and its undo is the one killed; the undo after the
    // repair then takes back what the killed undo left.
    void Trial(const QString& KillAt, int DelayMs, const QString& Trial, bool KillUndo = false) {
        Remount(false, Trial);
        if (!QTest::currentTestFailed()) {
            Lay();
        }
        if (!QTest::currentTestFailed()) {
            Remount(true, Trial);
        }
        if (KillUndo) {
            QCOMPARE(Cli(RenameArgs()).Status, 1);  // each rename listed in small letters
        }
        if (QTest::currentTestFailed()) {
            return;
        }
        QProcess P;
        QProcessEnvironment Env = Environment();
        if (!KillAt.isEmpty()) {
            Env.insert(QStringLiteral("MELVARIN_KILL_AT"), KillAt);
        }
        P.setProcessEnvironment(Env);
        P.setWorkingDirectory(Home.path());
        P.start(
            KillAt.isEmpty() ? QStringLiteral(MELVARIN_CLI) : QStringLiteral(MELVARIN_CLI_STEPS),
            KillUndo ? QStringList{"undo"} : RenameArgs());
        QVERIFY2(P.waitForStarted(10000), qPrintable(Trial));
        if (KillAt.isEmpty()) {
            QElapsedTimer T;
            T.start();
            // The moment itself, not a wait for something: the run goes on meanwhile.
            while (T.elapsed() < DelayMs && P.state() == QProcess::Running) {
                P.waitForFinished(qMax(1, int(DelayMs - T.elapsed())));
            }
            P.kill();  // SIGKILL
        }
        P.waitForFinished(60000);
        QVERIFY2(P.state() == QProcess::NotRunning, qPrintable(Trial + ": the tool did not end"));
        // The kill tool reaches its step in every run.
        QVERIFY2(KillAt.isEmpty() || P.exitStatus() == QProcess::CrashExit,
                 qPrintable(Trial + ": the step never came"));

        const TRun Start = Cli({"history"});  // the repair at start
        QVERIFY2(Start.Status == 0, qPrintable(Trial + ": " + Start.Err));
        QVERIFY2(!Start.Err.contains(QLatin1String("left alone")),
                 qPrintable(Trial + ": " + Start.Err));
        Verify(Trial);
        if (QTest::currentTestFailed()) {
            return;
        }
        // The interrupted command, or the whole one when the kill came late;
        // after a killed undo, the rename again (the killed undo never took it
        // out of effect), unless that undo came to its end. The undo runs on
        // the same mount as the command: mounted again, a FUSE file system
        // gets another device number, and the journal knows its files by
        // device and inode.
        const TRun Undo = Cli({"undo"});
        QVERIFY2(Undo.Status == 0 || Undo.Err.contains(QLatin1String("nothing to undo")),
                 qPrintable(Trial + ": " + Undo.Err));
        QVERIFY2(!Undo.Err.contains(QLatin1String("left alone")),
                 qPrintable(Trial + ": " + Undo.Err));
        Remount(false, Trial);
        if (!QTest::currentTestFailed()) {
            Verify(Trial + " (after the undo, as the disk spells the names)");
        }
    }

  private slots:
    void initTestCase() {
        MountProblem = M.MountNtfs(true);
        if (!MountProblem.isEmpty()) {
            return;
        }
        bool Given = false;
        Seed = quint32(qEnvironmentVariableIntValue("MELVARIN_TRIAL_SEED", &Given));
        if (!Given) {
            Seed = QRandomGenerator::system()->generate();
        }
        qInfo("seed %u (MELVARIN_TRIAL_SEED=%u repeats these trials)", Seed, Seed);
    }

    // A run not killed: every file under its new spelling on the disk; and
    // the undo of another such run puts every old name back. Their lengths
    // bound the random moments.
    void uninterrupted() {
        SKIP_UNLESS_MOUNTED(MountProblem);
        const QString Name = QStringLiteral("uninterrupted");
        Remount(false, Name);
        QVERIFY(!QTest::currentTestFailed());
        Lay();
        Remount(true, Name);
        QVERIFY(!QTest::currentTestFailed());
        QElapsedTimer T;
        T.start();
        const TRun Run = Cli(RenameArgs());
        FullRunMs = T.elapsed();
        // Listed in small letters: each rename is said to be so.
        QCOMPARE(Run.Status, 1);
        QCOMPARE(Run.Err.count(QLatin1String("the file system does not keep letter case")), kFiles);
        Remount(false, Name);
        QVERIFY(!QTest::currentTestFailed());
        for (int i = 0; i < kFiles; ++i) {
            QVERIFY2(NamesIn(M.Path()).contains(NewName(i)), qPrintable(NewName(i)));
            QCOMPARE(ReadAll(M.FilePath(NewName(i))), Bytes(i));
        }

        Lay();
        Remount(true, Name);
        QVERIFY(!QTest::currentTestFailed());
        QCOMPARE(Cli(RenameArgs()).Status, 1);
        T.restart();
        const TRun Undo = Cli({"undo"});
        FullUndoMs = T.elapsed();
        QVERIFY2(Undo.Status == 0, qPrintable(Undo.Err));
        Remount(false, Name);
        QVERIFY(!QTest::currentTestFailed());
        Verify(QStringLiteral("the undo of an uninterrupted run"));
    }

    // Moments that once showed a fault. This mount has no RENAME_NOREPLACE,
    // so the moves to and from the temporary name go by a link and an
    // unlink: killed between the two, a file bore its old name (or its new
    // one) and its temporary name at once, and the repair took the visible
    // name away, leaving the file under its hidden name only.
    void killAtFixedMoments_data() {
        QTest::addColumn<QString>("KillAt");
        QTest::newRow("first file: old and temporary name") << "link:1";
        QTest::newRow("first file: new and temporary name") << "link:2";
        QTest::newRow("a later file: old and temporary name") << "link:25";
        QTest::newRow("a later file: new and temporary name") << "link:50";
        QTest::newRow("the last file: new and temporary name") << "link:80";
    }
    void killAtFixedMoments() {
        SKIP_UNLESS_MOUNTED(MountProblem);
        QFETCH(QString, KillAt);
        Trial(KillAt, 0, QStringLiteral("killed at ") + KillAt);
    }

    // Random moments from the seed: by time with the release tool, and by
    // the K-th call of the kill tool: of the three rename calls a file takes
    // (the try without a temporary name, the move to it, the move to the new
    // name), or of the two links that make those moves here.
    void killAtRandomMoments() {
        SKIP_UNLESS_MOUNTED(MountProblem);
        QVERIFY2(FullRunMs > 0, "the uninterrupted run comes first");
        QRandomGenerator Random(Seed);
        for (int t = 0; t < 15 && !QTest::currentTestFailed(); ++t) {
            const QString Name = QStringLiteral("seed %1, trial %2: ").arg(Seed).arg(t);
            if (t % 3 == 0) {
                const int Delay = int(Random.bounded(FullRunMs * 5 / 4 + 1));
                Trial({}, Delay,
                      Name + QStringLiteral("killed after %1 ms of %2").arg(Delay).arg(FullRunMs));
            } else {
                const bool Link = t % 3 == 2;
                const int K = int(Random.bounded(1, (Link ? 2 : 3) * kFiles + 1));
                const QString At =
                    (Link ? QStringLiteral("link:%1") : QStringLiteral("rename:%1")).arg(K);
                Trial(At, 0, Name + QStringLiteral("killed at ") + At);
            }
        }
    }

    // The undo of a whole rename killed at random moments, the same way.
    void killTheUndoAtRandomMoments() {
        SKIP_UNLESS_MOUNTED(MountProblem);
        QVERIFY2(FullUndoMs > 0, "the uninterrupted run comes first");
        QRandomGenerator Random(Seed ^ 0x5eedu);
        for (int t = 0; t < 6 && !QTest::currentTestFailed(); ++t) {
            const QString Name = QStringLiteral("seed %1, undo trial %2: ").arg(Seed).arg(t);
            if (t % 2 == 0) {
                const int Delay = int(Random.bounded(FullUndoMs * 5 / 4 + 1));
                Trial({}, Delay,
                      Name + QStringLiteral("killed after %1 ms of %2").arg(Delay).arg(FullUndoMs),
                      true);
            } else {
                const QString At = QStringLiteral("link:%1").arg(Random.bounded(1, 2 * kFiles + 1));
                Trial(At, 0, Name + QStringLiteral("killed at ") + At, true);
            }
        }
    }

    void cleanupTestCase() { M.Unmount(); }
};

QTEST_GUILESS_MAIN(TestCaseKill)
#include "tst_casekill.moc"
