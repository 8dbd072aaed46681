#pragma once
// The rename group's behaviour: the example name ExampleLabel that the rename
// template makes of the tag panel's record (UpdateRenameExample), the template
// and track-number edits that are the settings RenameFileFormat and
// TrackNumFormat (FormatEditsChange), and the template's pop-up menu
// FormatPopupMenu, whose items paste their placeholder into the template
// through the clipboard (FormatMenuItemClick). The batch rename itself
// (RnmBtnClick) is not part of this unit.
//
// Decisions:
// - A replacement list without a partner line (EReplacementError) is reported
//   where the example is made: its text goes to the application's error box
//   (IPrompts::Error, as for any error that escapes a handler) and the example
//   keeps its old text. Catching it here lets the caller go on: the tag panel's
//   refresh still ends (its update button and its ShowingInfo flag stay right),
//   and no exception passes through the edits' change signals.
// - The example reports a broken pair of lists once: the first time it meets
//   them, and again only once the lists have changed and are still broken (the
//   settings dialog closed with other lists) or were mended and broken again.
//   Selections and template edits make the example again without a box; the
//   rename itself still stops with the error box every time.
// - The example's hint equals its caption; a caption that Qt would take for
//   rich text is shown escaped, so the hint shows the name as it is.
// - FormatPopupMenu shows its seven items in two columns (four, then three) as
//   buttons of one widget in the menu; each button runs its item's action, so
//   the item keeps its caption, its hint (the placeholder, as tool tip) and its
//   click handler, and the menu closes after the click.

#include "songinfo.h"

#include <QObject>
#include <QStringList>

class IPrompts;
class QAction;
class QMenu;
class TRenameGroupWidget;
struct TAppSettings;

class TRenameGroup : public QObject {
    Q_OBJECT
  public:
    TRenameGroup(TRenameGroupWidget& Controls, TAppSettings& Settings, const QStringList& ReplFrom,
                 const QStringList& ReplTo, const TSongInfo& CurrentSong, IPrompts& Prompts,
                 QObject* Parent = nullptr);

    // Connects the two edits' change events to FormatEditsChange and runs it
    // once. Call when both edits hold their values and both replacement lists
    // exist (at start-up, once).
    void Start();

    // Puts new values into both edits, then runs FormatEditsChange once, so
    // that neither setting is overwritten by the other edit's previous text
    // (the settings dialog's closing).
    void SetFormats(const QString& Template, const QString& TrackFormat);

    // Lays the items out in two columns: the first four, then the rest.
    static void BuildFormatPopupMenu(QMenu* Menu, const QList<QAction*>& Items);

  public slots:
    void UpdateRenameExample();
    void FormatEditsChange();
    // Item: the clicked item of FormatPopupMenu; its hint (data, else tool tip)
    // is the placeholder.
    void FormatMenuItemClick(QAction* Item);

  private:
    TRenameGroupWidget& Controls;
    TAppSettings& Settings;
    const QStringList& ReplFrom;
    const QStringList& ReplTo;
    const TSongInfo& CurrentSong;
    IPrompts& Prompts;
    bool Started = false;
    // The lists whose error the example reported last (none while the lists pair up).
    bool Reported = false;
    QStringList ReportedFrom;
    QStringList ReportedTo;
};
