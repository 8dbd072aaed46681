// The settings dialog and the help menu on the main window's side. Connected in
// InitHelp; until then these handlers stand empty.
#include "mainform.h"

void TMainForm::InitHelp() {}

// Page 0: the interface page (mmInterface, Ctrl+P); 1: the rename page (mmRename, Ctrl+O).
void TMainForm::SettingsClick(int /*Page*/) {}

void TMainForm::HelpInstructionClick() {}

void TMainForm::N2Click() {}

void TMainForm::Windows1Click() {}

void TMainForm::N5Click() {}

void TMainForm::N17Click() {}
