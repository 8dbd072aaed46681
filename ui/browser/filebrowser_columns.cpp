// TFileBrowser's columns and sorting: the columns' menu, their order and
// widths kept in the settings, the sort by a column, and the tag columns'
// reader (filebrowser.h tells the behaviour).

#include "browser/filebrowser.h"

#include "appsettings.h"
#include "browser/listwait.h"
#include "browser/tagcolumns.h"

#include <QAction>
#include <QGuiApplication>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QMenu>
#include <QSignalBlocker>

// Runs before a tag reader need exist: everything here works with Filler still null. The menu
// actions and the header signals are connected first, and RestoreColumns() then brings the header
// in line with the settings.
void TFileBrowser::SetupColumns() {
    TFileListView* List = Panel->FileLB;
    QHeaderView* Header = List->Header();
    TagWaitLabel = ListWait::NewNote(List->viewport(), QStringLiteral("TagWaitLabel"),
                                     QStringLiteral("Чтение тегов... Esc — отмена"));
    ColumnMenu = new QMenu(QStringLiteral("Столбцы"), List);
    ColumnMenu->setObjectName(QStringLiteral("ColumnMenu"));
    // The loop starts after the name column, so the menu has no entry that could hide it. Each
    // action carries its column number as data, which the aboutToShow handler reads back.
    for (int Column = lcTitle; Column < lcCount; ++Column) {
        QAction* A = ColumnMenu->addAction(ColumnTitle(Column));
        A->setObjectName(QStringLiteral("Column_") + ColumnKey(Column));
        A->setCheckable(true);
        A->setData(Column);
        connect(A, &QAction::toggled, this,
                [this, Column](bool On) { SetColumnShown(Column, On); });
    }
    connect(ColumnMenu, &QMenu::aboutToShow, this, [this] {
        for (QAction* A : ColumnMenu->actions()) {
            // Ticking an action emits toggled, which would run SetColumnShown() and save the
            // settings just for opening the menu.
            const QSignalBlocker Block(A);
            A->setChecked(Panel->FileLB->IsColumnShown(A->data().toInt()));
        }
    });
    Header->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(Header, &QWidget::customContextMenuRequested, this,
            [this, Header](const QPoint& Pos) { ColumnMenu->exec(Header->mapToGlobal(Pos)); });
    Header->setSortIndicatorShown(false);
    connect(Header, &QHeaderView::sectionClicked, this, [this](int Column) {
        // The first click sorts A to Z (numbers up), the next one reverses.
        const Qt::SortOrder Order = Column == SortedBy && SortedOrder == Qt::AscendingOrder
                                        ? Qt::DescendingOrder
                                        : Qt::AscendingOrder;
        SortBy(Column, Order);
    });
    // Dragging a width or a heading saves at once; the flag keeps out the same signals when
    // RestoreColumns() causes them.
    const auto Save = [this] {
        if (!RestoringColumns) {
            SaveColumns();
        }
    };
    connect(Header, &QHeaderView::sectionResized, this, Save);
    connect(Header, &QHeaderView::sectionMoved, this, Save);
    RestoreColumns();
}

void TFileBrowser::RestoreColumns() {
    // Moving and resizing sections below emits the signals that save. A save halfway would
    // overwrite ListSort with the old sort before it is read further down.
    RestoringColumns = true;
    TFileListView* List = Panel->FileLB;
    QHeaderView* Header = List->Header();
    for (int Column = lcTitle; Column < lcCount; ++Column) {
        List->SetColumnShown(Column, false);
    }
    int Visual = 0;
    QList<int> Seen;
    for (const QString& Entry : Settings.ListColumns.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        const qsizetype Colon = Entry.indexOf(QLatin1Char(':'));
        const int Column = ColumnOfKey(QStringView(Entry).left(Colon < 0 ? Entry.size() : Colon));
        if (Column < 0 || Seen.contains(Column)) {
            continue;  // unknown, or named twice
        }
        Seen.append(Column);
        List->SetColumnShown(Column, true);
        // Accepted entries take the places 0, 1, 2 and so on in the order they are read; a skipped
        // entry uses up no place.
        Header->moveSection(Header->visualIndex(Column), Visual++);
        bool Ok = false;
        // For an entry "K:120" the colon is at 1 and the width is 120. Without a colon, or with
        // text that is no number, Ok stays false and the section keeps its present width, as it
        // does for a width out of range such as 5000.
        const int Width = Colon < 0 ? 0 : Entry.mid(Colon + 1).toInt(&Ok);
        if (Ok && Width >= Header->minimumSectionSize() && Width <= 4000) {
            Header->resizeSection(Column, Width);
        }
    }
    const QString Sort = Settings.ListSort;
    // A leading "-" means descending, and the rest is the column's key. An unknown key leaves the
    // sort as it was.
    const bool Down = Sort.startsWith(QLatin1Char('-'));
    const int Column = ColumnOfKey(QStringView(Sort).mid(Down ? 1 : 0));
    if (Column >= 0) {
        SortedBy = Column;
        SortedOrder = Down ? Qt::DescendingOrder : Qt::AscendingOrder;
    }
    RestoringColumns = false;
    ShowSortIndicator();
    UpdateFillerActive();
}

void TFileBrowser::SaveColumns() {
    TFileListView* List = Panel->FileLB;
    QHeaderView* Header = List->Header();
    QStringList Parts;
    bool Others = false;
    // Walks the places on screen, not the column numbers, because the order of the entries is the
    // only record of the column order.
    for (int Visual = 0; Visual < Header->count(); ++Visual) {
        const int Column = Header->logicalIndex(Visual);
        if (!List->IsColumnShown(Column)) {
            continue;
        }
        Others = Others || Column != lcName;
        Parts.append(ColumnKey(Column) + QLatin1Char(':') +
                     QString::number(Header->sectionSize(Column)));
    }
    // With the name column alone nothing is stored, not even its width; an empty setting restores
    // to all the other columns hidden.
    Settings.ListColumns = Others ? Parts.join(QLatin1Char(' ')) : QString();
    Settings.ListSort =
        SortedBy < 0 ? QString()
                     : (SortedOrder == Qt::DescendingOrder ? QStringLiteral("-") : QString()) +
                           ColumnKey(SortedBy);
}

void TFileBrowser::SetColumnShown(int Column, bool Shown) {
    Panel->FileLB->SetColumnShown(Column, Shown);
    // A sort by a column no longer shown stays; its heading is gone, the order is not.
    ShowSortIndicator();
    UpdateFillerActive();
    if (!RestoringColumns) {
        SaveColumns();
    }
}

// The filler runs while a tag column is shown or the list is sorted by one, even a hidden one.
// Call this after any change of SortedBy or of the shown columns.
void TFileBrowser::UpdateFillerActive() {
    if (!Filler) {
        return;
    }
    bool Any = SortedBy >= 0 && IsTagColumn(SortedBy);
    for (int Column = lcTitle; Column < lcCount && !Any; ++Column) {
        Any = IsTagColumn(Column) && Panel->FileLB->IsColumnShown(Column);
    }
    Filler->SetActive(Any);
}

void TFileBrowser::ShowSortIndicator() {
    QHeaderView* Header = Panel->FileLB->Header();
    // Setting the indicator emits sortIndicatorChanged; blocked, it cannot set off anything
    // connected to it.
    const QSignalBlocker Block(Header);
    Header->setSortIndicatorShown(SortedBy >= 0);
    Header->setSortIndicator(SortedBy, SortedOrder);
}

void TFileBrowser::SetTagReader(const TTagStore& Tags, int IoThreadSetting) {
    if (Filler) {
        return;
    }
    Filler = new TTagColumnFiller(Tags, ListModel, Panel->FileLB, this);
    Filler->SetThreadSetting(IoThreadSetting);
    connect(Filler, &TTagColumnFiller::AllTagsRead, this, [this] {
        // FinishFill() sets SortPending when tags are still missing at its end. During a newer
        // fill the rows are incomplete, so the sort is left to that fill's own end.
        if (SortPending && !Filling && SortedBy >= 0) {
            SortPending = false;
            ListModel->Sort(SortedBy, SortedOrder);
        }
    });
    // Columns restored while there was no filler could not switch it on.
    UpdateFillerActive();
}

void TFileBrowser::NoteTouched(const QString& Path) {
    if (Filler && Filler->IsActive()) {
        Touched.insert(Path);
    }
}

void TFileBrowser::ApplyTouched() {
    if (Touched.isEmpty()) {
        return;
    }
    // The set is copied and emptied first; a file noted several times is passed on once.
    const QStringList Paths(Touched.begin(), Touched.end());
    Touched.clear();
    FilesChanged(Paths);
}

void TFileBrowser::FilesChanged(const QStringList& Paths) {
    if (Filler && Filler->IsActive()) {
        Filler->Forget(Paths);
    }
}

// Returns true at once without a filler, so a sort by a tag column then goes ahead on empty tags.
bool TFileBrowser::WaitForTags() {
    if (!Filler || Filler->AllRead()) {
        return true;
    }
    const bool WasActive = Filler->IsActive();
    Filler->SetActive(true);
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    const bool Read = ListWait::Run(TagWaitLabel, [this] {
        Filler->Poll();
        return Filler->AllRead();
    });
    QGuiApplication::restoreOverrideCursor();
    // A filler switched on only for this wait goes back to what the columns need. SortedBy still
    // names the new column here, so after Esc SortBy() must restore it and update the filler
    // again.
    if (!WasActive) {
        UpdateFillerActive();
    }
    return Read;
}

// Nothing is saved until both waits have succeeded. A column of -1 skips the waits and leaves the
// rows as they stand; FinishFill() then no longer sorts.
bool TFileBrowser::SortBy(int Column, Qt::SortOrder Order) {
    if (Column >= lcCount) {
        return false;
    }
    if (Column >= 0) {
        if (!WaitForFill()) {
            // A click on a heading has already moved the header's own arrow, so a sort given up
            // must put it back.
            ShowSortIndicator();
            return false;
        }
        const int OldBy = SortedBy;
        SortedBy = Column;  // the wait reads the tags of this column too
        if (IsTagColumn(Column) && !WaitForTags()) {
            SortedBy = OldBy;
            ShowSortIndicator();
            UpdateFillerActive();
            return false;  // Esc: the old order stays
        }
        ListModel->Sort(Column, Order);
        const QModelIndex Current = FileSelection()->currentIndex();
        const int Selected = FirstSelected();
        // Sorting moves the rows, so the first selected one, or else the current one, is brought
        // back into view.
        if (Selected >= 0) {
            Panel->FileLB->scrollTo(ListModel->index(Selected));
        } else if (Current.isValid()) {
            Panel->FileLB->scrollTo(Current);
        }
    }
    SortedBy = Column;
    SortedOrder = Order;
    SortPending = false;
    ShowSortIndicator();
    UpdateFillerActive();
    SaveColumns();
    return true;
}
