// The tag panel's side of the main window. Its unit is created and connected
// in InitTagPanel; until then these handlers stand empty.
#include "mainform.h"

void TMainForm::InitTagPanel() {}

// Refreshes the panel from the first selected file. Runs once after the
// file list's selection settles (TFileBrowser::ShowInfoRequested).
void TMainForm::ShowInfoClick() {}

void TMainForm::TagEditsChange() {}

void TMainForm::InfoEditsDblClick() {}

void TMainForm::BtnUpdateClick() {}

void TMainForm::ID3CheckClick() {}
