/*
 * Builds one mail as bytes and pipes it into a child process, blocking until that process ends or
 * a wait runs out. SendMapiMail finds the program, checks the recipient, has ComposeMessage build
 * the whole text, then feeds the child and reduces the outcome to a small integer, which
 * MapiResultText turns into words. The program override and the time limit are process-wide values
 * behind the two setters, so they have to be set before the send they are meant for.
 */
#include "platform/mailer.h"

#include <QFileInfo>
#include <QLocale>
#include <QProcess>
#include <QTimeZone>

namespace Mailer {

namespace {

QString& ProgramOverride() {
    static QString Program;
    return Program;
}

// The limit applies to each wait separately (start, each write, exit), so a whole send may last
// longer than this one value.
int& TimeoutMs() {
    static int Ms = 30000;
    return Ms;
}

// isFile() rules out directories, which often carry the execute bit too. A bare name is looked up
// in the current directory, not along PATH.
bool IsExecutableFile(const QString& Path) {
    const QFileInfo Info(Path);
    return Info.isFile() && Info.isExecutable();
}

// Empty text passes, so callers that need content must test for it themselves.
bool IsPrintableAscii(const QString& Text) {
    for (const QChar C : Text) {
        if (C.unicode() < 0x20 || C.unicode() > 0x7E) {
            return false;
        }
    }
    return true;
}

// The header value as-is when it is printable ASCII, otherwise as RFC 2047
// encoded words (base64 of UTF-8), each at most 75 characters long and never
// splitting a character's bytes.
QByteArray EncodeHeaderText(const QString& Text) {
    if (IsPrintableAscii(Text)) {
        return Text.toLatin1();
    }
    const QByteArray Prefix = "=?UTF-8?B?";
    const QByteArray Suffix = "?=";
    // 75 - 12 characters of framing leave 63 of base64: 45 bytes of UTF-8.
    constexpr int kChunkBytes = 45;
    QList<QByteArray> Words;
    QByteArray Chunk;
    // Walks by whole characters: both halves of a surrogate pair are joined before toUtf8(), since
    // a lone half has no valid UTF-8 form.
    for (int i = 0; i < Text.size(); ++i) {
        QString One(Text.at(i));
        if (Text.at(i).isHighSurrogate() && i + 1 < Text.size()) {
            One += Text.at(++i);
        }
        const QByteArray Bytes = One.toUtf8();
        // With two-byte Cyrillic letters, 22 of them make 44 bytes; the 23rd would make 46, so the
        // word is closed at 60 base64 characters, 72 with its framing.
        if (Chunk.size() + Bytes.size() > kChunkBytes) {
            Words.append(Prefix + Chunk.toBase64() + Suffix);
            Chunk.clear();
        }
        Chunk += Bytes;
    }
    // The loop closes a chunk only when the next character does not fit, so the last one is still
    // pending here.
    if (!Chunk.isEmpty()) {
        Words.append(Prefix + Chunk.toBase64() + Suffix);
    }
    // Folded: each further word on a continuation line.
    return Words.join("\n ");
}

}  // namespace

// An override or environment value is returned unchecked; only the built-in candidates are tested
// here. SendMapiMail tests the result again for that reason.
QString SendmailProgram() {
    if (!ProgramOverride().isEmpty()) {
        return ProgramOverride();
    }
    const QString Env = qEnvironmentVariable("MELVARIN_SENDMAIL");
    if (!Env.isEmpty()) {
        return Env;
    }
    for (const char* Candidate : {"/usr/sbin/sendmail", "/usr/lib/sendmail"}) {
        if (IsExecutableFile(QString::fromLatin1(Candidate))) {
            return QString::fromLatin1(Candidate);
        }
    }
    return {};
}

void SetSendmailProgram(const QString& Program) {
    ProgramOverride() = Program;
}

// QProcess takes -1 as no limit at all, so a child that hangs would then block the caller for
// good.
void SetSendTimeout(int Milliseconds) {
    TimeoutMs() = Milliseconds;
}

// Looser than IsPrintableAscii: letters of any script pass, only characters that could break or
// disturb a header line fail.
bool IsHeaderSafe(const QString& Text) {
    for (const QChar C : Text) {
        const char16_t U = C.unicode();
        if (U < 0x20 || (U >= 0x7F && U <= 0x9F) || U == 0x2028 || U == 0x2029) {
            return false;
        }
    }
    return true;
}

bool IsPlainAddress(const QString& Text) {
    if (!IsPrintableAscii(Text)) {
        return false;
    }
    static const QString kSpecials = QStringLiteral(" ()<>[]:;,\\\"");
    for (const QChar C : Text) {
        if (kSpecials.contains(C)) {
            return false;
        }
    }
    const qsizetype At = Text.indexOf(QLatin1Char('@'));
    // At > 0 rejects both a missing "@" (-1) and a leading one (0). "a@b" has At 1 < 2 and passes;
    // "a@" has 1 < 1 and fails.
    return At > 0 && At == Text.lastIndexOf(QLatin1Char('@')) && At < Text.size() - 1;
}

// Recipient is written without a check, so the caller must have passed it through IsPlainAddress
// first, as SendMapiMail does.
QByteArray ComposeMessage(const QString& Sender, const QString& Recipient, const QString& Subject,
                          const QString& Body, const QDateTime& Date) {
    QByteArray M;
    if (IsHeaderSafe(Sender) && IsPlainAddress(Sender)) {
        M += "From: " + Sender.toLatin1() + "\n";
    }
    M += "To: " + Recipient.toLatin1() + "\n";
    // A control character makes the subject non-printable, so it ends up inside base64 and a line
    // break in it cannot start another header.
    M += "Subject: " + EncodeHeaderText(Subject) + "\n";
    // The C locale keeps day and month names English, as mail dates require, whatever the user's
    // language.
    M += "Date: " +
         QLocale::c().toString(Date, QStringLiteral("ddd, dd MMM yyyy hh:mm:ss ")).toLatin1();
    // Sign and digits are built apart, because / and % on a negative number would put a minus into
    // both parts. An offset of -12600 s gives -210 minutes, written "-0330".
    const int Offset = Date.offsetFromUtc() / 60;
    M += QByteArray(Offset < 0 ? "-" : "+") +
         QByteArray::number(qAbs(Offset) / 60).rightJustified(2, '0') +
         QByteArray::number(qAbs(Offset) % 60).rightJustified(2, '0') + "\n";
    M += "MIME-Version: 1.0\n";
    M += "Content-Type: text/plain; charset=UTF-8\n";
    M += "Content-Transfer-Encoding: base64\n";
    M += "X-Mailer: Melvarin\n";
    // The empty line ends the headers; everything after it is body.
    M += "\n";
    const QByteArray Encoded = Body.toUtf8().toBase64();
    // mid() stops at the end of the data: 100 base64 characters become lines of 76 and 24. An
    // empty body adds no line.
    for (qsizetype i = 0; i < Encoded.size(); i += 76) {
        M += Encoded.mid(i, 76) + "\n";
    }
    return M;
}

}  // namespace Mailer

int SendMapiMail(const QString& Sender, const QString& Recipient, const QString& Subject,
                 const QString& Body) {
    const QString Program = Mailer::SendmailProgram();
    // Tested before the recipient, so without a program the result is -1 even for a bad address.
    if (Program.isEmpty() || !Mailer::IsExecutableFile(Program)) {
        return -1;
    }
    if (!Mailer::IsHeaderSafe(Recipient) || !Mailer::IsPlainAddress(Recipient)) {
        return 14;  // MAPI_E_UNKNOWN_RECIPIENT
    }
    const QByteArray Message =
        Mailer::ComposeMessage(Sender, Recipient, Subject, Body, QDateTime::currentDateTime());

    constexpr int kFailure = 2;  // MAPI_E_FAILURE
    QProcess Sendmail;
    Sendmail.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    Sendmail.setStandardOutputFile(QProcess::nullDevice());
    // With -i a line holding a single dot does not end the input; only the closed channel does.
    Sendmail.start(Program, {QStringLiteral("-t"), QStringLiteral("-i")});
    if (!Sendmail.waitForStarted(Mailer::TimeoutMs())) {
        return kFailure;
    }
    // write() only queues the bytes. No event loop runs here, so the waits below are what moves
    // them into the pipe.
    const qint64 Written = Sendmail.write(Message);
    while (Sendmail.bytesToWrite() > 0 && Sendmail.state() == QProcess::Running) {
        if (!Sendmail.waitForBytesWritten(Mailer::TimeoutMs())) {
            break;
        }
    }
    // Recorded but not acted on yet: after a stalled write the channel must still be closed and
    // the child waited for.
    const bool AllWritten = Written == Message.size() && Sendmail.bytesToWrite() == 0;
    // End of input tells sendmail the message is complete; without it the child would keep reading
    // until the time limit.
    Sendmail.closeWriteChannel();
    if (!Sendmail.waitForFinished(Mailer::TimeoutMs())) {
        Sendmail.kill();
        // Gives the killed child time to be collected before the QProcess object goes away.
        Sendmail.waitForFinished(5000);
        return kFailure;
    }
    // Exit status 0 alone is not enough: a child that quit without reading the whole message
    // counts as failed.
    if (Sendmail.exitStatus() != QProcess::NormalExit || Sendmail.exitCode() != 0 || !AllWritten) {
        return kFailure;
    }
    return 0;
}

// SendMapiMail itself yields only 0, -1, 2 and 14; the other cases serve codes that come from the
// table.
QString MapiResultText(int Result) {
    switch (Result) {
        case 0:
            return {};
        case -1:
            return QStringLiteral("Почтовая программа не настроена; письмо не отправлено.");
        case 1:
            return QStringLiteral("The user canceled the process; no message was sent.");
        case 2:
            return QStringLiteral("One or more unspecified errors occurred; no message was sent.");
        case 3:
            return QStringLiteral(
                "There was no default logon, and the user failed to log on successfully when the "
                "logon dialog box was displayed. No message was sent.");
        case 5:
            return QStringLiteral("There was insufficient memory to proceed. No message was sent.");
        case 9:
            return QStringLiteral("There were too many file attachments; no message was sent.");
        case 10:
            return QStringLiteral("There were too many recipients; no message was sent.");
        case 11:
            return QStringLiteral("The specified attachment was not found; no message was sent.");
        case 12:
            return QStringLiteral(
                "The specified attachment could not be open; no message was sent.");
        case 14:
            return QStringLiteral(
                "A recipient did not appear in the address list; no message was sent.");
        case 15:
            return QStringLiteral(
                "The type of a recipient was not MAPI_TO, MAPI_CC, or MAPI_BCC. No message was "
                "sent.");
        case 18:
            return QStringLiteral(
                "The text in the message was too large to sent; the message was not sent.");
        case 21:
            return QStringLiteral(
                "A recipient matched more than one of the recipient descriptor structures and "
                "MAPI_DIALOG was not set. No message was sent.");
        default:
            return QStringLiteral("Письмо не отправлено: почтовая система вернула код ошибки %1.")
                .arg(Result);
    }
}
