/*
 * Drives one media device from button, slider and timer events and mirrors its state in the view.
 * Given a name, PlayFile stops, reads the tag, opens the file and calls itself with an empty name,
 * which seeks and plays. StopBtnClick closes the device and resets the view but keeps FileName and
 * Song. Paused decides between resuming and loading, and SeekOnSlider keeps the timer's own slider
 * moves from becoming seeks.
 */
#include "player.h"

#include "cp1251.h"

#include <QFileInfo>

namespace {

const QString kAppName = QStringLiteral("Melvarin");
const QString kPlayerCaption = QStringLiteral("Проигрыватель");

}  // namespace

QString FormatTime(qint32 Milliseconds) {
    // Cut, not rounded: 61999 ms gives 61 seconds, shown as "01:01".
    const qint32 Seconds = Milliseconds / 1000;
    return QString::asprintf("%.2d:%.2d", Seconds / 60, Seconds % 60);
}

qint64 RoundRatioHalfEven(qint64 Num, qint64 Den) {
    qint64 Quot = Num / Den;
    const qint64 Rest2 = (Num % Den) * 2;
    // Twice the remainder is compared with Den, which needs no fractions: 5/2 ties on an even 2
    // and stays 2, 7/2 ties on an odd 3 and becomes 4.
    if (Rest2 > Den || (Rest2 == Den && (Quot % 2) != 0)) {
        ++Quot;
    }
    return Quot;
}

TPlayer::TPlayer(IMediaDevice& Device, IPlayerView& View, IPlayList& List,
                 const TAppSettings& Settings, const TGenreTable& Genres)
    : Device(Device), View(View), List(List), Settings(Settings), Tags(Genres, *this) {}

void TPlayer::SetDown(TPlayerButton Button) {
    Down = Button;
    View.SetButtonDown(Button);
}

void TPlayer::PlayFile(qint32 Position, const QString& NewFileName) {
    if (NewFileName.isEmpty()) {
        try {
            // Seek leaves the device stopped, so Play must follow. While paused only the label
            // moves, and a later PlayBtnClick resumes from here.
            Device.Seek(Position);
            if (Paused) {
                View.SetCurTime(FormatTime(Device.Position()));
            } else {
                Device.Play();
            }
        } catch (const EMediaError&) {
            // Nothing is loaded: nothing changes.
        }
        return;
    }

    // Also clears Paused; otherwise the inner PlayFile below would seek but not play.
    StopBtnClick();
    // The player holds no file now, so this is the file's own record.
    const TSongInfo Read = Tags.ReadSongInfo(NewFileName);
    Song = Read;

    const QString Title = Cp1251::Decode(Song.Title.text());
    const QString Artist = Cp1251::Decode(Song.Artist.text());
    QString Caption = TrimBlanks(Title);
    if (Caption.isEmpty()) {
        Caption = QFileInfo(NewFileName).fileName();
    }
    View.SetPlayerCaption(Caption);
    View.SetApplicationTitle(Caption + QStringLiteral(" - ") + kAppName);
    View.SetWindowCaption(Artist + QStringLiteral(" - ") + Title + QStringLiteral(" - ") +
                          kAppName);
    FileName = NewFileName;

    try {
        Device.Open(NewFileName);
        View.SetAllTime(FormatTime(Device.Length()));
        View.SetSeparatorVisible(true);
        PlayFile(Position, QString());
    } catch (...) {
        SetDown(TPlayerButton::Stop);
        throw;
    }
    SetDown(TPlayerButton::Play);
    View.SetTrayHint(Title + QStringLiteral(" - ") + Artist + QStringLiteral("\rФайл: ") +
                     NewFileName);
}

qint32 TPlayer::ReleasePlayerFile() {
    // Pausing first holds the position still while it is read, and the read must come before
    // StopBtnClick, as a closed device has no position.
    PauseBtnClick();
    qint32 Position = 0;
    try {
        Position = Device.Position();
    } catch (const EMediaError&) {
        Position = 0;
    }
    StopBtnClick();
    return Position;
}

void TPlayer::PlayBtnClick() {
    try {
        if (Paused) {
            Device.Play();
            Paused = false;
            SetDown(TPlayerButton::Play);
        } else {
            const int Selected = List.FirstSelected();
            if (Selected < 0) {
                StopBtnClick();
            } else {
                PlayFile(0, List.FullPath(Selected));
            }
        }
    } catch (...) {
        // The tag panel is refreshed also when the file failed to open.
        View.ShowInfo();
        throw;
    }
    View.ShowInfo();
}

void TPlayer::PauseBtnClick() {
    SetDown(TPlayerButton::Pause);
    try {
        Device.Pause();
    } catch (const EMediaError&) {
        SetDown(TPlayerButton::Stop);
    }
    // The catch above may have moved Down to Stop, so Paused ends up false when nothing is open.
    Paused = Down == TPlayerButton::Pause;
}

void TPlayer::StopBtnClick() {
    // Close comes before the slider reset: the change to 0 reaches TrackBar1Change, whose Length
    // call then raises and ends it. With the file still open it would seek to 0 and play.
    Device.Close();
    View.SetSliderPosition(0);
    Paused = false;
    View.SetPlayerCaption(kPlayerCaption);
    View.SetApplicationTitle(kAppName);
    View.SetTrayHint(kAppName);
    View.SetWindowCaption(kAppName);
    View.SetCurTime(QString());
    View.SetAllTime(QString());
    View.SetSeparatorVisible(false);
    SetDown(TPlayerButton::Stop);
}

void TPlayer::FileLBDblClick() {
    Paused = false;
    PlayBtnClick();
}

void TPlayer::TrackBar1Change(int SliderPosition) {
    if (!SeekOnSlider) {
        return;
    }
    qint32 Length = 0;
    try {
        Length = Device.Length();
    } catch (const EMediaError&) {
        return;
    }
    // The product needs 64 bits for long files. Slider 25 of 200000 ms gives 50000.
    const qint64 Position =
        RoundRatioHalfEven(qint64(Length) * qBound(0, SliderPosition, 100), 100);
    PlayFile(qint32(Position), QString());
}

void TPlayer::Timer1Timer() {
    qint32 Position = 0;
    qint32 Length = 0;
    try {
        Position = Device.Position();
        Length = Device.Length();
    } catch (const EMediaError&) {
        return;
    }
    if (Device.Mode() == TMediaMode::Playing) {
        // At 3000 of 200000 ms the slider goes to 2 (1.5 rounded to even); taken as a user's move,
        // that would seek to 4000.
        SeekOnSlider = false;
        const int Slider =
            Length > 0 ? int(RoundRatioHalfEven(qint64(qBound(0, Position, Length)) * 100, Length))
                       : 0;
        View.SetSliderPosition(Slider);
        View.SetCurTime(FormatTime(Position));
        SeekOnSlider = true;
    } else if (Position == Length) {
        // The track has ended.
        const int Entry = FindPlayingEntry();
        StopBtnClick();
        // The last entry and a file not in the list both give -1, so the player stays stopped.
        const int Next = Entry >= 0 && Entry + 1 < List.Count() ? Entry + 1 : -1;
        if (Next >= 0 && Settings.AutoNextFile) {
            PlayFile(0, List.FullPath(Next));
        }
    }
}

int TPlayer::FindPlayingEntry() const {
    const QString Name = QFileInfo(FileName).fileName();
    if (Name.isEmpty()) {
        return -1;
    }
    // Letter case counts: "Song.mp3" and "song.mp3" are two files.
    for (int i = 0, n = List.Count(); i < n; ++i) {
        if (List.Caption(i) == Name && List.FullPath(i) == FileName) {
            return i;
        }
    }
    return -1;
}

void TPlayer::FindPlayingClick() {
    const QString Name = QFileInfo(FileName).fileName();
    if (Name.isEmpty()) {
        return;
    }
    for (int i = 0, n = List.Count(); i < n; ++i) {
        // Compares the name alone, without the path that FindPlayingEntry also checks.
        if (List.Caption(i) == Name) {
            List.FocusEntry(i);
            return;
        }
    }
}
