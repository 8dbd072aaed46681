// The rename group and the batch rename on the main window's side. Their unit
// is created and connected in InitRename; until then these handlers stand empty.
#include "mainform.h"

void TMainForm::InitRename() {}

void TMainForm::UpdateRenameExample() {}

void TMainForm::FormatEditsChange() {}

void TMainForm::FormatMenuItemClick() {}

// Works on the whole list: call Browser->WaitForFill() before reading it.
void TMainForm::RnmBtnClick() {}
