#pragma once
// The main window's key table (FormKeyDown).
//
// TKeyboard is an event filter on the application: every key press meant for a
// widget of the main window passes it before the widget sees it. It runs the
// command the table names and lets the key go on, so Enter, Delete and Ctrl+A
// still reach an edit box that has the focus. The one exception: a printable
// character typed with Alt or Ctrl held (Alt+X, Alt+Ч, Ctrl+Alt+C) goes no
// further, in any window of the program, so it is never inserted as text; an
// edit box with the focus does not turn Alt+X into an "x".
//
// The table (only the presence of the required modifier is tested; further
// modifiers do not matter; keys without a required modifier act with any):
//   Enter         update the tag (even while the update button is disabled)
//   Shift+Delete  delete the selected files
//   Ctrl+A / B / D / F / O / P / R   select all / trim / fill / search in
//                 sub-folders / settings on the rename page / settings on the
//                 interface page / rename
//   Ctrl+Z        undo the last command of the journal of changes; in an edit
//                 box the user has typed in (since its text was last set or
//                 written by the update) it undoes the typing instead
//   Alt+C / V / W / X   pause / stop / hide into the tray / play
//   F1            the manual
//   F5            refresh the file list
//
// Letters are the keys that carry them, whatever the keyboard layout: Ctrl+Ф
// (the A key under the Russian layout) selects all, Alt+Ч plays. The letter of
// a key press is found, in this order, from key() when it is a Latin letter,
// from a Cyrillic key() through the Russian (ЙЦУКЕН) layout (plus the
// Ukrainian and Belarusian letters that replace Ы and Щ there), and from the
// hardware key code on X11 and Wayland (the evdev codes of a PC keyboard) for
// any other layout.

#include <QObject>
#include <QPointer>

#include <functional>

class QKeyEvent;
class QWidget;

enum class TKeyCommand {
    None,
    Update,             // Enter: BtnUpdateClick
    Delete,             // Shift+Delete: DelBtnClick
    SelectAll,          // Ctrl+A: SelectAllClick
    Trim,               // Ctrl+B: TrimBtnClick
    Pause,              // Alt+C: PauseBtnClick
    Fill,               // Ctrl+D: FillAllFieldsClick
    Recurse,            // Ctrl+F: RecurseBtnClick
    RenameSettings,     // Ctrl+O: SettingsClick, page 1
    InterfaceSettings,  // Ctrl+P: SettingsClick, page 0
    Rename,             // Ctrl+R: RnmBtnClick
    Stop,               // Alt+V: StopBtnClick
    Hide,               // Alt+W: HideClick
    Play,               // Alt+X: PlayBtnClick
    Manual,             // F1: HelpInstructionClick
    Refresh,            // F5: the list again from the tree's folder, then the tag panel
    Undo,               // Ctrl+Z: UndoClick
};

// The Latin letter ('A'..'Z') of the key pressed, or 0 when it is no letter key.
char KeyLetter(int Key, quint32 NativeScanCode = 0);
char KeyLetter(const QKeyEvent& Event);

// The command of a key with its modifiers.
TKeyCommand KeyCommand(int Key, Qt::KeyboardModifiers Modifiers, char Letter);
TKeyCommand KeyCommand(const QKeyEvent& Event);

class TKeyboard : public QObject {
    Q_OBJECT
  public:
    // Window: the main window; Run: carries out a command.
    TKeyboard(QWidget* Window, std::function<void(TKeyCommand)> Run, QObject* Parent = nullptr);
    ~TKeyboard() override;

    // The key handler: runs the key's command, if any. Never consumes the key
    // (the filter stops only printable characters typed with Alt or Ctrl).
    void FormKeyDown(const QKeyEvent& Event);

  protected:
    bool eventFilter(QObject* Watched, QEvent* Event) override;

  private:
    QPointer<QWidget> Window;
    std::function<void(TKeyCommand)> Run;
    // The key press seen last and the widget it reached, to tell the same press
    // passed on to a parent from a new one.
    const QEvent* LastEvent = nullptr;
    quint64 LastTimestamp = 0;
    int LastKey = 0;
    QPointer<QWidget> LastReceiver;
    QPointer<QWidget> LastOrigin;  // the widget that press reached first
};
