#pragma once
// The tag panel's behaviour: the refresh ShowInfoClick, which reads the first
// selected file afresh and fills the panel, the file group's path and size and
// the rename example; the edits' change and double-click handlers; the update
// BtnUpdateClick, which writes the boxes into the first selected file; and the
// check box ID3CheckClick, which adds a tag (through the fill) or removes the
// tags of all selected files.
//
// The unit works on the controls of TTagPanelWidget and TFileGroupWidget, the tag
// store, the prompts and a view of the file list's selection, so tests drive it
// without the main window. CurrentSong and ShowingInfo are the window's own
// records; the unit keeps references to them.

#include "id3v2tag.h"
#include "songinfo.h"

#include <QObject>
#include <QStringList>

#include <functional>
#include <memory>

class IPrompts;
class QLineEdit;
class TFileBrowser;
class TFileGroupWidget;
class TTagPanelWidget;
class TTagStore;

// What the tag panel needs of the file list and the folder tree.
class ITagPanelSelection {
  public:
    virtual ~ITagPanelSelection() = default;
    virtual int SelectedCount() const = 0;
    virtual QString FirstSelectedCaption() const = 0;  // the file name with extension
    virtual QString FirstSelectedPath() const = 0;     // its full path
    // The paths of all selected items in list order, with the list complete.
    virtual QStringList SelectedPaths() = 0;
    // The path of the folder selected in the folder tree.
    virtual QString FolderPath() const = 0;
};

// The selection of the main window's file browser.
class TBrowserSelection final : public ITagPanelSelection {
  public:
    explicit TBrowserSelection(TFileBrowser& Browser) : Browser(Browser) {}
    int SelectedCount() const override;
    QString FirstSelectedCaption() const override;
    QString FirstSelectedPath() const override;
    QStringList SelectedPaths() override;
    QString FolderPath() const override;

  private:
    TFileBrowser& Browser;
};

class TTagPanel : public QObject {
    Q_OBJECT
  public:
    TTagPanel(TTagPanelWidget& Controls, TFileGroupWidget& FileGroup, TTagStore& Tags,
              IPrompts& Prompts, ITagPanelSelection& Selection, TSongInfo& CurrentSong,
              bool& ShowingInfo, QObject* Parent = nullptr);

    // Connects the edits' change events, the check box and (when asked) the
    // update button to the handlers below. The main window connects the update
    // button to its own entry point and passes false.
    void ConnectControls(bool UpdateButton);
    // Keeps Owned (the selection given to the constructor) alive with the panel.
    void KeepSelection(std::unique_ptr<ITagPanelSelection> Owned) {
        OwnedSelection = std::move(Owned);
    }

    // Refreshes the rename group's example (UpdateRenameExample); may stay empty.
    std::function<void()> OnUpdateRenameExample;
    // The fill of the selected files (FillAllFieldsClick); may stay empty.
    std::function<void()> OnFillAllFields;

    TSongInfo& CurrentSong;
    bool& ShowingInfo;

    // "0.#" with the locale's decimal separator, followed by " MB".
    static QString FormatSize(double SizeMB);
    // The ID3v2 line's text and hint for a file's tag; the hint names each
    // field the text repair finds mis-encoded, with the text meant.
    static QString Id3v2Text(const TId3v2Info& Info, bool Agrees);
    static QString Id3v2Hint(const TId3v2Info& Info);

  public slots:
    void ShowInfoClick();
    void TagEditsChange();
    // Selects the whole text of Edit (the box that was double-clicked).
    void InfoEditsDblClick(QLineEdit* Edit);
    void BtnUpdateClick();
    void ID3CheckClick();

  protected:
    bool eventFilter(QObject* Watched, QEvent* Event) override;

  private:
    void SetCheckSilently(bool Checked);
    void ShowId3v2(const TId3v2Info& Info);
    // What the ID3v2 line shows for a read of Path: the read, or while the
    // player holds the file, the last read of it (which the read updates).
    TId3v2Info Remembered(const QString& Path, const TSongInfo& Song, const TId3v2Info& Read);
    void UpdateRenameExample();

    TTagPanelWidget& Controls;
    TFileGroupWidget& FileGroup;
    TTagStore& Tags;
    IPrompts& Prompts;
    ITagPanelSelection& Selection;
    std::unique_ptr<ITagPanelSelection> OwnedSelection;
    // The ID3v2 tag as last read, and of which file: shown while the player
    // holds that file.
    QString Id3v2Path;
    TId3v2Info Id3v2Seen;
};
