// The player in the main window: the player group, the window caption, the
// application title and the tray hint following the (fake) device; the slider
// seeking; the list's double click; Alt+D finding the playing entry; the end of
// a track going on with the next entry; open errors in the error box; the
// tag store handing the playing file over (real device on a fixture copy).
#include "browser/filebrowser.h"
#include "cp1251.h"
#include "fakemediadevice.h"
#include "fakeprompts.h"
#include "mpgsdldevice.h"
#include "platform/appcontext.h"
#include "platform/application.h"
#include "platform/apptitle.h"
#include "playback/playergroup.h"
#include "playback/playergroupwidget.h"
#include "testutil.h"
#include "window/mainform.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QItemSelectionModel>
#include <QLabel>
#include <QMouseEvent>
#include <QSlider>
#include <QSystemTrayIcon>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QTreeView>

#include <memory>

namespace {

using TestUtil::Touch;

}  // namespace

// Drives a whole main window through its controls and compares what it shows with what the device
// was told. A test usually copies fixtures into Music, calls Create, Fill and Select in that
// order, and then starts playback. With the fake device the clock stands still: time passes by
// Device->Advance, and the window notices it only when the test calls Timer1Timer. Device->Log
// records the calls that reached the device, and Prompts->Asked the boxes that would have been
// shown. Two tests run on the real device instead, and trayHint checks a plain function without a
// window.
class TPlayerUiTest : public QObject {
    Q_OBJECT
  private slots:
    void init();
    void cleanup();

    void startsStoppedWithTheTimerRunning();
    void captionsAndTimesFollowThePlayerAndResetOnStop();
    void fileWithoutTagShowsItsName();
    void slider_data();
    void slider();
    void doubleClickStartsTheSelectedFileAnewFromAPause();
    void altDFocusesThePlayingEntry();
    void endOfTrack_data();
    void endOfTrack();
    void openError_data();
    void openError();
    void trayHint_data();
    void trayHint();
    void handOverOnTheRealDeviceKeepsThePosition();
    void realDeviceGoesOnWithTheNextEntry();

  private:
    std::unique_ptr<QTemporaryDir> ConfigDir, ProgDir, Music;
    std::unique_ptr<TSettingsStore> Store;
    std::unique_ptr<TFakePrompts> Prompts;
    std::unique_ptr<TAppContext> Ctx;
    std::unique_ptr<TFakeMediaDevice> Device;
    // The window works on the context, and the context on the store, the prompts and a raw pointer
    // to the fake device. Each must outlive what uses it, so the window is declared last and goes
    // first.
    std::unique_ptr<TMainForm> Form;

    // Real: the window makes its own libmpg123/SDL device.
    void Create(bool Real = false) {
        // Needs the objects made by init(). Settings which a test changes, such as AutoNextFile,
        // are set after this call, because the store and the window are new each time.
        Store = std::make_unique<TSettingsStore>(ConfigDir->path(), ProgDir->path());
        Ctx = std::make_unique<TAppContext>(*Store, *Prompts);
        Ctx->GenreDir = QStringLiteral(MELVARIN_TEST_DATA "/../../data");
        // The fake is handed over before the window is built, since the window's constructor is
        // where the player is set up. In the real case the pointer is left alone and the fake made
        // by init() stays idle.
        if (!Real) {
            Ctx->MediaDevice = Device.get();
        }
        Form = std::make_unique<TMainForm>(*Ctx);
        // The test drives the clock itself.
        Form->Timer1->stop();
    }
    TPlayer& Player() { return Form->PlayerUnit->Player(); }
    TPlayerGroupWidget* Panel() { return Form->PanelPlayer; }
    QString MusicPath(const QString& Rel) const { return Music->filePath(Rel); }
    // Fills the list with the folder's files (no selection).
    void Fill(const QString& Folder) {
        Form->FillFileList(Folder, QString());
        // The rows must be in the list before a test selects one by its number or asks for an
        // Item.
        Form->Browser->WaitForFill();
    }
    void Select(int Row) {
        // Clears first, so that Row ends up as the only selected entry whatever was selected
        // before.
        Form->Browser->FileSelection()->clearSelection();
        Form->Browser->SelectRow(Row);
    }
    // The controls and captions of the stopped player.
    void VerifyStopped() {
        QCOMPARE(Panel()->title(), QStringLiteral("Проигрыватель"));
        QCOMPARE(Form->windowTitle(), QStringLiteral("Melvarin"));
        QCOMPARE(ApplicationTitle(), QStringLiteral("Melvarin"));
        QCOMPARE(Form->abfTrayIcon1->toolTip(), QStringLiteral("Melvarin"));
        QCOMPARE(Panel()->CurTimeLabel->text(), QString());
        QCOMPARE(Panel()->AllTimeLabel->text(), QString());
        // isHidden() asks for the label's own state. Most tests never show the window, and there
        // isVisible() would be false for every child and prove nothing.
        QVERIFY(Panel()->Label15->isHidden());
        QCOMPARE(Panel()->TrackBar1->value(), 0);
        QVERIFY(Panel()->StopBtn->isChecked());
        QVERIFY(!Panel()->PlayBtn->isChecked() && !Panel()->PauseBtn->isChecked());
    }
};

void TPlayerUiTest::init() {
    ConfigDir = std::make_unique<QTemporaryDir>();
    ProgDir = std::make_unique<QTemporaryDir>();
    Music = std::make_unique<QTemporaryDir>();
    Prompts = std::make_unique<TFakePrompts>();
    Device = std::make_unique<TFakeMediaDevice>();
    // The application gets the same fake prompts as the context, so boxes from either side are
    // counted in one place. The cast holds because main creates a TMelvarinApplication.
    static_cast<TMelvarinApplication*>(qApp)->SetPrompts(Prompts.get());
    // The application title belongs to the process, not to the window, so a title left by the
    // previous test has to be put back here.
    SetApplicationTitle(QStringLiteral("Melvarin"));
}

void TPlayerUiTest::cleanup() {
    // Taken down from the user to the used: window, context, store, device. The application's
    // pointer to the prompts is cleared before they are destroyed, as it would dangle otherwise.
    // The temporary folders stay until the next init() replaces them.
    Form.reset();
    Ctx.reset();
    Store.reset();
    Device.reset();
    static_cast<TMelvarinApplication*>(qApp)->SetPrompts(nullptr);
    Prompts.reset();
}

void TPlayerUiTest::startsStoppedWithTheTimerRunning() {
    // Built by hand instead of with Create(), which stops the timer whose running state is checked
    // here.
    Store = std::make_unique<TSettingsStore>(ConfigDir->path(), ProgDir->path());
    Ctx = std::make_unique<TAppContext>(*Store, *Prompts);
    Ctx->MediaDevice = Device.get();
    Form = std::make_unique<TMainForm>(*Ctx);
    QVERIFY(Form->Timer1->isActive());
    QCOMPARE(Form->Timer1->interval(), 1000);
    // The cast gives both sides the same pointer type, as QCOMPARE requires, and compares the
    // address of the player's interface part.
    QCOMPARE(Ctx->PlayerRelay.Target(), static_cast<IPlayerFileHolder*>(&Player()));
    QSlider* S = Panel()->TrackBar1;
    QCOMPARE(S->minimum(), 0);
    QCOMPARE(S->maximum(), 100);
    QCOMPARE(S->pageStep(), 10);
    QCOMPARE(S->tickInterval(), 10);
    QCOMPARE(S->tickPosition(), QSlider::TicksBelow);
    VerifyStopped();
    // A tick with nothing loaded asks the device nothing it could fail on.
    Form->Timer1Timer();
    QCOMPARE(Prompts->Asked.size(), 0);
    // Gone with the window: the tag store no longer reaches a player.
    Form.reset();
    // The context lives longer than the window, so a target left behind would point to a destroyed
    // player.
    QCOMPARE(Ctx->PlayerRelay.Target(), nullptr);
}

void TPlayerUiTest::captionsAndTimesFollowThePlayerAndResetOnStop() {
    const QString A = TestUtil::CopyFixture(*Music, QStringLiteral("tagged.mp3"), "a.mp3");
    TestUtil::CopyFixture(*Music, QStringLiteral("notag.mp3"), "b.mp3");
    Create();
    Fill(Music->path());
    Select(0);
    Panel()->PlayBtn->click();

    QCOMPARE(Device->OpenFileName(), A);
    QCOMPARE(Panel()->title(), QStringLiteral("Песня"));
    QCOMPARE(Form->windowTitle(), QStringLiteral("Группа - Песня - Melvarin"));
    QCOMPARE(ApplicationTitle(), QStringLiteral("Песня - Melvarin"));
    QCOMPARE(Form->abfTrayIcon1->toolTip(), "Песня - Группа\nФайл: " + A);
    // The fake's track lasts 200000 ms, which is 200 s or 3 min 20 s.
    QCOMPARE(Panel()->AllTimeLabel->text(), QStringLiteral("03:20"));
    QVERIFY(!Panel()->Label15->isHidden());
    QVERIFY(Panel()->PlayBtn->isChecked());
    QVERIFY(!Panel()->StopBtn->isChecked());

    // The clock: the slider follows (30.5 % rounds to the even 30) without seeking.
    Device->Log.clear();
    Device->Advance(61000);
    Form->Timer1Timer();
    QCOMPARE(Panel()->CurTimeLabel->text(), QStringLiteral("01:01"));
    QCOMPARE(Panel()->TrackBar1->value(), 30);
    // The tick moves the slider, and a moved slider normally seeks. Without telling the two apart,
    // each tick would throw playback back to a rounded percentage.
    QVERIFY(Device->Log.filter(QStringLiteral("Seek")).isEmpty());

    // Pause keeps the display; the time no longer moves.
    Panel()->PauseBtn->click();
    QVERIFY(Panel()->PauseBtn->isChecked());
    QVERIFY(Player().IsPaused());
    // The fake is asked to move on by 5 s while paused; the label must still show the 61 s from
    // before.
    Device->Advance(5000);
    Form->Timer1Timer();
    QCOMPARE(Panel()->CurTimeLabel->text(), QStringLiteral("01:01"));

    // Stop from the tray menu resets every caption.
    Form->Popups.N39->trigger();
    QVERIFY(!Device->IsOpen());
    VerifyStopped();
}

void TPlayerUiTest::fileWithoutTagShowsItsName() {
    const QString B = TestUtil::CopyFixture(*Music, QStringLiteral("notag.mp3"), "Без тега.mp3");
    Create();
    Fill(Music->path());
    Select(0);
    Form->Menu.N22->trigger();  // "Играть" in the main menu
    QCOMPARE(Panel()->title(), QStringLiteral("Без тега.mp3"));
    QCOMPARE(ApplicationTitle(), QStringLiteral("Без тега.mp3 - Melvarin"));
    // The caption is artist, " - ", title, " - Melvarin". With both fields empty only the
    // separators remain, giving two spaces in the middle, while the group's title and the
    // application title fall back to the file name.
    QCOMPARE(Form->windowTitle(), QStringLiteral(" -  - Melvarin"));
    QCOMPARE(Form->abfTrayIcon1->toolTip(), " - \nФайл: " + B);
}

void TPlayerUiTest::slider_data() {
    QTest::addColumn<bool>("Loaded");
    QTest::addColumn<bool>("Paused");
    QTest::addColumn<int>("Value");
    QTest::addColumn<QStringList>("Log");
    QTest::addColumn<QString>("CurTime");
    // 50 % of 200000 ms is 100000 ms, and playback is resumed after the seek. The time label is
    // still empty, because no tick has run in this test.
    QTest::newRow("half of a 200000 ms track")
        << true << false << 50 << QStringList{"Seek 100000", "Play"} << QString();
    // While paused the seek is not followed by Play, and the move itself writes the time: 100 % is
    // 200000 ms, shown as 03:20.
    QTest::newRow("to the end while paused")
        << true << true << 100 << QStringList{"Seek 200000"} << QStringLiteral("03:20");
    // Without a loaded file the slider may be moved, but the device gets no call and no error box
    // appears.
    QTest::newRow("nothing loaded") << false << false << 40 << QStringList{} << QString();
}

void TPlayerUiTest::slider() {
    QFETCH(bool, Loaded);
    QFETCH(bool, Paused);
    QFETCH(int, Value);
    QFETCH(QStringList, Log);
    QFETCH(QString, CurTime);
    TestUtil::CopyFixture(*Music, QStringLiteral("notag.mp3"), "a.mp3");
    Create();
    Fill(Music->path());
    if (Loaded) {
        Select(0);
        Form->PlayBtnClick();
    }
    if (Paused) {
        Form->PauseBtnClick();
    }
    Device->Log.clear();
    // QSlider reports a value only when it changes. It stands at 0 here, so each row's value
    // reaches the handler just as a user's move would.
    Panel()->TrackBar1->setValue(Value);
    QCOMPARE(Device->Log, Log);
    QCOMPARE(Panel()->CurTimeLabel->text(), CurTime);
    QCOMPARE(Player().IsPaused(), Paused);
    QCOMPARE(Prompts->Asked.size(), 0);
}

void TPlayerUiTest::doubleClickStartsTheSelectedFileAnewFromAPause() {
    TestUtil::CopyFixture(*Music, QStringLiteral("notag.mp3"), "a.mp3");
    const QString B = TestUtil::CopyFixture(*Music, QStringLiteral("notag.mp3"), "b.mp3");
    Create();
    Fill(Music->path());
    Select(0);
    Form->PlayBtnClick();
    // Leaves the first file paused at 10 s, a position that must not carry over to the file
    // started next.
    Device->Advance(10000);
    Form->PauseBtnClick();
    Select(1);
    Device->Log.clear();
    // The double click itself; the list's filter sees it before the view does.
    QWidget* Viewport = Form->Browser->FileLB()->viewport();
    QMouseEvent DblClick(QEvent::MouseButtonDblClick, QPointF(5, 5),
                         Viewport->mapToGlobal(QPointF(5, 5)), Qt::LeftButton, Qt::LeftButton,
                         Qt::NoModifier);
    QCoreApplication::sendEvent(Viewport, &DblClick);
    // The order matters: the old file is closed before the new one is opened, and Seek 0 starts it
    // from the beginning. The selected row 1 is what plays, wherever the click landed.
    QCOMPARE(Device->Log, QStringList({"Close", "Open " + B, "Seek 0", "Play"}));
    QVERIFY(!Player().IsPaused());
    QVERIFY(Panel()->PlayBtn->isChecked());
}

void TPlayerUiTest::altDFocusesThePlayingEntry() {
    for (int i = 0; i < 60; ++i) {
        // Two digits with a leading zero make the order by name equal the order by number, so row
        // 55 is "55.mp3".
        Touch(MusicPath(QStringLiteral("%1.mp3").arg(i, 2, 10, QLatin1Char('0'))));
    }
    Create();
    QVERIFY(Form->Browser->SelectFolder(Music->path()));
    Form->show();
    QVERIFY(QTest::qWaitForWindowExposed(Form.get()));
    Form->FormActivate();
    Form->Browser->WaitForFill();
    QCOMPARE(Form->Browser->Count(), 60);
    TFileListView* List = Form->Browser->FileLB();

    Select(55);
    Form->PlayBtnClick();
    Form->StopBtnClick();  // the player's file name stays set after a stop
    // Now three things differ: the player's file is row 55, the selection is row 1 and the view
    // stands at the top. The shortcut has to bring back the first without touching the second.
    Select(1);
    List->scrollToTop();
    Form->activateWindow();
    List->setFocus();
    // A key shortcut works only in the active window, so both activation and focus are awaited
    // before the key is sent.
    QVERIFY(QTest::qWaitForWindowActive(Form.get()));
    QTRY_VERIFY(List->hasFocus());

    QTest::keyClick(List, Qt::Key_D, Qt::AltModifier);
    const QModelIndex Playing = Form->Browser->FileModel()->index(55);
    // The current entry moves to the playing one and is scrolled into view, while the selection
    // stays on row 1; current and selected are separate states of the view.
    QCOMPARE(List->currentIndex(), Playing);
    QCOMPARE(Form->Browser->SelectedRows(), QList<int>{1});
    QVERIFY(List->viewport()->rect().contains(List->visualRect(Playing)));
}

void TPlayerUiTest::endOfTrack_data() {
    QTest::addColumn<bool>("AutoNext");
    QTest::addColumn<int>("Playing");
    QTest::addColumn<int>("Next");  // -1: stays stopped
    QTest::newRow("auto next on") << true << 0 << 1;
    QTest::newRow("auto next off") << false << 0 << -1;
    // The list has rows 0 to 2, so after row 2 there is no entry to go on with, and the player
    // stops although auto next is on.
    QTest::newRow("last entry") << true << 2 << -1;
}

void TPlayerUiTest::endOfTrack() {
    QFETCH(bool, AutoNext);
    QFETCH(int, Playing);
    QFETCH(int, Next);
    for (const char* N : {"a.mp3", "b.mp3", "c.mp3"}) {
        TestUtil::CopyFixture(*Music, QStringLiteral("notag.mp3"), QLatin1String(N));
    }
    Create();
    Form->Settings.AutoNextFile = AutoNext;
    Fill(Music->path());
    Select(Playing);
    Form->PlayBtnClick();
    // Advancing by the full length puts the fake at its end; the tick after it is what finds this
    // and acts on it.
    Device->Advance(200000);
    Form->Timer1Timer();
    if (Next < 0) {
        QVERIFY(!Device->IsOpen());
        VerifyStopped();
    } else {
        const QString NextPath = Form->Browser->Item(Next).Path;
        QCOMPARE(Device->OpenFileName(), NextPath);
        QCOMPARE(Device->Mode(), TMediaMode::Playing);
        QCOMPARE(Panel()->title(), Form->Browser->Item(Next).Caption());
        QVERIFY(Panel()->PlayBtn->isChecked());
        // The list's selection stays where it was.
        QCOMPARE(Form->Browser->SelectedRows(), QList<int>{Playing});
    }
}

void TPlayerUiTest::openError_data() {
    QTest::addColumn<bool>("ByTimer");
    QTest::newRow("play command") << false;
    QTest::newRow("automatic next file") << true;
}

void TPlayerUiTest::openError() {
    QFETCH(bool, ByTimer);
    TestUtil::CopyFixture(*Music, QStringLiteral("notag.mp3"), "a.mp3");
    const QString B = TestUtil::CopyFixture(*Music, QStringLiteral("notag.mp3"), "b.mp3");
    Create();
    Fill(Music->path());
    // Only the second file refuses to open. One row starts it directly; the other starts the first
    // file and reaches it through the end of the track.
    Device->FailOpen(B, QStringLiteral("Не удаётся открыть файл"));
    if (ByTimer) {
        Select(0);
        Form->PlayBtnClick();
        Device->Advance(200000);
        // AutoNextFile is not set here, so this row also relies on the setting being on in a fresh
        // configuration.
        Form->Timer1Timer();
    } else {
        Select(1);
        Panel()->PlayBtn->click();
    }
    QCOMPARE(Prompts->Count(TFakePrompts::kError), 1);
    QCOMPARE(Prompts->LastText(), QStringLiteral("Не удаётся открыть файл"));
    QVERIFY(Panel()->StopBtn->isChecked());
    QVERIFY(!Device->IsOpen());
    // The captions name the file that failed until the next stop.
    QCOMPARE(Panel()->title(), QStringLiteral("b.mp3"));
    // Later ticks do nothing for the player.
    Form->Timer1Timer();
    // The count stays at one. If a tick tried the failed file again, the running timer would bring
    // up a box every second.
    QCOMPARE(Prompts->Asked.size(), 1);
}

void TPlayerUiTest::trayHint_data() {
    QTest::addColumn<QString>("Hint");
    QTest::addColumn<QString>("Shown");
    // The hint comes in with "\r" between its two lines and is shown with "\n".
    const QString Head = QStringLiteral("Песня - Группа\r");
    QTest::newRow("short") << Head + "Файл: /m/a.mp3"
                           << "Песня - Группа\nФайл: /m/a.mp3";
    QTest::newRow("stopped") << "Melvarin"
                             << "Melvarin";
    // The path line has 7 + 200 + 10 = 217 characters. Of the room left by the first line, three
    // go to the dots and the rest is split: two thirds to the end, where the file name is, and one
    // third to the start.
    const QString Long = "Файл: /" + QString(200, QLatin1Char('d')) + "/конец.mp3";
    const int Room = kTrayHintMax - 15;  // after "Песня - Группа\n"
    const int Right = (Room - 3) * 2 / 3;
    const int Left = Room - 3 - Right;
    QTest::newRow("long path keeps its start and the file name")
        << Head + Long << "Песня - Группа\n" + Long.left(Left) + "..." + Long.right(Right);
    // Longer than the tag's fields allow: both parts are shortened.
    const QString Wide(40, QChar(0x0416));
    const QString Path = "Файл: /" + QString(100, QLatin1Char('d')) + "/x.mp3";
    // Both lines are too long, so each gets 63 characters: 40 + 3 + 17 + 3 for the first, and 20 +
    // 3 + 40 for the path, where 40 is two thirds of 60. With the line break that makes 127.
    QTest::newRow("long first line is cut at its end")
        << Wide + " - " + Wide + "\r" + Path
        << Wide + " - " + Wide.left(17) + "...\n" + Path.left(20) + "..." + Path.right(40);
}

void TPlayerUiTest::trayHint() {
    QFETCH(QString, Hint);
    QFETCH(QString, Shown);
    const QString Text = TrayHintText(Hint);
    QCOMPARE(Text, Shown);
    QVERIFY(Text.size() <= kTrayHintMax);
}

// The tag store writes the playing file: the player lets it go, the tag is
// written, and playback goes on at the same place, playing (not paused), with
// the new record.
void TPlayerUiTest::handOverOnTheRealDeviceKeepsThePosition() {
    const QString A = TestUtil::CopyFixture(*Music, QStringLiteral("tagged.mp3"), "a.mp3");
    Create(/*Real=*/true);
    Fill(Music->path());
    Select(0);
    Form->PlayBtnClick();
    QCOMPARE(Prompts->Asked.size(), 0);
    IMediaDevice& Dev = Form->PlayerUnit->Device();
    // Waits until playback has left the start; from position 0 a restart at the beginning could
    // not be told from a kept position.
    QTRY_VERIFY(Dev.Position() > 0);
    Form->PauseBtnClick();
    const qint32 Position = Dev.Position();

    TSongInfo Song = Ctx->Tags.ReadSongInfo(A);
    // While the player holds the file, the record carries this status instead of ssTagRead. The
    // cast matches the type of the Status field.
    QCOMPARE(Song.Status, quint8(ssHeldByPlayer));
    Song.Title.setText(*Cp1251::Encode(QStringLiteral("Другая")));
    QVERIFY(Ctx->Tags.WriteSongInfo(A, Song));

    QCOMPARE(Player().PlayerFileName(), A);
    QVERIFY(!Player().IsPaused());
    QVERIFY(Panel()->PlayBtn->isChecked());
    // Playback is running again after the write, so the position may already be past the one noted
    // during the pause, but never before it.
    QVERIFY(Dev.Position() >= Position);
    QCOMPARE(Panel()->title(), QStringLiteral("Другая"));
    QCOMPARE(Ctx->Tags.ReadSongInfo(A).Status, quint8(ssHeldByPlayer));

    // Once stopped, the player no longer holds the file. The status ssTagRead then shows that the
    // new title was read from the file's own tag.
    Form->StopBtnClick();
    const TSongInfo Written = Ctx->Tags.ReadSongInfo(A);
    QCOMPARE(Written.Status, quint8(ssTagRead));
    QCOMPARE(Cp1251::Decode(Written.Title.text()), QStringLiteral("Другая"));
}

// The window's own timer finds the end of a track played through SDL's dummy
// driver and starts the next entry.
void TPlayerUiTest::realDeviceGoesOnWithTheNextEntry() {
    const QString A = TestUtil::CopyFixture(*Music, QStringLiteral("notag.mp3"), "a.mp3");
    const QString B = TestUtil::CopyFixture(*Music, QStringLiteral("tagged.mp3"), "b.mp3");
    Create(/*Real=*/true);
    Fill(Music->path());
    Select(0);
    Form->PlayBtnClick();
    QCOMPARE(Player().PlayerFileName(), A);
    // Create() stopped the timer, so it is started again here and no tick is called by hand.
    Form->Timer1->start();
    // The wait has to cover the whole first track in real time, plus up to one timer interval of
    // 1000 ms until its end is noticed.
    QTRY_COMPARE_WITH_TIMEOUT(Player().PlayerFileName(), B, 15000);
    QCOMPARE(Form->PlayerUnit->Device().Mode(), TMediaMode::Playing);
    QCOMPARE(Panel()->title(), QStringLiteral("Песня"));
    QCOMPARE(Prompts->Asked.size(), 0);
}

int main(int argc, char** argv) {
    // The tests cast qApp to this class to set the prompts, so a plain QApplication would not do.
    TMelvarinApplication App(argc, argv);
    TPlayerUiTest Test;
    return QTest::qExec(&Test, argc, argv);
}

#include "tst_playerui.moc"
