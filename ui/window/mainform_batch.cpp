// The batch delete, trim and fill on the main window's side. Each command is a
// unit of its own (batchdelete.h, batchtrim.h, batchfill.h) run over the list's
// selection; SelectionOf() completes a running fill of the list first.
#include "batch/batchdelete.h"
#include "batch/batchfill.h"
#include "batch/batchtrim.h"
#include "dialogs/fillform.h"
#include "window/mainform.h"

namespace {

TBatchEnv BatchEnv(TMainForm& Form) {
    TBatchCallbacks Callbacks;
    Callbacks.FillFileList = [&Form](const QString& Folder, const QString& SelectName) {
        Form.FillFileList(Folder, SelectName);
    };
    Callbacks.CurrentFolder = [&Form] { return Form.Browser->TreePath(); };
    Callbacks.ShowInfoClick = [&Form] { Form.ShowInfoClick(); };
    TAppContext& Ctx = Form.Ctx;
    return TBatchEnv{Ctx.Settings, Ctx.ReplFrom, Ctx.ReplTo,
                     Ctx.Prompts,  Ctx.Tags,     std::move(Callbacks)};
}

}  // namespace

TBatchEnv MainFormBatchEnv(TMainForm& Form) {
    return BatchEnv(Form);
}

void TMainForm::InitBatch() {}

void TMainForm::DelBtnClick() {
    TBatchDelete(BatchEnv(*this)).Run(SelectionOf(*Browser), CurrentSong);
}

void TMainForm::TrimBtnClick() {
    TBatchTrim(BatchEnv(*this)).Run(SelectionOf(*Browser), CurrentSong);
}

void TMainForm::FillAllFieldsClick() {
    if (!Ctx.FillForm) {
        return;
    }
    TBatchFill(BatchEnv(*this), *Ctx.FillForm).Run(SelectionOf(*Browser), CurrentSong);
}
