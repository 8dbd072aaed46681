// The uninstall command: the package manager's files left alone, the
// question, the private copies, the start, the close.

#include "fakeprompts.h"
#include "platform/uninstall.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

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
        TUninstaller U(Prompts, [this] { ++Closed; });
        U.SetProgramDir(ProgDir);
        U.SetTempDir(TempDir);
        U.SetPackageQuery([](const QString&) { return QString(); });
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
        // The question says what goes and what stays, and Enter answers No.
        QCOMPARE(Prompts.Asked[0].Text,
                 QStringLiteral("Вы выбрали удаление программы Melvarin.\r"
                                "Будут удалены файлы программы, поставленные установкой, и "
                                "созданные ею пустые папки. Ваша музыка, настройки и журнал "
                                "изменений останутся.\rВы уверены в своих действиях?"));
        QCOMPARE(Prompts.Asked[0].Buttons, IPrompts::Yes | IPrompts::No | IPrompts::SafeDefault);
        QVERIFY(QDir(TempDir).isEmpty());
        QCOMPARE(Closed, 0);
    }

    // A run that fails leaves nothing in the temporary folder: its private
    // folder goes with it. The list is copied before the uninstaller is
    // looked for, so a missing uninstaller is the second message.
    void missingFile_data() {
        QTest::addColumn<bool>("ini");
        QTest::addColumn<bool>("exe");
        QTest::addColumn<QString>("message");
        QTest::newRow("uninst.ini")
            << false << true << QStringLiteral("Файл \"uninst.ini\" не копируется");
        QTest::newRow("uninst.exe")
            << true << false << QStringLiteral("Деинсталлятор \"uninst.exe\" не найден");
        QTest::newRow("both") << false << false
                              << QStringLiteral("Файл \"uninst.ini\" не копируется");
    }
    void missingFile() {
        QFETCH(bool, ini);
        QFETCH(bool, exe);
        QFETCH(QString, message);
        if (ini) {
            PutIni();
        }
        if (exe) {
            PutUninstaller();
        }
        Prompts.Answer(IPrompts::Yes);
        TUninstaller U = Make();
        QVERIFY(!U.N17Click());
        QCOMPARE(Prompts.Asked.size(), 2);
        QCOMPARE(Prompts.LastText(), message);
        QVERIFY(QDir(TempDir).isEmpty());
        QCOMPARE(Closed, 0);
    }

    // The copies go into a folder made for the run (mode 0700, a random
    // name); the copy of the uninstaller runs there without arguments, is told
    // the folder, and the window closes.
    void startsAndCloses() {
        PutIni();
        Write(QDir(ProgDir).filePath(QStringLiteral("uninst.exe")),
              "#!/bin/sh\nprintf '%s %s %s\\n' \"$(pwd)\" \"$#\" \"$MELVARIN_UNINSTALL_TEMP\" "
              "> started.tmp\nmv started.tmp started\n",
              true);
        Prompts.Answer(IPrompts::Yes);
        TUninstaller U = Make();
        QVERIFY(U.N17Click());
        QCOMPARE(Prompts.Asked.size(), 1);
        QCOMPARE(Closed, 1);
        const QStringList Made = QDir(TempDir).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
        QCOMPARE(Made.size(), 1);
        QVERIFY(Made[0].startsWith(QLatin1String("melvarin-uninstall-")));
        const QString Private = QDir(TempDir).filePath(Made[0]);
        QCOMPARE(QFileInfo(Private).permissions() &
                     ~(QFile::ReadUser | QFile::WriteUser | QFile::ExeUser),
                 QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QCOMPARE(TestUtilRead(QDir(Private).filePath(QStringLiteral("uninst.ini"))),
                 QByteArray("list\n"));
        QTRY_VERIFY(QFileInfo::exists(QDir(Private).filePath(QStringLiteral("started"))));
        const QByteArray Canonical = QFileInfo(Private).canonicalFilePath().toUtf8();
        QCOMPARE(TestUtilRead(QDir(Private).filePath(QStringLiteral("started"))),
                 Canonical + " 0 " + Private.toUtf8() + "\n");
        // Nothing ran in the program's folder.
        QVERIFY(!QFileInfo::exists(QDir(ProgDir).filePath(QStringLiteral("started"))));
    }

    // An uninstaller the system cannot run: its message, and the program stays.
    void startFails() {
        PutIni();
        Write(QDir(ProgDir).filePath(QStringLiteral("uninst.exe")),
              QByteArray("\x7f"
                         "ELF",
                         4),
              true);
        Prompts.Answer(IPrompts::Yes);
        TUninstaller U = Make();
        QVERIFY(!U.N17Click());
        QCOMPARE(Prompts.LastText(), QStringLiteral("Деинсталлятор \"uninst.exe\" не запускается"));
        QVERIFY(QDir(TempDir).isEmpty());
        QCOMPARE(Closed, 0);
    }

    // Files another local user put in the shared temporary folder under the
    // uninstaller's names are neither run nor touched.
    void plantedFilesIgnored() {
        PutIni();
        PutUninstaller();
        Write(InTemp(QStringLiteral("uninst.exe")), "#!/bin/sh\ntouch \"$0.ran\"\n", true);
        Write(InTemp(QStringLiteral("uninst.ini")), "file /etc/passwd\n");
        Prompts.Answer(IPrompts::Yes);
        TUninstaller U = Make();
        QVERIFY(U.N17Click());
        const QStringList Made = QDir(TempDir).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
        QCOMPARE(Made.size(), 1);
        QTRY_VERIFY(
            QFileInfo::exists(QDir(TempDir).filePath(Made[0] + QStringLiteral("/started"))));
        QVERIFY(!QFileInfo::exists(InTemp(QStringLiteral("uninst.exe.ran"))));
        QCOMPARE(TestUtilRead(InTemp(QStringLiteral("uninst.ini"))),
                 QByteArray("file /etc/passwd\n"));
    }

    // Installed by the package manager: the command tells how to remove the
    // package, asks nothing, copies and starts nothing, and the program stays.
    void packageManaged() {
        PutIni();
        PutUninstaller();
        TUninstaller U = Make();
        QString Asked;
        U.SetPackageQuery([&Asked](const QString& Executable) {
            Asked = Executable;
            return QStringLiteral("melvarin");
        });
        QVERIFY(!U.N17Click());
        QCOMPARE(Asked, QCoreApplication::applicationFilePath());
        QCOMPARE(Prompts.Asked.size(), 1);
        QCOMPARE(Prompts.Asked[0].Kind, TFakePrompts::kInformation);
        QCOMPARE(
            Prompts.Asked[0].Text,
            QStringLiteral("Программа Melvarin установлена из пакета «melvarin».\rУдалите её "
                           "менеджером пакетов, например командой:\rsudo apt remove melvarin"));
        QVERIFY(QDir(TempDir).isEmpty());
        QCOMPARE(Closed, 0);
    }

    // The real question to dpkg: a file of a package is known by the path
    // dpkg lists and by its twin on a merged /usr (/bin/sh and /usr/bin/sh);
    // a file of no package, a missing one and a relative path are not.
    void dpkgOwner_data() {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("owner");
        QTest::newRow("/bin/sh") << QStringLiteral("/bin/sh") << QStringLiteral("dash");
        QTest::newRow("/usr/bin/sh") << QStringLiteral("/usr/bin/sh") << QStringLiteral("dash");
        QTest::newRow("/usr/bin/dpkg-query")
            << QStringLiteral("/usr/bin/dpkg-query") << QStringLiteral("dpkg");
        QTest::newRow("/bin/dpkg-query")
            << QStringLiteral("/bin/dpkg-query") << QStringLiteral("dpkg");
        QTest::newRow("no package") << QStringLiteral("@prog/uninst.exe") << QString();
        QTest::newRow("missing") << QStringLiteral("/usr/bin/no-such-melvarin-program")
                                 << QString();
        QTest::newRow("relative") << QStringLiteral("bin/sh") << QString();
    }
    void dpkgOwner() {
        QFETCH(QString, file);
        QFETCH(QString, owner);
        if (QStandardPaths::findExecutable(QStringLiteral("dpkg-query")).isEmpty()) {
            QSKIP("no dpkg-query here");
        }
        PutUninstaller();
        file.replace(QLatin1String("@prog"), ProgDir);
        QCOMPARE(TUninstaller::DpkgOwner(file), owner);
    }

  private:
    static QByteArray TestUtilRead(const QString& Path) {
        QFile F(Path);
        return F.open(QIODevice::ReadOnly) ? F.readAll() : QByteArray();
    }
};

QTEST_GUILESS_MAIN(TestUninstall)
#include "tst_uninstall.moc"
