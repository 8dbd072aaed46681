// The main window as a whole: start-up with stored and default settings, the
// command line, activation, fading, the tray, the splitter button, the close
// with its question and the save, the menus' captions, the layout at the
// designed size, and the application's error box.
#include "fakeprompts.h"
#include "nameformat.h"
#include "platform/appcontext.h"
#include "platform/application.h"
#include "stuckdrive.h"
#include "testutil.h"
#include "window/mainform.h"

#include <QAbstractButton>
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QScreen>
#include <QSignalSpy>
#include <QSplitter>
#include <QSystemTrayIcon>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QTreeView>

#include <functional>
#include <memory>
#include <stdexcept>

namespace {

using TestUtil::Touch;

}  // namespace

// QtTest runs init before and cleanup after each test method, and again for each row of a data
// table, so no two runs share folders, prompts or a form. A test first prepares the disk with
// Touch and Seed, then calls Create, because the form takes its stored settings and the command
// line while it is constructed. ShowAndActivate follows where the file list must be filled.
// Results are read from the form's own members, from the recorded prompts, or from disk through
// Reload.
class TMainFormTest : public QObject {
    Q_OBJECT
  private slots:
    void init();
    void cleanup();

    void firstStartUsesDefaults();
    void firstStartOpensTheMusicFolder_data();
    void firstStartOpensTheMusicFolder();
    void maximizedStart();
    void storedPlacement();
    void storedSettingsApplied();
    void rememberedFolderSelectedWithoutFilling();
    void commandLine_data();
    void commandLine();
    void commandLineOnAFirstStart();
    void commandLineLeavesTheSavedSettings();
    void activationFillsOnceThenConnectsTheTree();
    void fadeInAndOut();
    void hideWithoutNotificationAreaMinimizes();
    void hideIntoTrayAndBack();
    void splitButtonTogglesListAndTree();
    void closeWritesTheSettings();
    void closeDuringARefillRemembersTheFile();
    void confirmationNoKeepsTheWindowAndSavesNothing();
    void confirmationNoFromTheTray();
    void failedSaveIsReportedAndTheWindowCloses();
    void menuCaptions_data();
    void menuCaptions();
    void layoutFitsTheDesignedSize();
    void explorerGrowsWithTheWindow();
    void exceptionsReachTheErrorBox();

  private:
    // The order of these members matters: they are destroyed from the last to the first, so the
    // form goes before the context, prompts and store it was built on, and the temporary folders
    // are removed at the end.
    std::unique_ptr<QTemporaryDir> ConfigDir, ProgDir, Music;
    std::unique_ptr<TSettingsStore> Store;
    std::unique_ptr<TFakePrompts> Prompts;
    std::unique_ptr<TAppContext> Ctx;
    std::unique_ptr<TMainForm> Form;

    // Stores settings as a previous run would have left them.
    void Seed(const std::function<void(TAppSettings&, TWindowState&)>& Edit) {
        // A separate store on the same two folders, so what a test seeds reaches the form through
        // the files and not through shared memory.
        TSettingsStore Previous(ConfigDir->path(), ProgDir->path());
        TAppSettings S;
        QStringList From, To;
        // Loading first gives Edit a full set of values to change, so a test names just the fields
        // it is about. A second Seed in one test also starts from what the first one left on disk.
        Previous.LoadSettings(S, From, To);
        TWindowState W;
        // The folder is kept in the window state for saving, so it starts as the loaded one and a
        // test that does not touch W.Folder writes it back unchanged.
        W.Folder = S.DefaultDir;
        Edit(S, W);
        // A failure here marks the test as failed but returns from this helper alone; the calling
        // test runs on.
        QVERIFY(Previous.SaveSettings(S, From, To, W).Ok());
    }
    // Reads the files again with a new store, so a value that was changed in memory and not saved
    // does not show up. The two replacement lists are loaded because the call needs them, then
    // dropped.
    TAppSettings Reload() {
        TSettingsStore Again(ConfigDir->path(), ProgDir->path());
        TAppSettings S;
        QStringList From, To;
        Again.LoadSettings(S, From, To);
        return S;
    }
    // Builds the form in the order its parts depend on each other. A test that calls this twice
    // must reset Form first: Store and Ctx are replaced before Form is, and an old form would
    // otherwise outlive them.
    void Create(const QStringList& Arguments = {}) {
        Store = std::make_unique<TSettingsStore>(ConfigDir->path(), ProgDir->path());
        Ctx = std::make_unique<TAppContext>(*Store, *Prompts);
        Ctx->GenreDir = QStringLiteral(MELVARIN_TEST_DATA "/../../data");
        Ctx->Arguments = Arguments;
        Form = std::make_unique<TMainForm>(*Ctx);
    }
    // Shows the form and returns when the first fill has ended, so callers can read Count and the
    // rows at once. Calling FormActivate by hand covers displays that activate no window, and a
    // repeated activation starts no second fill, as activationFillsOnceThenConnectsTheTree checks.
    void ShowAndActivate() {
        Form->show();
        QVERIFY(QTest::qWaitForWindowExposed(Form.get()));
        Form->FormActivate();  // the first activation (the platform may have run it already)
        Form->Browser->WaitForFill();
    }
    QString MusicPath(const QString& Rel) const { return Music->filePath(Rel); }
};

// The prompts are handed to the application as well as to the context, since an exception that
// reaches the event loop is reported by the application, even in a test that creates no form.
void TMainFormTest::init() {
    ConfigDir = std::make_unique<QTemporaryDir>();
    ProgDir = std::make_unique<QTemporaryDir>();
    Music = std::make_unique<QTemporaryDir>();
    Prompts = std::make_unique<TFakePrompts>();
    static_cast<TMelvarinApplication*>(qApp)->SetPrompts(Prompts.get());
}

// QtTest calls this after a failed test too. The form goes first, then what it was built on. The
// application has to let go of the prompts before they are destroyed, or it would keep a pointer
// to freed memory.
void TMainFormTest::cleanup() {
    Form.reset();
    Ctx.reset();
    Store.reset();
    static_cast<TMelvarinApplication*>(qApp)->SetPrompts(nullptr);
    Prompts.reset();
}

void TMainFormTest::firstStartUsesDefaults() {
    Create();
    // The designed size, wider by what the left column needs beyond its
    // designed width (the genre box shows its longest name).
    const int Left = Form->findChild<QWidget*>(QStringLiteral("LeftColumn"))->minimumWidth();
    QVERIFY(Left >= 285);
    // Whatever the left column needs beyond 285 is added to the designed 511: a column of 300
    // gives a window of 526 by 346. The same size is also the minimum.
    const QSize Size(511 + Left - 285, 346);
    QCOMPARE(Form->size(), Size);
    QCOMPARE(Form->minimumSize(), Size);
    const QRect Desk = QGuiApplication::primaryScreen()->availableGeometry();
    // Centred in the area the desktop leaves free, so panels are allowed for. With a free area of
    // 1920 by 1040 at the origin and a 511 wide window, the position is 704, 347.
    QCOMPARE(Form->pos(), QPoint(Desk.x() + (Desk.width() - Size.width()) / 2,
                                 Desk.y() + (Desk.height() - 346) / 2));
    QVERIFY(!(Form->windowState() & Qt::WindowMaximized));
    QCOMPARE(Form->windowTitle(), QStringLiteral("Melvarin"));
    // The form has not been shown, so isVisible would be false for each child. isVisibleTo tells
    // whether the child would appear once the form does.
    QVERIFY(Form->Menu.Bar->isVisibleTo(Form.get()));
    QVERIFY(!Form->Square->isVisibleTo(Form.get()));
    QVERIFY(Form->Settings.Blending);
    // The platform may have activated the window already, and then the fade has changed these
    // values. They are compared just while no fade step has run.
    if (Form->FadeSteps == 0) {  // no activation yet: nearly transparent until the fade-in
        QVERIFY(Form->AlphaBlend);
        QCOMPARE(Form->AlphaBlendValue, 5);
    }
    QVERIFY(!Form->abfTrayIcon1->isVisible());
    QCOMPARE(Form->Browser->TreePath(), QStringLiteral("My Computer"));
    QCOMPARE(Form->RenPanel->FileFormatEdit->text(), QStringLiteral("%1"));
    QCOMPARE(Form->RenPanel->TrackFormatEdit->text(), QStringLiteral("00"));
    // With the format "%1" the box for the track number format is hidden; storedSettingsApplied
    // uses "%7. %1" and expects it to be shown.
    QVERIFY(!Form->RenPanel->TrackFormatEdit->isVisibleTo(Form.get()));
    QVERIFY(Form->TagArea->GenreBox->count() > 100);
    QVERIFY(!Form->ShowingInfo);
    QVERIFY(!Form->Fading);
    // overrideCursor returns null when no cursor is set. This check ends the test in that case,
    // before the next two lines use the pointer.
    QVERIFY(QGuiApplication::overrideCursor() != nullptr);  // AppCursor
    QCOMPARE(QGuiApplication::overrideCursor()->shape(), Qt::BitmapCursor);
    QCOMPARE(QGuiApplication::overrideCursor()->hotSpot(), QPoint(0, 0));
    // The first start wrote ProgDir (the settings file exists now).
    QVERIFY(QFile::exists(Store->SettingsFilePath()));
}

void TMainFormTest::firstStartOpensTheMusicFolder_data() {
    QTest::addColumn<bool>("Saved");       // a folder saved by an earlier run
    QTest::addColumn<bool>("MusicThere");  // the user's music folder exists
    QTest::addColumn<bool>("OpensMusic");
    QTest::newRow("first start, music folder") << false << true << true;
    QTest::newRow("first start, no music folder") << false << false << false;
    // The music folder exists in this row, so the saved computer node is the one thing that can
    // keep the form from opening it.
    QTest::newRow("the computer saved") << true << true << false;
}

// The first start opens the music folder xdg-user-dir names; without one, and
// when the user saved the computer node, the computer node with its Russian
// name in the path box (the stored value stays "My Computer").
void TMainFormTest::firstStartOpensTheMusicFolder() {
    QFETCH(bool, Saved);
    QFETCH(bool, MusicThere);
    QFETCH(bool, OpensMusic);
    QTemporaryDir Xdg;
    const QString MusicDir = Music->filePath(QStringLiteral("Музыка"));
    // The user-dirs file below names this folder in every row. Creating the file in it is what
    // makes the folder exist, so the row without it tests a name that leads nowhere.
    if (MusicThere) {
        Touch(MusicDir + QStringLiteral("/a.mp3"));
    }
    QVERIFY(TestUtil::WriteAll(Xdg.filePath(QStringLiteral("user-dirs.dirs")),
                               "XDG_MUSIC_DIR=\"" + QFile::encodeName(MusicDir) + "\"\n"));
    // The variable belongs to the whole process and must be set before Create, where the start
    // folder is chosen. A failed check returns early from the test, so putting the value back is
    // left to a scope guard.
    const QByteArray OldConfig = qgetenv("XDG_CONFIG_HOME");
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(Xdg.path()));
    const auto Restore = qScopeGuard([&] { qputenv("XDG_CONFIG_HOME", OldConfig); });
    if (Saved) {
        Seed([](TAppSettings&, TWindowState& W) { W.Folder = QStringLiteral("My Computer"); });
    }
    Create();
    ShowAndActivate();
    if (OpensMusic) {
        QCOMPARE(Form->Browser->TreePath(), MusicDir);
        QCOMPARE(Form->Browser->Count(), 1);
    } else {
        QCOMPARE(Form->Browser->TreePath(), QStringLiteral("My Computer"));
        if (Form->Browser->SelectedCount() == 0) {
            QCOMPARE(Form->PanelFile->FilePathEdit->text(), QStringLiteral("Мой компьютер"));
        }
    }
}

void TMainFormTest::maximizedStart() {
    Seed([](TAppSettings&, TWindowState& W) {
        W.Maximized = true;
        W.Width = 900;
        W.Height = 700;
    });
    Create();
    // Checked twice: here the state the constructor asked for, and after the window is exposed the
    // state it really has.
    QVERIFY(Form->windowState() & Qt::WindowMaximized);
    Form->show();
    QVERIFY(QTest::qWaitForWindowExposed(Form.get()));
    QVERIFY(Form->isMaximized());
}

void TMainFormTest::storedPlacement() {
    Seed([](TAppSettings&, TWindowState& W) {
        W.Left = 30;
        W.Top = 40;
        // A stored size has to be at least the form's minimum, 511 by 346 plus the extra width of
        // the left column, or Qt would enlarge it and the comparison below would fail.
        W.Width = 640;
        W.Height = 420;
    });
    Create();
    QCOMPARE(Form->pos(), QPoint(30, 40));
    QCOMPARE(Form->size(), QSize(640, 420));
    QVERIFY(!(Form->windowState() & Qt::WindowMaximized));
}

void TMainFormTest::storedSettingsApplied() {
    // Each value here differs from what firstStartUsesDefaults expects, so the checks cannot pass
    // on defaults when loading fails.
    Seed([](TAppSettings& S, TWindowState&) {
        S.IsShowSquare = true;
        S.MainMenu = false;
        S.Blending = false;
        S.RenameFileFormat = QStringLiteral("%7. %1");
        S.TrackNumFormat = QStringLiteral("000");
    });
    Create();
    QVERIFY(Form->Square->isVisibleTo(Form.get()));
    QCOMPARE(Form->Square->geometry(), QRect(0, 0, 10, 10));
    QVERIFY(!Form->Menu.Bar->isVisibleTo(Form.get()));
    QVERIFY(!Form->AlphaBlend);
    QCOMPARE(Form->windowOpacity(), 1.0);
    QCOMPARE(Form->RenPanel->FileFormatEdit->text(), QStringLiteral("%7. %1"));
    QCOMPARE(Form->RenPanel->TrackFormatEdit->text(), QStringLiteral("000"));
    QVERIFY(Form->RenPanel->TrackFormatEdit->isVisibleTo(Form.get()));
    // A resize puts the square back into the corner.
    Form->show();
    QVERIFY(QTest::qWaitForWindowExposed(Form.get()));
    // The square is moved away by hand first. Without that it would still be at 0, 0 and the check
    // after the resize would prove nothing.
    Form->Square->move(5, 7);
    Form->resize(600, 400);
    QCOMPARE(Form->Square->pos(), QPoint(0, 0));
}

void TMainFormTest::rememberedFolderSelectedWithoutFilling() {
    Touch(MusicPath(QStringLiteral("a.mp3")));
    Seed([&](TAppSettings&, TWindowState& W) { W.Folder = Music->path(); });
    Create();
    QCOMPARE(Form->Browser->TreePath(), Music->path());
    QVERIFY(!Form->Browser->IsFilling());
    // The folder holds a.mp3, yet the list is empty: the constructor only selects the folder, and
    // the fill waits for the first activation.
    QCOMPARE(Form->Browser->Count(), 0);

    // A folder that no longer exists leaves the tree at the computer.
    Form.reset();
    // The parent of this path does exist, so the check also shows that the tree goes to the
    // computer node and not to the nearest folder that is left.
    Seed([&](TAppSettings&, TWindowState& W) { W.Folder = MusicPath(QStringLiteral("gone")); });
    Create();
    QCOMPARE(Form->Browser->TreePath(), QStringLiteral("My Computer"));
}

void TMainFormTest::commandLine_data() {
    // "$M" stands for the remembered music folder, "$O" for another folder.
    QTest::addColumn<QStringList>("Arguments");
    QTest::addColumn<QString>("Folder");
    QTest::addColumn<QString>("Selected");
    QTest::newRow("none: the remembered file") << QStringList{} << "$M"
                                               << "old.mp3";
    // The file on disk is new.mp3, so this row also needs the name to be matched without regard to
    // case.
    QTest::newRow("a bare name: that file in the remembered folder")
        << QStringList{"NEW.mp3"} << "$M"
        << "new.mp3";
    QTest::newRow("a full path: its folder, the file selected")
        << QStringList{"$O/tune.mp3"} << "$O"
        << "tune.mp3";
    // The path is taken relative to the current directory, which commandLine sets to the music
    // folder, and the ".." has to be resolved for the tree path to equal "$O".
    QTest::newRow("a relative path") << QStringList{"other/../other/tune.mp3"} << "$O"
                                     << "tune.mp3";
    QTest::newRow("a folder: that folder") << QStringList{"$O"} << "$O"
                                           << "";
    // A new.mp3 exists in "$M" but not in "$O". Nothing may be selected, so the name must not be
    // looked for in the remembered folder.
    QTest::newRow("a missing file: its folder, nothing selected")
        << QStringList{"$O/new.mp3"} << "$O"
        << "";
    // The form falls back to "$M", which does hold a new.mp3, and still selects nothing: neither
    // that file nor the remembered old.mp3.
    QTest::newRow("a missing folder: the remembered one, nothing selected")
        << QStringList{"/nonexistent-melvarin/new.mp3"} << "$M"
        << "";
    QTest::newRow("two: both ignored") << QStringList{"/x/new.mp3", "/y/new.mp3"} << "$M"
                                       << "old.mp3";
}

void TMainFormTest::commandLine() {
    QFETCH(QStringList, Arguments);
    QFETCH(QString, Folder);
    QFETCH(QString, Selected);
    const QString Other = MusicPath(QStringLiteral("other"));
    // QtTest calls the data method before init has made the folders for a row, so the rows carry
    // placeholders and the real paths are put in here. An argument without a placeholder passes
    // through unchanged.
    auto Expand = [&](QString Text) {
        return Text.replace(QLatin1String("$M"), Music->path()).replace(QLatin1String("$O"), Other);
    };
    Touch(MusicPath(QStringLiteral("new.mp3")));
    Touch(MusicPath(QStringLiteral("old.mp3")));
    Touch(MusicPath(QStringLiteral("other/tune.mp3")));
    Touch(MusicPath(QStringLiteral("other/more.mp3")));
    Seed([&](TAppSettings& S, TWindowState& W) {
        S.RecurseFolders = true;
        W.Folder = Music->path();
        W.SelectedFile = MusicPath(QStringLiteral("old.mp3"));
    });
    const QString Cwd = QDir::currentPath();
    // The current directory is the music folder only while the form is constructed. It is put back
    // before the activation, so a relative argument has to be resolved by the constructor.
    QVERIFY(QDir::setCurrent(Music->path()));
    for (QString& A : Arguments) {
        A = Expand(A);
    }
    Create(Arguments);
    QDir::setCurrent(Cwd);
    ShowAndActivate();
    QCOMPARE(Form->Browser->TreePath(), Expand(Folder));
    // Opening a folder from the command line leaves the recursive mode.
    QCOMPARE(Form->Settings.RecurseFolders, Expand(Folder) == Music->path());
    QCOMPARE(Form->Browser->FirstSelectedCaption(), Selected);
    QCOMPARE(Form->Browser->SelectedCount(), Selected.isEmpty() ? 0 : 1);
}

// "Open with" on a first start: no remembered folder, the file's folder opens.
void TMainFormTest::commandLineOnAFirstStart() {
    Touch(MusicPath(QStringLiteral("a.mp3")));
    Touch(MusicPath(QStringLiteral("b.mp3")));
    // The second of two files is named, so a form that simply selected the first row would fail.
    Create({MusicPath(QStringLiteral("b.mp3"))});
    ShowAndActivate();
    QCOMPARE(Form->Browser->TreePath(), Music->path());
    QCOMPARE(Form->Browser->Count(), 2);
    QCOMPARE(Form->Browser->FirstSelectedCaption(), QStringLiteral("b.mp3"));
}

// "Open with" and close: the recursive mode the start left is saved as it
// was loaded; once the user goes elsewhere, as it stands. The folder is where
// the window was.
void TMainFormTest::commandLineLeavesTheSavedSettings() {
    Touch(MusicPath(QStringLiteral("old.mp3")));
    Touch(MusicPath(QStringLiteral("other/tune.mp3")));
    Touch(MusicPath(QStringLiteral("third/x.mp3")));
    Seed([&](TAppSettings& S, TWindowState& W) {
        S.RecurseFolders = true;
        W.Folder = Music->path();
        W.SelectedFile = MusicPath(QStringLiteral("old.mp3"));
    });
    // The rounds share one settings file and their order matters. The first saves the folder
    // "other" with the recursive mode still on, and the second starts from that. There the command
    // line names a folder that is already the remembered one, and the mode must be left all the
    // same.
    for (const bool GoElsewhere : {false, true}) {
        Create({MusicPath(QStringLiteral("other/tune.mp3"))});
        ShowAndActivate();
        QCOMPARE(Form->Browser->TreePath(), MusicPath(QStringLiteral("other")));
        QVERIFY(!Form->Settings.RecurseFolders);
        if (GoElsewhere) {
            QVERIFY(Form->Browser->SelectFolder(MusicPath(QStringLiteral("third"))));
            Form->Browser->WaitForFill();
        }
        QVERIFY(Form->close());
        // The old form has to be gone before the next round calls Create, which replaces the store
        // and context under it.
        Form.reset();
        const TAppSettings S = Reload();
        if (!GoElsewhere) {
            QCOMPARE(S.DefaultDir, MusicPath(QStringLiteral("other")));
            QCOMPARE(S.DefaultFile, MusicPath(QStringLiteral("other/tune.mp3")));
            QVERIFY(S.RecurseFolders);
        } else {
            QCOMPARE(S.DefaultDir, MusicPath(QStringLiteral("third")));
            QVERIFY(!S.RecurseFolders);
        }
    }
}

void TMainFormTest::activationFillsOnceThenConnectsTheTree() {
    Touch(MusicPath(QStringLiteral("a.mp3")));
    Touch(MusicPath(QStringLiteral("sub/b.mp3")));
    Seed([&](TAppSettings&, TWindowState& W) { W.Folder = Music->path(); });
    Create();
    QVERIFY(!Form->Activated());
    // The first showing brings the first activation (also where the display
    // activates no window by itself).
    Form->show();
    // FormActivate is not called by hand here, so the showing itself must bring the activation. It
    // arrives through the event loop, which is why the check is repeated until it holds.
    QTRY_VERIFY(Form->Activated());
    Form->Browser->WaitForFill();
    // Only a.mp3 counts: the recursive mode is off, so sub/b.mp3 is not listed.
    QCOMPARE(Form->Browser->Count(), 1);
    // The spy is attached after the first fill has ended and so counts later fills alone. Below,
    // IsFilling would catch a fill that has started and the count one that has already finished.
    QSignalSpy Fills(Form->Browser, &TFileBrowser::FillFinished);
    Form->FormActivate();
    QVERIFY(!Form->Browser->IsFilling());
    QCOMPARE(Fills.count(), 0);
    // From now on a folder change fills the list.
    QVERIFY(Form->Browser->SelectFolder(MusicPath(QStringLiteral("sub"))));
    Form->Browser->WaitForFill();
    QCOMPARE(Form->Browser->Item(0).Caption(), QStringLiteral("b.mp3"));
}

void TMainFormTest::fadeInAndOut() {
    Create();
    Form->SetBlending(true);
    QVERIFY(Form->AlphaBlend);
    QCOMPARE(Form->AlphaBlendValue, 5);
    // The whole fade is over when this call returns. It climbs from 5 to 255 in 25 steps, 10 a
    // step on average, and then switches transparency off.
    Form->AppEvntsActivate();
    QCOMPARE(Form->FadeSteps, 25);
    QCOMPARE(Form->AlphaBlendValue, 255);
    QVERIFY(!Form->AlphaBlend);
    QVERIFY(!Form->Fading);
    QCOMPARE(Form->windowOpacity(), 1.0);
    Form->AppEvntsDeactivate();
    QVERIFY(Form->AlphaBlend);
    QCOMPARE(Form->AlphaBlendValue, 5);
    QVERIFY(qAbs(Form->windowOpacity() - 5 / 255.0) < 0.01);
    // A deactivation during the fade does not switch transparency on.
    Form->Fading = true;
    Form->AlphaBlend = false;
    Form->AppEvntsDeactivate();
    QVERIFY(!Form->AlphaBlend);
    Form->Fading = false;
    Form->SetBlending(false);
    QVERIFY(!Form->AlphaBlend);
    QCOMPARE(Form->AlphaBlendValue, 255);
    QCOMPARE(Form->windowOpacity(), 1.0);
}

void TMainFormTest::hideWithoutNotificationAreaMinimizes() {
    Create();
    // Set by hand so that the result does not depend on whether the desktop running the test has a
    // notification area.
    Form->TrayAvailable = false;
    ShowAndActivate();
    Form->HideClick();
    // The window system may report the new state later, hence the repeated check. A minimized
    // window still counts as visible in Qt, which tells this case from hiding into the tray.
    QTRY_VERIFY(Form->windowState() & Qt::WindowMinimized);
    QVERIFY(Form->isVisible());
    QVERIFY(!Form->abfTrayIcon1->isVisible());
}

void TMainFormTest::hideIntoTrayAndBack() {
    Create();
    Form->TrayAvailable = true;
    ShowAndActivate();
    Form->HideClick();
    QVERIFY(!Form->isVisible());
    QVERIFY(Form->abfTrayIcon1->isVisible());
    Form->Popups.N33->trigger();  // "Открыть"
    QVERIFY(Form->isVisible());
    QVERIFY(!Form->abfTrayIcon1->isVisible());
    Form->HideClick();
    Form->HideClick();  // the key again while in the tray shows the window
    QVERIFY(Form->isVisible());
    QVERIFY(!Form->abfTrayIcon1->isVisible());
    QCOMPARE(Form->Popups.TrayPopup->defaultAction(), Form->Popups.N33);
}

void TMainFormTest::splitButtonTogglesListAndTree() {
    Create();
    ShowAndActivate();
    QSplitter* S = Form->PanelExplorer->Splitter1;
    QTreeView* Tree = Form->PanelExplorer->DirLB;
    TFileListView* List = Form->PanelExplorer->FileLB;
    Form->SplitBtn->click();
    QVERIFY(Form->SplitBtn->isChecked());
    // The list takes all but one pixel of the room beside the handle. With a splitter 301 high and
    // a handle of 5, the tree gets 1 and the list 295; after the second click the tree gets 296
    // and the list 0.
    QCOMPARE(Tree->height(), 1);
    QCOMPARE(List->height(), S->height() - S->handleWidth() - 1);
    Form->SplitBtn->click();
    QVERIFY(!Form->SplitBtn->isChecked());
    QCOMPARE(Tree->height(), S->height() - S->handleWidth());
    // The splitter's own figure is used for the collapsed list, as the list widget need not have a
    // height of 0 itself.
    QCOMPARE(S->sizes().at(1), 0);
}

void TMainFormTest::closeWritesTheSettings() {
    Touch(MusicPath(QStringLiteral("a.mp3")));
    Touch(MusicPath(QStringLiteral("sub/b.mp3")));
    Touch(MusicPath(QStringLiteral("sub/c.mp3")));
    Seed([&](TAppSettings& S, TWindowState& W) {
        W.Folder = Music->path();
        S.RecurseFolders = true;
    });
    Create();
    ShowAndActivate();
    QCOMPARE(Form->Browser->Count(), 3);  // recursive, as stored
    QVERIFY(Form->Browser->SelectFolder(MusicPath(QStringLiteral("sub"))));
    Form->Browser->WaitForFill();
    // Rows count from 0 and "sub" holds b.mp3 and c.mp3, so this selects c.mp3, the file expected
    // as DefaultFile below.
    Form->Browser->SelectRow(1);
    Form->Settings.IsNeedConfirmRename = false;
    const QSize Size = Form->size();
    QSignalSpy Closed(Form.get(), &TMainForm::Closed);
    QVERIFY(Form->close());
    QCOMPARE(Closed.count(), 1);
    QCOMPARE(Prompts->Asked.size(), 0);  // no question without IsNeedConfirmExit

    const TAppSettings S = Reload();
    QCOMPARE(S.DefaultDir, MusicPath(QStringLiteral("sub")));
    QCOMPARE(S.DefaultFile, MusicPath(QStringLiteral("sub/c.mp3")));
    QVERIFY(!S.RecurseFolders);  // the folder change left the recursive mode
    QVERIFY(!S.IsNeedConfirmRename);
    QVERIFY(!S.IsMaximized);
    // Width and height may be absent from the settings. A missing one turns into 0 here and fails
    // the comparison.
    QCOMPARE(S.Width.value_or(0), Size.width());
    QCOMPARE(S.Height.value_or(0), Size.height());
    QVERIFY(QFile::exists(Store->ReplFromPath()));
    QVERIFY(QFile::exists(Store->ReplToPath()));
}

// Closed while the list is filled again (a refresh, the list after a rename)
// and has not listed the file yet: the file is remembered all the same.
void TMainFormTest::closeDuringARefillRemembersTheFile() {
    Touch(MusicPath(QStringLiteral("a.mp3")));
    Touch(MusicPath(QStringLiteral("b.mp3")));
    Seed([&](TAppSettings&, TWindowState& W) { W.Folder = Music->path(); });
    Create();
    ShowAndActivate();
    Form->Browser->WaitForFill();
    Form->Browser->SelectRow(1);
    TestUtil::TStuckDrive Stuck;
    // The gate holds up the next walk through the folder. Once one walk waits there, the list is
    // already empty, so the name to save cannot come from a row and must have been kept elsewhere.
    Form->Browser->WalkGate = Stuck.Gate();
    Form->Browser->Refresh();
    QTRY_COMPARE_WITH_TIMEOUT(Stuck.Waiting(), 1, 5000);
    QCOMPARE(Form->Browser->Count(), 0);
    QVERIFY(Form->close());
    QCOMPARE(Reload().DefaultFile, MusicPath(QStringLiteral("b.mp3")));
}

void TMainFormTest::confirmationNoKeepsTheWindowAndSavesNothing() {
    Seed([](TAppSettings& S, TWindowState&) { S.IsNeedConfirmExit = true; });
    // Seeding saves as well, so the list files are removed here. If they are still absent after
    // the answer No, the refused close has not written them.
    QFile::remove(ConfigDir->filePath(QStringLiteral("ReplF.txt")));
    QFile::remove(ConfigDir->filePath(QStringLiteral("ReplT.txt")));
    Create();
    ShowAndActivate();
    // Read after the start, so that anything written while starting is part of the comparison. The
    // setting changed on the next line would make the file differ if the close saved it.
    const QByteArray Before = TestUtil::ReadAll(Store->SettingsFilePath());
    Form->Settings.RecurseFolders = true;
    QSignalSpy Closed(Form.get(), &TMainForm::Closed);

    // The answer is set before the action is triggered, because the question is asked and answered
    // inside that call.
    Prompts->Answer(IPrompts::No);
    Form->Menu.N3->trigger();  // "&Выход"
    QCOMPARE(Prompts->Asked.size(), 1);
    QCOMPARE(Prompts->Asked[0].Kind, TFakePrompts::kConfirmation);
    QCOMPARE(Prompts->Asked[0].Text, QStringLiteral("Выйти?"));
    QCOMPARE(Prompts->Asked[0].Buttons, IPrompts::TButtons(IPrompts::Yes | IPrompts::No));
    QVERIFY(Form->isVisible());
    QCOMPARE(Closed.count(), 0);
    QCOMPARE(TestUtil::ReadAll(Store->SettingsFilePath()), Before);
    QVERIFY(!QFile::exists(Store->ReplFromPath()));

    // A refused close must leave the form fit for another one. This time the changed setting does
    // reach the disk.
    Prompts->Answer(IPrompts::Yes);
    QVERIFY(Form->close());
    QCOMPARE(Closed.count(), 1);
    QVERIFY(Reload().RecurseFolders);
}

void TMainFormTest::confirmationNoFromTheTray() {
    Seed([](TAppSettings& S, TWindowState&) { S.IsNeedConfirmExit = true; });
    Create();
    Form->TrayAvailable = true;
    ShowAndActivate();
    Form->HideClick();
    const QByteArray Before = TestUtil::ReadAll(Store->SettingsFilePath());
    Prompts->Answer(IPrompts::No);
    Form->Popups.N34->trigger();  // "Выйти"
    QCOMPARE(Prompts->Count(TFakePrompts::kConfirmation), 1);
    QVERIFY(!Form->isVisible());
    QVERIFY(Form->abfTrayIcon1->isVisible());
    QCOMPARE(TestUtil::ReadAll(Store->SettingsFilePath()), Before);
    // Closing the box without an answer goes on with the close.
    QSignalSpy Closed(Form.get(), &TMainForm::Closed);
    // No answer is set for this second question, which stands for a box closed without a choice.
    // Just an explicit No keeps the program running.
    Form->Popups.N34->trigger();
    QCOMPARE(Closed.count(), 1);
}

void TMainFormTest::failedSaveIsReportedAndTheWindowCloses() {
    Create();
    ShowAndActivate();
    // A folder where the list file should go: the list cannot be written.
    QVERIFY(QDir().mkpath(Store->ReplFromPath()));
    QSignalSpy Closed(Form.get(), &TMainForm::Closed);
    QVERIFY(Form->close());
    QCOMPARE(Closed.count(), 1);
    // One warning covers the whole save, and its text names just the file that failed.
    QCOMPARE(Prompts->Count(TFakePrompts::kWarning), 1);
    // Each file that could not be saved, with the cause.
    QCOMPARE(Prompts->LastText(),
             QStringLiteral("Не удалось сохранить: ReplF.txt (Это папка, а не файл)"));
}

void TMainFormTest::menuCaptions_data() {
    QTest::addColumn<QString>("Name");
    QTest::addColumn<QString>("Caption");
    // Name is the object name that menuCaptions searches for, so renaming a menu or an action in
    // the form breaks its row.
    const auto Row = [](const char* Name, const QString& Caption) {
        QTest::newRow(Name) << QString::fromLatin1(Name) << Caption;
    };
    // The shortcut is part of the visible caption, set apart by plain blanks: "Играть" with 3
    // blanks and "Alt+X" gives "Играть   Alt+X". The number of blanks is compared too.
    const auto C = [](const char* Label, int Blanks, const char* Key) {
        return QString::fromUtf8(Label) + QString(Blanks, QLatin1Char(' ')) + QLatin1String(Key);
    };
    Row("FileMenu", QStringLiteral("&Файл"));
    Row("N1", C("Выделить все", 17, "Ctrl+A"));
    Row("N28", C("Искать во вложенных", 3, "Ctrl+F"));
    Row("N13", C("&Переименовать", 14, "Ctrl+R"));
    Row("N14", C("&Удалить", 25, "Shift+Del"));
    Row("N3", QStringLiteral("&Выход"));
    Row("InfoMenu", QStringLiteral("&Информация"));
    Row("N11", C("&Обновить", 4, "Enter"));
    Row("N12", C("&Заполнить", 2, "Ctrl+D"));
    Row("N16", C("Побрить", 5, "Ctrl+B"));
    Row("PlayerMenu", QStringLiteral("Проигрыватель"));
    Row("N22", C("Играть", 3, "Alt+X"));
    Row("N23", C("Пауза", 5, "Alt+C"));
    Row("N25", C("Стоп", 6, "Alt+V"));
    Row("ViewMenu", QStringLiteral("&Вид"));
    Row("RefreshItem", C("&Освежить", 3, "F5"));
    Row("N32", C("Спрятать", 3, "Alt+W"));
    Row("Settings", QStringLiteral("&Настройки"));
    Row("mmInterface", C("&Интерфейс", 13, "Ctrl+P"));
    Row("mmRename", C("&Переименование", 3, "Ctrl+O"));
    Row("HelpMenu", QStringLiteral("&Помощь"));
    Row("N4", C("Инструкция", 3, "F1"));
    Row("N2", QStringLiteral("О &программе"));
    Row("Windows1", QStringLiteral("О Windows"));
    Row("N5", QStringLiteral("Анкета"));
    Row("N17", QStringLiteral("Деинсталляция"));
    Row("N20", QStringLiteral("Выделить все"));
    Row("N18", QStringLiteral("Найти играемый файл"));
    Row("N24", QStringLiteral("Играть"));
    Row("N33", QStringLiteral("Открыть"));
    Row("N37", QStringLiteral("Играть"));
    Row("N38", QStringLiteral("Пауза"));
    Row("N39", QStringLiteral("Стоп"));
    Row("N34", QStringLiteral("Выйти"));
    Row("FormatItem1", QStringLiteral("Название (%1)"));
    Row("FormatItem6", QStringLiteral("Комменарий (%6)"));
    Row("FormatItem7", QStringLiteral("Трек № (%7)"));
}

void TMainFormTest::menuCaptions() {
    QFETCH(QString, Name);
    QFETCH(QString, Caption);
    if (!Form) {
        Create();
    }
    QString Text;
    // A menu keeps its caption as a title and an item as a text, so both kinds are tried.
    // findChild searches all levels below the form, which also reaches the pop-up menus.
    if (auto* M = Form->findChild<QMenu*>(Name)) {
        Text = M->title();
    } else if (auto* A = Form->findChild<QAction*>(Name)) {
        Text = A->text();
    } else {
        QFAIL(qPrintable(QStringLiteral("no menu item ") + Name));
    }
    QCOMPARE(Text, Caption);
}

void TMainFormTest::layoutFitsTheDesignedSize() {
    Create();
    ShowAndActivate();
    // Only the left column is wider than designed, by the room the genre box
    // needs for its longest name.
    const int Left = Form->findChild<QWidget*>(QStringLiteral("LeftColumn"))->width();
    // The column is never narrower than designed: a hint of 260 leaves it at 285, while a hint of
    // 320 makes it 320 and the window 546 wide.
    QCOMPARE(
        Left,
        qMax(285,
             Form->findChild<QWidget*>(QStringLiteral("LeftColumn"))->minimumSizeHint().width()));
    QCOMPARE(Form->size(), QSize(511 + Left - 285, 346));
    // The designed layout shows the tag panel and its check box (they hide while
    // no file is selected).
    Form->TagArea->TagPanel->show();
    Form->TagArea->ID3Check->show();
    // Showing the two widgets only posts a request for a new layout. The event loop has to run
    // once before sizes are measured.
    QTest::qWait(1);
    // Nothing that shows a caption is smaller than it needs to be.
    const QList<QWidget*> All = Form->findChildren<QWidget*>();
    int Checked = 0;
    for (QWidget* W : All) {
        // The example label cuts long names on purpose; a combo box sizes its own edit.
        if (!W->isVisible() || W == Form->RenPanel->ExampleLabel || W->window() != Form.get() ||
            qobject_cast<QComboBox*>(W->parentWidget())) {
            continue;
        }
        const bool HasCaption = qobject_cast<QLabel*>(W) || qobject_cast<QAbstractButton*>(W) ||
                                qobject_cast<QGroupBox*>(W) || qobject_cast<QLineEdit*>(W) ||
                                qobject_cast<QComboBox*>(W);
        if (!HasCaption) {
            continue;
        }
        const QSize Need = W->minimumSizeHint();
        QVERIFY2(W->width() >= Need.width() && W->height() >= Need.height(),
                 qPrintable(QStringLiteral("%1 %2x%3 < %4x%5")
                                .arg(W->objectName().isEmpty() ? W->metaObject()->className()
                                                               : W->objectName())
                                .arg(W->width())
                                .arg(W->height())
                                .arg(Need.width())
                                .arg(Need.height())));
        ++Checked;
    }
    // Guards the loop itself: if the conditions above skipped nearly everything, it would pass
    // without having measured anything.
    QVERIFY2(Checked > 25, qPrintable(QString::number(Checked)));
    // The layout's own minimum fits in the designed size.
    QVERIFY(Form->centralWidget()->minimumSizeHint().height() + Form->menuBar()->height() <= 346);
    QVERIFY(Form->centralWidget()->minimumSizeHint().width() <= Form->width());
}

void TMainFormTest::explorerGrowsWithTheWindow() {
    Create();
    ShowAndActivate();
    const QSize Small = Form->PanelExplorer->size();
    const int Left = Form->findChild<QWidget*>(QStringLiteral("LeftColumn"))->width();
    // The height goes from 346 to 546, which is the 200 expected below. All of the extra 300 in
    // width must go to the explorer, and the left column keeps its own.
    Form->resize(Form->width() + 300, 546);
    QTRY_COMPARE(Form->PanelExplorer->width(), Small.width() + 300);
    QCOMPARE(Form->PanelExplorer->height(), Small.height() + 200);
    QCOMPARE(Form->findChild<QWidget*>(QStringLiteral("LeftColumn"))->width(), Left);
    // The recursion button stays at the top right.
    const QRect R = Form->RecurseBtn->geometry();
    // The button's right edge is converted to the central widget's coordinates, so the gap is
    // right however deeply the button is nested.
    const QPoint TopRight = Form->RecurseBtn->mapTo(Form->centralWidget(), QPoint(R.width(), 0));
    QVERIFY(Form->centralWidget()->width() - TopRight.x() < 10);
}

void TMainFormTest::exceptionsReachTheErrorBox() {
    // Thrown from timers, the exceptions leave through event delivery, where the application
    // catches them, and not through the test method. Each has its own timer because a throw ends
    // its callback. They fire in the order they were set, which the indexes into Asked rely on.
    QTimer::singleShot(0, [] { throw EReplacementError(2); });
    QTimer::singleShot(0, [] { throw std::runtime_error("boom"); });
    QTRY_COMPARE(Prompts->Count(TFakePrompts::kError), 2);
    QCOMPARE(Prompts->Asked[0].Text, EReplacementError(2).Text());
    QVERIFY(!Prompts->Asked[0].Text.isEmpty());
    // A standard exception has no Text of its own, so the box shows what its what() returns.
    QCOMPARE(Prompts->Asked[1].Text, QStringLiteral("boom"));
    // The program goes on: events still flow.
    bool Ran = false;
    QTimer::singleShot(0, [&] { Ran = true; });
    QTRY_VERIFY(Ran);
}

// The usual QTEST_MAIN would create a plain QApplication. The tests need this class, since init
// and cleanup cast qApp to it and the error box test relies on how it handles exceptions.
int main(int argc, char** argv) {
    TMelvarinApplication App(argc, argv);
    TMainFormTest Test;
    return QTest::qExec(&Test, argc, argv);
}

#include "tst_mainform.moc"
