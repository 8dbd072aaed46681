// melvarin-cli beside a second writer and across files written anew: two
// processes writing the same files at once (one of them writing each file
// anew) lose no write, and undo finds a file that a later command or undo
// wrote anew, one, two and three steps back.

#include "clirun.h"
#include "testutil.h"

#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

using namespace TestUtil;

class TestSecondWriter : public QObject {
    Q_OBJECT

    QScopedPointer<QTemporaryDir> Work;
    QString Data() const { return Work->filePath(QStringLiteral("data")); }
    QString Config() const { return Work->filePath(QStringLiteral("config")); }
    QProcessEnvironment Env() const {
        QProcessEnvironment E;
        E.insert(QStringLiteral("XDG_DATA_HOME"), Data());
        return E;
    }
    TRun Run(const QStringList& Args) { return RunCli(Args, Work->path(), Config(), Env()); }
    QStringList Songs(int Count) {
        const QString Folder = Work->filePath(QStringLiteral("songs"));
        QDir().mkpath(Folder);
        QStringList Paths;
        for (int i = 0; i < Count; ++i) {
            Paths << CopyFixture(*Work, QStringLiteral("tagged.mp3"),
                                 QStringLiteral("songs/%1.mp3").arg(i, 4, 10, QLatin1Char('0')));
        }
        return Paths;
    }
    QProcess* Start(const QStringList& Args) {
        auto* P = new QProcess(this);
        QProcessEnvironment E = QProcessEnvironment::systemEnvironment();
        E.insert(QStringLiteral("XDG_CONFIG_HOME"), Config());
        E.insert(QStringLiteral("XDG_DATA_HOME"), Data());
        E.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
        P->setProcessEnvironment(E);
        P->setWorkingDirectory(Work->path());
        P->start(QStringLiteral(MELVARIN_CLI), Args);
        return P;
    }

  private slots:
    void init() {
        Work.reset(new QTemporaryDir);
        QVERIFY(Work->isValid());
    }

    // sync-v2 --create writes every file anew (a new file renamed over the
    // old one) while set writes the same files in place, again and again
    // while sync-v2 runs (a few times at most), so that set meets the file sync-v2 is writing
    // anew many times. After each set every file bears set's artist (sync-v2
    // leaves the ID3v1 fields as they are), or set said why it did not: a
    // write never goes into a file that has lost its name.
    void twoWritersOneWritingFilesAnew() {
        const QStringList Paths = Songs(400);
        QProcess* Anew = Start(QStringList{"sync-v2", "--create"} << Paths);
        QVERIFY(Anew->waitForStarted(10000));
        QElapsedTimer Bound;  // a bound in time for a slow machine, not a measure
        Bound.start();
        int Passes = 0;
        do {
            const QString Artist = QStringLiteral("Второй %1").arg(Passes++);
            const TRun Set = Run(QStringList{"set", "--artist", Artist} << Paths);
            QVERIFY2(Set.Status == 0 || !Set.Err.isEmpty(), qPrintable(Set.Err));
            // sync-v2 holds the files of a chunk while it writes them anew: a
            // file that show finds in use is read again once it is free.
            QStringList Lost;
            QStringList Unread = Paths;
            QElapsedTimer Wait;
            Wait.start();
            while (!Unread.isEmpty() && Wait.elapsed() < 30000) {
                const TRun Show = Run(QStringList{"show", "--json"} << Unread);
                const QStringList Lines = Show.Out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
                QCOMPARE(Lines.size(), Unread.size());
                Unread.clear();
                for (const QString& Line : Lines) {
                    const QJsonObject O = QJsonDocument::fromJson(Line.toUtf8()).object();
                    const QString Name = QFileInfo(O["path"].toString()).fileName();
                    if (O["status"].toString() == QLatin1String("ssNoAccess")) {
                        Unread << O["path"].toString();
                    } else if (O["artist"].toString() != Artist && !Set.Err.contains(Name)) {
                        Lost << Name;
                    }
                }
            }
            QVERIFY2(Unread.isEmpty(), qPrintable(Unread.join(QLatin1Char(' '))));
            QVERIFY2(Lost.isEmpty(), qPrintable(Lost.join(QLatin1Char(' '))));
        } while (Anew->state() != QProcess::NotRunning && Passes < 8 && Bound.elapsed() < 60000);
        QVERIFY(Anew->waitForFinished(60000));
        QCOMPARE(Anew->exitStatus(), QProcess::NormalExit);
        const QString AnewErr = QString::fromUtf8(Anew->readAllStandardError());
        const TRun Show = Run(QStringList{"show", "--json"} << Paths);
        for (const QString& Line : Show.Out.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
            const QJsonObject O = QJsonDocument::fromJson(Line.toUtf8()).object();
            QVERIFY2(O["id3v2"].toObject()["present"].toBool() ||
                         AnewErr.contains(QFileInfo(O["path"].toString()).fileName()),
                     qPrintable(Line));
        }
        delete Anew;
    }

    // Undo across files written anew: each command's undo finds the file as
    // it left it, though a later command or undo gave the file a new inode.
    void undoAcrossFilesWrittenAnew_data() {
        QTest::addColumn<QStringList>("Commands");  // ';' between a command's words
        QTest::addColumn<int>("Undos");
        QTest::newRow("set, written anew: two undos")
            << QStringList{"set;--artist;Один", "sync-v2;--create"} << 2;
        QTest::newRow("three steps back")
            << QStringList{"set;--artist;Один", "sync-v2;--create", "set;--album;Два"} << 3;
    }
    void undoAcrossFilesWrittenAnew() {
        QFETCH(QStringList, Commands);
        QFETCH(int, Undos);
        const QStringList Paths = Songs(3);
        QList<QByteArray> Original;
        for (const QString& P : Paths) {
            Original << ReadAll(P);
        }
        for (const QString& C : Commands) {
            const TRun R = Run(C.split(QLatin1Char(';')) << Paths);
            QVERIFY2(R.Status == 0, qPrintable(R.Err));
        }
        for (int i = 0; i < Undos; ++i) {
            const TRun R = Run({"undo"});
            QVERIFY2(R.Status == 0, qPrintable(QStringLiteral("undo %1: ").arg(i + 1) + R.Err));
            QVERIFY2(R.Out.contains(QStringLiteral("(3 files put back)")), qPrintable(R.Out));
        }
        for (int i = 0; i < Paths.size(); ++i) {
            QCOMPARE(ReadAll(Paths[i]), Original[i]);
        }
        QVERIFY(Run({"undo"}).Err.contains(QStringLiteral("nothing to undo")));
    }
};

QTEST_GUILESS_MAIN(TestSecondWriter)
#include "tst_secondwriter.moc"
