// The help menu's boxes: the about box and its links and keys, the manual
// command, the system information box.

#include "dialogs/aboutbox.h"
#include "fakeprompts.h"
#include "platform/appcontext.h"
#include "platform/helpcommands.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>

// A file that cannot be opened reads as an empty string, so a missing log fails the comparison
// with the manual's path.
static QString TestUtilRead(const QString& Path) {
    QFile F(Path);
    return F.open(QIODevice::ReadOnly) ? QString::fromUtf8(F.readAll()) : QString();
}

// Tests the help commands without starting a browser or mail program. init() installs an opener
// that notes each address in Opened and reports success, and clears the recorded messages in
// Prompts. Tests that need a failing opener or the desktop's own one replace it, and the next
// init() puts the recording one back. The about box is either run modally, with the key or click
// queued beforehand, or simply shown and clicked.
class TestHelpBox : public QObject {
    Q_OBJECT

    QTemporaryDir Config;
    TFakePrompts Prompts;
    TSettingsStore Store{Config.path()};
    TAppContext Ctx{Store, Prompts};
    QList<QUrl> Opened;

    // Shows the box modally and sends Key once the loop runs; true when the
    // box closed by itself (a box left open is closed by the test).
    bool ClosesOn(TAboutBox& Box, int Key) {
        // Stays true if the box ended before the key was sent, which then counts as a failure.
        bool StillOpen = true;
        QTimer::singleShot(0, &Box, [&] {
            // The key goes to the box itself, not to one of its buttons, so the box has to handle
            // it.
            QTest::keyClick(&Box, Qt::Key(Key), Qt::NoModifier);
            StillOpen = Box.isVisible();
            if (StillOpen) {
                Box.reject();
            }
        });
        Box.exec();
        return !StillOpen;
    }

  private slots:
    void init() {
        Prompts.Asked.clear();
        Opened.clear();
        // Captures this object, so the opener must be removed before the object goes;
        // cleanupTestCase() does that.
        Help::SetUrlOpener([this](const QUrl& Url) {
            Opened.append(Url);
            return true;
        });
    }
    void cleanupTestCase() { Help::SetUrlOpener({}); }

    // The rows that must not close the box would catch a box that closes on any key.
    void keys_data() {
        QTest::addColumn<int>("key");
        QTest::addColumn<bool>("closes");
        QTest::newRow("Esc") << int(Qt::Key_Escape) << true;
        QTest::newRow("Enter") << int(Qt::Key_Return) << true;
        QTest::newRow("keypad Enter") << int(Qt::Key_Enter) << true;
        QTest::newRow("Space") << int(Qt::Key_Space) << true;
        QTest::newRow("letter A") << int(Qt::Key_A) << false;
        QTest::newRow("letter Q") << int(Qt::Key_Q) << false;
        QTest::newRow("Tab") << int(Qt::Key_Tab) << false;
    }
    void keys() {
        QFETCH(int, key);
        QFETCH(bool, closes);
        // The same box is used for both runs, because opening again after a close is part of the
        // test.
        TAboutBox Box(Ctx);
        QCOMPARE(ClosesOn(Box, key), closes);
        // It opens again after any close.
        QCOMPARE(ClosesOn(Box, Qt::Key_Escape), true);
    }

    void texts() {
        TAboutBox Box(Ctx);
        QCOMPARE(Box.windowTitle(), QStringLiteral("О программе"));
        QCOMPARE(Box.ProductName->text(), QStringLiteral("Melvarin"));
        QCOMPARE(Box.Version->text(), QStringLiteral("Версия 1.2"));
        QCOMPARE(Box.Label5->text(), QStringLiteral("Редактор тегов ID3 v1 файлов формата MP3"));
        QCOMPARE(Box.SpeedButton1->text(), QStringLiteral("OK"));
        QCOMPARE(Box.Label8->text(), QStringLiteral("Обновления"));
        QCOMPARE(Box.Label4->text(), QStringLiteral("e-mail: feedback@melvarin.example"));
    }

    // A click on each link label opens its own target.
    void links_data() {
        QTest::addColumn<int>("tag");
        QTest::addColumn<QUrl>("target");
        QTest::newRow("1 author") << 1 << QUrl(QStringLiteral("mailto:feedback@melvarin.example"));
        QTest::newRow("2 second author")
            << 2 << QUrl(QStringLiteral("mailto:testing@melvarin.example"));
        QTest::newRow("3 organisation")
            << 3 << QUrl(QStringLiteral("https://www.melvarin.example"));
        QTest::newRow("4 updates")
            << 4 << QUrl(QStringLiteral("https://updates.melvarin.example/"));
    }
    void links() {
        QFETCH(int, tag);
        QFETCH(QUrl, target);
        TAboutBox Box(Ctx);
        // Shown without exec(), so the test can go on to click while the box is open.
        Box.show();
        QVERIFY(QTest::qWaitForWindowExposed(&Box));
        TLinkLabel* Label = nullptr;
        // Finds the label by its Tag, the number that ties it to its target.
        for (TLinkLabel* L : {Box.Label4, Box.Comments, Box.Label6, Box.Label9}) {
            if (L->Tag == tag) {
                Label = L;
            }
        }
        QVERIFY(Label);
        QTest::mouseClick(Label, Qt::LeftButton);
        // Comparing the whole list also catches a click that opens its target twice or opens
        // something else as well.
        QCOMPARE(Opened, QList<QUrl>{target});
        QVERIFY(Box.isVisible());
        QCOMPARE(Prompts.Asked.size(), 0);
    }

    void okButtonCloses() {
        TAboutBox Box(Ctx);
        bool StillOpen = true;
        QTimer::singleShot(0, &Box, [&] {
            Box.SpeedButton1->click();
            StillOpen = Box.isVisible();
            if (StillOpen) {
                Box.reject();
            }
        });
        // The forced reject() would give Rejected, so Accepted can only come from the button.
        QCOMPARE(Box.exec(), int(QDialog::Accepted));
        QVERIFY(!StillOpen);
    }

    // The manual missing: "Файл " + its full path + " не найден", nothing opened.
    void manualMissing() {
        // A fresh directory is empty, so the file is certain to be missing.
        QTemporaryDir Empty;
        const QString Missing = QDir(Empty.path()).filePath(QStringLiteral("Manual.html"));
        Help::HelpInstructionClick(Prompts, Missing);
        QCOMPARE(Prompts.Asked.size(), 1);
        QCOMPARE(Prompts.Asked[0].Kind, TFakePrompts::kInformation);
        QCOMPARE(Prompts.Asked[0].Text,
                 QStringLiteral("Файл ") + Missing + QStringLiteral(" не найден"));
        QVERIFY(Opened.isEmpty());
    }

    // The build puts the manual beside the executables; it opens as a local file.
    void manualOpens() {
        QCOMPARE(Help::ManualPath(),
                 QDir(QCoreApplication::applicationDirPath()).filePath("Manual.html"));
        // Called without a path, the command falls back to ManualPath(). The file has to exist
        // there, or the "not found" message would come instead.
        Help::HelpInstructionClick(Prompts);
        QCOMPARE(Prompts.Asked.size(), 0);
        QCOMPARE(Opened, QList<QUrl>{QUrl::fromLocalFile(Help::ManualPath())});
    }

    // No program for the manual: the box says so and names the manual's path.
    void manualWithoutAProgramForHtml() {
        // Still records the address before refusing, which shows that opening was tried once
        // before the message appeared.
        Help::SetUrlOpener([this](const QUrl& Url) {
            Opened.append(Url);
            return false;
        });
        Help::HelpInstructionClick(Prompts);
        QCOMPARE(Opened.size(), 1);
        QCOMPARE(Prompts.Asked.size(), 1);
        QCOMPARE(Prompts.Asked[0].Kind, TFakePrompts::kInformation);
        QCOMPARE(Prompts.Asked[0].Text, Help::ManualNotOpenedText(Help::ManualPath()));
        QVERIFY(Prompts.Asked[0].Text.endsWith(Help::ManualPath()));
    }

    // The desktop's own opener: its exit status tells whether a program took
    // the file (xdg-open ends with 3 when it finds none).
    void desktopOpenerStatus_data() {
        QTest::addColumn<int>("Status");
        QTest::addColumn<bool>("Reported");
        QTest::newRow("opened") << 0 << false;
        QTest::newRow("no program for the type") << 3 << true;
        QTest::newRow("the program failed") << 4 << true;
    }
    // Puts a script named xdg-open first in PATH, lets the real opener start it, and checks both
    // the failure report and the argument the script received.
    void desktopOpenerStatus() {
        QFETCH(int, Status);
        QFETCH(bool, Reported);
        QTemporaryDir Bin;
        const QString Log = Bin.filePath(QStringLiteral("args"));
        QFile Stub(Bin.filePath(QStringLiteral("xdg-open")));
        QVERIFY(Stub.open(QIODevice::WriteOnly));
        // The script saves its first argument and ends with the wanted status, for example "exit
        // 3". arg() replaces only numbered markers, so the '%s' for printf stays as it is.
        Stub.write(QStringLiteral("#!/bin/sh\nprintf '%s' \"$1\" > '%1'\nexit %2\n")
                       .arg(Log)
                       .arg(Status)
                       .toUtf8());
        // The script must be closed before it is started, both to flush it and because a file open
        // for writing may not be executable.
        Stub.close();
        QVERIFY(Stub.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        const QByteArray OldPath = qgetenv("PATH");
        qputenv("PATH", QFile::encodeName(Bin.path()) + ":/usr/bin:/bin");
        // Takes out the recording opener from init(), so that OpenUrl() uses the desktop's own
        // way.
        Help::SetUrlOpener({});
        bool Failed = false;
        // The callback can run later, from the event loop, so Failed must live until the helper's
        // end has been seen.
        Help::OpenUrl(QUrl::fromLocalFile(Help::ManualPath()), [&] { Failed = true; });
        // Can be put back at once, since the helper has been looked up and started by now.
        qputenv("PATH", OldPath);
        // The helper runs as a child of the application until its end is seen.
        QVERIFY(!qApp->findChildren<QProcess*>().isEmpty());
        // Failed is settled only when the exit status has arrived; checking it earlier could miss
        // a failure.
        QTRY_VERIFY(qApp->findChildren<QProcess*>().isEmpty());
        QCOMPARE(Failed, Reported);
        // The helper gets a plain file path, not a file: address.
        QCOMPARE(TestUtilRead(Log), Help::ManualPath());
    }

    void systemAbout() {
        Help::Windows1Click(Prompts);
        QCOMPARE(Prompts.Count(TFakePrompts::kInformation), 1);
        // The text separates its lines with a bare CR. value() gives an empty string for a missing
        // line, so a short text fails a comparison instead of crashing.
        const QStringList Lines = Prompts.LastText().split(QLatin1Char('\r'));
        QCOMPARE(Lines.value(0), QStringLiteral("Melvarin"));
        QCOMPARE(Lines.value(1), QStringLiteral("Melvarin version 1.0"));
        // The amount of memory depends on the machine, so only the start of the line is compared.
        QVERIFY(Lines.value(5).startsWith(QStringLiteral("Память: ")));
    }
};

QTEST_MAIN(TestHelpBox)
#include "tst_helpbox.moc"
