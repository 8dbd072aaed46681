// Melvarin: the composition root. Sets the application title, makes the shared
// context, creates the five windows in their order and runs the event loop
// until the main window has closed. The journal of changes is made first, and
// its repair of an interrupted command runs before any window.
#include "dialogs/aboutbox.h"
#include "dialogs/anketaform.h"
#include "dialogs/fillform.h"
#include "dialogs/settingsform.h"
#include "filesystem.h"
#include "journal.h"
#include "platform/appcontext.h"
#include "platform/application.h"
#include "platform/journaltext.h"
#include "platform/programfont.h"
#include "platform/programicon.h"
#include "platform/prompts.h"
#include "window/mainform.h"

#include <QTimer>

int main(int argc, char** argv) {
    TMelvarinApplication App(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Melvarin"));
    // No display name: Qt would append it to every window's title on X11
    // (the application's title lives in platform/apptitle.h).
    // The program ends when the main window closes, not when its last visible
    // window goes (the window may sit hidden in the tray).
    QGuiApplication::setQuitOnLastWindowClosed(false);
    QApplication::setFont(ProgramFont());
    // The windows and the tray icon take the program's icon.
    QApplication::setWindowIcon(ProgramIcon());

    TMessagePrompts Prompts;
    App.SetPrompts(&Prompts);

    // Before anything else: what an interrupted command left is made whole.
    TJournal Journal(TJournal::DefaultPath(), QStringLiteral("melvarin"));
    const TRepairReport Repaired = Journal.Repair();
    JournalText::WarnOncePerSession(Journal, Prompts);

    TSettingsStore Store;
    TAppContext Ctx(Store, Prompts);
    // The arguments as the file names they are: bytes that are not UTF-8 keep
    // their marks (Fs::DecodeName), so such a file can be opened too.
    for (int i = 1; i < argc; ++i) {
        Ctx.Arguments.append(Fs::DecodeName(argv[i]));
    }
    Ctx.SetJournal(&Journal);

    // The player is made by the main window (InitPlayer), which hands it to
    // the context with Ctx.SetPlayer.

    TMainForm MainForm(Ctx);  // loads the settings
    Ctx.MainForm = &MainForm;
    Journal.SetLimits(
        {Ctx.Settings.JournalMaxOperations, qint64(Ctx.Settings.JournalMaxMB) * 1024 * 1024});
    TSettingsForm SettingsForm(Ctx, &MainForm);
    Ctx.SettingsForm = &SettingsForm;
    TFillForm FillForm(Ctx, &MainForm);
    Ctx.FillForm = &FillForm;
    TAboutBox AboutBox(Ctx, &MainForm);
    Ctx.AboutBox = &AboutBox;
    TAnketaForm AnketaForm(Ctx, &MainForm);
    Ctx.AnketaForm = &AnketaForm;

    QObject::connect(&MainForm, &TMainForm::Closed, &App, &QCoreApplication::quit,
                     Qt::QueuedConnection);
    MainForm.show();
    if (const QString Report = JournalText::RepairReport(Repaired); !Report.isEmpty()) {
        QTimer::singleShot(0, &MainForm, [&Prompts, Report] { Prompts.Warning(Report); });
    }
    return App.exec();
}
