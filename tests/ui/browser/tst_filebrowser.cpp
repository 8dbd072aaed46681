// The file browser without the main window: filling the list (items, order,
// selection by name, the computer folder, cancelling), the tree's handlers,
// the coalesced tag-panel refresh and the fill guard.
#include "appsettings.h"
#include "browser/filebrowser.h"
#include "browser/filebrowserwidget.h"
#include "mountutil.h"
#include "stuckdrive.h"
#include "testutil.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QItemSelectionModel>
#include <QLabel>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTreeView>

#include <memory>

namespace {

using TestUtil::Touch;

TDrive Drive(const QString& Root) {
    TDrive D;
    D.Root = Root;
    D.DriveType = dtFixed;
    D.TypeName = DriveTypeNames[dtFixed];
    return D;
}

}  // namespace

class TFileBrowserTest : public QObject {
    Q_OBJECT
  private slots:
    void init();
    void cleanup();

    void listShowsMp3FilesWithTheirParts();
    void selectName_data();
    void selectName();
    void recursiveDuplicatesAreAllSelectedAndTheFirstScrolledTo();
    void largeFillThroughTheEventLoop();
    void folderChangeLeavesRecursiveMode();
    void treeChangesBeforeConnectionDoNotFill();
    void computerFolderWalksDriveAfterDrive();
    void mountedVolumeInTheFolder();
    void newFillReplacesTheRunningOne();
    void busyCursorDuringTheFill();
    void selectAllRefreshesThePanelOnce();
    void refreshKeepsTheSelectedName();
    void standingPathWhileFilling();
    void clearingASelectedListRefreshesThePanel();
    void folderPopupNamesAndOpensTheFolder();
    void doubleClickNeedsASelection();
    void treeReportsComputerAndFolders();
    void stuckWalkWaitEndsWithEsc();
    void stuckWalkIsAbandonedByANewFill();
    void closingDoesNotWaitForAStuckWalk();

  private:
    std::unique_ptr<QTemporaryDir> Dir;
    TAppSettings Settings;
    std::unique_ptr<TFileBrowserWidget> Panel;
    std::unique_ptr<TFileBrowser> Browser;

    void Make(const TDrives& Drives) {
        Browser.reset();
        Panel = std::make_unique<TFileBrowserWidget>();
        Panel->resize(220, 300);
        Browser = std::make_unique<TFileBrowser>(Settings, Panel.get(), Drives);
    }
    QString Path(const QString& Rel) const { return Dir->filePath(Rel); }
    QStringList Captions() const {
        QStringList C;
        for (int i = 0; i < Browser->Count(); ++i) {
            C << Browser->Item(i).Caption();
        }
        return C;
    }
    QStringList SelectedCaptions() const {
        QStringList C;
        for (int Row : Browser->SelectedRows()) {
            C << Browser->Item(Row).Caption();
        }
        return C;
    }
    void Fill(const QString& Folder, const QString& SelectName = {}) {
        Browser->FillFileList(Folder, SelectName);
        Browser->WaitForFill();
        QVERIFY(!Browser->IsFilling());
    }
};

void TFileBrowserTest::init() {
    Settings = TAppSettings();
    Dir = std::make_unique<QTemporaryDir>();
    Make({Drive(QStringLiteral("/"))});
}

void TFileBrowserTest::cleanup() {
    Browser.reset();
    Panel.reset();
    Dir.reset();
}

void TFileBrowserTest::listShowsMp3FilesWithTheirParts() {
    for (const char* N : {"A.MP3", "b.mp3", "c.mp3.txt"}) {
        Touch(Path(QLatin1String(N)));
    }
    QSignalSpy Finished(Browser.get(), &TFileBrowser::FillFinished);
    Fill(Dir->path());
    QCOMPARE(Captions(), QStringList({"A.MP3", "b.mp3"}));
    QCOMPARE(Browser->Item(0).Path, Path(QStringLiteral("A.MP3")));
    QCOMPARE(Browser->Item(0).Folder(), Dir->path());
    QCOMPARE(Finished.count(), 1);
    QVERIFY(SelectedCaptions().isEmpty());
    QCOMPARE(Browser->FirstSelected(), -1);
    QCOMPARE(Browser->FirstSelectedPath(), QString());
}

void TFileBrowserTest::selectName_data() {
    QTest::addColumn<QString>("SelectName");
    QTest::addColumn<QStringList>("Selected");
    QTest::newRow("latin case ignored") << "Song.mp3" << QStringList{"SONG.MP3"};
    QTest::newRow("cyrillic case counts") << "песня.mp3" << QStringList{};
    QTest::newRow("cyrillic exact") << "Песня.mp3" << QStringList{"Песня.mp3"};
    QTest::newRow("no such file") << "none.mp3" << QStringList{};
    QTest::newRow("empty") << "" << QStringList{};
}

void TFileBrowserTest::selectName() {
    QFETCH(QString, SelectName);
    QFETCH(QStringList, Selected);
    Touch(Path(QStringLiteral("SONG.MP3")));
    Touch(Path(QStringLiteral("Песня.mp3")));
    Touch(Path(QStringLiteral("other.mp3")));
    Fill(Dir->path(), SelectName);
    QCOMPARE(Browser->Count(), 3);
    QCOMPARE(SelectedCaptions(), Selected);
}

// More files than the list takes in one batch, taken by the event loop as the
// window does: every file once, in order, the matches selected at the end.
void TFileBrowserTest::largeFillThroughTheEventLoop() {
    constexpr int kFolders = 12, kFiles = 1000;
    QStringList Expected;
    for (int f = 0; f < kFolders; ++f) {
        for (int i = 0; i < kFiles; ++i) {
            const QString Name = QStringLiteral("%1.mp3").arg(i, 4, 10, QLatin1Char('0'));
            Touch(Path(QStringLiteral("f%1/").arg(f, 2, 10, QLatin1Char('0')) + Name));
            Expected << Name;
        }
    }
    Settings.RecurseFolders = true;
    QSignalSpy Finished(Browser.get(), &TFileBrowser::FillFinished);
    Browser->FillFileList(Dir->path(), QStringLiteral("0999.mp3"));
    QTRY_VERIFY_WITH_TIMEOUT(!Browser->IsFilling(), 30000);
    QCOMPARE(Finished.count(), 1);
    QCOMPARE(Captions(), Expected);
    QCOMPARE(Browser->Item(kFiles).Path, Path(QStringLiteral("f01/0000.mp3")));
    QCOMPARE(SelectedCaptions(), QStringList(kFolders, QStringLiteral("0999.mp3")));
}

void TFileBrowserTest::recursiveDuplicatesAreAllSelectedAndTheFirstScrolledTo() {
    for (int i = 0; i < 300; ++i) {
        Touch(Path(QStringLiteral("a/%1.mp3").arg(i, 3, 10, QLatin1Char('0'))));
    }
    Touch(Path(QStringLiteral("b/x.mp3")));
    Touch(Path(QStringLiteral("c/X.MP3")));
    Touch(Path(QStringLiteral("x.mp3")));
    Panel->show();
    QVERIFY(QTest::qWaitForWindowExposed(Panel.get()));
    Settings.RecurseFolders = true;
    Fill(Dir->path(), QStringLiteral("x.mp3"));
    QCOMPARE(Browser->Count(), 303);
    QCOMPARE(Browser->SelectedRows(), QList<int>({300, 301, 302}));
    QCOMPARE(Browser->FirstSelectedPath(), Path(QStringLiteral("b/x.mp3")));
    TFileListView* List = Panel->FileLB;
    const QRect First = List->visualRect(Browser->FileModel()->index(300));
    QVERIFY(List->viewport()->rect().contains(First));
}

void TFileBrowserTest::folderChangeLeavesRecursiveMode() {
    Touch(Path(QStringLiteral("b.mp3")));
    Touch(Path(QStringLiteral("sub/b.mp3")));
    Touch(Path(QStringLiteral("sub/deeper/b.mp3")));
    QVERIFY(Browser->SelectFolder(Dir->path()));
    Browser->ConnectDirLBChange();
    Browser->RecurseBtnClick();
    QVERIFY(Settings.RecurseFolders);
    Browser->WaitForFill();
    QCOMPARE(Browser->Count(), 3);
    Browser->SelectRow(0);

    QVERIFY(Browser->SelectFolder(Path(QStringLiteral("sub"))));  // runs DirLBChange
    QVERIFY(!Settings.RecurseFolders);
    Browser->WaitForFill();
    QCOMPARE(Captions(), QStringList({"b.mp3"}));
    QCOMPARE(Browser->Item(0).Path, Path(QStringLiteral("sub/b.mp3")));
    // The name selected before is selected again in the new folder.
    QCOMPARE(SelectedCaptions(), QStringList({"b.mp3"}));
}

void TFileBrowserTest::treeChangesBeforeConnectionDoNotFill() {
    Touch(Path(QStringLiteral("a.mp3")));
    QVERIFY(Browser->SelectFolder(Dir->path()));
    QCOMPARE(Browser->TreePath(), Dir->path());
    QVERIFY(!Browser->IsFilling());
    QCOMPARE(Browser->Count(), 0);
}

void TFileBrowserTest::computerFolderWalksDriveAfterDrive() {
    Touch(Path(QStringLiteral("d1/one.mp3")));
    Touch(Path(QStringLiteral("d1/sub/deep.mp3")));
    Touch(Path(QStringLiteral("d2/two.mp3")));
    Touch(Path(QStringLiteral("d2/a.mp3")));
    Make({Drive(Path(QStringLiteral("d2"))), Drive(Path(QStringLiteral("d1")))});
    QCOMPARE(Browser->TreePath(), QStringLiteral("My Computer"));
    Fill(QStringLiteral("My Computer"));
    QCOMPARE(Captions(), QStringList({"a.mp3", "two.mp3", "one.mp3"}));
    Settings.RecurseFolders = true;
    Fill(QStringLiteral("MY COMPUTER"), QStringLiteral("DEEP.mp3"));
    QCOMPARE(Captions(), QStringList({"a.mp3", "two.mp3", "one.mp3", "deep.mp3"}));
    QCOMPARE(SelectedCaptions(), QStringList({"deep.mp3"}));
}

// A volume mounted inside the folder (a USB stick, a second disk): the
// recursive search of the folder enters it; the computer folder walks each
// drive on its own volume, so the stick is listed once, as a drive of its own.
void TFileBrowserTest::mountedVolumeInTheFolder() {
    const QString Music = Path(QStringLiteral("music"));
    const QString Usb = Path(QStringLiteral("music/usb"));
    Touch(Path(QStringLiteral("music/a.mp3")));
    QVERIFY(QDir().mkpath(Usb));
    TestUtil::TScratchMount Stick(Usb);
    SKIP_UNLESS_MOUNTED(Stick.MountTmpfs(QStringLiteral("size=1m")));
    Touch(Path(QStringLiteral("music/usb/b.mp3")));
    Settings.RecurseFolders = true;
    Fill(Music);
    QCOMPARE(Captions(), QStringList({"a.mp3", "b.mp3"}));

    Make({Drive(Music)});
    Fill(QStringLiteral("My Computer"));
    QCOMPARE(Captions(), QStringList{"a.mp3"});
    Make({Drive(Music), Drive(Usb)});
    Fill(QStringLiteral("My Computer"));
    QCOMPARE(Captions(), QStringList({"a.mp3", "b.mp3"}));
}

void TFileBrowserTest::newFillReplacesTheRunningOne() {
    for (int i = 0; i < 200; ++i) {
        Touch(Path(QStringLiteral("big/f%1/x%1.mp3").arg(i)));
    }
    Touch(Path(QStringLiteral("small/only.mp3")));
    Settings.RecurseFolders = true;
    QSignalSpy Finished(Browser.get(), &TFileBrowser::FillFinished);
    Browser->FillFileList(Path(QStringLiteral("big")), {});
    QVERIFY(Browser->IsFilling());
    QTest::qWait(5);  // part of the big folder may be listed by now
    Browser->FillFileList(Path(QStringLiteral("small")), QStringLiteral("only.mp3"));
    Browser->WaitForFill();
    QCOMPARE(Captions(), QStringList({"only.mp3"}));
    QCOMPARE(SelectedCaptions(), QStringList({"only.mp3"}));
    QCOMPARE(Finished.count(), 1);
    // Nothing of the cancelled fill arrives later.
    QTest::qWait(50);
    QCOMPARE(Browser->Count(), 1);
}

void TFileBrowserTest::busyCursorDuringTheFill() {
    Touch(Path(QStringLiteral("a.mp3")));
    QCOMPARE(QGuiApplication::overrideCursor(), nullptr);
    Browser->FillFileList(Dir->path(), {});
    QVERIFY(QGuiApplication::overrideCursor() != nullptr);
    QCOMPARE(QGuiApplication::overrideCursor()->shape(), Qt::WaitCursor);
    Browser->FillFileList(Dir->path(), {});  // a second fill pushes no second hourglass
    QSignalSpy Finished(Browser.get(), &TFileBrowser::FillFinished);
    QVERIFY(Finished.wait(5000));
    QCOMPARE(Browser->Count(), 1);
    QCOMPARE(QGuiApplication::overrideCursor(), nullptr);
}

void TFileBrowserTest::selectAllRefreshesThePanelOnce() {
    for (int i = 0; i < 2000; ++i) {
        Touch(Path(QStringLiteral("f%1.mp3").arg(i)));
    }
    Fill(Dir->path());
    QSignalSpy Show(Browser.get(), &TFileBrowser::ShowInfoRequested);
    Browser->SelectAllClick();
    QCOMPARE(Browser->SelectedCount(), 2000);
    QCOMPARE(Show.count(), 0);      // not while the selection changes ...
    QTRY_COMPARE(Show.count(), 1);  // ... but once it has settled
    QTest::qWait(20);
    QCOMPARE(Show.count(), 1);
}

void TFileBrowserTest::refreshKeepsTheSelectedName() {
    Touch(Path(QStringLiteral("a.mp3")));
    Touch(Path(QStringLiteral("b.mp3")));
    QVERIFY(Browser->SelectFolder(Dir->path()));
    Fill(Dir->path());
    Browser->SelectRow(1);                 // its request to show the file is still pending
    Touch(Path(QStringLiteral("0.mp3")));  // the refresh sees the new file
    QStringList Shown;  // what was selected each time the panel was asked to show
    connect(Browser.get(), &TFileBrowser::ShowInfoRequested, this,
            [&] { Shown << SelectedCaptions().join(u','); });
    // The walk is held, so the event loop runs while the list is empty.
    TestUtil::TStuckDrive Stuck;
    Browser->WalkGate = Stuck.Gate();
    Browser->Refresh();
    QTRY_COMPARE_WITH_TIMEOUT(Stuck.Waiting(), 1, 5000);
    QTest::qWait(20);
    QCOMPARE(Shown, QStringList());  // the panel keeps the file meanwhile
    Stuck.Release();
    Browser->WaitForFill();
    QCOMPARE(Captions(), QStringList({"0.mp3", "a.mp3", "b.mp3"}));
    QCOMPARE(SelectedCaptions(), QStringList({"b.mp3"}));
    QTRY_COMPARE(Shown, QStringList({"b.mp3"}));
    QTest::qWait(20);
    QCOMPARE(Shown, QStringList({"b.mp3"}));
}

// The file to remember at a close: the name a fill is to select stands for
// it until the fill lists it, and only then.
void TFileBrowserTest::standingPathWhileFilling() {
    Touch(Path(QStringLiteral("a.mp3")));
    Touch(Path(QStringLiteral("b.mp3")));
    {
        TestUtil::TStuckDrive Stuck;
        Browser->WalkGate = Stuck.Gate();
        Browser->FillFileList(Dir->path(), QStringLiteral("b.mp3"));
        QTRY_COMPARE_WITH_TIMEOUT(Stuck.Waiting(), 1, 5000);
        QCOMPARE(Browser->Count(), 0);
        QCOMPARE(Browser->StandingPath(), Path(QStringLiteral("b.mp3")));
        Stuck.Release();
        QVERIFY(Browser->WaitForFill());
        Browser->WalkGate = {};
    }
    QCOMPARE(SelectedCaptions(), QStringList{"b.mp3"});
    QCOMPARE(Browser->StandingPath(), Path(QStringLiteral("b.mp3")));
    // Listed, then deselected by the user: nothing stands.
    Browser->SelectRow(1, false);
    QCOMPARE(Browser->StandingPath(), QString());
    // A name the fill does not find, and a fill with no name: nothing.
    Fill(Dir->path(), QStringLiteral("gone.mp3"));
    QCOMPARE(Browser->StandingPath(), QString());
    Fill(Dir->path());
    QCOMPARE(Browser->StandingPath(), QString());
}

void TFileBrowserTest::clearingASelectedListRefreshesThePanel() {
    Touch(Path(QStringLiteral("a.mp3")));
    Touch(Path(QStringLiteral("sub/b.mp3")));
    Fill(Dir->path(), QStringLiteral("a.mp3"));
    Browser->FlushShowInfo();
    QSignalSpy Show(Browser.get(), &TFileBrowser::ShowInfoRequested);
    Fill(Path(QStringLiteral("sub")), QStringLiteral("a.mp3"));
    QVERIFY(SelectedCaptions().isEmpty());
    QTRY_COMPARE(Show.count(), 1);
}

void TFileBrowserTest::folderPopupNamesAndOpensTheFolder() {
    QList<QUrl> Opened;
    Browser->OpenUrl = [&](const QUrl& Url) { Opened << Url; };
    Browser->PopupMenu2Popup();
    QCOMPARE(Browser->popOpenFolder->text(), QStringLiteral("Открыть папку My Computer"));
    Browser->popOpenFolderClick();
    QVERIFY(Opened.isEmpty());

    QDir().mkpath(Path(QStringLiteral("Music & Co")));
    QVERIFY(Browser->SelectFolder(Path(QStringLiteral("Music & Co"))));
    Browser->PopupMenu2Popup();
    // The "&" is shown as itself, not as an access key.
    QCOMPARE(Browser->popOpenFolder->text(),
             QStringLiteral("Открыть папку ") + Dir->path() + QStringLiteral("/Music && Co"));
    Browser->popOpenFolder->trigger();
    QCOMPARE(Opened, QList<QUrl>({QUrl::fromLocalFile(Path(QStringLiteral("Music & Co")))}));
}

void TFileBrowserTest::doubleClickNeedsASelection() {
    Touch(Path(QStringLiteral("a.mp3")));
    Panel->show();
    QVERIFY(QTest::qWaitForWindowExposed(Panel.get()));
    Fill(Dir->path());
    QSignalSpy Dbl(Browser.get(), &TFileBrowser::FileLBDblClick);
    QWidget* Viewport = Panel->FileLB->viewport();
    const QPoint Below(10, Viewport->height() - 5);  // empty space under the item
    QTest::mouseDClick(Viewport, Qt::LeftButton, {}, Below);
    QCOMPARE(Dbl.count(), 0);
    Browser->SelectRow(0);
    QTest::mouseDClick(Viewport, Qt::LeftButton, {}, Below);
    QCOMPARE(Dbl.count(), 1);
}

void TFileBrowserTest::treeReportsComputerAndFolders() {
    TFolderTreeModel* Model = Browser->FolderModel();
    const QModelIndex Computer = Model->ComputerIndex();
    QCOMPARE(Model->PathOf(Computer), QStringLiteral("My Computer"));
    QCOMPARE(Computer.data().toString(), QStringLiteral("Мой компьютер"));
    QCOMPARE(Model->rowCount(Computer), 1);
    QVERIFY(!(Model->flags(Computer) & Qt::ItemIsEditable));
    QVERIFY(!Browser->DirLBEditing());
    QCOMPARE(Browser->DirLB()->editTriggers(), QAbstractItemView::NoEditTriggers);

    QDir().mkpath(Path(QStringLiteral("b")));
    QDir().mkpath(Path(QStringLiteral("A")));
    QDir().mkpath(Path(QStringLiteral(".c")));
    Touch(Path(QStringLiteral("file.mp3")));
    const QModelIndex Top = Model->IndexOfPath(Dir->path() + QStringLiteral("/"));
    QVERIFY(Top.isValid());
    QCOMPARE(Model->PathOf(Top), Dir->path());
    QVERIFY(Model->hasChildren(Top));  // not listed yet: listed when expanded
    QCOMPARE(Model->rowCount(Top), 0);
    QVERIFY(Model->canFetchMore(Top));
    Model->fetchMore(Top);
    QCOMPARE(Model->rowCount(Top), 3);  // folders only, hidden ones too, case-insensitive order
    QCOMPARE(Model->index(0, 0, Top).data().toString(), QStringLiteral(".c"));
    QCOMPARE(Model->index(1, 0, Top).data().toString(), QStringLiteral("A"));
    QCOMPARE(Model->PathOf(Model->index(2, 0, Top)), Path(QStringLiteral("b")));
    QVERIFY(!Model->IndexOfPath(Path(QStringLiteral("missing"))).isValid());
    QVERIFY(!Browser->SelectFolder(Path(QStringLiteral("missing"))));
    QCOMPARE(Browser->TreePath(), QStringLiteral("My Computer"));
}

// A walk stuck on a drive that does not answer never freezes the window.
// Select all waits for it with the hourglass and, after a moment, the notice;
// other keys wait, Esc ends the wait: the fill stops and nothing is selected.
void TFileBrowserTest::stuckWalkWaitEndsWithEsc() {
    Touch(Path(QStringLiteral("a.mp3")));
    TestUtil::TStuckDrive Stuck;
    Browser->WalkGate = Stuck.Gate();
    Browser->FillFileList(Dir->path(), {});
    QTRY_COMPARE_WITH_TIMEOUT(Stuck.Waiting(), 1, 5000);
    auto* Notice = Panel->FileLB->viewport()->findChild<QLabel*>(QStringLiteral("WaitLabel"));
    QVERIFY(Notice);
    QSignalSpy Finished(Browser.get(), &TFileBrowser::FillFinished);

    // The steps run from the event loop of the wait itself.
    bool SawNotice = false;
    bool WaitedAfterOtherKey = false;
    int Step = 0;
    QTimer Script;
    connect(&Script, &QTimer::timeout, this, [&] {
        if (Step == 0 && !Notice->isHidden()) {
            SawNotice = QGuiApplication::overrideCursor() != nullptr &&
                        QGuiApplication::overrideCursor()->shape() == Qt::WaitCursor;
            QTest::keyClick(Panel->FileLB, Qt::Key_F5);
            Step = 1;
        } else if (Step == 1) {
            WaitedAfterOtherKey = Browser->IsFilling();
            QTest::keyClick(Panel->FileLB, Qt::Key_Escape);
            Step = 2;
            Script.stop();
        }
    });
    Script.start(10);
    Browser->SelectAllClick();
    QCOMPARE(Step, 2);
    QVERIFY(SawNotice);
    QVERIFY(WaitedAfterOtherKey);
    QVERIFY(Notice->isHidden());
    QVERIFY(!Browser->IsFilling());
    QCOMPARE(Browser->SelectedCount(), 0);
    QCOMPARE(QGuiApplication::overrideCursor(), nullptr);
    QCOMPARE(Finished.count(), 0);
    QVERIFY(Browser->WaitForFill());  // no fill runs any more
}

// F5 or another folder leaves a stuck walk behind at once; when the drive
// answers at last, what that walk finds is dropped.
void TFileBrowserTest::stuckWalkIsAbandonedByANewFill() {
    Touch(Path(QStringLiteral("stuck/old.mp3")));
    Touch(Path(QStringLiteral("other/new.mp3")));
    TestUtil::TStuckDrive Stuck;
    Browser->WalkGate = Stuck.Gate();
    Browser->FillFileList(Path(QStringLiteral("stuck")), {});
    QTRY_COMPARE_WITH_TIMEOUT(Stuck.Waiting(), 1, 5000);
    Browser->WalkGate = {};
    Browser->FillFileList(Path(QStringLiteral("other")), {});
    QVERIFY(Browser->WaitForFill());
    QCOMPARE(Captions(), QStringList{"new.mp3"});

    Stuck.Release();  // the abandoned walk goes on and ends by itself:
    // it comes to the gate once more with its last handful, at its end
    QTRY_COMPARE_WITH_TIMEOUT(Stuck.Waiting(), 2, 5000);
    QCoreApplication::processEvents();
    QCOMPARE(Captions(), QStringList{"new.mp3"});
    QVERIFY(!Browser->IsFilling());
    // The browser still owns the walk's thread, and joins it once it has ended.
    QTRY_COMPARE_WITH_TIMEOUT(Browser->ReapRetiredWalks(), 0, 5000);
}

void TFileBrowserTest::closingDoesNotWaitForAStuckWalk() {
    Touch(Path(QStringLiteral("a.mp3")));
    TestUtil::TStuckDrive Stuck;
    Browser->WalkGate = Stuck.Gate();
    Browser->FillFileList(Dir->path(), {});
    QTRY_COMPARE_WITH_TIMEOUT(Stuck.Waiting(), 1, 5000);
    Browser->FillFileList(Dir->path(), {});  // a refresh leaves the first walk behind
    QCOMPARE(Browser->ReapRetiredWalks(), 1);
    Browser.reset();
    QCOMPARE(QGuiApplication::overrideCursor(), nullptr);
}

QTEST_MAIN(TFileBrowserTest)
#include "tst_filebrowser.moc"
