/*
 * Builds the questionnaire window in code and turns its controls into one mail. The send button's
 * handler reads all the answers at once, gets sender and body from BuildAnketaMail and passes them
 * to SendMapiMail. Its result then leads to silence, a message or the offer of other ways, and the
 * dialog is accepted in each case. The controls are the one store of the answers. The two static
 * functions need no form, as the body and the prompts are handed in.
 */
#include "dialogs/anketaform.h"

#include "platform/helpcommands.h"

#include "platform/appcontext.h"
#include "platform/mailer.h"
#include "platform/prompts.h"

#include <QCheckBox>
#include <QClipboard>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

const QColor kFormColor(0xD8, 0xD8, 0xD8);  // 14211288
const QColor kEditColor(0xF0, 0xF0, 0xF0);  // 15790320

// QLineEdit does not inherit QFrame and drops its frame through its own setter; the memo does
// inherit it and gets a one-pixel sunken panel.
void Flat(QWidget* W) {
    QPalette P = W->palette();
    P.setColor(QPalette::Base, kEditColor);
    W->setPalette(P);
    if (auto* Edit = qobject_cast<QLineEdit*>(W)) {
        Edit->setFrame(false);
    } else if (auto* Frame = qobject_cast<QFrame*>(W)) {
        Frame->setFrameStyle(QFrame::Panel | QFrame::Sunken);
        Frame->setLineWidth(1);
    }
}

}  // namespace

TAnketaForm::TAnketaForm(TAppContext& Context, QWidget* Parent) : QDialog(Parent), Ctx(Context) {
    setObjectName(QStringLiteral("AnketaForm"));
    setWindowTitle(QStringLiteral("Анкета"));
    setWindowFlags(Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowCloseButtonHint);
    setModal(true);
    setAutoFillBackground(true);
    QPalette P = palette();
    P.setColor(QPalette::Window, kFormColor);
    setPalette(P);

    Label1 = new QLabel(QStringLiteral("Что вам не понравилось в программе:"), this);
    DontLikeEdit = new QLineEdit(this);
    Label2 = new QLabel(QStringLiteral("Что вам понравилось в программе:"), this);
    LikeEdit = new QLineEdit(this);
    Label3 = new QLabel(QStringLiteral("Что вам хотелось бы добавить:"), this);
    WouldBeEdit = new QLineEdit(this);
    Label4 = new QLabel(QStringLiteral("Комментарии:"), this);
    CommentMemo = new QPlainTextEdit(this);
    CommentMemo->setFixedHeight(49);
    CommentMemo->setTabChangesFocus(true);
    UpdatesCheck = new QCheckBox(QStringLiteral("Присылать обновления на"), this);
    UpdatesCheck->setChecked(false);
    EMailEdit = new QLineEdit(this);
    // Set by hand to match the unticked box: the toggled connection is made at the end, and a
    // state that does not change emits nothing.
    EMailEdit->setEnabled(false);
    SpeedButton2 = new QToolButton(this);
    SpeedButton2->setText(QStringLiteral("Отослать"));
    SpeedButton2->setAutoRaise(true);
    QFont Bold = SpeedButton2->font();
    Bold.setBold(true);
    SpeedButton2->setFont(Bold);

    for (QWidget* W : std::initializer_list<QWidget*>{DontLikeEdit, LikeEdit, WouldBeEdit,
                                                      CommentMemo, EMailEdit}) {
        Flat(W);
    }
    for (QWidget* W :
         std::initializer_list<QWidget*>{DontLikeEdit, LikeEdit, WouldBeEdit, CommentMemo}) {
        // 297 plus the layout's left margin of 2 and right margin of 1 gives the 300 of the
        // minimum width below.
        W->setFixedWidth(297);
    }

    auto* Box = new QVBoxLayout(this);
    Box->setContentsMargins(2, 2, 1, 2);
    Box->setSpacing(1);
    for (QWidget* W : std::initializer_list<QWidget*>{Label1, DontLikeEdit, Label2, LikeEdit,
                                                      Label3, WouldBeEdit, Label4, CommentMemo}) {
        Box->addWidget(W);
    }
    auto* Mail = new QHBoxLayout;
    Mail->addWidget(UpdatesCheck);
    Mail->addWidget(EMailEdit, 1);
    Box->addLayout(Mail);
    Box->addWidget(SpeedButton2, 0, Qt::AlignHCenter);
    Box->setSizeConstraint(QLayout::SetFixedSize);
    setMinimumSize(300, 225);

    connect(UpdatesCheck, &QCheckBox::toggled, this, &TAnketaForm::UpdatesCheckClick);
    connect(SpeedButton2, &QToolButton::clicked, this, &TAnketaForm::SpeedButton2Click);
}

TAnketaAnswers TAnketaForm::Answers() const {
    // The values are matched to the members of TAnketaAnswers by position, so two swapped texts
    // would still compile and end up under the wrong heading.
    return {DontLikeEdit->text(),       LikeEdit->text(),          WouldBeEdit->text(),
            CommentMemo->toPlainText(), UpdatesCheck->isChecked(), EMailEdit->text()};
}

void TAnketaForm::UpdatesCheckClick() {
    EMailEdit->setEnabled(UpdatesCheck->isChecked());
}

void TAnketaForm::SpeedButton2Click() {
    const TAnketaMail Mail = BuildAnketaMail(Answers());
    if (Mail.SenderRejected) {
        Ctx.Prompts.Information(kSenderRejectedText);
    }
    const int Result = SendMapiMail(Mail.Sender, Mailer::kMakerMailbox, kAnketaSubject, Mail.Body);
    // -1 has to be tested before the general nonzero case, which would otherwise take it and show
    // a plain message instead of the choice.
    if (Result == -1) {
        OfferOtherWays(Ctx.Prompts, Mail.Body);
    } else if (Result != 0) {
        Ctx.Prompts.Information(MapiResultText(Result));
    }
    accept();
}

QUrl TAnketaForm::MailtoUrl(const QString& Body) {
    // The parts are encoded before they are joined, so a "&" or "?" in an answer cannot end the
    // body early: "a&b" travels as "a%26b". fromEncoded then takes the string as already encoded
    // and does not encode the percent signs again.
    return QUrl::fromEncoded("mailto:" + Mailer::kMakerMailbox.toUtf8() +
                                 "?subject=" + QUrl::toPercentEncoding(kAnketaSubject) +
                                 "&body=" + QUrl::toPercentEncoding(Body),
                             QUrl::StrictMode);
}

void TAnketaForm::OfferOtherWays(IPrompts& Prompts, const QString& Body) {
    const IPrompts::TButton Answer =
        Prompts.Confirmation(kNoMailSystemText, IPrompts::Yes | IPrompts::No | IPrompts::Cancel);
    // The text is captured by value, so a callback that runs after this function has returned
    // still has it. Prompts is held by pointer below and must outlive the callback.
    auto CopyText = [Body] { QGuiApplication::clipboard()->setText(Body); };
    if (Answer == IPrompts::Yes) {
        IPrompts* Ask = &Prompts;
        Help::OpenUrl(MailtoUrl(Body), [Ask, CopyText] {
            // The copy comes first because the message says that the text is already in the
            // clipboard.
            CopyText();
            Ask->Information(kMailProgramFailedText);
        });
    } else if (Answer == IPrompts::No) {
        CopyText();
        Prompts.Information(kTextCopiedText);
    }
}
