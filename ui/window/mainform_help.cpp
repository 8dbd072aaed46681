// The settings dialog and the help menu on the main window's side. InitHelp
// leaves the settings dialog's host in the context, where the dialog takes it
// at its creation; the dialog itself knows only its host.
#include "dialogs/settingsform.h"
#include "window/mainform.h"

#include "dialogs/aboutbox.h"
#include "dialogs/anketaform.h"
#include "platform/helpcommands.h"
#include "platform/uninstall.h"

#include <QLineEdit>
#include <QSignalBlocker>

#include <memory>

namespace {

// What the settings dialog changes on this window. It looks the window up in
// the context at each call, so it does nothing while there is none.
TSettingsHost SettingsHostOf(TAppContext& Context) {
    TSettingsHost H;
    TAppContext* C = &Context;
    H.ShowMainMenu = [C](bool Show) {
        if (C->MainForm != nullptr) {
            C->MainForm->ShowMainMenu(Show);
        }
    };
    H.SetBlending = [C](bool On) {
        if (C->MainForm != nullptr) {
            C->MainForm->SetBlending(On);
        }
    };
    H.AppEvntsActivate = [C] {
        if (C->MainForm != nullptr) {
            C->MainForm->AppEvntsActivate();
        }
    };
    H.SetSquareVisible = [C](bool Visible) {
        if (C->MainForm != nullptr) {
            C->MainForm->Square->setVisible(Visible);
        }
    };
    H.SetRenameFormats = [C](const QString& Template, const QString& TrackFormat) {
        TMainForm* Form = C->MainForm;
        if (Form == nullptr) {
            return;
        }
        {
            // Both edits take their values before the group looks at either.
            const QSignalBlocker BlockFormat(Form->RenPanel->FileFormatEdit);
            const QSignalBlocker BlockTrack(Form->RenPanel->TrackFormatEdit);
            Form->RenPanel->FileFormatEdit->setText(Template);
            Form->RenPanel->TrackFormatEdit->setText(TrackFormat);
        }
        Form->FormatEditsChange();
    };
    return H;
}

}  // namespace

void TMainForm::InitHelp() {
    Ctx.SettingsHost = std::make_shared<const TSettingsHost>(SettingsHostOf(Ctx));
}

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
