// The player on the main window's side. The player is created and connected in
// InitPlayer (and handed to the tag store with Ctx.SetPlayer); until then these
// handlers stand empty.
#include "mainform.h"

void TMainForm::InitPlayer() {}

void TMainForm::PlayBtnClick() {}

void TMainForm::PauseBtnClick() {}

void TMainForm::StopBtnClick() {}

void TMainForm::FindPlayingClick() {}

void TMainForm::TrackBar1Change() {}

// Timer1, every 1000 ms: the player's clock and the square's step.
void TMainForm::Timer1Timer() {}

// The file list's double click with at least one item selected: clear the
// player's pause flag, then PlayBtnClick.
void TMainForm::FileLBDblClick() {}
