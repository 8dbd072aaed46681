#pragma once
// The batch delete (DelBtnClick): every selected file is deleted for good,
// after a question per file unless the user answered Yes to All. A file that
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
// - The command is one operation of the journal of changes: each delete is
//   planned before it is made. The history shows
//   it; it cannot be undone.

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
    TNext Delete(const QString& Path);

    TBatchEnv Env;
};
