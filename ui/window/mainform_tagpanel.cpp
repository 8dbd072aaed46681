// The tag panel's side of the main window: InitTagPanel creates the panel's
// unit (TTagPanel, a child of the window) and connects it; the handlers below
// are the window's entry points and forward to it.
#include "tag/tagpanel.h"
#include "window/mainform.h"

#include <QCheckBox>
#include <QLineEdit>

#include <memory>

namespace {

TTagPanel* TagPanelOf(const TMainForm* Form) {
    return Form->findChild<TTagPanel*>(QString(), Qt::FindDirectChildrenOnly);
}

}  // namespace

void TMainForm::InitTagPanel() {
    auto Selection = std::make_unique<TBrowserSelection>(*Browser);
    auto* Panel = new TTagPanel(*TagArea, *PanelFile, Ctx.Tags, Ctx.Prompts, *Selection,
                                CurrentSong, ShowingInfo, this);
    Panel->setObjectName(QStringLiteral("TagPanelUnit"));
    Panel->KeepSelection(std::move(Selection));
    Panel->OnUpdateRenameExample = [this] { UpdateRenameExample(); };
    Panel->OnFillAllFields = [this] { FillAllFieldsClick(); };
    // BtnUpd is connected with the menu command to BtnUpdateClick (WireMenus).
    Panel->ConnectControls(false);
}

// Refreshes the panel from the first selected file. Runs once after the
// file list's selection settles (TFileBrowser::ShowInfoRequested).
void TMainForm::ShowInfoClick() {
    if (TTagPanel* Panel = TagPanelOf(this)) {
        Panel->ShowInfoClick();
    }
}

void TMainForm::TagEditsChange() {
    if (TTagPanel* Panel = TagPanelOf(this)) {
        Panel->TagEditsChange();
    }
}

void TMainForm::InfoEditsDblClick() {
    if (TTagPanel* Panel = TagPanelOf(this)) {
        auto* Edit = qobject_cast<QLineEdit*>(sender());
        Panel->InfoEditsDblClick(Edit ? Edit : qobject_cast<QLineEdit*>(focusWidget()));
    }
}

void TMainForm::BtnUpdateClick() {
    if (TTagPanel* Panel = TagPanelOf(this)) {
        Panel->BtnUpdateClick();
    }
}

void TMainForm::ID3CheckClick() {
    if (TTagPanel* Panel = TagPanelOf(this)) {
        Panel->ID3CheckClick();
    }
}
