#pragma once
// The program as one piece: the application's own settings (name, font, icon,
// the quit rule), the journal of changes with its repair, the shared context and
// the five windows in their order. `main` runs it; the speed bench builds the
// same program to time it, so the two can never drift apart.
#include "dialogs/aboutbox.h"
#include "dialogs/anketaform.h"
#include "dialogs/fillform.h"
#include "dialogs/settingsform.h"
#include "journal.h"
#include "platform/appcontext.h"
#include "window/mainform.h"

#include <QStringList>

#include <memory>

class IPrompts;
class TMelvarinApplication;
class TSettingsStore;

class TProgram {
  public:
    // Sets the application up and builds everything, the windows hidden: the
    // journal at JournalPath (empty: its default place) first, and its repair of
    // an interrupted command before any window is made. Arguments: the command
    // line without the program's name.
    TProgram(TMelvarinApplication& App, IPrompts& Prompts, TSettingsStore& Store,
             const QStringList& Arguments, const QString& JournalPath = {});
    ~TProgram();
    TProgram(const TProgram&) = delete;
    TProgram& operator=(const TProgram&) = delete;

    // Shows the main window; the report of a repair follows once the event loop runs.
    void Show();
    // Show, then the event loop until the main window has closed.
    int Run();

    TAppContext& Context() { return Ctx; }
    TMainForm& MainForm() { return *Main; }
    TJournal& Journal() { return ChangeJournal; }

  private:
    TMelvarinApplication& App;
    IPrompts& Prompts;
    TJournal ChangeJournal;
    TRepairReport Repaired;
    TAppContext Ctx;
    std::unique_ptr<TMainForm> Main;
    std::unique_ptr<TSettingsForm> Settings;
    std::unique_ptr<TFillForm> Fill;
    std::unique_ptr<TAboutBox> About;
    std::unique_ptr<TAnketaForm> Anketa;
};
