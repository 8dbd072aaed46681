// The player's logic on the fake device: commands, captions, the slider, the
// timer's end of track and the hand-over.

#include "fakemediadevice.h"
#include "player.h"
#include "playerfakes.h"
#include "testutil.h"

#include <QDir>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {

// A player over the fake device with a list of entries. Paths need not exist
// unless a test reads their tags.
struct TRig {
    // The order of the members matters: Player takes references to the five above it, so it is
    // declared last, built after them and destroyed before them.
    TFakeMediaDevice Device;
    TFakePlayerView View;
    TFakePlayList List;
    TAppSettings Settings;
    TGenreTable Genres;
    TPlayer Player{Device, View, List, Settings, Genres};

    // Until this link is set, slider changes in the view reach nobody and no test could see a seek
    // caused by the slider.
    TRig() { View.Player = &Player; }

    void Select(int Index) { List.Selected = Index; }
    // Plays the selected entry with the play command.
    void PlaySelected(int Index) {
        // The selection has to be in place before the press, because the play command reads it.
        // While a file is paused the same press resumes that file instead, whatever Index says.
        Select(Index);
        Player.PlayBtnClick();
    }
};

// The tray hint has two parts, the song and the file's path, with a carriage return between them.
QString Sep() {
    return QStringLiteral("\r");
}

}  // namespace

// Tests that need a player build a fresh TRig, so nothing carries over from one to the next. No
// real time passes: Device.Advance moves the fake's playing position, and a direct call of
// Timer1Timer is the window's timer tick. What ends by Advance is therefore noticed by the player
// only at the next tick call.
class TestPlayer : public QObject {
    Q_OBJECT

  private slots:
    void formatTime_data() {
        QTest::addColumn<qint32>("Ms");
        QTest::addColumn<QString>("Text");
        // Milliseconds are cut off, not rounded: 59999 ms is 59 whole seconds. Minutes do not roll
        // over into hours: 3725000 ms is 3725 s, which is 62 x 60 + 5.
        QTest::newRow("zero") << 0 << "00:00";
        QTest::newRow("below a second") << 999 << "00:00";
        QTest::newRow("just below a minute") << 59999 << "00:59";
        QTest::newRow("a minute and a second") << 61000 << "01:01";
        QTest::newRow("an hour and more") << 3725000 << "62:05";
        QTest::newRow("three-digit minutes") << 6000000 << "100:00";
    }
    void formatTime() {
        QFETCH(qint32, Ms);
        QFETCH(QString, Text);
        QCOMPARE(FormatTime(Ms), Text);
    }

    void captions_data() {
        QTest::addColumn<QString>("Fixture");
        QTest::addColumn<QByteArray>("Tag");  // appended to notag.mp3 when not empty
        QTest::addColumn<QString>("Group");
        QTest::addColumn<QString>("Window");
        QTest::addColumn<QString>("Hint");  // before "\rФайл: " + path

        // The captions are joined without regard to empty parts: the window shows artist, " - ",
        // title, " - Melvarin", and the hint shows title, " - ", artist. With both empty only the
        // separators remain, while the group caption falls back to the file name.
        QTest::newRow("no tag: the file name") << "notag.mp3" << QByteArray() << "song.mp3"
                                               << " -  - Melvarin"
                                               << " - ";
        QTest::newRow("tag in Windows-1251") << "tagged.mp3" << QByteArray() << "Песня"
                                             << "Группа - Песня - Melvarin"
                                             << "Песня - Группа";
        // A complete ID3v1 tag is built by hand: 3 bytes of marker, 30 of title, 30 of artist, 64
        // for album, year and comment, and 1 of genre make the 128 bytes the format requires.
        // Changing one field's width would shift everything after it.
        QByteArray Padded("TAG");
        Padded += QByteArray("  Two  words  ").leftJustified(30, '\0');
        Padded += QByteArray(" Band").leftJustified(30, '\0');
        Padded += QByteArray(30 + 4 + 30, '\0');
        Padded += char(255);
        // Trimming takes the blanks at the ends only; the two blanks between the words survive
        // even in the group caption.
        QTest::newRow("group caption trimmed, window caption as stored")
            << "notag.mp3" << Padded << "Two  words"
            << " Band -   Two  words   - Melvarin"
            << "  Two  words   -  Band";
        // Here the artist is empty too, so one run of 94 zero bytes covers artist, album, year and
        // comment, again for 128 bytes in all. The title consists of blank characters only and
        // trims to nothing, which must count as no title for the group caption.
        QByteArray Blank("TAG");
        Blank += QByteArray(" \t ").leftJustified(30, '\0');
        Blank += QByteArray(30 + 30 + 4 + 30, '\0');
        Blank += char(255);
        QTest::newRow("title of blanks: the file name") << "notag.mp3" << Blank << "song.mp3"
                                                        << " -  \t  - Melvarin"
                                                        << " \t  - ";
    }
    void captions() {
        QFETCH(QString, Fixture);
        QFETCH(QByteArray, Tag);
        QFETCH(QString, Group);
        QFETCH(QString, Window);
        QFETCH(QString, Hint);
        QTemporaryDir Dir;
        // Every fixture is copied to the same name, so the rows that fall back to the file name
        // can all expect song.mp3.
        const QString Path = TestUtil::CopyFixture(Dir, Fixture, QStringLiteral("song.mp3"));
        if (!Tag.isEmpty()) {
            // An ID3v1 tag is found in the last 128 bytes of a file, so it has to be appended
            // after the audio data.
            QVERIFY(TestUtil::WriteAll(Path, TestUtil::ReadAll(Path) + Tag));
        }
        TRig R;
        R.List.Add(Path);
        R.PlaySelected(0);

        QCOMPARE(R.View.PlayerCaption, Group);
        QCOMPARE(R.View.ApplicationTitle, Group + " - Melvarin");
        QCOMPARE(R.View.WindowCaption, Window);
        QCOMPARE(R.View.TrayHint, Hint + Sep() + "Файл: " + Path);
        QCOMPARE(R.View.Down, TPlayerButton::Play);
        // No length is set in this test, so this is the fake device's default: 200 s, or 3 min 20
        // s.
        QCOMPARE(R.View.AllTime, QStringLiteral("03:20"));
        QVERIFY(R.View.SeparatorVisible);
        // The play command asks the view to show the song information once. Starting through
        // PlayFile does not, which endOfTrack checks with a count of 0.
        QCOMPARE(R.View.ShowInfoCount, 1);
        QCOMPARE(R.Player.PlayerFileName(), Path);

        // A stop puts every caption back and empties the display.
        R.Device.Advance(5000);
        R.Player.StopBtnClick();
        QCOMPARE(R.View.PlayerCaption, QStringLiteral("Проигрыватель"));
        QCOMPARE(R.View.ApplicationTitle, QStringLiteral("Melvarin"));
        QCOMPARE(R.View.WindowCaption, QStringLiteral("Melvarin"));
        QCOMPARE(R.View.TrayHint, QStringLiteral("Melvarin"));
        QVERIFY(R.View.CurTime.isEmpty());
        QVERIFY(R.View.AllTime.isEmpty());
        QVERIFY(!R.View.SeparatorVisible);
        QCOMPARE(R.View.Down, TPlayerButton::Stop);
        QVERIFY(!R.Device.IsOpen());
        // FindPlayingClick still needs the name after a stop, see findPlayingAfterStop. A set name
        // is thus no sign that a file is open.
        QCOMPARE(R.Player.PlayerFileName(), Path);  // stays set
    }

    void pauseWithNothingLoaded() {
        TRig R;
        R.Player.PauseBtnClick();
        QCOMPARE(R.View.Down, TPlayerButton::Stop);
        QVERIFY(!R.Player.IsPaused());
        // A play command after it starts nothing from a pause: nothing is selected.
        R.Player.PlayBtnClick();
        QVERIFY(!R.Device.IsOpen());
        QCOMPARE(R.View.Down, TPlayerButton::Stop);
    }

    void pauseTwiceKeepsPauseAndPlayResumes() {
        TRig R;
        R.List.Add("/m/a.mp3");
        R.PlaySelected(0);
        R.Device.Advance(7000);
        R.Player.PauseBtnClick();
        R.Player.PauseBtnClick();  // no toggle
        QVERIFY(R.Player.IsPaused());
        QCOMPARE(R.View.Down, TPlayerButton::Pause);
        R.Device.Advance(3000);
        // The 3000 ms passed while paused do not count, so the position is still that of the
        // pause.
        QCOMPARE(R.Device.Position(), 7000);

        R.Select(-1);  // the paused file resumes whatever is selected
        // With the log emptied, the comparison below proves that resuming is a single Play: no new
        // open, which would lose the position, and no seek.
        R.Device.Log.clear();
        R.Player.PlayBtnClick();
        QCOMPARE(R.Device.Log, QStringList{"Play"});
        QCOMPARE(R.Device.Mode(), TMediaMode::Playing);
        QCOMPARE(R.Device.Position(), 7000);
        QVERIFY(!R.Player.IsPaused());
        QCOMPARE(R.View.Down, TPlayerButton::Play);
    }

    void playWhilePlayingStartsSelectedFromZero_data() {
        QTest::addColumn<int>("Second");
        QTest::newRow("same file") << 0;
        QTest::newRow("other file") << 1;
    }
    void playWhilePlayingStartsSelectedFromZero() {
        QFETCH(int, Second);
        TRig R;
        R.List.Add("/m/a.mp3");
        R.List.Add("/m/b.mp3");
        R.PlaySelected(0);
        R.Device.Advance(42000);
        // A press during playing is neither ignored nor a resume. Even for the same file the
        // position must fall from 42000 back to 0.
        R.PlaySelected(Second);
        QCOMPARE(R.Device.OpenFileName(), R.List.FullPath(Second));
        QCOMPARE(R.Device.Mode(), TMediaMode::Playing);
        QCOMPARE(R.Device.Position(), 0);
        QCOMPARE(R.View.Down, TPlayerButton::Play);
    }

    void playWithNothingSelectedStops() {
        TRig R;
        R.List.Add("/m/a.mp3");
        R.PlaySelected(0);
        // With nothing selected the press acts as a stop and closes the file that was playing. The
        // view is still asked for the song information, hence the count of 2 below.
        R.PlaySelected(-1);
        QVERIFY(!R.Device.IsOpen());
        QCOMPARE(R.View.Down, TPlayerButton::Stop);
        QCOMPARE(R.View.ShowInfoCount, 2);
    }

    void doubleClickStartsAnewFromPause() {
        TRig R;
        R.List.Add("/m/a.mp3");
        R.PlaySelected(0);
        R.Device.Advance(9000);
        R.Player.PauseBtnClick();
        // Unlike the play command, a double click does not resume the paused file at 9000 ms; it
        // starts the selected entry from the beginning.
        R.Player.FileLBDblClick();
        QCOMPARE(R.Device.Position(), 0);
        QCOMPARE(R.Device.Mode(), TMediaMode::Playing);
        QVERIFY(!R.Player.IsPaused());
    }

    void slider_data() {
        QTest::addColumn<qint32>("Length");
        QTest::addColumn<int>("Slider");
        QTest::addColumn<qint32>("Position");  // where the seek goes
        QTest::addColumn<qint32>("Landed");    // where playing goes on
        QTest::newRow("half of 200000") << 200000 << 50 << 100000 << 100000;
        QTest::newRow("start") << 200000 << 0 << 0 << 0;
        // The target is length x slider / 100, with an exact half going to the even neighbour: 250
        // x 1 / 100 = 2.5 becomes 2, and 350 x 1 / 100 = 3.5 becomes 4. Rounding halves up would
        // give 3 in the first case.
        QTest::newRow("tie rounds down to even") << 250 << 1 << 2 << 2;
        QTest::newRow("tie rounds up to even") << 350 << 1 << 4 << 4;
        QTest::newRow("above a half rounds up") << 1999 << 33 << 660 << 660;
        // 2147483 x 7 / 100 is 150323.81, so 150324 is the nearest millisecond.
        QTest::newRow("no floating-point drift") << 2147483 << 7 << 150324 << 150324;
        // Playing from the end starts the file again, as the device does.
        QTest::newRow("end while playing restarts") << 200000 << 100 << 200000 << 0;
    }
    void slider() {
        QFETCH(qint32, Length);
        QFETCH(int, Slider);
        QFETCH(qint32, Position);
        QFETCH(qint32, Landed);
        TRig R;
        R.Device.SetDefaultLength(Length);
        R.List.Add("/m/a.mp3");
        R.PlaySelected(0);
        R.View.MoveSlider(Slider);
        QCOMPARE(R.Device.Position(), Landed);
        QCOMPARE(R.Device.Mode(), TMediaMode::Playing);
        // Only the last two calls are compared, since starting the file has logged calls before
        // them. The log shows the seek's target even where playing then moves the position away,
        // as in the row that restarts from the end.
        QCOMPARE(R.Device.Log.mid(R.Device.Log.size() - 2),
                 (QStringList{QStringLiteral("Seek %1").arg(Position), "Play"}));
    }

    void sliderWithNothingLoadedDoesNothing() {
        TRig R;
        R.View.MoveSlider(50);
        QVERIFY(R.Device.Log.isEmpty());
        QCOMPARE(R.View.Down, TPlayerButton::Stop);
        // Also after a stop: the file name stays, but nothing is open.
        R.List.Add("/m/a.mp3");
        R.PlaySelected(0);
        R.Player.StopBtnClick();
        // Playing and stopping have filled the log; it is emptied so that any call caused by the
        // slider shows up.
        R.Device.Log.clear();
        R.View.MoveSlider(30);
        QVERIFY(R.Device.Log.isEmpty());
    }

    void sliderToEndWhilePausedEndsTrackAtNextTick() {
        TRig R;
        R.Device.SetDefaultLength(200000);
        R.List.Add("/m/a.mp3");
        R.List.Add("/m/b.mp3");
        R.PlaySelected(0);
        R.Device.Advance(10000);
        R.Player.PauseBtnClick();
        // 100 % of 200000 ms is the very end. The pause survives the move and the time display
        // follows at once, without waiting for a tick.
        R.View.MoveSlider(100);
        QCOMPARE(R.Device.Position(), 200000);
        QVERIFY(R.Player.IsPaused());
        QCOMPARE(R.View.Down, TPlayerButton::Pause);
        QCOMPARE(R.View.CurTime, QStringLiteral("03:20"));
        QVERIFY(R.Device.Mode() != TMediaMode::Playing);

        // A pause normally keeps the tick from doing anything, but a position equal to the length
        // counts as the end of the track even then. The player goes on to the next entry and the
        // pause is dropped.
        R.Player.Timer1Timer();
        QCOMPARE(R.Device.OpenFileName(), QStringLiteral("/m/b.mp3"));
        QCOMPARE(R.Device.Mode(), TMediaMode::Playing);
        QVERIFY(!R.Player.IsPaused());
    }

    void timerMovesSliderWithoutSeeking() {
        TRig R;
        R.Device.SetDefaultLength(200000);
        R.List.Add("/m/a.mp3");
        R.PlaySelected(0);
        R.Device.Advance(61000);  // 30.5 % -> 30 (tie to even)
        R.Device.Log.clear();
        // The tick sets the slider, and the view reports that change back to the player before the
        // setter returns. The player has to tell it from a user's move; otherwise it would seek to
        // 30 % = 60000 ms and jump back a second.
        R.Player.Timer1Timer();
        QCOMPARE(R.View.Slider, 30);
        QCOMPARE(R.View.CurTime, QStringLiteral("01:01"));
        QVERIFY(R.Device.Log.isEmpty());  // the slider's change did not seek
        // Seeking must be switched on again after the tick, or the user's next move of the slider
        // would be ignored.
        QVERIFY(R.Player.SeekOnSliderChange());
        QCOMPARE(R.Device.Position(), 61000);

        // A paused player is not updated.
        R.Player.PauseBtnClick();
        // An emptied display makes a write by the next tick visible; the old text would look the
        // same either way.
        R.View.CurTime.clear();
        R.Player.Timer1Timer();
        QVERIFY(R.View.CurTime.isEmpty());
        QCOMPARE(R.View.Slider, 30);
    }

    void zeroLengthLeavesSliderAtZero() {
        TRig R;
        R.Device.SetDefaultLength(0);
        R.List.Add("/m/a.mp3");
        R.PlaySelected(0);
        QCOMPARE(R.Device.Mode(), TMediaMode::Playing);  // the fake plays until advanced
        // The field is written directly, so the player gets no notification from this. The tick
        // then has a real change to make, from 7 to 0, and must get there without dividing by the
        // length of zero.
        R.View.Slider = 7;
        R.Device.Log.clear();
        R.Player.Timer1Timer();
        QCOMPARE(R.View.Slider, 0);
        QCOMPARE(R.View.CurTime, QStringLiteral("00:00"));
        QVERIFY(R.Device.Log.isEmpty());
        // Once it stops, position equals length: the track has ended.
        R.Device.Advance(1);
        // Position and length are both 0 while the file plays as well, so equality alone does not
        // end a track; the device must also have stopped playing. There is no second entry, so the
        // device is closed.
        R.Player.Timer1Timer();
        QVERIFY(!R.Device.IsOpen());
    }

    void endOfTrack_data() {
        QTest::addColumn<bool>("AutoNext");
        QTest::addColumn<QString>("Playing");
        QTest::addColumn<QString>("Next");  // empty: stays stopped
        // The next entry is looked up from the full path of the file that played, compared
        // exactly. A path that matches no entry has no successor, and the player stops as it does
        // after the last entry.
        QTest::newRow("auto next on") << true << "/m/a.mp3"
                                      << "/m/b.mp3";
        QTest::newRow("auto next off") << false << "/m/a.mp3"
                                       << "";
        QTest::newRow("last entry") << true << "/m/c.mp3"
                                    << "";
        QTest::newRow("letter case counts: another file") << true << "/m/A.mp3"
                                                          << "";
        QTest::newRow("not in the list") << true << "/other/z.mp3"
                                         << "";
        QTest::newRow("same name, other folder: not this entry") << true << "/other/a.mp3"
                                                                 << "";
    }
    void endOfTrack() {
        QFETCH(bool, AutoNext);
        QFETCH(QString, Playing);
        QFETCH(QString, Next);
        TRig R;
        R.Settings.AutoNextFile = AutoNext;
        R.Device.SetDefaultLength(3000);
        for (const char* P : {"/m/a.mp3", "/m/b.mp3", "/m/c.mp3"}) {
            R.List.Add(QString::fromLatin1(P));
        }
        // The selection is put on the last entry to show that the advance starts from the file
        // that played: after a.mp3 comes b.mp3, although c.mp3 is selected.
        R.Select(2);
        R.Player.PlayFile(0, Playing);
        // One millisecond short of the 3000 ms length, so this tick must not yet change files.
        R.Device.Advance(2999);
        R.Player.Timer1Timer();
        QCOMPARE(R.Device.OpenFileName(), Playing);  // not yet

        R.Device.Advance(1);
        QCOMPARE(R.Device.Mode(), TMediaMode::Stopped);  // Ended until the tick
        // The device stops by itself at the end, but the player learns of it only from the tick,
        // so its button stays down until then.
        QCOMPARE(R.View.Down, TPlayerButton::Play);
        R.Player.Timer1Timer();
        if (Next.isEmpty()) {
            QVERIFY(!R.Device.IsOpen());
            QCOMPARE(R.View.Down, TPlayerButton::Stop);
            QCOMPARE(R.View.PlayerCaption, QStringLiteral("Проигрыватель"));
        } else {
            QCOMPARE(R.Device.OpenFileName(), Next);
            QCOMPARE(R.Device.Mode(), TMediaMode::Playing);
            QCOMPARE(R.Device.Position(), 0);
            QCOMPARE(R.View.Down, TPlayerButton::Play);
        }
        QCOMPARE(R.List.Selected, 2);  // the selection stays
        QCOMPARE(R.View.ShowInfoCount, 0);
    }

    void twoFilesOfTheSameName() {
        TRig R;
        R.Device.SetDefaultLength(1000);
        R.List.Add("/one/song.mp3");
        R.List.Add("/two/song.mp3");
        R.List.Add("/two/next.mp3");
        // The second of the two namesakes is played, so that a lookup by name and one by path give
        // different entries.
        R.Player.PlayFile(0, "/two/song.mp3");
        R.Player.FindPlayingClick();
        QCOMPARE(R.List.Focused, 0);  // by name only: the first of that name

        R.Device.Advance(1000);
        R.Player.Timer1Timer();
        // The advance compares whole paths and finds entry 1, so entry 2 follows. By name it would
        // have found entry 0 and played /two/song.mp3 again.
        QCOMPARE(R.Device.OpenFileName(), QStringLiteral("/two/next.mp3"));
    }

    void findPlayingAfterStop() {
        TRig R;
        R.List.Add("/m/a.mp3");
        R.List.Add("/m/B.mp3");  // another file: letter case counts
        R.List.Add("/m/b.mp3");
        R.Player.FindPlayingClick();  // nothing was ever loaded
        QCOMPARE(R.List.Focused, -1);
        R.Player.PlayFile(0, "/m/b.mp3");
        R.Player.StopBtnClick();
        // The lookup works from the remembered file name, so it needs no open device. An ignored
        // letter case would give entry 1 instead of 2.
        R.Player.FindPlayingClick();
        QCOMPARE(R.List.Focused, 2);
        QCOMPARE(R.List.Selected, -1);
    }

    void handOverKeepsPositionAndPlays_data() {
        QTest::addColumn<bool>("PausedBefore");
        QTest::newRow("playing") << false;
        QTest::newRow("paused") << true;
    }
    void handOverKeepsPositionAndPlays() {
        QFETCH(bool, PausedBefore);
        TRig R;
        R.List.Add("/m/a.mp3");
        R.PlaySelected(0);
        R.Device.Advance(123456);
        if (PausedBefore) {
            R.Player.PauseBtnClick();
        }
        // The position is handed out by the release itself, since the device is closed afterwards.
        // The caller keeps it and passes it to PlayFile once it is done with the file.
        const qint32 Position = R.Player.ReleasePlayerFile();
        QCOMPARE(Position, 123456);
        QVERIFY(!R.Device.IsOpen());
        QCOMPARE(R.View.Down, TPlayerButton::Stop);
        QVERIFY(!R.Player.IsPaused());

        // PlayFile takes the new path as given; it need not be in the list. Both rows end up
        // playing, so a pause from before the release is not restored.
        R.Player.PlayFile(Position, "/m/a-renamed.mp3");
        QCOMPARE(R.Device.OpenFileName(), QStringLiteral("/m/a-renamed.mp3"));
        QCOMPARE(R.Device.Position(), 123456);
        QCOMPARE(R.Device.Mode(), TMediaMode::Playing);
        QVERIFY(!R.Player.IsPaused());
        QCOMPARE(R.View.Down, TPlayerButton::Play);
        QCOMPARE(R.Player.PlayerFileName(), QStringLiteral("/m/a-renamed.mp3"));
    }

    void releaseWithNothingLoadedGivesZero() {
        TRig R;
        // Zero is also a valid start position, so a caller can pass the result on without a
        // special case.
        QCOMPARE(R.Player.ReleasePlayerFile(), 0);
        QCOMPARE(R.View.Down, TPlayerButton::Stop);
    }

    void playFileWithoutNameWhilePausedStaysPaused() {
        TRig R;
        R.List.Add("/m/a.mp3");
        R.PlaySelected(0);
        R.Player.PauseBtnClick();
        // An empty name means the file already loaded: only the position moves, and the pause
        // stays. The display shows the new place at once, 65000 ms as 01:05.
        R.Player.PlayFile(65000, QString());
        QCOMPARE(R.Device.Position(), 65000);
        QVERIFY(R.Device.Mode() != TMediaMode::Playing);
        QCOMPARE(R.View.CurTime, QStringLiteral("01:05"));
        QCOMPARE(R.View.Down, TPlayerButton::Pause);
        // Without a loaded file it changes nothing and raises nothing.
        R.Player.StopBtnClick();
        R.Device.Log.clear();
        R.Player.PlayFile(1000, QString());
        QCOMPARE(R.Device.Log, QStringList());
    }

    void failedOpen() {
        TRig R;
        R.List.Add("/m/a.mp3");
        R.List.Add("/m/bad.mp3");
        R.Device.FailOpen("/m/bad.mp3", "The file is not a valid MPEG stream");
        // A good file plays first, so the failed open also has to leave nothing of it running.
        R.PlaySelected(0);
        R.Select(1);
        try {
            // The play command lets the device's error through to its caller, but only after the
            // player has been brought back to a stopped state, as the checks below show.
            R.Player.PlayBtnClick();
            QFAIL("no error raised");
        } catch (const EMediaError& E) {
            QCOMPARE(E.Text(), QStringLiteral("The file is not a valid MPEG stream"));
        }
        QVERIFY(!R.Device.IsOpen());
        QCOMPARE(R.View.Down, TPlayerButton::Stop);
        // The captions are not all alike after a failure: the group names the file that could not
        // be opened, while the tray hint has the program's name.
        QCOMPARE(R.View.PlayerCaption, QStringLiteral("bad.mp3"));  // shows the failed file
        QCOMPARE(R.View.TrayHint, QStringLiteral("Melvarin"));
        QCOMPARE(R.Player.PlayerFileName(), QStringLiteral("/m/bad.mp3"));
        QCOMPARE(R.View.ShowInfoCount, 2);
        R.Player.Timer1Timer();  // nothing loaded: nothing happens
        QVERIFY(!R.Device.IsOpen());
    }

    void failedOpenInAutomaticAdvanceRaisesFromTimer() {
        TRig R;
        R.Device.SetDefaultLength(500);
        R.List.Add("/m/a.mp3");
        R.List.Add("/m/bad.mp3");
        R.Device.FailOpen("/m/bad.mp3", "Unknown error code");
        R.PlaySelected(0);
        R.Device.Advance(500);
        // Here no command is running that could receive the error, so it comes out of the tick
        // itself.
        QVERIFY_THROWS_EXCEPTION(EMediaError, R.Player.Timer1Timer());
        QCOMPARE(R.View.Down, TPlayerButton::Stop);
        // The failed file must not be tried again, or the same error would come back with every
        // tick.
        R.Player.Timer1Timer();  // later ticks do nothing
        QVERIFY(!R.Device.IsOpen());
    }
};

// The player sees its window only through the interfaces that the fakes implement, so an
// application object without a GUI is enough and no display is needed.
QTEST_GUILESS_MAIN(TestPlayer)
#include "tst_player.moc"
