#pragma once
// The player's logic: one file at a time on an IMediaDevice, shown through
// IPlayerView, going on with the next entry of an IPlayList. It is the holder
// of core's hand-over (IPlayerFileHolder): tag writers release its file and
// hand it back.
//
// Wiring for the window:
// - the buttons, menu entries and short cuts call PlayBtnClick, PauseBtnClick,
//   StopBtnClick; the file list's double click calls FileLBDblClick; the
//   list's pop-up "find the playing file" calls FindPlayingClick;
// - the slider's value change calls TrackBar1Change(value);
// - Timer1 (1000 ms) calls Timer1Timer, then moves its square. Timer1Timer
//   raises EMediaError when the automatic next file cannot be opened; the
//   window shows the text in its error box and skips the square on that tick.
// - PlayFile and PlayBtnClick raise EMediaError the same way.
//
// Choices:
// - When the playing file has no entry in the list (the user moved to another
//   folder), the end of the track stops and starts nothing.
// - A device that reports a length of 0 leaves the slider at 0.
// - The playing file's entry, for the next file and for "find the playing
//   file", is matched with letter case: on Linux "Song.mp3" and "song.mp3"
//   are two files.
// - Times are exact: the slider's percent and the seek position are rounded
//   from the exact ratio (ties to the even number), with no floating point.

#include "appsettings.h"
#include "genres.h"
#include "mediadevice.h"
#include "playerholder.h"
#include "playerview.h"
#include "songinfo.h"
#include "tagstore.h"

#include <QString>

class TPlayer final : public IPlayerFileHolder {
  public:
    // All references must outlive the player. Genres serves the player's own
    // reads of the tag (the record PlayingSong).
    TPlayer(IMediaDevice& Device, IPlayerView& View, IPlayList& List, const TAppSettings& Settings,
            const TGenreTable& Genres);

    // IPlayerFileHolder
    QString PlayerFileName() const override { return FileName; }
    TSongInfo PlayingSong() const override { return Song; }
    bool HoldsPlayerFile() const override { return Device.Mode() != TMediaMode::NotOpen; }
    qint32 ReleasePlayerFile() override;
    // With a file name: loads it and plays from Position (raises EMediaError
    // when it cannot be opened). With an empty name: moves the loaded file to
    // Position, playing on or, while paused, staying paused.
    void PlayFile(qint32 Position, const QString& FileName) override;

    void PlayBtnClick();
    void PauseBtnClick();
    void StopBtnClick();
    // The file list's double click: starts the selected file anew, also from a pause.
    void FileLBDblClick();
    void TrackBar1Change(int SliderPosition);
    void Timer1Timer();
    void FindPlayingClick();

    bool IsPaused() const { return Paused; }
    bool SeekOnSliderChange() const { return SeekOnSlider; }
    TPlayerButton ButtonDown() const { return Down; }

  private:
    void SetDown(TPlayerButton Button);
    // The entry of the playing file: first entry whose caption is the file's
    // name and whose path is its path; -1 when none.
    int FindPlayingEntry() const;

    IMediaDevice& Device;
    IPlayerView& View;
    IPlayList& List;
    const TAppSettings& Settings;
    TTagStore Tags;

    TSongInfo Song;
    QString FileName;
    bool Paused = false;
    bool SeekOnSlider = true;
    TPlayerButton Down = TPlayerButton::Stop;
};

// Minutes and seconds, "%.2d:%.2d"; minutes are not limited to two digits.
QString FormatTime(qint32 Milliseconds);

// Num / Den rounded to the nearest integer, ties to the even one (Den > 0, Num >= 0).
qint64 RoundRatioHalfEven(qint64 Num, qint64 Den);
