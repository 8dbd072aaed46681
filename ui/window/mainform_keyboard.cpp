// The keyboard table, the focus that follows the pointer, dragging by the
// background and the square, on the main window's side. InitKeyboard creates
// the key handler (TKeyboard, keyboard.h) and the pointer unit (TPointer,
// pointer.h) as children of the window and connects them to its controls.
#include "window/mainform_keyboard.h"

#include "window/keyboard.h"
#include "window/mainform.h"
#include "window/pointer.h"

#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSlider>
#include <QTextDocument>
#include <QTextEdit>
#include <QTreeView>

namespace {

// Whether Ctrl+Z belongs to the text of the focused widget: an editable line
// (or the line of an editable combo box) or text box that the user has typed
// in since its text was last set or written to the file. There Ctrl+Z undoes
// the typing, however often it is pressed; elsewhere (the file list, an edit
// box not typed in, one whose text the tag panel has just written) it undoes
// the last command of the journal.
bool TypingToUndo(const QWidget* W) {
    if (const auto* Combo = qobject_cast<const QComboBox*>(W)) {
        W = Combo->lineEdit();
    }
    if (const auto* Line = qobject_cast<const QLineEdit*>(W)) {
        return !Line->isReadOnly() && Line->isModified();
    }
    if (const auto* Plain = qobject_cast<const QPlainTextEdit*>(W)) {
        return !Plain->isReadOnly() && Plain->document()->isModified();
    }
    if (const auto* Rich = qobject_cast<const QTextEdit*>(W)) {
        return !Rich->isReadOnly() && Rich->document()->isModified();
    }
    return false;
}

void RunKeyCommand(TMainForm& Form, TKeyCommand Command) {
    switch (Command) {
        case TKeyCommand::None:
            break;
        case TKeyCommand::Update:
            // The update command runs even while BtnUpd is disabled.
            Form.BtnUpdateClick();
            break;
        case TKeyCommand::Delete:
            Form.DelBtnClick();
            break;
        case TKeyCommand::SelectAll:
            Form.SelectAllClick();
            break;
        case TKeyCommand::Trim:
            Form.TrimBtnClick();
            break;
        case TKeyCommand::Pause:
            Form.PauseBtnClick();
            break;
        case TKeyCommand::Fill:
            Form.FillAllFieldsClick();
            break;
        case TKeyCommand::Recurse:
            Form.RecurseBtnClick();
            break;
        case TKeyCommand::RenameSettings:
            Form.SettingsClick(1);  // as the menu entry mmRename
            break;
        case TKeyCommand::InterfaceSettings:
            Form.SettingsClick(0);  // as the menu entry mmInterface
            break;
        case TKeyCommand::Rename:
            Form.RnmBtnClick();
            break;
        case TKeyCommand::Stop:
            Form.StopBtnClick();
            break;
        case TKeyCommand::Hide:
            Form.HideClick();
            break;
        case TKeyCommand::Play:
            Form.PlayBtnClick();
            break;
        case TKeyCommand::Manual:
            Form.HelpInstructionClick();
            break;
        case TKeyCommand::Undo:
            if (!TypingToUndo(QApplication::focusWidget())) {
                Form.UndoClick();
            }
            break;
        case TKeyCommand::Refresh:
            // The list again from the tree's folder, keeping the first selected
            // name, then the tag panel.
            Form.Browser->Refresh();
            break;
    }
}

}  // namespace

TKeyboard* KeyboardOf(const TMainForm& Form) {
    return Form.findChild<TKeyboard*>(QString(), Qt::FindDirectChildrenOnly);
}

TPointer* PointerOf(const TMainForm& Form) {
    return Form.findChild<TPointer*>(QString(), Qt::FindDirectChildrenOnly);
}

void TMainForm::InitKeyboard() {
    auto* Keys = new TKeyboard(
        this, [this](TKeyCommand Command) { RunKeyCommand(*this, Command); }, this);
    Keys->setObjectName(QStringLiteral("KeyboardUnit"));

    auto* Pointer = new TPointer(Settings, this);
    Pointer->setObjectName(QStringLiteral("PointerUnit"));
    for (QLineEdit* Edit : TagArea->Edits()) {
        Pointer->WatchControl(Edit);
    }
    Pointer->WatchControl(PanelExplorer->FileLB);
    Pointer->WatchControl(PanelExplorer->DirLB);
    Pointer->WatchPlayerPanel(PanelPlayer, PanelPlayer->TrackBar1);
    // The window's surface shows through the plain containers of the left column.
    QList<QWidget*> SeeThrough{TagArea};
    if (auto* LeftColumn = Client->findChild<QWidget*>(QStringLiteral("LeftColumn"))) {
        SeeThrough.append(LeftColumn);
    }
    Pointer->WatchBackground(Client, SeeThrough, Square, [this] { SquareMouseDown(*this); });
}

// The menu entry "&Освежить   F5": hands an F5 without modifiers to the key handler.
void TMainForm::RefreshItemClick() {
    if (TKeyboard* Keys = KeyboardOf(*this)) {
        const QKeyEvent F5(QEvent::KeyPress, Qt::Key_F5, Qt::NoModifier);
        Keys->FormKeyDown(F5);
    }
}

void MoveSquare(TMainForm& Form) {
    if (TPointer* Pointer = PointerOf(Form)) {
        Pointer->MoveSquare();
    }
}

void SquareMouseDown(TMainForm& Form) {
    Form.N2Click();
}
