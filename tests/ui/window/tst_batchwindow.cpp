// The batch commands as the main window runs them: on the list's selection,
// after a fill still running when the command starts, with the refill and the
// selection afterwards, and the formatter's error in the application's box.
#include "batchfillform.h"
#include "batchtest.h"
#include "browser/filebrowserwidget.h"
#include "browser/tagcolumns.h"
#include "journal.h"
#include "nameformat.h"
#include "platform/application.h"
#include "rename/renamegroupwidget.h"
#include "stuckdrive.h"
#include "tag/tagpanelwidget.h"
#include "window/keyboard.h"
#include "window/mainform.h"
#include "window/mainform_keyboard.h"
#include "window/mainmenu.h"

#include <QAction>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QScopeGuard>
#include <QTest>
#include <QToolButton>
#include <QTreeView>

using namespace BatchTest;
using B = IPrompts;

class TBatchWindowTest : public QObject {
    Q_OBJECT
  private slots:
    void init();
    void cleanup();
    void deleteWaitsForTheFillAndRefills();
    void renameSelectsTheNewName();
    void fillRunsTheDialog();
    void trimReports();
    void formatterErrorReachesTheErrorBox_data();
    void formatterErrorReachesTheErrorBox();
    void escOnAStuckListRunsNoCommand_data();
    void escOnAStuckListRunsNoCommand();
    void undoFromTheMenuAndCtrlZ();
    void listRowsFollowTheCommands();

  private:
    std::unique_ptr<TFixture> F;
    std::unique_ptr<TMainForm> Form;
    std::unique_ptr<TScriptedFillForm> Fill;

    QString Music() const { return F->Path(QStringLiteral("music")); }
    // Fills the list from the music folder (not waiting) and selects Name.
    void StartFill(const QString& Name) {
        QVERIFY(Form->Browser->SelectFolder(Music()));
        Form->FillFileList(Music(), Name);
    }
    QStringList SelectedCaptions() const {
        QStringList C;
        for (int Row : Form->Browser->SelectedRows()) {
            C << Form->Browser->Item(Row).Caption();
        }
        return C;
    }
};

void TBatchWindowTest::init() {
    F = std::make_unique<TFixture>();
    static_cast<TMelvarinApplication*>(qApp)->SetPrompts(&F->Prompts);
    F->Ctx.GenreDir = GenreDir();
    Form = std::make_unique<TMainForm>(F->Ctx);
    Fill = std::make_unique<TScriptedFillForm>(F->Ctx, Form.get());
    F->Ctx.FillForm = Fill.get();
    F->Ctx.SetPlayer(&F->Player);  // the window may have made its own player
    QDir().mkpath(Music());
    for (int i = 0; i < 200; ++i) {
        F->MakeFile(QStringLiteral("music/f%1.mp3").arg(i, 3, 10, QLatin1Char('0')),
                    QStringLiteral("song %1").arg(i));
    }
}

void TBatchWindowTest::cleanup() {
    Fill.reset();
    Form.reset();
    F.reset();
}

void TBatchWindowTest::deleteWaitsForTheFillAndRefills() {
    StartFill(QStringLiteral("f199.mp3"));  // the last file: selected only at the fill's end
    F->Fake().Answer(B::Yes);
    Form->DelBtnClick();
    QCOMPARE(F->Fake().Asked.size(), 1);
    QCOMPARE(F->Fake().Asked[0].Text,
             QStringLiteral("Удалить файл \r") + Music() + QStringLiteral("/f199.mp3?"));
    QVERIFY(!QFile::exists(Music() + QStringLiteral("/f199.mp3")));
    Form->Browser->WaitForFill();
    QCOMPARE(Form->Browser->Count(), 199);
    QVERIFY(SelectedCaptions().isEmpty());
}

void TBatchWindowTest::renameSelectsTheNewName() {
    F->Ctx.Settings.IsNeedConfirmRename = false;
    F->Ctx.Settings.RenameFileFormat = QStringLiteral("%1");
    StartFill(QStringLiteral("f150.mp3"));
    Form->RnmBtnClick();
    QVERIFY(QFile::exists(Music() + QStringLiteral("/Song 150.mp3")));
    Form->Browser->WaitForFill();
    QCOMPARE(SelectedCaptions(), QStringList({"Song 150.mp3"}));
}

void TBatchWindowTest::fillRunsTheDialog() {
    StartFill(QStringLiteral("f010.mp3"));
    Fill->Script = [](TFillForm& D) {
        D.SetAllFlags(false);
        D.ArtistCheck->setCheckState(Qt::Checked);
        D.GroupEdt->setText(QStringLiteral("Группа"));
        return int(TFillForm::kOk);
    };
    Form->FillAllFieldsClick();
    QCOMPARE(Fill->Shown, 1);
    QCOMPARE(Text(F->Read(Music() + QStringLiteral("/f010.mp3")).Artist.text()),
             QStringLiteral("Группа"));
    QCOMPARE(Text(F->Read(Music() + QStringLiteral("/f011.mp3")).Artist.text()), QString());
}

void TBatchWindowTest::trimReports() {
    StartFill(QStringLiteral("f000.mp3"));
    Form->TrimBtnClick();
    QCOMPARE(F->Fake().LastText(), QStringLiteral("Выполнено"));
}

void TBatchWindowTest::formatterErrorReachesTheErrorBox_data() {
    QTest::addColumn<QString>("Path");
    QTest::newRow("button") << QStringLiteral("button");
    QTest::newRow("menu entry") << QStringLiteral("menu");
    QTest::newRow("Ctrl+R") << QStringLiteral("key");
}

// Each way of starting the rename is called here directly, outside the
// application's event dispatch: an exception that its handler did not catch
// would reach the test itself.
void TBatchWindowTest::formatterErrorReachesTheErrorBox() {
    QFETCH(QString, Path);
    Form->show();
    QVERIFY(QTest::qWaitForWindowExposed(Form.get()));
    Form->FormActivate();
    F->Ctx.Settings.IsNeedConfirmRename = false;
    F->Ctx.ReplFrom = QStringList({"a", "b"});
    F->Ctx.ReplTo = QStringList({"c"});
    StartFill(QStringLiteral("f020.mp3"));
    Form->Browser->WaitForFill();
    Form->Browser->FlushShowInfo();  // the panel's example meets the error first
    F->Fake().Asked.clear();

    if (Path == QLatin1String("button")) {
        Form->RenPanel->RenameBtn->click();
    } else if (Path == QLatin1String("menu")) {
        Form->Menu.N13->trigger();
    } else {
        const QKeyEvent CtrlR(QEvent::KeyPress, Qt::Key_R, Qt::ControlModifier,
                              QStringLiteral("\x12"));
        KeyboardOf(*Form)->FormKeyDown(CtrlR);
    }
    QCOMPARE(F->Fake().Asked.size(), 1);
    QCOMPARE(F->Fake().Asked[0].Kind, TFakePrompts::kError);
    QCOMPARE(F->Fake().Asked[0].Text, EReplacementError(1).Text());
    QVERIFY(F->Fake().Asked[0].Text.contains(QStringLiteral("списках замен")));
    QVERIFY(!F->Fake().Asked[0].Text.contains(QStringLiteral("ReplF.txt")));
    QVERIFY(QFile::exists(Music() + QStringLiteral("/f020.mp3")));
    QCOMPARE(SelectedCaptions(), QStringList({"f020.mp3"}));
}

// A batch command waits for a list whose walk is stuck on a drive that does
// not answer; Esc ends the wait and the command does not run at all.
void TBatchWindowTest::escOnAStuckListRunsNoCommand_data() {
    QTest::addColumn<QString>("Command");
    for (const char* C : {"delete", "trim", "rename", "fill"}) {
        QTest::newRow(C) << QString::fromLatin1(C);
    }
}

void TBatchWindowTest::escOnAStuckListRunsNoCommand() {
    QFETCH(QString, Command);
    TestUtil::TStuckDrive Stuck;
    Form->Browser->WalkGate = Stuck.Gate();
    StartFill(QStringLiteral("f000.mp3"));
    QTRY_COMPARE_WITH_TIMEOUT(Stuck.Waiting(), 1, 5000);
    F->Fake().Answer(B::Yes);
    TestUtil::TEscWhenWaiting Esc(Form->Browser->FileLB()->viewport(), Form->Browser->FileLB());
    if (Command == "delete") {
        Form->DelBtnClick();
    } else if (Command == "trim") {
        Form->TrimBtnClick();
    } else if (Command == "rename") {
        Form->RnmBtnClick();
    } else {
        Form->FillAllFieldsClick();
    }
    QVERIFY(Esc.Pressed);
    QVERIFY(!Form->Browser->IsFilling());
    QVERIFY(F->Fake().Asked.isEmpty());
    QCOMPARE(Fill->Shown, 0);
    QCOMPARE(QDir(Music()).entryList(QDir::Files).size(), 200);
}

// Ctrl+Z as X11 delivers it: with the control character U+001A as its text.
static void CtrlZ(QWidget* W) {
    QKeyEvent Press(QEvent::KeyPress, Qt::Key_Z, Qt::ControlModifier, QStringLiteral("\x1a"));
    QApplication::sendEvent(W, &Press);
    QKeyEvent Release(QEvent::KeyRelease, Qt::Key_Z, Qt::ControlModifier, QStringLiteral("\x1a"));
    QApplication::sendEvent(W, &Release);
}

void TBatchWindowTest::undoFromTheMenuAndCtrlZ() {
    TJournal Journal(F->Path(QStringLiteral("journal.sqlite")), QStringLiteral("melvarin"));
    F->Ctx.SetJournal(&Journal);
    const auto Detach = qScopeGuard([this] { F->Ctx.SetJournal(nullptr); });
    QAction* Undo = Form->Menu.mmUndo;
    const auto Caption = [](const QString& Label) {
        return MenuCaption(Label, 3, QStringLiteral("Ctrl+Z"));
    };
    emit Form->Menu.FileMenu->aboutToShow();
    QVERIFY(!Undo->isEnabled());
    QCOMPARE(Undo->text(), Caption(QStringLiteral("Отменить")));

    Form->show();
    QVERIFY(QTest::qWaitForWindowExposed(Form.get()));
    Form->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(Form.get()));
    F->Ctx.Settings.IsNeedConfirmRename = false;
    F->Ctx.Settings.RenameFileFormat = QStringLiteral("%1");
    StartFill(QStringLiteral("f150.mp3"));
    Form->RnmBtnClick();
    Form->Browser->WaitForFill();
    const QString Renamed = Music() + QStringLiteral("/Song 150.mp3");
    QVERIFY(QFile::exists(Renamed));
    emit Form->Menu.FileMenu->aboutToShow();
    QVERIFY(Undo->isEnabled());
    QCOMPARE(Undo->text(), Caption(QStringLiteral("Отменить: Переименование")));

    // In the title box the user has typed in, Ctrl+Z undoes the typing only.
    QLineEdit* Title = Form->TagArea->SongEdt;
    // (The panel's refresh after the list's fill may still move the focus: asked again until it
    // stays.)
    QTRY_VERIFY((Title->setFocus(), Title->hasFocus()));
    const QString Shown = Title->text();
    QTest::keyClick(Title, Qt::Key_X);
    QCOMPARE(Title->text().size(), Shown.size() + 1);
    CtrlZ(Title);
    QCOMPARE(Title->text(), Shown);
    QVERIFY(QFile::exists(Renamed));

    // In the file list it undoes the rename.
    QWidget* List = Form->PanelExplorer->FileLB;
    QTRY_VERIFY((List->setFocus(), List->hasFocus()));
    CtrlZ(List);
    Form->Browser->WaitForFill();
    QVERIFY(!QFile::exists(Renamed));
    QVERIFY(QFile::exists(Music() + QStringLiteral("/f150.mp3")));
    // The undo is now the newest command: the item names it, and Ctrl+Z
    // undoes it in turn (the rename is made again).
    emit Form->Menu.FileMenu->aboutToShow();
    QVERIFY(Undo->isEnabled());
    QCOMPARE(Undo->text(), Caption(QStringLiteral("Отменить: Отмена: Переименование")));
    F->Fake().Asked.clear();
    CtrlZ(List);
    Form->Browser->WaitForFill();
    QVERIFY(QFile::exists(Renamed));
    QVERIFY(F->Fake().Asked.isEmpty());
}

// With the artist column shown, the rows of the files a command changed show
// the new values: after the tag panel's update, a batch rename (which fills
// the list again), the undo of the rename and the undo of a tag write; the
// other rows keep what was read of them.
void TBatchWindowTest::listRowsFollowTheCommands() {
    TJournal Journal(F->Path(QStringLiteral("journal.sqlite")), QStringLiteral("melvarin"));
    // The window hears of the journal's changes from its start, as in the program.
    Fill.reset();
    Form.reset();
    F->Ctx.SetJournal(&Journal);
    const auto Detach = qScopeGuard([this] {
        Fill.reset();
        Form.reset();
        F->Ctx.SetJournal(nullptr);
    });
    Form = std::make_unique<TMainForm>(F->Ctx);
    F->Ctx.SetPlayer(&F->Player);
    TFileBrowser* Browser = Form->Browser;
    Browser->SetColumnShown(lcArtist, true);
    StartFill(QStringLiteral("f010.mp3"));
    QVERIFY(Browser->WaitForFill());
    QTRY_VERIFY_WITH_TIMEOUT(Browser->TagFiller()->AllRead(), 20000);
    const auto ArtistOf = [Browser](const QString& Caption) {
        const int Row = Browser->FindCaption(Caption);
        return Row < 0 ? QStringLiteral("<not listed>")
                       : Browser->FileModel()->CellText(Row, lcArtist);
    };
    QCOMPARE(ArtistOf(QStringLiteral("f010.mp3")), QString());
    // A file changed behind the program's back stays as it was read.
    F->MakeFile(QStringLiteral("music/f020.mp3"),
                Song(QStringLiteral("x"), QStringLiteral("Чужой")));

    Browser->FlushShowInfo();
    Form->TagArea->GroupEdt->setText(QStringLiteral("Группа"));
    Form->BtnUpdateClick();
    QTRY_COMPARE_WITH_TIMEOUT(ArtistOf(QStringLiteral("f010.mp3")), QStringLiteral("Группа"),
                              20000);
    QCOMPARE(ArtistOf(QStringLiteral("f020.mp3")), QString());

    F->Ctx.Settings.IsNeedConfirmRename = false;
    F->Ctx.Settings.RenameFileFormat = QStringLiteral("%2 - %1");
    Form->RnmBtnClick();
    QVERIFY(Browser->WaitForFill());
    QTRY_VERIFY_WITH_TIMEOUT(Browser->TagFiller()->AllRead(), 20000);
    QCOMPARE(ArtistOf(QStringLiteral("Группа - Song 10.mp3")), QStringLiteral("Группа"));
    QCOMPARE(ArtistOf(QStringLiteral("f020.mp3")), QString());  // kept through the refill

    // The undo of the rename: the file is listed under its old name again,
    // with its tag, and stays selected.
    QCOMPARE(SelectedCaptions(), QStringList({"Группа - Song 10.mp3"}));
    Form->UndoClick();
    QVERIFY(Browser->WaitForFill());
    QVERIFY2(QFile::exists(Music() + QStringLiteral("/f010.mp3")),
             qPrintable(F->Fake().LastText()));
    QTRY_VERIFY_WITH_TIMEOUT(Browser->TagFiller()->AllRead(), 20000);
    QCOMPARE(ArtistOf(QStringLiteral("f010.mp3")), QStringLiteral("Группа"));
    QCOMPARE(ArtistOf(QStringLiteral("Группа - Song 10.mp3")), QStringLiteral("<not listed>"));
    QCOMPARE(SelectedCaptions(), QStringList({"f010.mp3"}));

    // The undo of a tag write: the row shows the artist the file had before.
    Browser->FlushShowInfo();
    QCOMPARE(Form->TagArea->GroupEdt->text(), QStringLiteral("Группа"));
    Form->TagArea->GroupEdt->setText(QStringLiteral("Другая"));
    Form->BtnUpdateClick();
    QTRY_COMPARE_WITH_TIMEOUT(ArtistOf(QStringLiteral("f010.mp3")), QStringLiteral("Другая"),
                              20000);
    Form->UndoClick();
    QVERIFY(Browser->WaitForFill());
    QCOMPARE(Text(F->Read(Music() + QStringLiteral("/f010.mp3")).Artist.text()),
             QStringLiteral("Группа"));
    QTRY_COMPARE_WITH_TIMEOUT(ArtistOf(QStringLiteral("f010.mp3")), QStringLiteral("Группа"),
                              20000);
    QCOMPARE(ArtistOf(QStringLiteral("f020.mp3")), QString());
}

int main(int argc, char** argv) {
    TMelvarinApplication App(argc, argv);
    TBatchWindowTest Test;
    return QTest::qExec(&Test, argc, argv);
}

#include "tst_batchwindow.moc"
