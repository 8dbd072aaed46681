#pragma once
// The batch delete (DelBtnClick): every selected file goes to the desktop's
// trash (the setting "Удалять в корзину", DeleteToTrash, on by default) or,
// with the setting off, is deleted for good, after a question per file
// unless the user answered Yes to All. A file that
// cannot be deleted brings a retry / skip / cancel question. The list is then
// rebuilt, asked to select the first selected file's name, and the tag panel
// refreshed.
//
// - The file the player holds is released before its question and played on
//   from the same place after No or Cancel; after a failed deletion that is
//   skipped or cancelled the player stays stopped.
// - A read-only file (no owner write permission) is deleted as it is: removing
//   a name needs the folder's permission, not the file's, so no permission is
//   lifted and none changes. A symbolic link is removed itself, its target
//   untouched; the other names of a hard-linked file keep their mode.
// - The retry question names the cause when the system gave one ("Причина:
//   Нет доступа").
// - Closing a question without a button counts as Cancel.
// - To the trash (fstrash.h: the home trash, or the trash of the file's own
//   volume): a file that no trash can take (a read-only mount, a volume
//   whose top cannot be written) is asked about with "будет удалён
//   безвозвратно" added to its question, and deleted for good on Yes.
// - The command is one operation of the journal of changes: each delete is
//   planned before it is made, with where the file went. Into the trash the
//   operation is "trash" and can be undone (the files come back, their
//   records leave the trash); for good it is "delete" and cannot.
// - Enter answers No.

#include "batch/batchcommon.h"

class TBatchDelete {
  public:
    explicit TBatchDelete(TBatchEnv Env) : Env(std::move(Env)) {}

    // Work receives each file's record in turn (the window's CurrentSong).
    void Run(const TBatchSelection& Selection, TSongInfo& Work);
    void Run(const TBatchSelection& Selection) {
        TSongInfo Work;
        Run(Selection, Work);
    }

  private:
    enum class TNext { NextItem, Stop };
    TNext Delete(const QString& Path, bool ToTrash);

    TBatchEnv Env;
};
