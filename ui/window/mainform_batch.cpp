// The batch delete, trim, fill and the two ID3v2 commands on the main window's
// side. Each command is a unit of its own (batchdelete.h, batchtrim.h,
// batchfill.h, batchid3v2.h) run over the list's selection; SelectionOf()
// completes a running fill of the list first (no command runs when the user
// ends that wait with Esc). An exception a command raises is caught in its
// handler and shown in the error box.
#include "batch/batchdelete.h"
#include "batch/batchfill.h"
#include "batch/batchid3v2.h"
#include "batch/batchtextfix.h"
#include "batch/batchtrim.h"
#include "batch/stucknote.h"
#include "browser/filelistview.h"
#include "dialogs/fillform.h"
#include "platform/application.h"
#include "platform/progress.h"
#include "window/mainform.h"

TBatchEnv TMainForm::BatchEnv() {
    TBatchCallbacks Callbacks;
    Callbacks.FillFileList = [this](const QString& Folder, const QString& SelectName) {
        // A command's refill: the tags of the files it did not touch stay.
        Browser->KeepTagsForNextFill();
        FillFileList(Folder, SelectName);
    };
    Callbacks.CurrentFolder = [this] { return Browser->TreePath(); };
    Callbacks.ShowInfoClick = [this] { ShowInfoClick(); };
    StuckNote->Connect(Callbacks);
    return TBatchEnv{Ctx.Settings, Ctx.ReplFrom, Ctx.ReplTo,
                     Ctx.Prompts,  Ctx.Tags,     std::move(Callbacks)};
}

void TMainForm::InitBatch() {
    // A file of a batch that does not answer is named on the file list.
    StuckNote = std::make_unique<TStuckFileNote>(Browser->FileLB()->viewport());
}

void TMainForm::DelBtnClick() {
    RunHandler(Ctx.Prompts, [this] {
        if (const auto Selection = SelectionOf(*Browser)) {
            TBatchDelete(BatchEnv()).Run(*Selection, CurrentSong);
        }
    });
}

void TMainForm::TrimBtnClick() {
    RunHandler(Ctx.Prompts, [this] {
        if (const auto Selection = SelectionOf(*Browser)) {
            TBatchTrim(BatchEnv()).Run(*Selection, CurrentSong);
        }
    });
}

void TMainForm::FillAllFieldsClick() {
    if (!Ctx.FillForm) {
        return;
    }
    RunHandler(Ctx.Prompts, [this] {
        if (const auto Selection = SelectionOf(*Browser)) {
            TBatchFill(BatchEnv(), *Ctx.FillForm).Run(*Selection, CurrentSong);
        }
    });
}

void TMainForm::WriteId3v2Click() {
    RunHandler(Ctx.Prompts, [this] {
        if (const auto Selection = SelectionOf(*Browser)) {
            TProgressDialog Progress(this);
            TBatchId3v2(BatchEnv(), &Progress).WriteId3v2(*Selection);
        }
    });
}

void TMainForm::FixTextClick() {
    RunHandler(Ctx.Prompts, [this] {
        if (const auto Selection = SelectionOf(*Browser)) {
            TProgressDialog Progress(this);
            TBatchTextFix(BatchEnv(), &Progress).Run(*Selection);
        }
    });
}

void TMainForm::FillId3v1Click() {
    RunHandler(Ctx.Prompts, [this] {
        if (const auto Selection = SelectionOf(*Browser)) {
            TProgressDialog Progress(this);
            TBatchId3v2(BatchEnv(), &Progress).FillId3v1(*Selection);
        }
    });
}
