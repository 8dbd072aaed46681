// The settings dialog and the help menu on the main window's side. Connected in
// InitHelp; until then these handlers stand empty.
#include "dialogs/settingsform.h"
#include "window/mainform.h"

#include "dialogs/aboutbox.h"
#include "dialogs/anketaform.h"
#include "platform/helpcommands.h"
#include "platform/uninstall.h"

void TMainForm::InitHelp() {}

// Page 0: the interface page (mmInterface, Ctrl+P); 1: the rename page (mmRename, Ctrl+O).
void TMainForm::SettingsClick(int Page) {
    if (Ctx.SettingsForm != nullptr) {
        Ctx.SettingsForm->Execute(Page);
    }
}

void TMainForm::HelpInstructionClick() {
    Help::HelpInstructionClick(Ctx.Prompts);
}

void TMainForm::N2Click() {
    if (Ctx.AboutBox) {
        Ctx.AboutBox->exec();
    }
}

void TMainForm::Windows1Click() {
    Help::Windows1Click(Ctx.Prompts);
}

void TMainForm::N5Click() {
    if (Ctx.AnketaForm) {
        Ctx.AnketaForm->exec();
    }
}

// The uninstaller started, the window closes as "Выход" closes it (with the
// exit question when the user wants one).
void TMainForm::N17Click() {
    TUninstaller(Ctx.Prompts, [this] { N3Click(); }).N17Click();
}
