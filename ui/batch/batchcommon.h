#pragma once
// What every batch command (rename, delete, trim, fill) works on: the selected
// items of the file list in list order, and the window's services it calls
// afterwards (the refill of the list, the refresh of the tag panel).
//
// The commands never read the list widget themselves: the main window hands
// them a TBatchSelection taken by SelectionOf(), which completes a running fill
// of the list first, so no command ever runs on a half-built list (and none
// runs when the user gave up waiting for it).

#include "browser/filelistmodel.h"
#include "songinfo.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

class IPrompts;
class TFileBrowser;
class TTagStore;
struct TAppSettings;

struct TBatchSelection {
    int ListCount = 0;       // the number of items in the whole list
    QList<TFileItem> Items;  // the selected items, in list order

    bool IsEmpty() const { return Items.isEmpty(); }
    int Count() const { return int(Items.size()); }
};

// The selected items of the browser's list, after WaitForFill(); nothing when
// the user ended that wait with Esc (the command is then not run).
std::optional<TBatchSelection> SelectionOf(TFileBrowser& Browser);

// The window's side of a batch command. Every member may be left empty
// (tests, the benchmark): an empty callback does nothing.
struct TBatchCallbacks {
    // Rebuilds the file list from Folder, selecting the items named SelectName.
    std::function<void(const QString& Folder, const QString& SelectName)> FillFileList;
    // The folder tree's current folder (the folder the list is refilled from).
    std::function<QString()> CurrentFolder;
    // The one refresh of the tag panel.
    std::function<void()> ShowInfoClick;

    void Refill(const QString& SelectName) const {
        if (FillFileList) {
            FillFileList(CurrentFolder ? CurrentFolder() : QString(), SelectName);
        }
    }
    void ShowInfo() const {
        if (ShowInfoClick) {
            ShowInfoClick();
        }
    }
};

// Everything a batch command uses besides its selection. The tag store brings
// the player's holder with it (TTagStore::Player()).
struct TBatchEnv {
    TAppSettings& Settings;
    const QStringList& ReplFrom;
    const QStringList& ReplTo;
    IPrompts& Prompts;
    TTagStore& Tags;
    TBatchCallbacks Callbacks;
};
