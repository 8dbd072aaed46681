// The batch delete, trim and fill on the main window's side. Each command is a
// unit of its own (batchdelete.h, batchtrim.h, batchfill.h) run over the list's
// selection; SelectionOf() completes a running fill of the list first (no
// command runs when the user ends that wait with Esc). An exception a command
// raises is caught in its handler and shown in the error box.
#include "batch/batchdelete.h"
#include "batch/batchfill.h"
#include "batch/batchtrim.h"
#include "dialogs/fillform.h"
#include "platform/application.h"
#include "window/mainform.h"

TBatchEnv TMainForm::BatchEnv() {
    TBatchCallbacks Callbacks;
    Callbacks.FillFileList = [this](const QString& Folder, const QString& SelectName) {
        FillFileList(Folder, SelectName);
    };
    Callbacks.CurrentFolder = [this] { return Browser->TreePath(); };
    Callbacks.ShowInfoClick = [this] { ShowInfoClick(); };
    return TBatchEnv{Ctx.Settings, Ctx.ReplFrom, Ctx.ReplTo,
                     Ctx.Prompts,  Ctx.Tags,     std::move(Callbacks)};
}

void TMainForm::InitBatch() {}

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
