/*
 * Keeps two settings and an example file name in step with two line edits. A typed change, Start
 * and SetFormats all lead to FormatEditsChange, which copies both edits into the settings and then
 * has UpdateRenameExample format the current song from them. A menu choice joins the same path by
 * pasting into the template edit. Song, settings and replacement lists are held by reference: they
 * must outlive this object, and whoever changes them elsewhere has to call UpdateRenameExample for
 * the label to follow.
 */
#include "rename/renamegroup.h"

#include "appsettings.h"
#include "nameformat.h"
#include "platform/plainhint.h"
#include "platform/prompts.h"
#include "rename/renamegroupwidget.h"

#include <QAction>
#include <QClipboard>
#include <QGridLayout>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QSignalBlocker>
#include <QToolButton>
#include <QWidgetAction>

TRenameGroup::TRenameGroup(TRenameGroupWidget& Controls, TAppSettings& Settings,
                           const QStringList& ReplFrom, const QStringList& ReplTo,
                           const TSongInfo& CurrentSong, IPrompts& Prompts, QObject* Parent)
    : QObject(Parent),
      Controls(Controls),
      Settings(Settings),
      ReplFrom(ReplFrom),
      ReplTo(ReplTo),
      CurrentSong(CurrentSong),
      Prompts(Prompts) {
    // A name is shown as it is, never as markup.
    Controls.ExampleLabel->setTextFormat(Qt::PlainText);
}

void TRenameGroup::Start() {
    // A repeated call only refreshes; connecting again would run the handler twice for one change.
    if (!Started) {
        Started = true;
        connect(Controls.FileFormatEdit, &QLineEdit::textChanged, this,
                &TRenameGroup::FormatEditsChange);
        connect(Controls.TrackFormatEdit, &QLineEdit::textChanged, this,
                &TRenameGroup::FormatEditsChange);
    }
    FormatEditsChange();
}

void TRenameGroup::SetFormats(const QString& Template, const QString& TrackFormat) {
    {
        const QSignalBlocker BlockFormat(Controls.FileFormatEdit);
        const QSignalBlocker BlockTrack(Controls.TrackFormatEdit);
        Controls.FileFormatEdit->setText(Template);
        Controls.TrackFormatEdit->setText(TrackFormat);
    }
    // Runs after the blockers are gone, and also when the new texts equal the old ones, in which
    // case the edits would have sent no signal.
    FormatEditsChange();
}

void TRenameGroup::UpdateRenameExample() {
    QString Text;
    try {
        Text =
            FormatFileName(CurrentSong, Settings.WhatIsCaseType, Settings.CapAfter,
                           Settings.RenameFileFormat, Settings.TrackNumFormat, ReplFrom, ReplTo) +
            QStringLiteral(".mp3");
    } catch (const EReplacementError& Error) {
        // The lists are compared by content with copies, because the references show only their
        // present state. The copies are stored before the box opens, so an update made while it is
        // open finds the error already reported.
        if (!Reported || ReplFrom != ReportedFrom || ReplTo != ReportedTo) {
            Reported = true;
            ReportedFrom = ReplFrom;
            ReportedTo = ReplTo;
            Prompts.Error(Error.Text());
        }
        return;
    }
    Reported = false;
    Controls.ExampleLabel->setText(Text);
    Controls.ExampleLabel->setToolTip(PlainHint(Text));
}

void TRenameGroup::FormatEditsChange() {
    Settings.RenameFileFormat = Controls.FileFormatEdit->text();
    Settings.TrackNumFormat = Controls.TrackFormatEdit->text();
    // "%7 - %1" shows the track edit and "%1" hides it. Its text goes into the settings either
    // way.
    Controls.TrackFormatEdit->setVisible(
        Contains(Controls.FileFormatEdit->text(), QStringLiteral("%7")));
    // Must come last: the example is made from the settings, not from the edits.
    UpdateRenameExample();
}

void TRenameGroup::FormatMenuItemClick(QAction* Item) {
    if (Item == nullptr) {
        return;
    }
    // Data that is set wins even when it is an empty string; the tool tip serves only items
    // without data.
    const QString Hint = Item->data().isValid() ? Item->data().toString() : Item->toolTip();
    // As a paste: at the caret, over the selection; the clipboard keeps it.
    QGuiApplication::clipboard()->setText(Hint);
    // The paste changes the edit's text, so once Start has run the settings and the example follow
    // through textChanged.
    Controls.FileFormatEdit->paste();
}

void TRenameGroup::BuildFormatPopupMenu(QMenu* Menu, const QList<QAction*>& Items) {
    constexpr int kFirstColumn = 4;
    auto* Grid = new QWidget;
    Grid->setObjectName(QStringLiteral("FormatPopupColumns"));
    auto* Layout = new QGridLayout(Grid);
    Layout->setContentsMargins(2, 2, 2, 2);
    Layout->setHorizontalSpacing(2);
    Layout->setVerticalSpacing(0);
    // Columns fill downwards: index 3 goes to row 3 of column 0, index 5 to row 1 of column 1.
    for (int i = 0; i < Items.size(); ++i) {
        QAction* Item = Items[i];
        // The action leaves the menu but is not deleted. It must stay alive, since its button
        // takes caption, hint and trigger from it.
        Menu->removeAction(Item);
        auto* Button = new QToolButton;
        Button->setObjectName(Item->objectName() + QStringLiteral("Button"));
        Button->setDefaultAction(Item);
        Button->setAutoRaise(true);
        Button->setToolButtonStyle(Qt::ToolButtonTextOnly);
        Button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        Button->setStyleSheet(QStringLiteral("QToolButton { padding: 2px 8px; }"));
        // A click on a widget embedded in a menu does not close the menu by itself.
        QObject::connect(Button, &QToolButton::clicked, Menu, &QMenu::close);
        Layout->addWidget(Button, i % kFirstColumn, i / kFirstColumn);
    }
    // The widget action owns the grid and the menu owns the action, so the buttons are destroyed
    // with the menu.
    auto* Columns = new QWidgetAction(Menu);
    Columns->setObjectName(QStringLiteral("FormatPopupColumnsAction"));
    Columns->setDefaultWidget(Grid);
    Menu->addAction(Columns);
}
