#include "platform/prompts.h"

#include "platform/apptitle.h"

#include <QApplication>
#include <QGuiApplication>
#include <QInputDialog>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>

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

IPrompts::TButton Ask(QMessageBox::Icon Icon, const QString& Text, IPrompts::TButtons Buttons) {
    QMessageBox::StandardButtons QtButtons;
    for (const TButtonPair& B : kButtons) {
        if (Buttons.testFlag(B.Ours)) {
            QtButtons |= B.Qt;
        }
    }
    if (QtButtons == QMessageBox::NoButton) {
        QtButtons = QMessageBox::Ok;
    }
    QMessageBox Box(Icon, Title(), Lines(Text), QtButtons, QApplication::activeWindow());
    Box.setTextFormat(Qt::PlainText);  // file names and tag texts show as they are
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

void TMessagePrompts::Information(const QString& Text) {
    Ask(QMessageBox::Information, Text, Ok);
}

IPrompts::TButton TMessagePrompts::Confirmation(const QString& Text, TButtons Buttons) {
    return Ask(QMessageBox::Question, Text, Buttons);
}

IPrompts::TButton TMessagePrompts::Warning(const QString& Text, TButtons Buttons) {
    return Ask(QMessageBox::Warning, Text, Buttons);
}

bool TMessagePrompts::InputBox(const QString& Caption, const QString& Prompt, QString& Value) {
    QInputDialog Box(QApplication::activeWindow());
    Box.setWindowTitle(Caption);
    Box.setInputMode(QInputDialog::TextInput);
    Box.setLabelText(Lines(Prompt));
    // The prompt names a file: shown as it is, never read as markup.
    if (auto* Label = Box.findChild<QLabel*>()) {
        Label->setTextFormat(Qt::PlainText);
    }
    Box.setTextValue(Value);
    if (Box.exec() != QDialog::Accepted) {
        return false;
    }
    Value = Box.textValue();
    return true;
}

void TMessagePrompts::Error(const QString& Text) {
    Ask(QMessageBox::Critical, Text, Ok);
}

QString CauseLine(const Fs::TError& Why) {
    if (!Why.Failed()) {
        return {};
    }
    return QStringLiteral("\rПричина: ") + Fs::CauseText(Why);
}
