#pragma once
// The window's note for a file of a batch that does not answer (a drive stuck
// in a read, a network share gone away): "Файл не отвечает: <путь>. Esc —
// пропустить", shown on the file list like the list's own wait notes. While
// it shows, the window's events run (it repaints), other input is held back,
// and Esc skips the file: the batch tells it in its usual failure message,
// with the cause "Диск не отвечает", and goes on with the rest.

#include <QPointer>
#include <QString>

#include <memory>

class QLabel;
class QWidget;
class TWaitInputFilter;
struct TBatchCallbacks;

class TStuckFileNote {
  public:
    // Host: the widget the note is shown on (the file list's viewport).
    explicit TStuckFileNote(QWidget* Host);
    ~TStuckFileNote();
    TStuckFileNote(const TStuckFileNote&) = delete;
    TStuckFileNote& operator=(const TStuckFileNote&) = delete;

    // Called again and again while Path does not answer: shows the note for
    // it and runs the window's pending events; true once Esc was pressed.
    bool Waiting(const QString& Path);
    // The wait is over: the note goes.
    void Over();
    // Connects a batch's callbacks to this note.
    void Connect(TBatchCallbacks& Callbacks);

    static QString Text(const QString& Path);

  private:
    QPointer<QWidget> Host;
    QPointer<QLabel> Label;
    std::unique_ptr<TWaitInputFilter> Filter;
    bool Escaped = false;
};
