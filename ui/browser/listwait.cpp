/*
 * Holds the caller in a nested event loop until its condition comes true or the input filter calls
 * back, polling from a timer that also reveals the note.
 */
#include "browser/listwait.h"

#include "platform/waitinput.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QLabel>
#include <QTimer>

namespace ListWait {
namespace {

constexpr int kCheckMs = 10;        // how often the wait asks whether it has ended
constexpr int kWaitNoticeMs = 300;  // a wait shows its note after this long

}  // namespace

QLabel* NewNote(QWidget* Host, const QString& ObjectName, const QString& Text) {
    auto* Note = new QLabel(Text, Host);
    Note->setObjectName(ObjectName);
    Note->setFrameShape(QFrame::Box);
    Note->setAutoFillBackground(true);
    Note->setMargin(4);
    Note->move(4, 4);
    Note->hide();
    return Note;
}

void ShowNote(QLabel* Note) {
    Note->adjustSize();
    Note->show();
    Note->raise();
}

bool Run(QLabel* Note, const std::function<bool()>& Ended) {
    bool Escaped = false;
    // A condition that already holds skips the loop, so the note does not flash up and the result
    // is true.
    if (!Ended()) {
        QEventLoop Loop;
        TWaitInputFilter Filter([&] {
            Escaped = true;
            Loop.quit();
        });
        QTimer Check;
        Check.setInterval(kCheckMs);
        QElapsedTimer Waited;
        Waited.start();
        QObject::connect(&Check, &QTimer::timeout, &Loop, [&] {
            // The condition is asked first, so a wait that ends on the tick at 300 ms closes
            // without its note appearing.
            if (Ended()) {
                Loop.quit();
            } else if (Waited.elapsed() >= kWaitNoticeMs && Note->isHidden()) {
                ShowNote(Note);
            }
        });
        Check.start();
        Loop.exec();
    }
    Note->hide();
    return !Escaped;
}

}  // namespace ListWait
