#pragma once
// The undo of an operation of the journal of changes, from the window: the
// "Отменить: <операция>" item of the "&Файл" menu and Ctrl+Z, and the undo
// button of the history dialog (any operation).
//
// - Ctrl+Z acts on the newest operation of the journal and on nothing older:
//   when that one cannot be undone (a delete for good, one undone already, one
//   still running) it says so and names it. The newest may be an undo: Ctrl+Z
//   then undoes the undo, which puts its command back into effect.
// - An undo that changed no file (every file changed since, or already as
//   before) leaves its command as it was and records nothing, so it can be
//   tried again once the files allow it; a box says why.
//
// - Every file is put back only where it is still as the operation left it;
//   a rename only where the old name is free (TJournal::Undo). The files left
//   alone are listed in one warning, each with its reason; a full success
//   says nothing.
// - The player's file is taken over and handed back around its change.
// - The list is rebuilt afterwards (names may have changed back), asked to
//   select the first selected file (the window gives the name an undone
//   rename put back), and the tag panel refreshed.
// - Nothing to undo, an operation that cannot be undone or was undone
//   already, and a journal that cannot be read each bring an information box.

#include "batch/batchcommon.h"
#include "journal.h"

#include <functional>

class TBatchUndo {
  public:
    TBatchUndo(TBatchEnv Env, TJournal* Journal) : Env(std::move(Env)), Journal(Journal) {}

    // Undoes Operation, or (0) the operation Ctrl+Z undoes. SelectName: the
    // name to select in the rebuilt list; SelectAfter, when given, is asked
    // for it once the files are put back instead (a file the undo renamed is
    // then selected under the name it got back).
    void Run(qint64 Operation, const QString& SelectName,
             const std::function<QString()>& SelectAfter = {});

    static QString NothingText() { return QStringLiteral("Нечего отменять"); }
    // "Последнюю команду отменить нельзя: Удаление файлов".
    static QString NotUndoableText(const TOperationInfo& Op);

  private:
    TBatchEnv Env;
    TJournal* Journal;
};
