// The questionnaire form: the address box, sending through a stand-in
// sendmail, the messages, and the window closing whatever the result.

#include "dialogs/anketaform.h"
#include "fakeprompts.h"
#include "platform/appcontext.h"
#include "platform/helpcommands.h"
#include "platform/mailer.h"

#include <QCheckBox>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QUrlQuery>

// The tests press the form's real send button while a shell script plays sendmail, then read back
// the mail that script stored. FakeSendmail() writes the script, SendAndClose() runs the form
// modally and presses the button, and Message(), Header() and Body() take the stored mail apart.
// What the form would say to the user lands in Prompts.Asked. init() restores a succeeding script
// and deletes the stored mail before each test and data row, so a mail found later belongs to the
// current run.
class TestAnketaForm : public QObject {
    Q_OBJECT

    QTemporaryDir Config;
    // Holds both the script and the mail it stores; the script finds this directory through its
    // own path.
    QTemporaryDir Dir;
    TFakePrompts Prompts;
    // Members are built in the order of declaration, so Config must stand before Store, and Store
    // and Prompts before Ctx.
    TSettingsStore Store{Config.path()};
    TAppContext Ctx{Store, Prompts};

    // The script copies its standard input to "message" beside itself and then runs Tail, whose
    // exit status becomes the result the mailer gets. With "exit 1" the mail is therefore stored
    // although sending counts as failed. A second call replaces the script at the same path.
    QString FakeSendmail(const QByteArray& Tail) {
        const QString Path = Dir.filePath(QStringLiteral("sendmail"));
        QFile F(Path);
        F.open(QIODevice::WriteOnly | QIODevice::Truncate);
        F.write("#!/bin/sh\ncat > \"$(dirname \"$0\")/message\"\n" + Tail + "\n");
        // Closing flushes the script to disk; a file still open for writing may also be refused
        // for execution.
        F.close();
        F.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        return Path;
    }
    // Gives an empty array when the script did not run, so a test can tell a mail that was never
    // handed over.
    QByteArray Message() {
        QFile F(Dir.filePath(QStringLiteral("message")));
        return F.open(QIODevice::ReadOnly) ? F.readAll() : QByteArray();
    }
    static QByteArray Header(const QByteArray& Message, const QByteArray& Name) {
        for (const QByteArray& Line : Message.left(Message.indexOf("\n\n")).split('\n')) {
            if (Line.startsWith(Name + ": ")) {
                return Line.mid(Name.size() + 2);
            }
        }
        return {};
    }
    // The body is Base64 of UTF-8 text and starts right after the two line feeds that end the
    // headers, hence the + 2.
    static QString Body(const QByteArray& Message) {
        return QString::fromUtf8(QByteArray::fromBase64(Message.mid(Message.indexOf("\n\n") + 2)));
    }
    // Presses "Отослать" in the modal form; true when the form closed.
    static bool SendAndClose(TAnketaForm& Form) {
        // Starts as true, so a form that ended before the click was made would count as a failure.
        bool StillOpen = true;
        // exec() blocks, so the click is queued beforehand and runs once the form's own event loop
        // is turning.
        QTimer::singleShot(0, &Form, [&] {
            Form.SpeedButton2->click();
            // Read straight after the click: the form has to send and close within the click
            // handler, not some time later.
            StillOpen = Form.isVisible();
            if (StillOpen) {
                // Without this a form that stayed open would keep exec() from returning and hang
                // the whole test run.
                Form.reject();
            }
        });
        Form.exec();
        return !StillOpen;
    }
    // Delivers the whole text in a single key event. The plain key helpers work with key codes and
    // Latin characters, which would not do for Cyrillic.
    static void Type(QWidget* W, const QString& Text) {
        W->setFocus();
        QTest::sendKeyEvent(QTest::KeyAction::Click, W, Qt::Key_unknown, Text, Qt::NoModifier);
    }

  private slots:
    void init() {
        Prompts.Asked.clear();
        QFile::remove(Dir.filePath(QStringLiteral("message")));
        // Also undoes the failing or absent program that an earlier test has set.
        Mailer::SetSendmailProgram(FakeSendmail("exit 0"));
    }
    // The program path points into Dir, which is deleted together with this object.
    void cleanupTestCase() { Mailer::SetSendmailProgram({}); }

    void layout() {
        TAnketaForm Form(Ctx);
        QCOMPARE(Form.windowTitle(), QStringLiteral("Анкета"));
        QCOMPARE(Form.UpdatesCheck->text(), QStringLiteral("Присылать обновления на"));
        QVERIFY(!Form.UpdatesCheck->isChecked());
        QVERIFY(!Form.EMailEdit->isEnabled());
        QCOMPARE(Form.SpeedButton2->text(), QStringLiteral("Отослать"));
        QVERIFY(Form.SpeedButton2->font().bold());
        QCOMPARE(Form.CommentMemo->height(), 49);
    }

    // Ticking enables the address box, unticking disables it; the text stays.
    void updatesCheck() {
        TAnketaForm Form(Ctx);
        Form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&Form));
        // Clicks near the left edge, where the indicator is; the centre of a wide check box can
        // lie outside the area that reacts.
        QTest::mouseClick(Form.UpdatesCheck, Qt::LeftButton, {},
                          QPoint(6, Form.UpdatesCheck->height() / 2));
        QVERIFY(Form.UpdatesCheck->isChecked());
        QVERIFY(Form.EMailEdit->isEnabled());
        Type(Form.EMailEdit, QStringLiteral("почта@example.org"));
        QTest::mouseClick(Form.UpdatesCheck, Qt::LeftButton, {},
                          QPoint(6, Form.UpdatesCheck->height() / 2));
        QVERIFY(!Form.EMailEdit->isEnabled());
        QCOMPARE(Form.EMailEdit->text(), QStringLiteral("почта@example.org"));
    }

    // An untouched questionnaire goes out as Anonymous with the bare body; no
    // message, the form closes.
    void sendsUntouched() {
        TAnketaForm Form(Ctx);
        QVERIFY(SendAndClose(Form));
        QCOMPARE(Prompts.Asked.size(), 0);
        const QByteArray M = Message();
        QCOMPARE(Header(M, "To"), QByteArray("feedback@melvarin.example"));
        QCOMPARE(Header(M, "Subject"), QByteArray("Questionnaire"));
        QCOMPARE(Header(M, "From"), QByteArray());
        // An empty answer still leaves its own empty line under its heading. The comments come
        // last and get no closing CR LF, so here the text ends with the break after their heading.
        QCOMPARE(Body(M), QStringLiteral("Адрес для обновлений: не присылать\r\n"
                                         "Не понравилось:\r\n\r\nПонравилось:\r\n\r\n"
                                         "Добавить:\r\n\r\nКомментарии:\r\n"));
    }

    // A filled questionnaire with an address: the address is the sender and
    // the first line; the memo's lines arrive with CR LF. The texts stay.
    void sendsFilled() {
        TAnketaForm Form(Ctx);
        Form.DontLikeEdit->setText(QStringLiteral("мало"));
        Form.LikeEdit->setText(QStringLiteral("быстро"));
        Form.WouldBeEdit->setText(QStringLiteral("ID3v2"));
        Form.CommentMemo->setPlainText(QStringLiteral("первая\nвторая"));
        Form.UpdatesCheck->setChecked(true);
        Form.EMailEdit->setText(QStringLiteral("me@example.org"));
        QVERIFY(SendAndClose(Form));
        QCOMPARE(Prompts.Asked.size(), 0);
        const QByteArray M = Message();
        QCOMPARE(Header(M, "From"), QByteArray("me@example.org"));
        QCOMPARE(Body(M), QStringLiteral("Адрес для обновлений: me@example.org\r\n"
                                         "Не понравилось:\r\nмало\r\n"
                                         "Понравилось:\r\nбыстро\r\n"
                                         "Добавить:\r\nID3v2\r\n"
                                         "Комментарии:\r\nпервая\r\nвторая"));
        QCOMPARE(Form.LikeEdit->text(), QStringLiteral("быстро"));
        QCOMPARE(Form.CommentMemo->toPlainText(), QStringLiteral("первая\nвторая"));
    }

    // An address with a line break is announced and not used as the sender.
    void senderWithLineBreak() {
        TAnketaForm Form(Ctx);
        Form.UpdatesCheck->setChecked(true);
        // Copied unchanged into the headers, the part after the break would become a Bcc line of
        // its own.
        Form.EMailEdit->setText(QStringLiteral("me@example.org\nBcc: all@example.org"));
        QVERIFY(SendAndClose(Form));
        QCOMPARE(Prompts.Asked.size(), 1);
        QCOMPARE(Prompts.Asked[0].Text, kSenderRejectedText);
        const QByteArray M = Message();
        // Shows that the mail still went out; on an empty message the two header checks below
        // would pass without proving anything.
        QVERIFY(!M.isEmpty());
        QCOMPARE(Header(M, "From"), QByteArray());
        QCOMPARE(Header(M, "Bcc"), QByteArray());
    }

    void sendmailFails() {
        // The script takes the whole mail and only then fails, so the exit status alone has to
        // trigger the message.
        Mailer::SetSendmailProgram(FakeSendmail("exit 1"));
        TAnketaForm Form(Ctx);
        Form.LikeEdit->setText(QStringLiteral("всё"));
        QVERIFY(SendAndClose(Form));
        QCOMPARE(Prompts.Asked.size(), 1);
        QCOMPARE(Prompts.Asked[0].Kind, TFakePrompts::kInformation);
        QCOMPARE(Prompts.Asked[0].Text,
                 QStringLiteral("One or more unspecified errors occurred; no message was sent."));
        QCOMPARE(Form.LikeEdit->text(), QStringLiteral("всё"));
    }

    // Without a mail system the user is asked, and the questionnaire goes out
    // through the user's mail program (a mailto: address) or the clipboard.
    void noMailSystem_data() {
        QTest::addColumn<int>("Answer");
        QTest::addColumn<bool>("Opens");    // the mail program opens
        QTest::addColumn<bool>("Copied");   // the text is in the clipboard
        QTest::addColumn<QString>("Told");  // the message after the question
        QTest::newRow("Yes: the mail program") << int(IPrompts::Yes) << true << false << QString();
        // When the opener reports failure, the text goes to the clipboard instead, so the answers
        // are not lost.
        QTest::newRow("Yes, but no mail program opens")
            << int(IPrompts::Yes) << false << true << kMailProgramFailedText;
        // Opens matters only after Yes. It is true here and for Cancel, yet the test expects the
        // opener not to be called.
        QTest::newRow("No: the clipboard") << int(IPrompts::No) << true << true << kTextCopiedText;
        QTest::newRow("Cancel") << int(IPrompts::Cancel) << true << false << QString();
    }
    void noMailSystem() {
        QFETCH(int, Answer);
        QFETCH(bool, Opens);
        QFETCH(bool, Copied);
        QFETCH(QString, Told);
        // The directory "none" is never created, so there is no program to start at this path.
        Mailer::SetSendmailProgram(Dir.filePath(QStringLiteral("none/sendmail")));
        QList<QUrl> Opened;
        // The opener keeps references to local variables, so it is taken out again as soon as the
        // form has closed.
        Help::SetUrlOpener([&](const QUrl& Url) {
            Opened << Url;
            return Opens;
        });
        // A known old text shows whether the clipboard was left alone.
        QGuiApplication::clipboard()->setText(QStringLiteral("прежний текст"));
        TAnketaForm Form(Ctx);
        // These characters have a meaning inside a URL: a bare & would end the body early and a
        // bare + could be read as a space.
        Form.LikeEdit->setText(QStringLiteral("всё & 100% + \"кавычки\""));
        // Has to be set before the form runs, because the question comes up during the click.
        Prompts.Answer(IPrompts::TButton(Answer));
        QVERIFY(SendAndClose(Form));
        Help::SetUrlOpener({});

        const QString Body = BuildAnketaMail(Form.Answers()).Body;
        QCOMPARE(Prompts.Asked.value(0).Kind, TFakePrompts::kConfirmation);
        QCOMPARE(Prompts.Asked.value(0).Text, kNoMailSystemText);
        QVERIFY(!kNoMailSystemText.contains(QStringLiteral("DLL")));
        QCOMPARE(Prompts.Asked.value(0).Buttons, IPrompts::Yes | IPrompts::No | IPrompts::Cancel);
        QCOMPARE(Prompts.Asked.size(), Told.isEmpty() ? 1 : 2);
        // When no second message is expected, value(1) yields a default entry, whose empty text
        // equals the empty Told.
        QCOMPARE(Prompts.Asked.value(1).Text, Told);
        QCOMPARE(QGuiApplication::clipboard()->text(),
                 Copied ? Body : QStringLiteral("прежний текст"));
        if (Answer == int(IPrompts::Yes)) {
            QCOMPARE(Opened.size(), 1);
            const QUrl Url = Opened.first();
            QCOMPARE(Url.scheme(), QStringLiteral("mailto"));
            QCOMPARE(Url.path(), QStringLiteral("feedback@melvarin.example"));
            const QUrlQuery Query(Url);
            QCOMPARE(Query.queryItemValue(QStringLiteral("subject"), QUrl::FullyDecoded),
                     QStringLiteral("Questionnaire"));
            QCOMPARE(Query.queryItemValue(QStringLiteral("body"), QUrl::FullyDecoded), Body);
            // The comparison above works on decoded text; this one checks that the line breaks
            // travel as an encoded CR LF pair.
            QVERIFY(Url.toString(QUrl::FullyEncoded).contains(QStringLiteral("%0D%0A")));
        } else {
            QVERIFY(Opened.isEmpty());
        }
    }
};

// Creates the application object that widgets and the clipboard need. The .moc file is included
// below because the Q_OBJECT class is declared in a .cpp file.
QTEST_MAIN(TestAnketaForm)
#include "tst_anketaform.moc"
