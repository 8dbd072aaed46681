#pragma once
// The waits the window shows on the file list: the walk of a fill the user
// waits for ("Поиск файлов... Esc — отмена"), the tags of a sort ("Чтение
// тегов... Esc — отмена"), a file of a batch that does not answer. Each shows
// a note, a boxed label in the list's top left corner; while the window
// waits, its event loop runs (it repaints), Esc ends the wait and every other
// input is held back (waitinput.h).

#include <QString>

#include <functional>

class QLabel;
class QWidget;

namespace ListWait {

// A hidden note on Host (the list's viewport), named ObjectName.
QLabel* NewNote(QWidget* Host, const QString& ObjectName, const QString& Text = {});
// Shows Note, fitted to its text, above the list's items.
void ShowNote(QLabel* Note);
// Runs the event loop until Ended() (asked every few milliseconds); Note
// shows once the wait has lasted a moment, and is hidden at the end. False
// when the user ended the wait with Esc.
bool Run(QLabel* Note, const std::function<bool()>& Ended);

}  // namespace ListWait
