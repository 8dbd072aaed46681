#pragma once
// The questionnaire TAnketaForm: four answers, an optional address for
// updates, and "Отослать", which mails the answers to the maker's mailbox
// without any dialog (anketamail.h builds the mail, mailer.h sends it).
// Created once at start and hidden between its modal showings; the texts stay
// in the controls between showings.
//
// Sending (SpeedButton2Click): the body and the sender are built; an address
// for updates that cannot be used as a sender is announced
// (kSenderRejectedText) and the mail goes as "Anonymous"; a nonzero result
// shows its message (MapiResultText); the window closes whatever the result.
// The warning about the Windows 9x family has no place on other systems and is
// never shown.
//
// Without a local mail system (no sendmail) the user is told that no mail
// program is set up (kNoMailSystemText) and offered the other ways: Yes opens
// the message in the user's own mail program through a mailto: address with
// the subject and the body (Help::OpenUrl, that is the desktop's xdg-email);
// No copies the questionnaire's text to the clipboard and says where to send
// it (kTextCopiedText); Cancel does neither. When the mail program cannot be
// opened after all, the text goes to the clipboard and the user is told so
// (kMailProgramFailedText).

#include "dialogs/anketamail.h"

#include "platform/mailer.h"

#include <QDialog>
#include <QUrl>

class IPrompts;
class TAppContext;

inline const QString kNoMailSystemText = QStringLiteral(
    "На этом компьютере не настроена почтовая программа, поэтому анкета не отправлена.\r"
    "Открыть письмо с анкетой в вашей почтовой программе?\r"
    "Да - открыть письмо, Нет - скопировать текст анкеты в буфер обмена.");
inline const QString kTextCopiedText =
    QStringLiteral(
        "Текст анкеты скопирован в буфер обмена. Отправьте его, пожалуйста, по адресу ") +
    Mailer::kMakerMailbox + QStringLiteral(".");
inline const QString kMailProgramFailedText =
    QStringLiteral(
        "Почтовую программу открыть не удалось. Текст анкеты скопирован в буфер "
        "обмена; отправьте его, пожалуйста, по адресу ") +
    Mailer::kMakerMailbox + QStringLiteral(".");
class QCheckBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QToolButton;

class TAnketaForm : public QDialog {
    Q_OBJECT
  public:
    explicit TAnketaForm(TAppContext& Context, QWidget* Parent = nullptr);

    QLabel* Label1 = nullptr;
    QLineEdit* DontLikeEdit = nullptr;
    QLabel* Label2 = nullptr;
    QLineEdit* LikeEdit = nullptr;
    QLabel* Label3 = nullptr;
    QLineEdit* WouldBeEdit = nullptr;
    QLabel* Label4 = nullptr;
    QPlainTextEdit* CommentMemo = nullptr;
    QCheckBox* UpdatesCheck = nullptr;
    QLineEdit* EMailEdit = nullptr;
    QToolButton* SpeedButton2 = nullptr;

    // The answers as the controls hold them.
    TAnketaAnswers Answers() const;

    void UpdatesCheckClick();
    void SpeedButton2Click();

    // The mailto: address of the questionnaire: the maker's mailbox, the
    // subject and the body, percent-encoded (line breaks as %0D%0A).
    static QUrl MailtoUrl(const QString& Body);
    // The question and the other ways when there is no mail system (see above).
    static void OfferOtherWays(IPrompts& Prompts, const QString& Body);

  protected:
    TAppContext& Ctx;
};
