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

#include <functional>
#include <utility>

class TWaitInputFilter : public QObject {
  public:
    explicit TWaitInputFilter(std::function<void()> OnEscape) : OnEscape(std::move(OnEscape)) {
        qApp->installEventFilter(this);
    }
    ~TWaitInputFilter() override { qApp->removeEventFilter(this); }
    bool eventFilter(QObject* Watched, QEvent* Event) override {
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
    std::function<void()> OnEscape;
};
