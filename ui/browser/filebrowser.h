#pragma once
// The file browser: the behaviour of the folder tree DirLB and the file list
// FileLB (handlers DirLBChange, RecurseBtnClick, FileLBChange, SelectAllClick,
// PopupMenu2Popup, popOpenFolderClick, DirLBEditing, the refresh) and the fill
// of the list, FillFileList.
//
// Filling. FillFileList walks the folder (or every drive, for the computer
// folder) on a worker thread; the window takes the found paths every few
// milliseconds and adds them to the list in batches of at most 5,000, the next
// batch as soon as the event loop is free while more wait, so the list keeps
// up with the walk and the window stays responsive during the fill of a whole
// drive. The items whose caption equals
// SelectName (ignoring only the case of A to Z) are selected: the first as soon
// as it is listed (the tag panel follows at once), the others together when the
// fill ends (one selection change, however many there are). The hourglass shows until
// the fill ends; then the first selected item is scrolled into view.
//
// Commands during a fill (the guard):
// - A new FillFileList (F5, another folder) abandons the running fill: it
//   never waits for the walk, which may hang on a drive that does not answer
//   (a network mount gone away). The walk's thread is told to stop and left
//   to end by itself; whatever it still finds is dropped, so two fills never
//   mix in the list. Closing the window does not wait for it either.
// - IsFilling() tells whether a fill runs; FillFinished() is emitted when one
//   ends (not when it is cancelled by a newer fill or by Esc).
// - WaitForFill() completes a running fill: it waits for the walk to end and
//   adds everything still pending. Every command that works on the list as a
//   whole (select all, the batch commands: rename, delete, trim, fill, tag
//   removal) calls WaitForFill() before it reads the list, so no command runs
//   on a half-built list. Commands that read only the first selected item (the
//   tag panel, the player) do not need to. The wait never freezes the window:
//   the hourglass shows, the window repaints, after a moment the list says
//   "Поиск файлов... Esc — отмена", and Esc ends the wait: the fill stops
//   with what it has listed, the walk is abandoned, and WaitForFill() returns
//   false, so the command is not run. Other input waits until the wait ends.
//
// The tag panel. Selection changes are coalesced: ShowInfoRequested() is
// emitted once, from the event loop, after the selection has settled (selecting
// all of 100,000 items reads one tag, not 100,000). Removing a selection by
// clearing the list also asks for it, so the panel never shows a file that is
// no longer listed. The refresh (F5) is the exception: while its fill runs the
// panel keeps the file it shows until the list has that file's entry again
// (or the fill ends without it), so the panel is never hidden in between and
// the keyboard focus stays in the box where the user left it.
//
// Columns and sorting. The list header's context menu (and the "Столбцы"
// submenu the window puts in the list's pop-up menu, since the designed look
// has no header) shows and hides the columns besides the name; which are
// shown, their order and widths are kept in the settings (ListColumns) at
// every change. A click on a column's heading sorts the list by it, a second
// click reverses the order (ListSort keeps it); the order stays for the next
// lists (another folder, the refresh) until another column is chosen. The tag
// columns are read in the background (tagcolumns.h); a sort by one of them
// before every tag is read waits with the hourglass and, after a moment,
// "Чтение тегов... Esc — отмена": Esc leaves the list in its old order. A
// new list sorted by a tag column is sorted once its tags are read.

#include "browser/filebrowserwidget.h"
#include "browser/filelistmodel.h"
#include "browser/filelistview.h"
#include "browser/foldertreemodel.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QUrl>

#include <functional>
#include <memory>
#include <thread>
#include <vector>

class QAction;
class QItemSelectionModel;
class QLabel;
class QMenu;
class QTimer;
class TTagColumnFiller;
class TTagStore;
struct TAppSettings;

class TFileBrowser : public QObject {
    Q_OBJECT
  public:
    // Drives: the volumes of the computer folder (GetDrives() when omitted).
    TFileBrowser(TAppSettings& Settings, TFileBrowserWidget* Panel, QObject* Parent = nullptr);
    TFileBrowser(TAppSettings& Settings, TFileBrowserWidget* Panel, const TDrives& Drives,
                 QObject* Parent = nullptr);
    ~TFileBrowser() override;

    TFolderTreeModel* FolderModel() const { return TreeModel; }
    TFileListModel* FileModel() const { return ListModel; }
    QItemSelectionModel* FileSelection() const;
    QTreeView* DirLB() const { return Panel->DirLB; }
    TFileListView* FileLB() const { return Panel->FileLB; }

    // The pop-up menu of the folder tree and its one item.
    QMenu* PopupMenu2 = nullptr;
    QAction* popOpenFolder = nullptr;

    // ---- the folder tree
    // The path the tree reports for its selected folder: "My Computer" for the
    // computer, the folder's path otherwise, empty when nothing is selected.
    QString TreePath() const;
    // Selects an existing folder in the tree (the computer for "My Computer");
    // false, and the selection unchanged, when it is not found.
    bool SelectFolder(const QString& Path);
    // From now on a change of the tree's selection runs DirLBChange.
    void ConnectDirLBChange();

    // ---- the file list
    void FillFileList(const QString& Folder, const QString& SelectName);
    bool IsFilling() const { return Filling; }
    // True when the list is complete; false when the user ended the wait with Esc.
    bool WaitForFill();
    // Joins the walks left behind that have ended since; how many still run.
    int ReapRetiredWalks();

    int Count() const { return ListModel->Count(); }
    const TFileItem& Item(int Row) const { return ListModel->Item(Row); }
    // The selected rows in list order.
    QList<int> SelectedRows() const;
    int SelectedCount() const;
    int FirstSelected() const;  // -1 when nothing is selected
    QString FirstSelectedCaption() const;
    QString FirstSelectedPath() const;
    // The file the list stands on, to be remembered for the next start: the
    // first selected item; while a fill has not yet listed the name it is to
    // select (the refresh, the list filled again after a rename), that name
    // in the folder being filled. A recursive fill may find it in a
    // sub-folder; the start looks only at the name.
    QString StandingPath() const;
    void SelectRow(int Row, bool Select = true);
    // The first item from Start on whose caption equals Caption without regard
    // to letter case; -1 when there is none (no wrap-around).
    int FindCaption(const QString& Caption, int Start = 0) const;

    // Caption equals SelectName, ignoring only the case of the letters A to Z.
    static bool SameSelectName(QStringView Caption, QStringView SelectName);
    static bool IsComputerPath(const QString& Folder);

    // ---- columns and sorting
    // The tag columns read their tags through Tags (without it they stay empty).
    void SetTagReader(const TTagStore& Tags, int IoThreadSetting);
    TTagColumnFiller* TagFiller() const { return Filler; }
    QMenu* ColumnsMenu() const { return ColumnMenu; }
    void SetColumnShown(int Column, bool Shown);
    // Sorts by Column (-1: no sort, the order of the next fill); false when
    // the user ended the wait for the tags with Esc (the order is unchanged).
    bool SortBy(int Column, Qt::SortOrder Order);
    int SortColumn() const { return SortedBy; }
    Qt::SortOrder SortOrder() const { return SortedOrder; }
    // The rows of these files are read again (a command changed them).
    void FilesChanged(const QStringList& Paths);
    // A command is about to change the file at Path: its row is read again
    // once the command is over (ApplyTouched) or when the list is filled again.
    void NoteTouched(const QString& Path);
    void ApplyTouched();
    // The next fill (a command's refill of the list) keeps the tags read of
    // the files no command touched, instead of reading them all again.
    void KeepTagsForNextFill() { CarryNext = true; }
    // Shows the columns, their order and widths, and the sort the settings
    // keep (after the settings are loaded).
    void RestoreColumns();

    // How popOpenFolderClick opens a folder (tests replace it).
    std::function<void(const QUrl&)> OpenUrl;
    // Tests: called on the walk's thread before each folder is read; a gate
    // that blocks stands for a drive that does not answer. Taken by each fill
    // when it starts.
    std::function<void()> WalkGate;

  public slots:
    void DirLBChange();
    void Refresh();  // FillFileList with the tree path and the first selected name, then
                     // ShowInfoRequested
    void RecurseBtnClick();
    void FileLBChange();
    void SelectAllClick();
    void PopupMenu2Popup();
    void popOpenFolderClick();
    bool DirLBEditing() const { return false; }  // folder names are never edited in the tree
    // Emits a pending ShowInfoRequested at once (tests, and callers that need the panel now).
    void FlushShowInfo();

  signals:
    void ShowInfoRequested();
    void FileLBDblClick();  // double click on the list with at least one item selected
    void FillFinished();

  private:
    struct TFillJob;
    void Setup();
    void RequestShowInfo();
    void ReleaseShowInfo();  // ends the refresh's hold, asking for a refresh held back
    // The fill (filebrowser_fill.cpp).
    void SetupFill();
    void CancelFill();
    void EndFillHere();
    void TakeFound(bool All);
    void FinishFill();
    void SelectMatches();
    void ClearList();
    // Columns and sorting (filebrowser_columns.cpp).
    void SetupColumns();
    void SaveColumns();
    bool WaitForTags();
    void ShowSortIndicator();
    void UpdateFillerActive();

    TAppSettings& Settings;
    TFileBrowserWidget* Panel;
    TFolderTreeModel* TreeModel = nullptr;
    TFileListModel* ListModel = nullptr;
    QTimer* PollTimer = nullptr;
    QTimer* ShowInfoTimer = nullptr;
    QLabel* WaitLabel = nullptr;  // "Поиск файлов... Esc — отмена" during a long WaitForFill
    QLabel* TagWaitLabel = nullptr;  // "Чтение тегов... Esc — отмена"
    QMenu* ColumnMenu = nullptr;
    TTagColumnFiller* Filler = nullptr;
    int SortedBy = -1;
    Qt::SortOrder SortedOrder = Qt::AscendingOrder;
    bool SortPending = false;  // the new list waits for its tags to be sorted
    bool RestoringColumns = false;
    QSet<QString> Touched;  // files changed by the running command
    QHash<QString, std::shared_ptr<const TRowTags>> Carried;  // tags kept for the fill
    bool CarryNext = false;
    bool DirLBChangeConnected = false;
    bool FixedDrives = false;

    std::shared_ptr<TFillJob> Job;
    std::thread Worker;
    // Walks left behind by a refresh or another folder: told to stop, never
    // waited for while the window runs (a drive that does not answer), joined
    // as soon as they have ended, and at the browser's end (see ~TFileBrowser).
    struct TRetiredWalk {
        std::thread Thread;
        std::shared_ptr<TFillJob> Job;
    };
    std::vector<TRetiredWalk> Retired;
    void ReapRetired(int WaitMs);
    QString FillFolder;
    QString FillSelectName;
    QList<int> Matches;  // further items to select when the fill ends
    bool FirstMatchSelected = false;
    bool Filling = false;
    bool ScrollDone = false;
    bool HoldNextFill = false;  // the next fill is the refresh's
    bool HoldShowInfo = false;  // the refresh's fill runs: ShowInfoRequested waits
    bool ShowInfoHeld = false;  // and was asked for meanwhile
};
