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

#include "dialogs/anketamail.h"

#include <QDialog>

class TAppContext;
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

  protected:
    TAppContext& Ctx;
};
