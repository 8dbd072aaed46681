#include "program.h"

#include "platform/application.h"
#include "platform/journaltext.h"
#include "platform/programfont.h"
#include "platform/programicon.h"
#include "platform/prompts.h"

#include <QApplication>
#include <QTimer>

namespace {

// What the application object needs before any window: its name, the quit rule,
// the font and the icon; and the prompts every question goes through.
TMelvarinApplication& SetUp(TMelvarinApplication& App, IPrompts& Prompts) {
    QCoreApplication::setApplicationName(QStringLiteral("Melvarin"));
    // No display name: Qt would append it to every window's title on X11
    // (the application's title lives in platform/apptitle.h).
    // The program ends when the main window closes, not when its last visible
    // window goes (the window may sit hidden in the tray).
    QGuiApplication::setQuitOnLastWindowClosed(false);
    QApplication::setFont(ProgramFont());
    // The windows and the tray icon take the program's icon.
    QApplication::setWindowIcon(ProgramIcon());
    App.SetPrompts(&Prompts);
    return App;
}

}  // namespace

TProgram::TProgram(TMelvarinApplication& App, IPrompts& Prompts, TSettingsStore& Store,
                   const QStringList& Arguments, const QString& JournalPath)
    : App(SetUp(App, Prompts)),
      Prompts(Prompts),
      // Before anything else: what an interrupted command left is made whole.
      ChangeJournal(JournalPath.isEmpty() ? TJournal::DefaultPath() : JournalPath,
                    QStringLiteral("melvarin")),
      Repaired(ChangeJournal.Repair()),
      Ctx(Store, Prompts) {
    JournalText::WarnOncePerSession(ChangeJournal, Prompts);
    Ctx.Arguments = Arguments;
    Ctx.SetJournal(&ChangeJournal);
    // The player is made by the main window (InitPlayer), which hands it to
    // the context with Ctx.SetPlayer.
    Main = std::make_unique<TMainForm>(Ctx);  // loads the settings
    Ctx.MainForm = Main.get();
    ChangeJournal.SetLimits(
        {Ctx.Settings.JournalMaxOperations, qint64(Ctx.Settings.JournalMaxMB) * 1024 * 1024});
    Settings = std::make_unique<TSettingsForm>(Ctx, Main.get());
    Ctx.SettingsForm = Settings.get();
    Fill = std::make_unique<TFillForm>(Ctx, Main.get());
    Ctx.FillForm = Fill.get();
    About = std::make_unique<TAboutBox>(Ctx, Main.get());
    Ctx.AboutBox = About.get();
    Anketa = std::make_unique<TAnketaForm>(Ctx, Main.get());
    Ctx.AnketaForm = Anketa.get();
    QObject::connect(Main.get(), &TMainForm::Closed, &App, &QCoreApplication::quit,
                     Qt::QueuedConnection);
}

// The members go in the reverse order of their making: the dialogs (the main
// window's children) while the window still stands, the journal last.
TProgram::~TProgram() = default;

void TProgram::Show() {
    Main->show();
    if (const QString Report = JournalText::RepairReport(Repaired); !Report.isEmpty()) {
        QTimer::singleShot(0, Main.get(), [this, Report] { Prompts.Warning(Report); });
    }
}

int TProgram::Run() {
    Show();
    return App.exec();
}
