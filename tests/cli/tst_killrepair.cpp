// Crash safety of melvarin-cli: the tool is killed (SIGKILL) in the middle of
// set, trim, fill, remove and rename over 2,000 files, at each kind of step of
// a change (melvarin-cli-steps) and at random moments (the tool itself), and
// the next start repairs what it left. Afterwards every file is byte for byte
// as before the command or as the command meant it, with its mode, under
// exactly one name; the interrupted command is then undone and every file is
// as before.
//
// The corpus has tagged files, files without a tag (set appends one), files
// whose tag slot crosses a 4 KiB page and read-only files. What "as the
// command meant it" is comes from a run of the same command, not killed, on a
// copy of the corpus. Run as root, the tool runs as "nobody", so that it
// lifts the permission of a read-only file as it does for any user.

#include "testutil.h"

#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>

using namespace TestUtil;

namespace {

constexpr int kFiles = 2000;

struct TFile {
    QString Name;
    QByteArray Bytes;
    unsigned Mode = 0644;
};

// The corpus: 2,000 small files. Every third file's tag slot crosses a page
// (the file ends 60 bytes into a page, or 126: then the marker "TAG" itself
// crosses it), every seventh has no tag, every
// nineteenth is read-only. Titles carry blanks for the trim and give each
// file a name of its own for the rename; so does the album, past the first
// 68 bytes of the slot, so that a trim cut short there is torn.
QList<TFile> Corpus() {
    QList<TFile> Files;
    for (int i = 0; i < kFiles; ++i) {
        TFile F;
        F.Name =
            QStringLiteral("%1 - Song %2.mp3").arg(i % 999 + 1, 3, 10, QLatin1Char('0')).arg(i);
        const int Size = i % 6 == 0 ? 4096 + 60 : i % 6 == 3 ? 4096 + 126 : 1000 + i % 500;
        const bool Tagged = i % 7 != 0;
        QByteArray Audio(Tagged ? Size - 128 : Size, '\0');
        for (int k = 0; k < Audio.size(); ++k) {
            Audio[k] = char(0x80 | ((k * 13 + i) & 0x7f));
        }
        F.Bytes = Audio;
        if (Tagged) {
            QByteArray Tag = "TAG" +
                             (" Title " + QByteArray::number(i) + "  ").leftJustified(30, '\0') +
                             QByteArray("  Artist ").leftJustified(30, '\0') +
                             QByteArray("  Album  ").leftJustified(30, '\0') + QByteArray("1999") +
                             QByteArray(28, '\0');
            Tag += QByteArray("\0\1", 2);
            Tag += char(255);
            F.Bytes += Tag;
        }
        F.Mode = i % 19 == 0 ? 0444 : 0644;
        Files.append(F);
    }
    return Files;
}

// The tool runs as an ordinary user: root writes a read-only file without
// lifting its permission, and the lift is what some of the steps are about.
// Run as root, the test hands its folders to "nobody" and runs the tool as it.
constexpr uid_t kNobody = 65534;
bool AsNobody() {
    return ::geteuid() == 0;
}

void Own(const QString& Path) {
    if (AsNobody() && ::chown(QFile::encodeName(Path).constData(), kNobody, kNobody) != 0) {
        qFatal("cannot hand %s over", qPrintable(Path));
    }
}

void RunAsNobody(QProcess& P) {
    if (AsNobody()) {
        P.setChildProcessModifier([] {
            if (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0) {
                ::_exit(127);
            }
        });
    }
}

unsigned ModeOf(const QString& Path) {
    struct stat St {};
    return ::stat(QFile::encodeName(Path).constData(), &St) == 0 ? unsigned(St.st_mode & 07777) : 0;
}

void Lay(const QString& Folder, const QList<TFile>& Files) {
    QDir(Folder).removeRecursively();
    QDir().mkpath(Folder);
    Own(Folder);
    for (const TFile& F : Files) {
        const QString Path = Folder + QLatin1Char('/') + F.Name;
        if (!WriteAll(Path, F.Bytes) ||
            ::chmod(QFile::encodeName(Path).constData(), mode_t(F.Mode)) != 0) {
            qFatal("cannot lay out %s", qPrintable(Path));
        }
        Own(Path);
    }
}

struct TCommand {
    const char* Name;
    QStringList Args;  // without the files
};

QList<TCommand> Commands() {
    return {
        {"set", {"set", "--artist", "Killed Artist", "--year", "2024"}},
        {"trim", {"trim"}},
        {"fill", {"fill", "--template", "%7 - %1", "--fields", "track,title"}},
        {"remove", {"remove"}},
        {"rename", {"rename", "--template", "%1 renamed", "--case", "4"}},
        {"sync-v2", {"sync-v2", "--create"}},
    };
}

}  // namespace

class TestKillRepair : public QObject {
    Q_OBJECT

  private:
    QTemporaryDir Home;  // config and data of every run
    QTemporaryDir Work;
    QList<TFile> Old = Corpus();

    QProcessEnvironment Environment(const QStringList& Extra = {}) const {
        QProcessEnvironment Env = QProcessEnvironment::systemEnvironment();
        Env.insert(QStringLiteral("XDG_CONFIG_HOME"), Home.filePath(QStringLiteral("config")));
        Env.insert(QStringLiteral("XDG_DATA_HOME"), Home.filePath(QStringLiteral("data")));
        Env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
        for (const QString& Pair : Extra) {
            Env.insert(Pair.section(QLatin1Char('='), 0, 0), Pair.section(QLatin1Char('='), 1));
        }
        return Env;
    }

    QStringList Paths(const QString& Folder) const {
        QStringList List;
        for (const TFile& F : Old) {
            List << Folder + QLatin1Char('/') + F.Name;
        }
        return List;
    }

    // Runs a tool to its end; returns its exit code (-1: it did not end normally).
    int RunTool(const QString& Program, const QStringList& Args, const QStringList& Extra = {},
                QString* Err = nullptr) {
        QProcess P;
        P.setProcessEnvironment(Environment(Extra));
        RunAsNobody(P);
        P.start(Program, Args);
        if (!P.waitForStarted(10000) || !P.waitForFinished(120000)) {
            P.kill();
            P.waitForFinished();
            return -2;
        }
        if (Err) {
            *Err = QString::fromUtf8(P.readAllStandardError());
        }
        return P.exitStatus() == QProcess::NormalExit ? P.exitCode() : -1;
    }

    // The files as the command means them: the command run on a copy to its end.
    std::map<QString, TFile> Expected(const TCommand& C, qint64* Ms) {
        const QString Folder = Work.filePath(QStringLiteral("expected"));
        Lay(Folder, Old);
        Fresh(Work.filePath(QStringLiteral("expected-data")));
        QElapsedTimer T;
        T.start();
        // A journal of its own: the undo of a trial never finds this run.
        RunTool(
            QStringLiteral(MELVARIN_CLI), C.Args + Paths(Folder),
            {QStringLiteral("XDG_DATA_HOME=") + Work.filePath(QStringLiteral("expected-data"))});
        *Ms = T.elapsed();
        std::map<QString, TFile> New;
        for (const QString& Name : QDir(Folder).entryList(QDir::Files)) {
            const QString Path = Folder + QLatin1Char('/') + Name;
            New[Name] = {Name, ReadAll(Path), ModeOf(Path)};
        }
        return New;
    }

    // After the repair: each file old or new, with its mode, under one name.
    void Verify(const QString& Folder, const std::map<QString, TFile>& New, bool IsRename,
                const QString& Trial) {
        QStringList Names = QDir(Folder).entryList(QDir::Files | QDir::Hidden | QDir::System);
        QCOMPARE(Names.size(), kFiles);
        QSet<QString> Present(Names.begin(), Names.end());
        std::map<QByteArray, QString> NewNameOf;  // the bytes of a file to its new name
        if (IsRename) {
            for (const auto& [Name, F] : New) {
                NewNameOf[F.Bytes] = Name;
            }
        }
        for (const TFile& F : Old) {
            if (IsRename) {
                const QString NewName = NewNameOf.at(F.Bytes);
                const bool AtOld = Present.contains(F.Name);
                const bool AtNew = Present.contains(NewName);
                QVERIFY2(AtOld != AtNew || F.Name == NewName,
                         qPrintable(Trial + ": " + F.Name + " under two names or none"));
                const QString Path = Folder + QLatin1Char('/') + (AtOld ? F.Name : NewName);
                QVERIFY2(ReadAll(Path) == F.Bytes, qPrintable(Trial + ": " + Path));
                QCOMPARE(ModeOf(Path), F.Mode);
                continue;
            }
            const QString Path = Folder + QLatin1Char('/') + F.Name;
            const QByteArray Now = ReadAll(Path);
            const TFile& After = New.at(F.Name);
            QVERIFY2(Now == F.Bytes || Now == After.Bytes,
                     qPrintable(Trial + ": " + F.Name + " is neither as before nor as meant"));
            QVERIFY2(ModeOf(Path) == F.Mode, qPrintable(Trial + ": mode of " + F.Name));
        }
    }

    // One trial: the corpus laid out, the command killed, a start that repairs,
    // the check, then the undo of the interrupted command.
    // Repairs: at least so many files the repair must have made whole.
    void Trial(const TCommand& C, const std::map<QString, TFile>& New, const QString& Program,
               const QStringList& Extra, int KillAfterMs, const QString& Name, int Repairs = 0) {
        const QString Folder = Work.filePath(QStringLiteral("killed"));
        Lay(Folder, Old);
        Fresh(Home.filePath(QStringLiteral("data")));  // a journal of its own
        QProcess P;
        P.setProcessEnvironment(Environment(Extra));
        RunAsNobody(P);
        P.start(Program, C.Args + Paths(Folder));
        QVERIFY2(P.waitForStarted(10000), qPrintable(Name));
        if (KillAfterMs >= 0) {
            QTest::qWait(KillAfterMs);
            P.kill();  // SIGKILL
        }
        P.waitForFinished(120000);  // false for a process that died of a signal
        QVERIFY2(P.state() == QProcess::NotRunning, qPrintable(Name));
        // A kill at a step always comes: the step is reached in every run.
        QVERIFY2(KillAfterMs >= 0 || P.exitStatus() == QProcess::CrashExit, qPrintable(Name));

        QString Err;
        QCOMPARE(RunTool(QStringLiteral(MELVARIN_CLI), {QStringLiteral("history")}, {}, &Err), 0);
        QVERIFY2(!Err.contains(QLatin1String("left alone")), qPrintable(Name + ": " + Err));
        if (Repairs > 0) {
            static const QRegularExpression Count(QStringLiteral("repaired \\((\\d+) files? made"));
            const QRegularExpressionMatch M = Count.match(Err);
            QVERIFY2(M.hasMatch() && M.captured(1).toInt() >= Repairs,
                     qPrintable(Name + ": " + Err));
        }
        // The note names the command and how far it got out of the files given.
        static const QRegularExpression HowFar(
            QStringLiteral("the interrupted (\\S+): (all 2000 files changed|\\d+ of 2000 files "
                           "changed, the others untouched)\n"));
        if (Err.contains(QLatin1String("an interrupted command was repaired"))) {
            const QRegularExpressionMatch M = HowFar.match(Err);
            QVERIFY2(M.hasMatch() && M.captured(1) == QLatin1String(C.Name),
                     qPrintable(Name + ": " + Err));
        }
        Verify(Folder, New, QLatin1String(C.Name) == QLatin1String("rename"), Name);

        // The interrupted command (or the whole one, when the kill came late)
        // is undone: every file as before, under its old name.
        const int Undo = RunTool(QStringLiteral(MELVARIN_CLI), {QStringLiteral("undo")}, {}, &Err);
        QVERIFY2(Undo == 0 || Err.contains(QLatin1String("nothing to undo")),
                 qPrintable(Name + ": " + Err));
        for (const TFile& F : Old) {
            const QString Path = Folder + QLatin1Char('/') + F.Name;
            QVERIFY2(ReadAll(Path) == F.Bytes, qPrintable(Name + ": undo of " + F.Name));
            QCOMPARE(ModeOf(Path), F.Mode);
        }
        QCOMPARE(QDir(Folder).entryList(QDir::Files | QDir::Hidden | QDir::System).size(), kFiles);
    }

    // An empty folder the tool may write.
    static void Fresh(const QString& Folder) {
        QDir(Folder).removeRecursively();
        QDir().mkpath(Folder);
        Own(Folder);
    }

  private slots:
    void initTestCase() {
        Own(Home.path());
        Own(Work.path());
        Fresh(Home.filePath(QStringLiteral("config")));
    }
    void killAtStepsAndAtRandom_data();
    void killAtStepsAndAtRandom();
};

void TestKillRepair::killAtStepsAndAtRandom_data() {
    QTest::addColumn<int>("Command");
    const QList<TCommand> List = Commands();
    for (int i = 0; i < List.size(); ++i) {
        QTest::newRow(List[i].Name) << i;
    }
}

void TestKillRepair::killAtStepsAndAtRandom() {
    QFETCH(int, Command);
    const TCommand C = Commands()[Command];
    const bool IsRename = QLatin1String(C.Name) == QLatin1String("rename");
    qint64 Ms = 0;
    const std::map<QString, TFile> New = Expected(C, &Ms);
    QCOMPARE(int(New.size()), kFiles);

    // The step boundaries (sync-v2: see below): before the first write (the first plan
    // committed, no file touched), before the first write of a later queue,
    // a middle and a late change, a write cut short at a page boundary, a
    // read-only file between its lift and its write and between its write and
    // its restore; for the rename, before a rename and between the link and
    // the unlink of a rename by link.
    struct TStep {
        QString At;
        bool Tear = false;
        bool LinkRename = false;
    };
    QList<TStep> Steps;
    if (QLatin1String(C.Name) == QLatin1String("sync-v2")) {
        // Each file is written anew: its new file built (the writes), then
        // renamed over it, a chunk of new files at a time; kills while a
        // chunk's new files are built, between their renames, and at the
        // read-only files, which go one at a time.
        Steps = {{"write:1"},    {"write:70"},    {"write:1500"},    {"rename:1"},
                 {"rename:100"}, {"rename:1700"}, {"chmod-after:3"}, {"chmod-before:6"}};
    } else if (IsRename) {
        Steps = {{"rename:1"},
                 {"rename:257"},
                 {"rename:1234"},
                 {"link:1", false, true},
                 {"link:777", false, true}};
    } else {
        Steps = {{"write:1"},    {"write:769"},     {"write:1000"},
                 {"write:1700"}, {"chmod-after:3"}, {"chmod-before:6"}};
        if (QLatin1String(C.Name) != QLatin1String("remove")) {
            // Files 0, 3, 6 ... cross a page; a cut-short write of one of them is torn there.
            Steps += {{"write:1", true}, {"write:300", true}, {"write:1501", true}};
        } else {
            // File 3 is the third written, and its marker crosses the page.
            Steps += {{"write:3", true}};
        }
    }
    for (const TStep& S : Steps) {
        QStringList Extra{QStringLiteral("MELVARIN_KILL_AT=") + S.At};
        if (S.Tear) {
            Extra << QStringLiteral("MELVARIN_TEAR=1");
        }
        if (S.LinkRename) {
            Extra << QStringLiteral("MELVARIN_LINK_RENAME=1");
        }
        Trial(C, New, QStringLiteral(MELVARIN_CLI_STEPS), Extra, -1,
              QStringLiteral("%1 at %2%3")
                  .arg(C.Name, S.At, S.Tear ? QStringLiteral(" (torn)") : QString()));
        if (QTest::currentTestFailed()) {
            return;
        }
    }
    // Random moments over the length of an uninterrupted run (the release tool).
    auto* Random = QRandomGenerator::global();
    for (int i = 0; i < 4; ++i) {
        const int Delay = int(Random->bounded(qMax<qint64>(Ms, 20) * 5 / 4));
        Trial(C, New, QStringLiteral(MELVARIN_CLI), {}, Delay,
              QStringLiteral("%1 killed after %2 ms").arg(C.Name).arg(Delay));
        if (QTest::currentTestFailed()) {
            return;
        }
    }
}

QTEST_GUILESS_MAIN(TestKillRepair)
#include "tst_killrepair.moc"
