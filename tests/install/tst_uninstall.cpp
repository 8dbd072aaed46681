// The uninstall command: the question, the copies, the start, the close.

#include "fakeprompts.h"
#include "platform/uninstall.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

// Drives N17Click through its chain of steps: ask the user, copy uninst.ini and then uninst.exe to
// the temporary folder, start the copy, and call the close callback. A failure at any step ends
// the chain with false and a message, and the callback must not have run. Prompts records what was
// asked and supplies prepared answers, Closed counts the callback's calls, and the uninstaller is
// a shell script that leaves a marker file. Each case prepares its files and answers before it
// calls Make.
class TestUninstall : public QObject {
    Q_OBJECT

    QTemporaryDir Root;
    QString ProgDir;
    QString TempDir;
    TFakePrompts Prompts;
    int Closed = 0;

    static void Write(const QString& Path, const QByteArray& Data, bool Executable = false) {
        QFile F(Path);
        QVERIFY(F.open(QIODevice::WriteOnly | QIODevice::Truncate));
        F.write(Data);
        F.close();
        QFile::Permissions P = QFile::ReadOwner | QFile::WriteOwner;
        if (Executable) {
            P |= QFile::ExeOwner;
        }
        QVERIFY(F.setPermissions(P));
    }
    // An uninstaller that leaves a marker in its working directory, naming
    // that directory and its argument count.
    void PutUninstaller() {
        // The marker is written under another name and then renamed, so a test polling for
        // "started" cannot see it half written.
        Write(QDir(ProgDir).filePath(QStringLiteral("uninst.exe")),
              "#!/bin/sh\nprintf '%s %s\\n' \"$(pwd)\" \"$#\" > started.tmp\n"
              "mv started.tmp started\n",
              true);
    }
    void PutIni() { Write(QDir(ProgDir).filePath(QStringLiteral("uninst.ini")), "list\n"); }
    QString InTemp(const QString& Name) const { return QDir(TempDir).filePath(Name); }

    TUninstaller Make() {
        // The callback only counts, so the test process stays alive where the program would close
        // its window.
        TUninstaller U(Prompts, [this] { ++Closed; });
        U.SetProgramDir(ProgDir);
        U.SetTempDir(TempDir);
        return U;
    }

  private slots:
    void init() {
        // Every test and data row gets folders of its own under Root, so copies and markers from
        // one case cannot satisfy another. A test without rows has no tag, which adds nothing to
        // the name.
        const QString Case = QString::fromLatin1(QTest::currentTestFunction()) +
                             QString::fromLatin1(QTest::currentDataTag());
        ProgDir = Root.filePath(Case + QStringLiteral("/prog"));
        TempDir = Root.filePath(Case + QStringLiteral("/tmp"));
        QVERIFY(QDir().mkpath(ProgDir));
        QVERIFY(QDir().mkpath(TempDir));
        Prompts.Asked.clear();
        Prompts.Answers.clear();
        Closed = 0;
    }

    void refused_data() {
        QTest::addColumn<int>("answer");
        QTest::newRow("No") << int(IPrompts::No);
        QTest::newRow("closed") << int(IPrompts::Closed);
    }
    void refused() {
        QFETCH(int, answer);
        PutIni();
        PutUninstaller();
        Prompts.Answer(IPrompts::TButton(answer));
        TUninstaller U = Make();
        QVERIFY(!U.N17Click());
        QCOMPARE(Prompts.Asked.size(), 1);
        QCOMPARE(Prompts.Asked[0].Kind, TFakePrompts::kWarning);
        QCOMPARE(Prompts.Asked[0].Text, QStringLiteral("Вы выбрали удаление программы Melvarin.\r"
                                                       "Вы уверены в своих действиях?"));
        QCOMPARE(Prompts.Asked[0].Buttons, IPrompts::Yes | IPrompts::No);
        // Nothing may be copied before the user agrees. Both files are in place here, so an early
        // copy would show.
        QVERIFY(QDir(TempDir).isEmpty());
        QCOMPARE(Closed, 0);
    }

    void iniMissing() {
        PutUninstaller();
        Prompts.Answer(IPrompts::Yes);
        TUninstaller U = Make();
        QVERIFY(!U.N17Click());
        QCOMPARE(Prompts.LastText(), QStringLiteral("Файл \"uninst.ini\" не копируется"));
        // The list is copied first, so when that fails the uninstaller must not have been copied
        // either.
        QVERIFY(!QFileInfo::exists(InTemp(QStringLiteral("uninst.exe"))));
        QCOMPARE(Closed, 0);
    }

    void exeMissing() {
        PutIni();
        Prompts.Answer(IPrompts::Yes);
        TUninstaller U = Make();
        QVERIFY(!U.N17Click());
        QCOMPARE(Prompts.LastText(), QStringLiteral("Деинсталлятор \"uninst.exe\" не найден"));
        // Two prompts: the question and then the error message.
        QCOMPARE(Prompts.Asked.size(), 2);
        // The list was already copied when the missing uninstaller was noticed, and it is left
        // there.
        QVERIFY(QFileInfo::exists(InTemp(QStringLiteral("uninst.ini"))));
        QCOMPARE(Closed, 0);
    }

    // The copies replace those of an earlier run; the copy of the uninstaller
    // runs in the temporary folder without arguments, and the window closes.
    void startsAndCloses() {
        PutIni();
        PutUninstaller();
        // Old copies with other contents show that both files are replaced; QFile::copy, for one,
        // does not overwrite an existing file.
        Write(InTemp(QStringLiteral("uninst.ini")), "old list\n");
        Write(InTemp(QStringLiteral("uninst.exe")), "old program\n");
        Prompts.Answer(IPrompts::Yes);
        TUninstaller U = Make();
        QVERIFY(U.N17Click());
        QCOMPARE(Prompts.Asked.size(), 1);
        QCOMPARE(Closed, 1);
        QCOMPARE(TestUtilRead(InTemp(QStringLiteral("uninst.ini"))), QByteArray("list\n"));
        // The uninstaller runs as a separate process and may finish after N17Click has returned,
        // so its marker is polled for.
        QTRY_VERIFY(QFileInfo::exists(InTemp(QStringLiteral("started"))));
        // The canonical path is used because the temporary folder may be reached through a link,
        // while the script reports its actual working directory. The 0 is its argument count.
        QCOMPARE(TestUtilRead(InTemp(QStringLiteral("started"))),
                 QFileInfo(TempDir).canonicalFilePath().toUtf8() + " 0\n");
        // Nothing ran in the program's folder.
        QVERIFY(!QFileInfo::exists(QDir(ProgDir).filePath(QStringLiteral("started"))));
    }

    // An uninstaller the system cannot run: its message, and the program stays.
    void startFails() {
        PutIni();
        // Only the four bytes that open an ELF file, with the execute permission set: copying
        // succeeds and the start itself fails. The literal is split because the E would otherwise
        // be read as another hex digit of \x7f.
        Write(QDir(ProgDir).filePath(QStringLiteral("uninst.exe")),
              QByteArray("\x7f"
                         "ELF",
                         4),
              true);
        Prompts.Answer(IPrompts::Yes);
        TUninstaller U = Make();
        QVERIFY(!U.N17Click());
        QCOMPARE(Prompts.LastText(), QStringLiteral("Деинсталлятор \"uninst.exe\" не запускается"));
        QCOMPARE(Closed, 0);
    }

    // A copy left by an earlier run that cannot be removed (another user's
    // file in a shared folder, here a folder of that name) is not run.
    void stubbornOldCopy() {
        PutIni();
        PutUninstaller();
        // A folder with something inside cannot be removed as a file is, so the old copy stays in
        // the way and the new one cannot take its place.
        QVERIFY(QDir(TempDir).mkpath(QStringLiteral("uninst.exe/x")));
        Prompts.Answer(IPrompts::Yes);
        TUninstaller U = Make();
        QVERIFY(!U.N17Click());
        // The same message as for a missing uninstaller, although here the source exists and only
        // its copy fails.
        QCOMPARE(Prompts.LastText(), QStringLiteral("Деинсталлятор \"uninst.exe\" не найден"));
        QCOMPARE(Closed, 0);
    }

  private:
    static QByteArray TestUtilRead(const QString& Path) {
        QFile F(Path);
        return F.open(QIODevice::ReadOnly) ? F.readAll() : QByteArray();
    }
};

QTEST_GUILESS_MAIN(TestUninstall)
#include "tst_uninstall.moc"
