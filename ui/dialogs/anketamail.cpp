/*
 * Turns one set of answers into the sender and body of a mail, working on plain values with no
 * control involved.
 */
#include "dialogs/anketamail.h"

#include "platform/mailer.h"

namespace {

const QString kCrLf = QStringLiteral("\r\n");

QString WithCrLf(QString Text) {
    // CR LF is reduced to LF first, or the next step would make CR CR LF of it. "a\r\nb" becomes
    // "a\nb" and then "a\r\nb" again, and a lone LF ends as CR LF too.
    Text.replace(kCrLf, QStringLiteral("\n"));
    Text.replace(QLatin1Char('\n'), kCrLf);
    return Text;
}

}  // namespace

TAnketaMail BuildAnketaMail(const TAnketaAnswers& Answers) {
    TAnketaMail Mail;
    Mail.Sender = Answers.Updates ? Answers.EMail : kAnonymousSender;
    if (Answers.Updates &&
        (!Mailer::IsHeaderSafe(Answers.EMail) || Answers.EMail.size() > kMaxSenderLength)) {
        Mail.Sender = kAnonymousSender;
        Mail.SenderRejected = true;
    }
    Mail.Body = QStringLiteral("Адрес для обновлений: ") +
                (Answers.Updates ? Answers.EMail : QStringLiteral("не присылать")) + kCrLf +
                QStringLiteral("Не понравилось:") + kCrLf + Answers.DontLike + kCrLf +
                QStringLiteral("Понравилось:") + kCrLf + Answers.Like + kCrLf +
                QStringLiteral("Добавить:") + kCrLf + Answers.WouldBe + kCrLf +
                QStringLiteral("Комментарии:") + kCrLf + WithCrLf(Answers.Comments);
    return Mail;
}
