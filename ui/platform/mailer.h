#pragma once
// Sending one plain-text mail without any dialog: SendMapiMail and the texts
// of its result codes. Qt Core only.
//
// On Linux the mail goes to the local mail system through the sendmail
// interface that every mail transfer agent offers: "<sendmail> -t -i", the
// whole message on its standard input, the recipients taken from its headers.
//
// The program used: SetSendmailProgram() when set (tests), otherwise the
// environment variable MELVARIN_SENDMAIL when it is not empty, otherwise
// /usr/sbin/sendmail, then /usr/lib/sendmail. A program named explicitly (by
// the setter or the variable) is the only one tried.
//
// The message: UTF-8 text, "MIME-Version: 1.0", "Content-Type: text/plain;
// charset=UTF-8", "Content-Transfer-Encoding: base64". The body travels
// byte for byte (its CR LF line breaks included) inside the base64 text, so no
// line of it can be read as a header or as the end of the message. A Subject
// that is not plain printable ASCII is written as an RFC 2047 encoded word.
//
// The sender: a plain address (printable ASCII, one "@", no blanks or
// specials) becomes the From header. Any other sender ("Anonymous", a name)
// writes no From header: sendmail then puts the local account's address there.
// A sender with a control character (a line break, say) is never written into
// a header. The envelope sender is always the local account.
//
// Outcomes, as the result codes of the questionnaire's table:
//   0   sendmail ran and exited with status 0;
//   -1  there is no sendmail program (none of the candidates exists as an
//       executable file) -- the "mail library cannot be loaded" case;
//   2   (MAPI_E_FAILURE) sendmail could not be started, crashed, exited with a
//       non-zero status, did not take the whole message, or did not finish
//       within the time limit (it is then killed);
//   14  (MAPI_E_UNKNOWN_RECIPIENT) the recipient is not a plain address; nothing
//       is started.

#include <QByteArray>
#include <QDateTime>
#include <QString>

namespace Mailer {

// The maker's contact mailbox: the questionnaire's recipient and the first
// mail link of the about box.
inline const QString kMakerMailbox = QStringLiteral("feedback@melvarin.example");

// The program used for sending, by the rule above; empty when there is none.
QString SendmailProgram();
// Names the program to use (an empty name restores the normal rule).
void SetSendmailProgram(const QString& Program);

// How long sendmail may take to accept the message, in milliseconds (30 s by
// default). The call blocks the calling thread meanwhile.
void SetSendTimeout(int Milliseconds);

// True when Text holds no control character (C0, DEL, C1, the Unicode line
// and paragraph separators): such text is safe inside a header line.
bool IsHeaderSafe(const QString& Text);
// True for a plain address "local@domain": printable ASCII without blanks or
// specials, exactly one "@" with text on both sides.
bool IsPlainAddress(const QString& Text);

// The message handed to sendmail: headers and base64 body, LF line breaks.
// Date is the Date header's time.
QByteArray ComposeMessage(const QString& Sender, const QString& Recipient, const QString& Subject,
                          const QString& Body, const QDateTime& Date);

}  // namespace Mailer

// Sends one mail from Sender to Recipient; returns one of the codes above.
int SendMapiMail(const QString& Sender, const QString& Recipient, const QString& Subject,
                 const QString& Body);

// The message shown for a nonzero result: the table's text for a listed code,
// otherwise "Письмо не отправлено: почтовая система вернула код ошибки N."
// Empty for 0. For -1 (no mail system) it names no library of another system:
// "Почтовая программа не настроена; письмо не отправлено." (the questionnaire
// asks its own question in that case, see anketaform.h).
QString MapiResultText(int Result);
