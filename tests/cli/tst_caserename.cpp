// Renames that change only letter case, on NTFS through lowntfs-3g with
// ignore_case (root only, like the other mount tests): such a rename goes
// through a temporary name that the journal plans, so a kill at any step
// leaves a file the repair finds and the undo can take back; and where the
// file system writes the new name in small letters the tool says so and the
// journal does not count the rename as made.

#include "clirun.h"
#include "mountutil.h"
#include "testutil.h"

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

using namespace TestUtil;

namespace {

// The names a folder holds, hidden ones too.
QStringList NamesIn(const QString& Folder) {
    return QDir(Folder).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
}

}  // namespace

class TestCaseRename : public QObject {
    Q_OBJECT

    QTemporaryDir Home;
    TRun Tool(const QString& Program, const QStringList& Args, const QString& KillAt = {}) {
        QProcessEnvironment Extra;
        Extra.insert(QStringLiteral("XDG_DATA_HOME"), Home.filePath(QStringLiteral("data")));
        if (!KillAt.isEmpty()) {
            Extra.insert(QStringLiteral("MELVARIN_KILL_AT"), KillAt);
        }
        return RunProgram(Program, Args, Home.path(), Home.filePath(QStringLiteral("config")),
                          Extra);
    }
    TRun Cli(const QStringList& Args) { return Tool(QStringLiteral(MELVARIN_CLI), Args); }

  private slots:
    // This mount lists every name in small letters (the disk keeps the
    // spelling given): a rename is made and said to be listed otherwise,
    // and the journal takes it as made, so the undo takes it back.
    void caseNotKept() {
        TScratchMount M;
        SKIP_UNLESS_MOUNTED(M.MountNtfs(true));
        QTemporaryDir Source;
        const QString Song = CopyFixture(Source, QStringLiteral("tagged.mp3"));
        QVERIFY(QFile::copy(Song, M.FilePath(QStringLiteral("песня.mp3"))));
        QVERIFY(QFile::copy(Song, M.FilePath(QStringLiteral("a.mp3"))));
        const TRun Same = Cli(
            {"rename", "--template", "%1", "--case", "4", M.FilePath(QStringLiteral("песня.mp3"))});
        QCOMPARE(Same.Status, 1);
        QVERIFY2(Same.Err.contains(QStringLiteral("renamed to \"песня.mp3\", not \"Песня.mp3\": "
                                                  "the file system does not keep letter case")),
                 qPrintable(Same.Err));
        const TRun Other = Cli(
            {"rename", "--template", "%1 X", "--case", "4", M.FilePath(QStringLiteral("a.mp3"))});
        QCOMPARE(Other.Status, 1);
        QVERIFY2(Other.Err.contains(QStringLiteral("renamed to \"песня x.mp3\"")),
                 qPrintable(Other.Err));
        QCOMPARE(NamesIn(M.Path()), (QStringList{"песня x.mp3", "песня.mp3"}));
        for (int i = 0; i < 2; ++i) {
            const TRun Undo = Cli({"undo"});
            QVERIFY2(Undo.Status == 0, qPrintable(Undo.Err));
        }
        QCOMPARE(NamesIn(M.Path()), (QStringList{"a.mp3", "песня.mp3"}));
        // Mounted case-sensitively, the disk shows the spelling the undo gave.
        SKIP_UNLESS_MOUNTED(M.RemountNtfs(false));
        QCOMPARE(NamesIn(M.Path()), (QStringList{"a.mp3", "песня.mp3"}));
    }

    // A kill before each rename call of a change of letter case (the try
    // without a temporary name, the move to the planned temporary name, the
    // move to the new name) and after the last: the next start's repair
    // leaves no file under a hidden name, the file whole, and the undo finds
    // nothing it cannot take back.
    void killAtEveryStep_data() {
        QTest::addColumn<int>("KillAt");
        for (int K = 1; K <= 4; ++K) {
            QTest::newRow(qPrintable(QStringLiteral("rename %1").arg(K))) << K;
        }
    }
    void killAtEveryStep() {
        QFETCH(int, KillAt);
        TScratchMount M;
        SKIP_UNLESS_MOUNTED(M.MountNtfs(true));
        QDir(Home.filePath(QStringLiteral("data"))).removeRecursively();
        QTemporaryDir Source;
        const QString Song = CopyFixture(Source, QStringLiteral("tagged.mp3"));
        const QByteArray Bytes = ReadAll(Song);
        const QStringList Names = {"песня.mp3"};
        QStringList Paths;
        for (const QString& Name : Names) {
            QVERIFY(QFile::copy(Song, M.FilePath(Name)));
            Paths << M.FilePath(Name);
        }
        // The title as it is, "Песня.mp3": a change of letter case only.
        const TRun Killed = Tool(QStringLiteral(MELVARIN_CLI_STEPS),
                                 QStringList{"rename", "--template", "%1", "--case", "4"} << Paths,
                                 QStringLiteral("rename:%1").arg(KillAt));
        QVERIFY(Killed.Status != -2);
        const TRun Start = Cli({"history"});  // the repair at start
        QCOMPARE(Start.Status, 0);
        for (const QString& Name : NamesIn(M.Path())) {
            QVERIFY2(!Name.startsWith(QLatin1Char('.')), qPrintable(Name));
            QCOMPARE(ReadAll(M.FilePath(Name)), Bytes);
        }
        QCOMPARE(NamesIn(M.Path()).size(), Names.size());
        // Undo, when the command got as far as one rename: each file under
        // its old name again, letter case aside (this mount keeps none).
        Cli({"undo"});
        QStringList Now = NamesIn(M.Path());
        for (QString& N : Now) {
            N = N.toLower();
        }
        QStringList Old = Names;
        Old.sort();
        Now.sort();
        QCOMPARE(Now, Old);
    }
};

QTEST_GUILESS_MAIN(TestCaseRename)
#include "tst_caserename.moc"
