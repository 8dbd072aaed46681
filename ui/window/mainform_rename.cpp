// The rename group and the batch rename on the main window's side. InitRename
// creates the group's unit (TRenameGroup, a child of the window), lays out the
// template's pop-up menu and runs FormatEditsChange once: FormCreate has put
// both settings into the edits and loaded both replacement lists by then.
// The settings dialog puts new values into the edits with
// TRenameGroup::SetFormats (findChild<TRenameGroup*>()).
#include "batch/batchrename.h"
#include "platform/application.h"
#include "rename/renamegroup.h"
#include "window/mainform.h"

#include <QAction>

namespace {

TRenameGroup* RenameGroupOf(const TMainForm* Form) {
    return Form->findChild<TRenameGroup*>(QString(), Qt::FindDirectChildrenOnly);
}

}  // namespace

void TMainForm::InitRename() {
    auto* Group = new TRenameGroup(*RenPanel, Settings, Ctx.ReplFrom, Ctx.ReplTo, CurrentSong,
                                   Ctx.Prompts, this);
    Group->setObjectName(QStringLiteral("RenameGroupUnit"));
    TRenameGroup::BuildFormatPopupMenu(Popups.FormatPopupMenu, Popups.FormatItems);
    Group->Start();
}

void TMainForm::UpdateRenameExample() {
    if (TRenameGroup* Group = RenameGroupOf(this)) {
        Group->UpdateRenameExample();
    }
}

void TMainForm::FormatEditsChange() {
    if (TRenameGroup* Group = RenameGroupOf(this)) {
        Group->FormatEditsChange();
    }
}

void TMainForm::FormatMenuItemClick() {
    if (TRenameGroup* Group = RenameGroupOf(this)) {
        Group->FormatMenuItemClick(qobject_cast<QAction*>(sender()));
    }
}

// The batch rename unit (batchrename.h) over the list's selection; SelectionOf()
// completes a running fill of the list first. A formatter error ends the
// command and is caught here, whichever way the command came (the button, the
// menu entry, Ctrl+R), and shown in the application's error box.
void TMainForm::RnmBtnClick() {
    RunHandler(Ctx.Prompts, [this] {
        if (const auto Selection = SelectionOf(*Browser)) {
            TBatchRename(BatchEnv()).Run(*Selection, CurrentSong);
        }
    });
}
