// The batch delete, trim and fill on the main window's side. Their units are
// created and connected in InitBatch; until then these handlers stand empty.
// Each works on the whole list: call Browser->WaitForFill() before reading it.
#include "mainform.h"

void TMainForm::InitBatch() {}

void TMainForm::DelBtnClick() {}

void TMainForm::TrimBtnClick() {}

void TMainForm::FillAllFieldsClick() {}
