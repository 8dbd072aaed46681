#pragma once
// While the window waits for work that may take long (the folder walk, the
// tags of a sort, a file that does not answer): Esc ends the wait, every
// other input (keys, the mouse, closing the window) is held back until it is
// over, so no command starts in the middle of another. The event loop runs
// meanwhile, so the window repaints.

#include <QApplication>
#include <QEvent>
#include <QKeyEvent>
#include <QObject>
#include <QPointer>
#include <QWidget>
#include <QWindow>

#include <functional>
#include <utility>

class TWaitInputFilter : public QObject {
  public:
    // Open, when given: a window whose input still reaches it (the progress
    // box of the command waited for, whose stop button must answer).
    explicit TWaitInputFilter(std::function<void()> OnEscape, QWidget* Open = nullptr)
        : OnEscape(std::move(OnEscape)), Open(Open) {
        qApp->installEventFilter(this);
    }
    ~TWaitInputFilter() override { qApp->removeEventFilter(this); }
    bool eventFilter(QObject* Watched, QEvent* Event) override {
        if (Open && Event->type() != QEvent::KeyPress && IsOpen(Watched)) {
            return QObject::eventFilter(Watched, Event);
        }
        switch (Event->type()) {
            case QEvent::KeyPress:
                if (static_cast<QKeyEvent*>(Event)->key() == Qt::Key_Escape) {
                    OnEscape();
                }
                return true;
            case QEvent::KeyRelease:
            case QEvent::ShortcutOverride:
            case QEvent::Shortcut:
            case QEvent::MouseButtonPress:
            case QEvent::MouseButtonRelease:
            case QEvent::MouseButtonDblClick:
            case QEvent::Wheel:
            case QEvent::ContextMenu:
            case QEvent::Close:
            case QEvent::DragEnter:
            case QEvent::Drop:
            case QEvent::TouchBegin:
            case QEvent::TouchUpdate:
            case QEvent::TouchEnd:
                return true;
            default:
                return QObject::eventFilter(Watched, Event);
        }
    }

  private:
    bool IsOpen(QObject* Watched) const {
        if (Watched->isWidgetType()) {
            auto* Widget = static_cast<QWidget*>(Watched);
            return Widget == Open || Open->isAncestorOf(Widget);
        }
        return Watched->isWindowType() && Watched == Open->window()->windowHandle();
    }

    std::function<void()> OnEscape;
    QPointer<QWidget> Open;
};
