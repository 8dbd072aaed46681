#pragma once
// A drive that does not answer, for the tests of the file list's walk: the
// walk hangs in the gate (TFileBrowser::WalkGate) before it reads a folder,
// until Release(). The state is shared with the gates the walks hold, which
// may outlive the test's own handle; the destructor lets every walk go.

#include <QCursor>
#include <QGuiApplication>
#include <QLabel>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

namespace TestUtil {

class TStuckDrive {
  public:
    std::function<void()> Gate() const {
        return [S = State] {
            std::unique_lock<std::mutex> Lock(S->M);
            ++S->Waiting;
            S->C.wait(Lock, [&S] { return S->Open; });
        };
    }
    // How many times a walk came to the gate.
    int Waiting() const {
        std::lock_guard<std::mutex> Lock(State->M);
        return State->Waiting;
    }
    void Release() const {
        {
            std::lock_guard<std::mutex> Lock(State->M);
            State->Open = true;
        }
        State->C.notify_all();
    }
    ~TStuckDrive() { Release(); }

  private:
    struct TState {
        std::mutex M;
        std::condition_variable C;
        bool Open = false;
        int Waiting = 0;
    };
    std::shared_ptr<TState> State = std::make_shared<TState>();
};

// Presses Esc on Target as soon as the file list shows its wait notice (the
// label NoticeName on List's viewport: "WaitLabel" for the walk,
// "TagWaitLabel" for the tags), from the event loop of the wait. Cursor is
// the shape of the application's cursor at that moment.
class TEscWhenWaiting {
  public:
    TEscWhenWaiting(QWidget* ListViewport, QWidget* Target,
                    const QString& NoticeName = QStringLiteral("WaitLabel")) {
        QObject::connect(&Timer, &QTimer::timeout, [this, ListViewport, Target, NoticeName] {
            auto* Notice = ListViewport->findChild<QLabel*>(NoticeName);
            if (Notice && !Notice->isHidden()) {
                Pressed = true;
                const QCursor* Shown = QGuiApplication::overrideCursor();
                Cursor = Shown ? Shown->shape() : Qt::ArrowCursor;
                Timer.stop();
                QTest::keyClick(Target, Qt::Key_Escape);
            }
        });
        Timer.start(10);
    }
    bool Pressed = false;
    Qt::CursorShape Cursor = Qt::ArrowCursor;

  private:
    QTimer Timer;
};

}  // namespace TestUtil
