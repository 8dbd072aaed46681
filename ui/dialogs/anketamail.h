#pragma once
// The questionnaire's mail: the body and the sender built from the answers.
// Qt Core only; the form hands its texts in and sends what comes out.
//
// Body, lines broken by CR LF:
//   "Адрес для обновлений: " + (the address when updates are asked for,
//   otherwise "не присылать"), then "Не понравилось:", "Понравилось:",
//   "Добавить:", each followed by its answer on the next line, and
//   "Комментарии:" followed by the comments as typed with no line break added.
//   Line breaks inside the comments (LF, as a text box gives them, or CR LF)
//   become CR LF.
//
// Sender: the address when updates are asked for, otherwise "Anonymous".
// An address that could change the mail's headers is not used: one holding a
// line break or other control character, or longer than 255 characters (the
// longest sender the mail call takes; a cut address would be a wrong one, so
// it is refused rather than cut). The mail then goes as "Anonymous" and
// SenderRejected tells the form to say so (kSenderRejectedText). The body's
// first line keeps the address as typed: it is text, not a header.

#include <QString>

struct TAnketaAnswers {
    QString DontLike;      // DontLikeEdit
    QString Like;          // LikeEdit
    QString WouldBe;       // WouldBeEdit
    QString Comments;      // CommentMemo
    bool Updates = false;  // UpdatesCheck
    QString EMail;         // EMailEdit
};

struct TAnketaMail {
    QString Sender;
    QString Body;
    bool SenderRejected = false;
};

inline constexpr int kMaxSenderLength = 255;
inline const QString kAnketaSubject = QStringLiteral("Questionnaire");
inline const QString kAnonymousSender = QStringLiteral("Anonymous");
inline const QString kSenderRejectedText = QStringLiteral(
    "Адрес для обновлений содержит перевод строки или другой недопустимый символ либо длиннее "
    "255 знаков, поэтому анкета будет отправлена без обратного адреса (Anonymous).");

TAnketaMail BuildAnketaMail(const TAnketaAnswers& Answers);
