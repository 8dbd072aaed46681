#pragma once
// The window's note for a file of a batch that does not answer (a drive stuck
// in a read, a network share gone away): "Файл не отвечает: <путь>. Esc —
// пропустить", shown on the file list like the list's own wait notes (a path
// too long for the list shortened in its middle, the file's name kept). While
// it shows, the window's events run (it repaints), other input is held back,
// and Esc skips the file: the batch tells it in its usual failure message,
// with the cause "Диск не отвечает", and goes on with the rest. A command
// whose progress box shows tells the note in the box too, and the box's stop
// button skips the file as Esc does (the command then stops at its next step).

#include <QPointer>
#include <QString>

#include <memory>

class QLabel;
class QProgressDialog;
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
    QString Fitted(const QString& Path) const;

    QPointer<QWidget> Host;
    QPointer<QLabel> Label;
    std::unique_ptr<TWaitInputFilter> Filter;
    QPointer<QProgressDialog> Box;  // the command's progress box, when it shows
    QString BoxLabel;               // its own text, put back after the wait
    bool Escaped = false;
};
