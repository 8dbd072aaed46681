// The questionnaire's body and sender, and the mail handed to sendmail.

#include "dialogs/anketamail.h"
#include "platform/mailer.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QTimeZone>

namespace {

// Follows a questionnaire from form answers to a delivered mail. BuildAnketaMail turns the answers
// into a body and a sender, SendMapiMail passes a composed message to an external program, and
// MapiResultText turns the resulting code into text for the user. That program is a shell script
// FakeSendmail writes into Dir; it stores its arguments and input beside itself, where Saved and
// Parse pick them up for comparison. The program path and the timeout are settings that outlast a
// test, and Dir is shared as well, so init resets them before each test and each data row.
const QString kCrLf = QStringLiteral("\r\n");

// Splits a message at its blank line: the header lines and the decoded body.
struct TParsedMail {
    // One entry per physical line, so a folded header takes several entries and Header returns
    // only its first line.
    QList<QByteArray> Headers;
    QByteArray Body;
    // The match is case-sensitive and the first one wins. The name plus the two bytes of ": " are
    // cut off: for "To" the value starts at byte 4. A missing header and an empty value both come
    // back empty; Has tells them apart.
    QByteArray Header(const QByteArray& Name) const {
        for (const QByteArray& H : Headers) {
            if (H.startsWith(Name + ": ")) {
                return H.mid(Name.size() + 2);
            }
        }
        return {};
    }
    bool Has(const QByteArray& Name) const {
        for (const QByteArray& H : Headers) {
            if (H.startsWith(Name + ":")) {
                return true;
            }
        }
        return false;
    }
};

// Relies on bare line feeds between headers: with CR LF line ends there would be no "\n\n" to
// find. Line breaks inside the base64 text do no harm, since fromBase64 skips characters outside
// its alphabet.
TParsedMail Parse(const QByteArray& Message) {
    TParsedMail P;
    const qsizetype Blank = Message.indexOf("\n\n");
    P.Headers = Message.left(Blank).split('\n');
    P.Body = QByteArray::fromBase64(Message.mid(Blank + 2));
    return P;
}

}  // namespace

class TestMailer : public QObject {
    Q_OBJECT

    QTemporaryDir Dir;

    // A sendmail stand-in: saves its arguments and its input, then runs Tail.
    QString FakeSendmail(const QString& Name, const QByteArray& Tail) {
        const QString Path = Dir.filePath(Name);
        QFile F(Path);
        F.open(QIODevice::WriteOnly | QIODevice::Truncate);
        // The script finds Dir through $0, so it needs no path written into it, and stores one
        // argument per line. cat runs until the sender closes its end of the pipe, so Tail starts
        // only after the whole message has been saved and then decides how the program ends.
        F.write(
            "#!/bin/sh\n"
            "dir=$(dirname \"$0\")\n"
            "printf '%s\\n' \"$@\" > \"$dir/args\"\n"
            "cat > \"$dir/message\"\n" +
            Tail + "\n");
        // Closing flushes the script and must come before it is run: Linux refuses to execute a
        // file that is still open for writing.
        F.close();
        F.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        return Path;
    }
    // A file that cannot be opened gives a null array, which recipientChecked uses as the sign
    // that the script did not run.
    QByteArray Saved(const QString& Name) {
        QFile F(Dir.filePath(Name));
        return F.open(QIODevice::ReadOnly) ? F.readAll() : QByteArray();
    }

  private slots:
    void init() {
        // Dir lives as long as the test object, so a message left by an earlier case could
        // otherwise pass for the current one.
        QFile::remove(Dir.filePath(QStringLiteral("message")));
        QFile::remove(Dir.filePath(QStringLiteral("args")));
        // An empty program name drops the previous test's script. programChoice depends on this,
        // as it expects the environment variable to decide.
        Mailer::SetSendmailProgram({});
        Mailer::SetSendTimeout(30000);
    }

    void body_data() {
        QTest::addColumn<TAnketaAnswers>("answers");
        QTest::addColumn<QString>("body");
        QTest::addColumn<QString>("sender");

        QTest::newRow("untouched") << TAnketaAnswers{}
                                   << QStringLiteral(
                                          "Адрес для обновлений: не присылать\r\n"
                                          "Не понравилось:\r\n\r\n"
                                          "Понравилось:\r\n\r\n"
                                          "Добавить:\r\n\r\n"
                                          "Комментарии:\r\n")
                                   << QStringLiteral("Anonymous");
        // The address is filled in but updates are off, so it shows up neither in the body nor as
        // the sender. The lone line feed in the comment becomes CR LF, and no line break is added
        // after the last field.
        QTest::newRow("filled, no updates") << TAnketaAnswers{QStringLiteral("цвет"),
                                                              QStringLiteral("скорость"),
                                                              QStringLiteral("ID3v2"),
                                                              QStringLiteral("строка 1\nстрока 2"),
                                                              false,
                                                              QStringLiteral("me@example.org")}
                                            << QStringLiteral(
                                                   "Адрес для обновлений: не присылать\r\n"
                                                   "Не понравилось:\r\nцвет\r\n"
                                                   "Понравилось:\r\nскорость\r\n"
                                                   "Добавить:\r\nID3v2\r\n"
                                                   "Комментарии:\r\nстрока 1\r\nстрока 2")
                                            << QStringLiteral("Anonymous");
        // Mixed line ends come out uniform: "a\r\nb\n" becomes "a\r\nb\r\n", so an existing CR LF
        // is not doubled.
        QTest::newRow("updates to an address")
            << TAnketaAnswers{{},   {},
                              {},   QStringLiteral("a\r\nb\n"),
                              true, QStringLiteral("me@example.org")}
            << QStringLiteral(
                   "Адрес для обновлений: me@example.org\r\n"
                   "Не понравилось:\r\n\r\n"
                   "Понравилось:\r\n\r\n"
                   "Добавить:\r\n\r\n"
                   "Комментарии:\r\na\r\nb\r\n")
            << QStringLiteral("me@example.org");
        // Asking for updates without giving an address is not a rejection: the sender stays empty
        // instead of turning into Anonymous.
        QTest::newRow("updates, address empty") << TAnketaAnswers{{}, {}, {}, {}, true, {}}
                                                << QStringLiteral(
                                                       "Адрес для обновлений: \r\n"
                                                       "Не понравилось:\r\n\r\n"
                                                       "Понравилось:\r\n\r\n"
                                                       "Добавить:\r\n\r\n"
                                                       "Комментарии:\r\n")
                                                << QString();
    }
    void body() {
        QFETCH(TAnketaAnswers, answers);
        QFETCH(QString, body);
        QFETCH(QString, sender);
        const TAnketaMail Mail = BuildAnketaMail(answers);
        QCOMPARE(Mail.Body, body);
        QCOMPARE(Mail.Sender, sender);
        QVERIFY(!Mail.SenderRejected);
        QVERIFY(!sender.isNull() || Mail.Sender.isEmpty());
    }

    // Addresses that could reach a header are refused: the mail goes as
    // Anonymous and the form is told; the body keeps what was typed.
    void rejectedSender_data() {
        QTest::addColumn<QString>("address");
        QTest::addColumn<bool>("rejected");
        QTest::newRow("line feed") << QStringLiteral("me@example.org\nBcc: x@evil.example") << true;
        QTest::newRow("carriage return")
            << QStringLiteral("me@example.org\rBcc: x@e.example") << true;
        QTest::newRow("tab") << QStringLiteral("me@\texample.org") << true;
        // NEL and the line separator below are line breaks outside ASCII, so a check for CR and LF
        // alone would let them through.
        QTest::newRow("NEL") << QStringLiteral("me@example.org") + QChar(0x85) << true;
        QTest::newRow("line separator") << QStringLiteral("me@example.org") + QChar(0x2028) << true;
        // The suffix "@example.org" has 12 characters, so 243 + 12 = 255 is the longest address
        // accepted, and the next row, 244 + 12 = 256, is the first one refused.
        QTest::newRow("255 characters") << QString(243, QLatin1Char('a')) + "@example.org" << false;
        QTest::newRow("256 characters") << QString(244, QLatin1Char('a')) + "@example.org" << true;
        // Passes at this stage, although it is no mail address; senderHeaders shows that a
        // non-ASCII sender simply gets no From header later on.
        QTest::newRow("cyrillic name") << QStringLiteral("Вася") << false;
    }
    void rejectedSender() {
        QFETCH(QString, address);
        QFETCH(bool, rejected);
        const TAnketaMail Mail = BuildAnketaMail({{}, {}, {}, {}, true, address});
        QCOMPARE(Mail.SenderRejected, rejected);
        QCOMPARE(Mail.Sender, rejected ? QStringLiteral("Anonymous") : address);
        // The body repeats even a refused address unchanged, line breaks included. It travels as
        // base64, so those breaks cannot end up among the headers.
        QVERIFY(Mail.Body.startsWith(QStringLiteral("Адрес для обновлений: ") + address + kCrLf));
    }

    // The fake sendmail gets "-t -i" and a MIME message whose body decodes to
    // exactly the questionnaire's body.
    void sendsThroughSendmail() {
        Mailer::SetSendmailProgram(FakeSendmail(QStringLiteral("sendmail"), "exit 0"));
        const TAnketaMail Mail = BuildAnketaMail({QStringLiteral("ничего"),
                                                  QStringLiteral("всё"),
                                                  {},
                                                  QStringLiteral("до\nсвидания"),
                                                  true,
                                                  QStringLiteral("user@example.org")});
        QCOMPARE(SendMapiMail(Mail.Sender, Mailer::kMakerMailbox, kAnketaSubject, Mail.Body), 0);

        // With -t sendmail takes the recipients from the headers, and with -i a line holding a
        // single dot does not end the input. The exact match also shows that no address is passed
        // on the command line.
        QCOMPARE(Saved(QStringLiteral("args")), QByteArray("-t\n-i\n"));
        const TParsedMail P = Parse(Saved(QStringLiteral("message")));
        QCOMPARE(P.Header("From"), QByteArray("user@example.org"));
        QCOMPARE(P.Header("To"), QByteArray("feedback@melvarin.example"));
        QCOMPARE(P.Header("Subject"), QByteArray("Questionnaire"));
        QCOMPARE(P.Header("MIME-Version"), QByteArray("1.0"));
        QCOMPARE(P.Header("Content-Type"), QByteArray("text/plain; charset=UTF-8"));
        QCOMPARE(P.Header("Content-Transfer-Encoding"), QByteArray("base64"));
        QVERIFY(P.Has("Date"));
        // Compared byte for byte: base64 carries the CR LF pairs through, while the message's own
        // lines end in a bare line feed.
        QCOMPARE(P.Body, Mail.Body.toUtf8());
        QVERIFY(P.Body.contains("до\r\nсвидания"));
    }

    // Anonymous, and any sender that is no plain address, writes no From
    // header; a sender with a line break never adds a header of its own.
    void senderHeaders_data() {
        QTest::addColumn<QString>("sender");
        QTest::newRow("Anonymous") << QStringLiteral("Anonymous");
        QTest::newRow("empty") << QString();
        QTest::newRow("line break") << QStringLiteral("me@example.org\nBcc: x@evil.example");
        QTest::newRow("CR LF, then a body") << QStringLiteral("a@b.example\r\n\r\nforged");
        QTest::newRow("cyrillic") << QStringLiteral("вася@пример.рф");
    }
    void senderHeaders() {
        QFETCH(QString, sender);
        Mailer::SetSendmailProgram(FakeSendmail(QStringLiteral("sendmail"), "exit 0"));
        // An unusable sender costs only the From header; the mail still goes out and the result is
        // 0.
        QCOMPARE(SendMapiMail(sender, Mailer::kMakerMailbox, kAnketaSubject, QStringLiteral("x")),
                 0);
        const QByteArray Message = Saved(QStringLiteral("message"));
        const TParsedMail P = Parse(Message);
        QVERIFY(!P.Has("From"));
        // Searches the raw message instead of the parsed headers, so injected text is found
        // wherever it lands.
        QVERIFY(!Message.contains("Bcc"));
        QVERIFY(!Message.contains("forged"));
        // Seven header lines is the count without From; a line smuggled in through the sender
        // would raise it.
        QCOMPARE(P.Headers.size(), 7);
        for (const QByteArray& H : P.Headers) {
            QVERIFY2(!H.contains('\r'), H.constData());
        }
    }

    // A subject beyond ASCII goes as RFC 2047 encoded words that decode back.
    void encodedSubject() {
        // Cyrillic letters take two bytes in UTF-8 and the emoji four, which makes the subject too
        // long for one encoded word and forces a split.
        const QString Subject = QStringLiteral("Анкета пользователя программы Melvarin: отзыв 😀");
        // A fixed time and a fixed offset of 3 * 3600 seconds make the Date header predictable,
        // whatever the clock and time zone of the machine.
        const QByteArray M = Mailer::ComposeMessage(
            QStringLiteral("a@b.example"), Mailer::kMakerMailbox, Subject, {},
            QDateTime(QDate(2026, 1, 2), QTime(3, 4, 5), QTimeZone(3 * 3600)));
        const qsizetype From = M.indexOf("Subject: ") + 9;
        // Takes everything between "Subject: " (9 bytes) and the Date line, so Date has to follow
        // Subject directly; another header in between would fail the encoded word check below.
        const QByteArray Raw = M.mid(From, M.indexOf("\nDate:") - From);
        QByteArray Decoded;
        for (QByteArray Word : Raw.split('\n')) {
            Word = Word.trimmed();
            QVERIFY(Word.startsWith("=?UTF-8?B?") && Word.endsWith("?="));
            // RFC 2047 limits an encoded word to 75 characters. Less the 12 of framing that leaves
            // 63, or 60 in whole base64 groups, which hold 45 bytes of text.
            QVERIFY(Word.size() <= 75);
            // Drops the 10 characters of "=?UTF-8?B?" and the 2 of "?=". The bytes are collected
            // first and read as UTF-8 only once all words are joined.
            Decoded += QByteArray::fromBase64(Word.mid(10, Word.size() - 12));
        }
        QCOMPARE(QString::fromUtf8(Decoded), Subject);
        QVERIFY(M.contains("\nDate: Fri, 02 Jan 2026 03:04:05 +0300\n"));
    }

    // Outcomes of the sendmail program and their codes and messages.
    void failures_data() {
        QTest::addColumn<QString>("program");  // a name in Dir, or "" for none at all
        QTest::addColumn<QByteArray>("tail");
        QTest::addColumn<int>("result");
        QTest::addColumn<QString>("text");
        const QString Failure =
            QStringLiteral("One or more unspecified errors occurred; no message was sent.");
        QTest::newRow("exits 75") << QStringLiteral("sendmail") << QByteArray("exit 75") << 2
                                  << Failure;
        // $$ is the script's own process number, so it dies from a signal and leaves no exit
        // status of its own.
        QTest::newRow("killed") << QStringLiteral("sendmail") << QByteArray("kill -9 $$") << 2
                                << Failure;
        // exec replaces the shell with sleep, so ending the started process leaves no sleep
        // behind. Its 20 seconds far exceed the 1500 ms limit set in failures.
        QTest::newRow("does not finish")
            << QStringLiteral("sendmail") << QByteArray("exec sleep 20") << 2 << Failure;
        // The folder does not exist, so nothing can be started: that gives -1, whereas a program
        // that starts and then fails gives 2.
        QTest::newRow("missing") << QStringLiteral("nosuch/sendmail") << QByteArray() << -1
                                 << QStringLiteral(
                                        "Почтовая программа не настроена; письмо не отправлено.");
    }
    void failures() {
        QFETCH(QString, program);
        QFETCH(QByteArray, tail);
        QFETCH(int, result);
        QFETCH(QString, text);
        Mailer::SetSendTimeout(1500);
        // An empty tail means that no script is written and the path points at nothing.
        const QString Path = tail.isEmpty() ? Dir.filePath(program) : FakeSendmail(program, tail);
        Mailer::SetSendmailProgram(Path);
        QCOMPARE(SendMapiMail(QStringLiteral("Anonymous"), Mailer::kMakerMailbox, kAnketaSubject,
                              QStringLiteral("body")),
                 result);
        QCOMPARE(MapiResultText(result), text);
    }

    // Without any sendmail program on the machine (this one has none in the
    // standard places) the result is -1; MELVARIN_SENDMAIL names another one.
    void programChoice() {
        const bool SystemHasOne = QFileInfo::exists(QStringLiteral("/usr/sbin/sendmail")) ||
                                  QFileInfo::exists(QStringLiteral("/usr/lib/sendmail"));
        qunsetenv("MELVARIN_SENDMAIL");
        // Skipped where a real sendmail is installed, since the call would then hand it an actual
        // mail.
        if (!SystemHasOne) {
            QCOMPARE(Mailer::SendmailProgram(), QString());
            QCOMPARE(SendMapiMail({}, Mailer::kMakerMailbox, kAnketaSubject, {}), -1);
        }
        const QString Fake = FakeSendmail(QStringLiteral("env-sendmail"), "exit 0");
        qputenv("MELVARIN_SENDMAIL", Fake.toLocal8Bit());
        QCOMPARE(Mailer::SendmailProgram(), Fake);
        QCOMPARE(SendMapiMail({}, Mailer::kMakerMailbox, kAnketaSubject, {}), 0);
        // A file that cannot be run is no program.
        QFile::setPermissions(Fake, QFile::ReadOwner | QFile::WriteOwner);
        // Without the execute permission the file counts as no program at all, the same -1 as when
        // none is found.
        QCOMPARE(SendMapiMail({}, Mailer::kMakerMailbox, kAnketaSubject, {}), -1);
        qunsetenv("MELVARIN_SENDMAIL");
    }

    void recipientChecked() {
        Mailer::SetSendmailProgram(FakeSendmail(QStringLiteral("sendmail"), "exit 0"));
        // A line break in the recipient refuses the whole mail with code 14, unlike one in the
        // sender, which only loses its header.
        QCOMPARE(
            SendMapiMail({}, QStringLiteral("a@b.example\nBcc: c@d.example"), kAnketaSubject, {}),
            14);
        QVERIFY(Saved(QStringLiteral("message")).isNull());
    }

    void resultTexts() {
        // Success has no text, so there is nothing to show.
        QCOMPARE(MapiResultText(0), QString());
        QCOMPARE(MapiResultText(1),
                 QStringLiteral("The user canceled the process; no message was sent."));
        QCOMPARE(MapiResultText(18), QStringLiteral("The text in the message was too large to "
                                                    "sent; the message was not sent."));
        // A code without a wording of its own falls back to a general sentence that carries its
        // number.
        QCOMPARE(MapiResultText(4), QStringLiteral("Письмо не отправлено: почтовая система "
                                                   "вернула код ошибки 4."));
    }
};

QTEST_GUILESS_MAIN(TestMailer)
#include "tst_mailer.moc"
