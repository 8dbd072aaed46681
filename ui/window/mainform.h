#pragma once
// The main window TMainForm: builds the panels, menus and tray icon, wires them,
// and runs the window's lifecycle (FormCreate, FormShow, FormActivate, fading,
// the tray, FormClose). The behaviour of each area lives in its own unit:
//   - the folder tree and file list: TFileBrowser (filebrowser.h);
//   - the tag panel, the rename group, the batch commands, the player, the
//     keyboard and the help commands: each in mainform_<area>.cpp, where the
//     area's Init<Area>() creates and connects its unit and its handlers live.
// The handlers keep their names as the window's entry points.
//
// Decisions:
// - Size: the designed and minimum size 511 x 346 is the size of the window's
//   own area (menu bar included, frame excluded); the stored Width/Height
//   and PositionX/PositionY are that size and the frame's top-left corner.
//   Where a larger font or scale needs more room (the menu bar on one line,
//   the captions of the left column), the minimum and first size grow to it,
//   and the left column grows beyond its designed 285 pixels.
// - Folder tree and file list: at the designed size the tree is 84 pixels
//   high and the list takes the rest; any other height (a larger or
//   maximised window) is shared between the two in proportion to their
//   heights, so the tree grows as well and the left column keeps its look.
//   Dragging the splitter (or the split button) sets a new proportion; the
//   two heights at close are saved (ExplorerSplit) and set again at the next
//   start, in proportion to the window's size then.
// - Tray: where the desktop offers no notification area
//   (QSystemTrayIcon::isSystemTrayAvailable() is false), HideClick minimizes
//   the window instead of hiding it, since a hidden window could not be brought
//   back.
// - Fading uses setWindowOpacity; "transparency on" with a value v shows the
//   window at v/255, "off" shows it opaque.
// - First activation: FormActivate runs at the window's first activation, or
//   right after its first showing where no activation comes (a display
//   without a window manager activates no window).
// - Closing: a failed save is reported in one warning naming what could not be
//   written; the window closes all the same.
// - The command-line argument (one; two or more are ignored). A bare name, with
//   no "/", is the file of that name to select in the remembered folder. A path
//   (the desktop's "Open with" passes a full one; a relative one counts from
//   the working folder) opens a folder in the tree, also on a first start: an
//   existing folder itself, or the folder of an existing file, which is then
//   selected. A path that does not exist selects nothing and says nothing: the
//   tree opens the folder it would be in when that exists, and stays at the
//   remembered folder otherwise. Opening a folder this way leaves the
//   recursive mode, as choosing it in the tree does.
//   Such a start changes no saved setting the user did not touch: while the
//   tree still shows the folder the argument opened at close, "Искать во
//   вложенных" is saved as it was loaded. Once the user goes to another
//   folder (or turns the recursive mode on), it is saved as it stands. The
//   folder and the file are saved as always: where the window was at close.
//   They are where the user was working, not a preference: the next plain
//   start comes back to the files just opened, as after any other start.
// - The first start (no folder saved yet) opens the user's music folder
//   (QStandardPaths::MusicLocation, the XDG_MUSIC_DIR that xdg-user-dir MUSIC
//   names) when it exists; otherwise the computer node, as later starts with
//   "My Computer" saved do. The path box shows the computer node as the tree
//   names it, "Мой компьютер"; the stored value stays "My Computer".

#include "browser/filebrowser.h"
#include "platform/appcontext.h"
#include "playback/playergroupwidget.h"
#include "rename/renamegroupwidget.h"
#include "songinfo.h"
#include "tag/filegroupwidget.h"
#include "tag/tagpanelwidget.h"
#include "window/mainmenu.h"

#include <QMainWindow>

#include <memory>
#include <optional>

class QLabel;
class QSystemTrayIcon;
class QTimer;
class QToolButton;
class TPlayerGroup;
class TStuckFileNote;
struct TBatchEnv;

class TMainForm : public QMainWindow {
    Q_OBJECT
  public:
    static constexpr int kDesignedWidth = 511;
    static constexpr int kDesignedHeight = 346;
    static constexpr int kLeftColumnWidth = 285;

    // Builds the window and runs FormCreate (the settings are loaded there).
    explicit TMainForm(TAppContext& Context, QWidget* Parent = nullptr);
    ~TMainForm() override;

    TAppContext& Ctx;
    TAppSettings& Settings;

    // ---- controls (names as the program knows them)
    QWidget* Client = nullptr;      // the client area under the menu bar
    QWidget* LeftColumn = nullptr;  // the tag, rename, file and player groups
    QLabel* Square = nullptr;
    TTagPanelWidget* TagArea = nullptr;
    TRenameGroupWidget* RenPanel = nullptr;
    TFileGroupWidget* PanelFile = nullptr;
    TPlayerGroupWidget* PanelPlayer = nullptr;
    QWidget* SplitPanel = nullptr;
    QToolButton* SplitBtn = nullptr;
    QWidget* RecursePanel = nullptr;
    QToolButton* RecurseBtn = nullptr;
    TFileBrowserWidget* PanelExplorer = nullptr;
    TMainMenu Menu;
    TPopupMenus Popups;
    QSystemTrayIcon* abfTrayIcon1 = nullptr;
    QTimer* Timer1 = nullptr;

    // The file browser unit (folder tree and file list).
    TFileBrowser* Browser = nullptr;
    std::unique_ptr<TStuckFileNote> StuckNote;  // a batch's file that does not answer
    TPlayerGroup* PlayerUnit = nullptr;         // the player (mainform_player.cpp)

    // ---- state
    bool Fading = false;
    bool ShowingInfo = false;
    TSongInfo CurrentSong;
    bool AlphaBlend = false;    // "transparency on"
    int AlphaBlendValue = 255;  // 0 (invisible) .. 255 (opaque)
    int FadeSteps = 0;          // steps of the last fade-in (25)
    bool Activated() const { return WasActivated; }
    // Whether HideClick may put the window into the tray (tests set it).
    bool TrayAvailable = false;

    // ---- lifecycle (this unit)
    void FormCreate();
    void ShowMainMenu(bool Show);
    void SetBlending(bool On);

  public slots:
    void FormShow();
    void FormActivate();
    void FormResize();
    // CanClose in/out: false when the user cancelled.
    void FormClose(bool& CanClose);
    void AppEvntsActivate();
    void AppEvntsDeactivate();
    void HideClick();
    void N33Click();
    void N34Click();
    void N3Click();
    void SplitBtnClick();

    // ---- folder tree and file list (TFileBrowser)
    void FillFileList(const QString& Folder, const QString& SelectName);
    void DirLBChange();
    void RefreshItemClick();
    void RecurseBtnClick();
    void FileLBChange();
    void FileLBDblClick();
    void SelectAllClick();
    void PopupMenu2Popup();
    void popOpenFolderClick();

    // ---- tag panel (mainform_tagpanel.cpp)
    void ShowInfoClick();
    void TagEditsChange();
    void InfoEditsDblClick();
    void BtnUpdateClick();
    void ID3CheckClick();

    // ---- rename group and batch rename (mainform_rename.cpp)
    void UpdateRenameExample();
    void FormatEditsChange();
    void FormatMenuItemClick();
    void RnmBtnClick();

    // ---- batch delete, trim, fill, the ID3v2 commands (mainform_batch.cpp)
    void DelBtnClick();
    void TrimBtnClick();
    void FillAllFieldsClick();
    void WriteId3v2Click();
    void FixTextClick();
    void FillId3v1Click();

    // The journal of changes (mainform_journal.cpp): the undo of the last
    // operation (menu item mmUndo, Ctrl+Z), the history dialog (mmHistory), and
    // the undo item's caption, renewed each time the "&Файл" menu opens.
    void UndoClick();
    void HistoryClick();
    void UndoOperation(qint64 Operation);
    void UpdateUndoItem();

    // ---- player (mainform_player.cpp)
    void PlayBtnClick();
    void PauseBtnClick();
    void StopBtnClick();
    void FindPlayingClick();
    void TrackBar1Change();
    void Timer1Timer();

    // ---- settings dialog and help (mainform_help.cpp)
    void SettingsClick(int Page);
    void HelpInstructionClick();
    void N2Click();
    void Windows1Click();
    void N5Click();
    void N17Click();

  signals:
    // The window has closed (after FormClose let it): the program ends.
    void Closed();

  protected:
    bool event(QEvent* Event) override;
    void showEvent(QShowEvent* Event) override;
    void resizeEvent(QResizeEvent* Event) override;
    void closeEvent(QCloseEvent* Event) override;

  private:
    void BuildLayout();
    void ApplyStyle();
    void WireMenus();
    void PlaceWindow();
    // The splitter between the tree and the list: the remembered heights, or
    // the designed 84 pixels of tree at the window's first size.
    void PlaceSplitter();
    // The designed size, or more where the captions or genre names need more room.
    QSize SmallestSize() const;
    void OpenStartArgument(const QString& Argument);
    // The user's music folder when it exists (empty otherwise).
    static QString UserMusicFolder();
    // What a start with a path left in place of the loaded settings.
    struct TStartOverride {
        QString OpenedFolder;  // the tree's folder the argument opened
        bool Recurse = false;  // the recursive mode as loaded
    };
    std::optional<TStartOverride> StartOverride;
    void ApplyTransparency();
    // During an undo: the path of the file selected before it, followed
    // through a rename the undo makes, so the list selects it again.
    QString UndoFollows;

    // Each area's own wiring, run once after FormCreate (see the area files).
    void InitTagPanel();
    void InitRename();
    void InitBatch();
    void InitJournal();
    void InitFileColumns();
    void InitPlayer();
    void InitKeyboard();
    void InitHelp();

    // The environment of the batch commands: the context's settings, lists,
    // prompts and tag store, and this window's FillFileList, folder tree and
    // ShowInfoClick (mainform_batch.cpp).
    TBatchEnv BatchEnv();

    bool WasActivated = false;
    bool WasShown = false;  // the splitter's heights are those of a laid-out window
    QMetaObject::Connection AppStateConnection;
};
