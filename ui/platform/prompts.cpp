#include "platform/prompts.h"

#include "platform/apptitle.h"

#include <QApplication>
#include <QGridLayout>
#include <QGuiApplication>
#include <QInputDialog>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTimer>

namespace {

struct TButtonPair {
    IPrompts::TButton Ours;
    QMessageBox::StandardButton Qt;
};

constexpr TButtonPair kButtons[] = {
    {IPrompts::Yes, QMessageBox::Yes},       {IPrompts::No, QMessageBox::No},
    {IPrompts::Ok, QMessageBox::Ok},         {IPrompts::Cancel, QMessageBox::Cancel},
    {IPrompts::Abort, QMessageBox::Abort},   {IPrompts::Retry, QMessageBox::Retry},
    {IPrompts::Ignore, QMessageBox::Ignore}, {IPrompts::YesToAll, QMessageBox::YesToAll},
};

QString Title() {
    return ApplicationTitle();
}

// "\r" separates lines in the program's messages.
QString Lines(QString Text) {
    Text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    Text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return Text;
}

// Raises and activates a box once it is shown: a window manager that keeps
// new windows from taking the focus would otherwise leave it behind the main
// window while a progress box waits at 0 %.
void BringToFront(QWidget* Box) {
    QPointer<QWidget> Guard(Box);
    QTimer::singleShot(0, Box, [Guard] {
        if (Guard && Guard->isVisible()) {
            Guard->raise();
            Guard->activateWindow();
        }
    });
}

// A box with a short text ("Выполнено") is narrower than the window manager's
// title bar needs for its title beside the window's icon and its buttons, so
// the title shows as "M…n". The box is made at least as wide as the title in
// the title bar's bold font plus room for the icon and three buttons, each
// about two lines of text wide with its padding.
void KeepTitleWhole(QMessageBox& Box) {
    QFont Bold = Box.font();
    Bold.setBold(true);
    const QFontMetrics M(Bold);
    const int Need = M.horizontalAdvance(Box.windowTitle()) + 8 * M.height();
    if (auto* Grid = qobject_cast<QGridLayout*>(Box.layout())) {
        Grid->addItem(new QSpacerItem(Need, 0, QSizePolicy::Fixed, QSizePolicy::Minimum),
                      Grid->rowCount(), 0, 1, Grid->columnCount());
    }
}

IPrompts::TButton Ask(QWidget* Parent, QMessageBox::Icon Icon, const QString& Text,
                      IPrompts::TButtons Buttons) {
    QMessageBox::StandardButtons QtButtons;
    for (const TButtonPair& B : kButtons) {
        if (Buttons.testFlag(B.Ours)) {
            QtButtons |= B.Qt;
        }
    }
    if (QtButtons == QMessageBox::NoButton) {
        QtButtons = QMessageBox::Ok;
    }
    QMessageBox Box(Icon, Title(), Lines(Text), QtButtons, Parent);
    Box.setTextFormat(Qt::PlainText);  // file names and tag texts show as they are
    if (Buttons.testFlag(IPrompts::SafeDefault)) {
        for (const QMessageBox::StandardButton Safe : {QMessageBox::No, QMessageBox::Cancel}) {
            if (QtButtons & Safe) {
                Box.setDefaultButton(Safe);
                break;
            }
        }
    }
    // A box with more than one button but neither Cancel nor No (Abort and
    // Ignore; Abort, Retry and Ignore): Esc and the close box press a button
    // nobody sees, so they answer Closed rather than the Abort Qt would pick.
    const QMessageBox::StandardButtons Withdraw = QMessageBox::Cancel | QMessageBox::No;
    if (!(QtButtons & Withdraw) && QtButtons != QMessageBox::Ok) {
        QPushButton* Unseen = Box.addButton(QString(), QMessageBox::RejectRole);
        Unseen->setObjectName(QStringLiteral("ClosedAnswer"));
        Unseen->hide();
        Box.setEscapeButton(Unseen);
    }
    KeepTitleWhole(Box);
    BringToFront(&Box);
    Box.exec();
    const QMessageBox::StandardButton Pressed = Box.standardButton(Box.clickedButton());
    for (const TButtonPair& B : kButtons) {
        if (Pressed == B.Qt) {
            return B.Ours;
        }
    }
    return IPrompts::Closed;
}

}  // namespace

QWidget* TMessagePrompts::Parent() const {
    if (QWidget* Modal = QApplication::activeModalWidget(); Modal && Modal->isVisible()) {
        return Modal;
    }
    if (QWidget* Active = QApplication::activeWindow()) {
        return Active;
    }
    return Owner;
}

void TMessagePrompts::Information(const QString& Text) {
    Ask(Parent(), QMessageBox::Information, Text, Ok);
}

IPrompts::TButton TMessagePrompts::Confirmation(const QString& Text, TButtons Buttons) {
    return Ask(Parent(), QMessageBox::Question, Text, Buttons);
}

IPrompts::TButton TMessagePrompts::Warning(const QString& Text, TButtons Buttons) {
    return Ask(Parent(), QMessageBox::Warning, Text, Buttons);
}

bool TMessagePrompts::InputBox(const QString& Caption, const QString& Prompt, QString& Value) {
    QInputDialog Box(Parent());
    Box.setWindowTitle(Caption);
    Box.setInputMode(QInputDialog::TextInput);
    Box.setLabelText(Lines(Prompt));
    // The prompt names a file: shown as it is, never read as markup.
    if (auto* Label = Box.findChild<QLabel*>()) {
        Label->setTextFormat(Qt::PlainText);
    }
    Box.setTextValue(Value);
    BringToFront(&Box);
    if (Box.exec() != QDialog::Accepted) {
        return false;
    }
    Value = Box.textValue();
    return true;
}

void TMessagePrompts::Error(const QString& Text) {
    Ask(Parent(), QMessageBox::Critical, Text, Ok);
}

bool TMessagePrompts::ChooseChanges(const QString& Caption, const QList<TChangeRow>& Rows,
                                    QList<bool>& Checked) {
    return ChangesDialog && ChangesDialog(Parent(), Caption, Rows, Checked);
}

QString CauseLine(const Fs::TError& Why) {
    if (!Why.Failed()) {
        return {};
    }
    return QStringLiteral("\rПричина: ") + Fs::CauseText(Why);
}
