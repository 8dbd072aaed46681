#include "window/keyboard.h"

// Decisions of this unit (its interface is in keyboard.h):
// - Auto-repeated presses act like fresh ones (a held F5 refreshes again).
// - A key press that Qt passes on from a control that ignored it to the
//   control's parent is the same key: it acts once, at the first widget.
// - Keys that go to another window (the settings dialog, a message box, a
//   pop-up menu) are not the main window's.

#include <QApplication>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QWidget>

namespace {

// The Russian layout's letter on each Latin letter key, A to Z.
constexpr char16_t kRussianOnLatin[26] = {
    u'Ф', u'И', u'С', u'В', u'У', u'А', u'П', u'Р', u'Ш', u'О', u'Л', u'Д', u'Ь',
    u'Т', u'Щ', u'З', u'Й', u'К', u'Ы', u'Е', u'Г', u'М', u'Ц', u'Ч', u'Н', u'Я',
};

// The hardware key codes of the letter keys A to Z as X11 and Wayland report
// them (evdev code + 8).
constexpr quint32 kEvdevScanCodes[26] = {
    38, 56, 54, 40, 26, 41, 42, 43, 31, 44, 45, 46, 58,
    57, 32, 33, 24, 27, 39, 28, 30, 55, 25, 53, 29, 52,
};

char LetterOfCyrillic(char16_t Upper) {
    for (int i = 0; i < 26; ++i) {
        if (kRussianOnLatin[i] == Upper) {
            return char('A' + i);
        }
    }
    switch (Upper) {
        case u'І':  // Ukrainian and Belarusian, on the key of Ы
            return 'S';
        case u'Ў':  // Belarusian, on the key of Щ
            return 'O';
        default:
            return 0;
    }
}

// A printable character typed with Alt or Ctrl held: a command key, never text.
bool IsCommandCharacter(const QKeyEvent& Key) {
    if (!(Key.modifiers() & (Qt::AltModifier | Qt::ControlModifier))) {
        return false;
    }
    const QString Text = Key.text();
    return !Text.isEmpty() && Text.at(0).isPrint();
}

bool UsesEvdevScanCodes() {
    const QString Platform = QGuiApplication::platformName();
    return Platform == QLatin1String("xcb") || Platform.startsWith(QLatin1String("wayland"));
}

}  // namespace

char KeyLetter(int Key, quint32 NativeScanCode) {
    if (Key >= Qt::Key_A && Key <= Qt::Key_Z) {
        return char('A' + (Key - Qt::Key_A));
    }
    if (Key >= 0x400 && Key <= 0x4FF) {
        if (const char Letter = LetterOfCyrillic(QChar(char16_t(Key)).toUpper().unicode())) {
            return Letter;
        }
    }
    if (NativeScanCode != 0 && UsesEvdevScanCodes()) {
        for (int i = 0; i < 26; ++i) {
            if (kEvdevScanCodes[i] == NativeScanCode) {
                return char('A' + i);
            }
        }
    }
    return 0;
}

char KeyLetter(const QKeyEvent& Event) {
    return KeyLetter(Event.key(), Event.nativeScanCode());
}

TKeyCommand KeyCommand(int Key, Qt::KeyboardModifiers Modifiers, char Letter) {
    switch (Key) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
            return TKeyCommand::Update;
        case Qt::Key_Delete:
            return Modifiers.testFlag(Qt::ShiftModifier) ? TKeyCommand::Delete : TKeyCommand::None;
        case Qt::Key_F1:
            return TKeyCommand::Manual;
        case Qt::Key_F5:
            return TKeyCommand::Refresh;
        default:
            break;
    }
    if (Modifiers.testFlag(Qt::ControlModifier)) {
        switch (Letter) {
            case 'A':
                return TKeyCommand::SelectAll;
            case 'B':
                return TKeyCommand::Trim;
            case 'D':
                return TKeyCommand::Fill;
            case 'F':
                return TKeyCommand::Recurse;
            case 'O':
                return TKeyCommand::RenameSettings;
            case 'P':
                return TKeyCommand::InterfaceSettings;
            case 'R':
                return TKeyCommand::Rename;
            case 'Z':
                return TKeyCommand::Undo;
            default:
                break;
        }
    }
    if (Modifiers.testFlag(Qt::AltModifier)) {
        switch (Letter) {
            case 'C':
                return TKeyCommand::Pause;
            case 'V':
                return TKeyCommand::Stop;
            case 'W':
                return TKeyCommand::Hide;
            case 'X':
                return TKeyCommand::Play;
            default:
                break;
        }
    }
    return TKeyCommand::None;
}

TKeyCommand KeyCommand(const QKeyEvent& Event) {
    return KeyCommand(Event.key(), Event.modifiers(), KeyLetter(Event));
}

TKeyboard::TKeyboard(QWidget* Window, std::function<void(TKeyCommand)> Run, QObject* Parent)
    : QObject(Parent), Window(Window), Run(std::move(Run)) {
    qApp->installEventFilter(this);
}

TKeyboard::~TKeyboard() {
    if (qApp != nullptr) {
        qApp->removeEventFilter(this);
    }
}

void TKeyboard::FormKeyDown(const QKeyEvent& Event) {
    const TKeyCommand Command = KeyCommand(Event);
    if (Command != TKeyCommand::None && Run) {
        Run(Command);
    }
}

bool TKeyboard::eventFilter(QObject* Watched, QEvent* Event) {
    if (Event->type() != QEvent::KeyPress || !Watched->isWidgetType() || Window.isNull()) {
        return false;
    }
    auto* Widget = static_cast<QWidget*>(Watched);
    auto* Key = static_cast<QKeyEvent*>(Event);
    // Alt+X, Ctrl+Alt+C and the like insert nothing, in any window.
    const bool Swallow = IsCommandCharacter(*Key);
    // The same press passed on to the parent of the widget it reached last.
    if (Event == LastEvent && Key->timestamp() == LastTimestamp && !LastReceiver.isNull() &&
        LastReceiver->parentWidget() == Widget) {
        LastReceiver = Widget;
        return Swallow;
    }
    // The same press brought to the same widget once more: on X, a press
    // whose command ran the event loop for a while (a batch waiting on a
    // file that does not answer) is delivered again after the command, with
    // the same time stamp. Run, it would start the command a second time.
    if (Key->timestamp() != 0 && Key->timestamp() == LastTimestamp && Key->key() == LastKey &&
        !LastOrigin.isNull() && LastOrigin == Widget) {
        LastEvent = Event;  // its way on to the parents is the same press too
        LastReceiver = Widget;
        return Swallow;
    }
    LastEvent = Event;
    LastTimestamp = Key->timestamp();
    LastKey = Key->key();
    LastReceiver = Widget;
    LastOrigin = Widget;
    if (Widget->window() != Window) {
        return Swallow;
    }
    const QPointer<QWidget> Receiver(Widget);
    const quint64 Timestamp = Key->timestamp();
    const int Pressed = Key->key();
    FormKeyDown(*Key);
    // A command may have run a modal dialog whose keys passed here meanwhile:
    // this press is still the one being passed on.
    LastEvent = Event;
    LastTimestamp = Timestamp;
    LastKey = Pressed;
    LastReceiver = Receiver;
    LastOrigin = Receiver;
    // A command that removed the receiver (it cannot take the key any more).
    return Swallow || Receiver.isNull();
}
