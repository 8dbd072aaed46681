#pragma once
// The player on the window's side: TPlayer over the widgets of the player
// group, the file list and the window's captions.
//
// - TPlayerWindowView (IPlayerView) writes the player group's controls, the
//   window caption, the application title and the tray icon's hint.
//   The application title is ApplicationTitle() (platform/apptitle.h), the
//   title of the program's message boxes; the window manager shows the window
//   caption alone.
// - TFileListPlayList (IPlayList) reads the file browser's list: caption and
//   full path of each entry, the first selected entry, and gives an entry the
//   focus mark without changing the selection.
// - TPlayerGroup owns the device (unless one is handed in), both adapters and
//   the TPlayer, connects the slider's value changes to TrackBar1Change, and
//   hands the player to the context (TAppContext::SetPlayer) so that the tag
//   store's writers release and resume the playing file.
//
// The tray hint: the player separates its lines with "\r"; the tool tip gets
// "\n". A hint longer than kTrayHintMax characters (the most the classic tray
// tool tip shows) is shortened: its last line, the file's path, loses
// characters from its middle, replaced by "...", so that the start of the path
// and the file's name stay readable; the lines before it (title and artist,
// at most 63 characters) are kept unless they alone exceed half the limit.

#include "player.h"
#include "playerview.h"

#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>

class QSystemTrayIcon;
class QWidget;
class TAppContext;
class TFileBrowser;
class TPlayerGroupWidget;

inline constexpr int kTrayHintMax = 127;

// The tray tool tip for the player's hint (see above).
QString TrayHintText(const QString& Hint);

class TPlayerWindowView final : public IPlayerView {
  public:
    // Window: whose caption follows the player. Tray may be null (no tray).
    TPlayerWindowView(TPlayerGroupWidget* Panel, QWidget* Window, QSystemTrayIcon* Tray,
                      std::function<void()> ShowInfo);

    void SetPlayerCaption(const QString& Text) override;
    void SetWindowCaption(const QString& Text) override;
    void SetApplicationTitle(const QString& Text) override;
    void SetTrayHint(const QString& Text) override;
    void SetCurTime(const QString& Text) override;
    void SetAllTime(const QString& Text) override;
    void SetSeparatorVisible(bool Visible) override;
    // Sets TrackBar1's value; the slider's own valueChanged reaches the player.
    void SetSliderPosition(int Position) override;
    void SetButtonDown(TPlayerButton Button) override;
    void ShowInfo() override;

  private:
    QPointer<TPlayerGroupWidget> Panel;
    QPointer<QWidget> Window;
    QPointer<QSystemTrayIcon> Tray;
    std::function<void()> ShowInfoFn;
};

class TFileListPlayList final : public IPlayList {
  public:
    explicit TFileListPlayList(TFileBrowser* Browser);

    int Count() const override;
    QString Caption(int Index) const override;
    QString FullPath(int Index) const override;
    int FirstSelected() const override;
    void FocusEntry(int Index) override;

  private:
    QPointer<TFileBrowser> Browser;
};

class TPlayerGroup : public QObject {
    Q_OBJECT
  public:
    // The device is Ctx.MediaDevice when set (tests), otherwise a real
    // TMpgSdlDevice owned by the binding. ShowInfo refreshes the tag panel.
    TPlayerGroup(TAppContext& Ctx, TPlayerGroupWidget* Panel, QWidget* Window,
                 QSystemTrayIcon* Tray, TFileBrowser* Browser, std::function<void()> ShowInfo,
                 QObject* Parent = nullptr);
    ~TPlayerGroup() override;

    TPlayer& Player() { return *ThePlayer; }
    IMediaDevice& Device() { return *TheDevice; }

  private:
    TAppContext& Ctx;
    std::unique_ptr<IMediaDevice> OwnDevice;
    IMediaDevice* TheDevice = nullptr;
    TPlayerWindowView View;
    TFileListPlayList List;
    std::unique_ptr<TPlayer> ThePlayer;
};
