#pragma once
// What the player's logic needs from the window: the controls of the player
// group and the captions it overwrites (IPlayerView), and the file list
// (IPlayList). The window implements both with its widgets; tests use fakes.

#include <QString>

// The three buttons of the player form one exclusive group: exactly one is down.
enum class TPlayerButton { Play, Pause, Stop };

class IPlayerView {
  public:
    virtual ~IPlayerView() = default;
    virtual void SetPlayerCaption(const QString& Text) = 0;     // PanelPlayer's title
    virtual void SetWindowCaption(const QString& Text) = 0;     // main window title
    virtual void SetApplicationTitle(const QString& Text) = 0;  // task bar title
    // The tray icon's hint; lines are separated by "\r".
    virtual void SetTrayHint(const QString& Text) = 0;
    virtual void SetCurTime(const QString& Text) = 0;    // CurTimeLabel
    virtual void SetAllTime(const QString& Text) = 0;    // AllTimeLabel
    virtual void SetSeparatorVisible(bool Visible) = 0;  // Label15 ("/")
    // TrackBar1 (0..100). Like the widget, a change of the value must reach
    // TPlayer::TrackBar1Change with the new value (QSlider::valueChanged does
    // that); setting the value it already has reports nothing.
    virtual void SetSliderPosition(int Position) = 0;
    virtual void SetButtonDown(TPlayerButton Button) = 0;
    // Refreshes the tag panel (ShowInfoClick).
    virtual void ShowInfo() = 0;
};

// The file list as the player sees it: entries in list order, each with its
// caption (the file name) and its full path.
class IPlayList {
  public:
    virtual ~IPlayList() = default;
    virtual int Count() const = 0;
    virtual QString Caption(int Index) const = 0;
    virtual QString FullPath(int Index) const = 0;
    // The first selected entry, -1 when nothing is selected.
    virtual int FirstSelected() const = 0;
    // Scrolls the entry fully into view and gives it the focus mark; the
    // selection does not change.
    virtual void FocusEntry(int Index) = 0;
};
