#pragma once
// "Исправить кодировку…" (menu "Файл", FixTextClick): the repair of
// Cyrillic text stored in the wrong encoding in the selected files
// (textfix.h). The files are read in list order and those of one folder are
// judged together; the changes proposed are shown in a preview
// (IPrompts::ChooseChanges) with a check box each. "Записать" writes the
// checked changes (TTagStore::WriteTextFixes) as one command of the journal
// of changes, undone as one; "Отмена" writes nothing. Nothing to repair says
// so and asks nothing. A file that cannot be written brings the Abort /
// Ignore question (the file is then as it was); the run ends with
// "Выполнено" or, after Abort or a stop of the progress, "Операция отменена",
// and refreshes the tag panel.

#include "batch/batchcommon.h"

class IProgress;

class TBatchTextFix {
  public:
    TBatchTextFix(TBatchEnv Env, IProgress* Progress) : Env(std::move(Env)), Progress(Progress) {}

    void Run(const TBatchSelection& Selection);

    static const QString kCaption;  // the menu item's caption and the preview's title
    static const QString kNothingText;
    static QString WriteFailedText(const QString& Path);
    static QString StaleText(const QString& Path);

  private:
    TBatchEnv Env;
    IProgress* Progress;
};
