/*
 * Shows the model's rows as a list of equally high lines, scrolled by the pixel, with the name
 * alone or with several columns under a header. Positions are computed from the row number, the
 * one RowHeight and the scroll bar values, so nothing is stored per row. Multi() decides between
 * the two looks from the header's hidden sections; after a change there PlaceHeader must run,
 * which makes room for the header and calls updateGeometries. Painting, hit testing and selection
 * share RowAtY. The cached height is dropped on a new model, an emptied list and a font or style
 * change.
 */
#include "browser/filelistview.h"

#include "browser/filelistmodel.h"

#include <QEvent>
#include <QHeaderView>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionHeader>

#include <algorithm>
#include <climits>

// The header is a child of the view, not of the viewport, so that it can lie in the margin above
// the rows. It stays hidden until PlaceHeader finds a second column shown.
TFileListView::TFileListView(QWidget* Parent) : QAbstractItemView(Parent) {
    setVerticalScrollMode(ScrollPerPixel);
    setHorizontalScrollMode(ScrollPerPixel);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    ColumnHeader = new QHeaderView(Qt::Horizontal, this);
    ColumnHeader->setObjectName(QStringLiteral("FileLBHeader"));
    ColumnHeader->setSectionsMovable(true);
    ColumnHeader->setSectionsClickable(true);
    ColumnHeader->setHighlightSections(false);
    ColumnHeader->setStretchLastSection(false);
    ColumnHeader->setDefaultSectionSize(110);
    ColumnHeader->setMinimumSectionSize(24);
    ColumnHeader->setTextElideMode(Qt::ElideRight);
    ColumnHeader->hide();
    // A resized column changes the total width and with it the horizontal range, so the geometry
    // is renewed before the repaint.
    const auto Relayout = [this] {
        updateGeometries();
        viewport()->update();
    };
    connect(ColumnHeader, &QHeaderView::sectionResized, this, Relayout);
    connect(ColumnHeader, &QHeaderView::sectionMoved, this, Relayout);
}

bool TFileListView::Multi() const {
    if (model() == nullptr) {
        return false;
    }
    // The columns shown are recorded only in the header's hidden flags; there is no second list to
    // keep in step.
    for (int c = 0; c < ColumnHeader->count(); ++c) {
        if (c != lcName && !ColumnHeader->isSectionHidden(c)) {
            return true;
        }
    }
    return false;
}

// The name column cannot be hidden, so at least one column remains. Without a model the call does
// nothing, so columns are to be chosen after setModel.
void TFileListView::SetColumnShown(int Column, bool Shown) {
    if (model() == nullptr || Column < 0 || Column >= ColumnHeader->count() ||
        (Column == lcName && !Shown)) {
        return;
    }
    ColumnHeader->setSectionHidden(Column, !Shown);
    // Showing the first extra column or hiding the last one switches the look, so the header is
    // placed anew.
    PlaceHeader();
}

bool TFileListView::IsColumnShown(int Column) const {
    return model() != nullptr && Column >= 0 && Column < ColumnHeader->count() &&
           !ColumnHeader->isSectionHidden(Column);
}

void TFileListView::PlaceHeader() {
    const bool Show = Multi();
    setHorizontalScrollBarPolicy(Show ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
    const int H = Show ? ColumnHeader->sizeHint().height() : 0;
    // The top margin pushes the viewport down by the header's height; updateGeometries then puts
    // the header into that strip.
    setViewportMargins(0, H, 0, 0);
    ColumnHeader->setVisible(Show);
    if (!Show) {
        // Returns to the left edge, so that columns shown again later start unscrolled.
        horizontalScrollBar()->setValue(0);
    }
    updateGeometries();
    viewport()->update();
}

std::pair<int, int> TFileListView::VisibleRows() const {
    const int Count = Rows();
    if (Count == 0) {
        // An empty range: a loop from first to last does not run.
        return {0, -1};
    }
    const int First = std::clamp(RowAtY(0), 0, Count - 1);
    // RowAtY can point past the end: 3 rows of 20 pixels in a viewport 200 high give 199 / 20 = 9,
    // clamped to row 2.
    const int Last = std::clamp(RowAtY(viewport()->height() - 1), 0, Count - 1);
    return {First, Last};
}

void TFileListView::scrollContentsBy(int Dx, int Dy) {
    // The scroll bars already hold their new values here, so the header follows the cells at once;
    // the base class then updates the viewport.
    ColumnHeader->setOffset(horizontalOffset());
    QAbstractItemView::scrollContentsBy(Dx, Dy);
}

void TFileListView::setModel(QAbstractItemModel* Model) {
    if (model() != nullptr) {
        // Ends the RowsChanged connections to the old model, which would otherwise go on resizing
        // and repainting this view.
        disconnect(model(), nullptr, this, nullptr);
    }
    QAbstractItemView::setModel(Model);
    // The header gets its sections from the model, so this comes before the loops that hide and
    // size them.
    ColumnHeader->setModel(Model);
    CachedRowHeight = 0;
    if (Model != nullptr) {
        for (int c = 0; c < ColumnHeader->count(); ++c) {
            // Each new model starts with the name column alone; a choice of columns has to be
            // applied again after this call.
            ColumnHeader->setSectionHidden(c, c != lcName);
        }
        // Each column starts wide enough for its heading with the sort mark
        // (at a large font or a high dot count 110 pixels cut "Комментарий").
        ColumnHeader->resizeSection(lcName, 220);
        for (int c = 0; c < ColumnHeader->count(); ++c) {
            if (c != lcName) {
                ColumnHeader->resizeSection(
                    c, qMax(ColumnHeader->defaultSectionSize(), HeadingWidth(c)));
            }
        }
    }
    PlaceHeader();
    if (Model != nullptr) {
        // Insertions come through rowsInserted; removals and resets only change
        // the scroll range.
        connect(Model, &QAbstractItemModel::rowsRemoved, this, &TFileListView::RowsChanged);
        connect(Model, &QAbstractItemModel::modelReset, this, &TFileListView::RowsChanged);
        // A sort keeps the row count but changes what each line shows, so it needs the repaint as
        // well.
        connect(Model, &QAbstractItemModel::layoutChanged, this, &TFileListView::RowsChanged);
    }
}

int TFileListView::HeadingWidth(int Column) const {
    QStyleOptionHeader Opt;
    Opt.initFrom(ColumnHeader);
    Opt.orientation = Qt::Horizontal;
    Opt.section = Column;
    Opt.text = model()->headerData(Column, Qt::Horizontal, Qt::DisplayRole).toString();
    // The sort mark is counted in for each column, sorted or not, so the heading still fits once
    // the column is sorted by. The style does the measuring, with its own margins.
    Opt.sortIndicator = QStyleOptionHeader::SortDown;
    return ColumnHeader->style()
        ->sizeFromContents(QStyle::CT_HeaderSection, &Opt, QSize(), ColumnHeader)
        .width();
}

int TFileListView::Rows() const {
    return model() != nullptr ? model()->rowCount(rootIndex()) : 0;
}

// One height serves all rows, taken from the first row's size hint. It is at least 1, because
// RowAtY and moveCursor divide by it.
int TFileListView::RowHeight() const {
    if (CachedRowHeight > 0) {
        return CachedRowHeight;
    }
    if (Rows() == 0) {
        return std::max(1, fontMetrics().height());  // not kept: the first row decides
    }
    QStyleOptionViewItem Option;
    initViewItemOption(&Option);
    const QModelIndex First = model()->index(0, 0, rootIndex());
    CachedRowHeight = std::max(1, itemDelegateForIndex(First)->sizeHint(Option, First).height());
    return CachedRowHeight;
}

// Turns a viewport height into a row: Y 15 at offset 50 with rows of 20 gives 65 / 20 = 3. The
// result may lie past the last row, so callers check or clamp it.
int TFileListView::RowAtY(int Y) const {
    const qint64 At = qint64(Y) + verticalOffset();
    // Above the first row the answer is -1; plain division would round -5 / 20 to row 0.
    return int(At >= 0 ? At / RowHeight() : -1);
}

void TFileListView::RowsChanged() {
    // The next first row may ask for another height, so an emptied list is measured afresh.
    if (Rows() == 0) {
        CachedRowHeight = 0;
    }
    updateGeometries();
    viewport()->update();
}

QRect TFileListView::visualRect(const QModelIndex& Index) const {
    if (!Index.isValid() || Index.parent() != rootIndex()) {
        return {};
    }
    // A row is one rectangle, whichever of its cells is asked for.
    const int H = RowHeight();
    // With columns the row spans the whole header or the viewport, whichever is wider, so the
    // space right of the last column belongs to it too.
    const int Width =
        Multi() ? std::max(ColumnHeader->length(), viewport()->width()) : viewport()->width();
    // The product is taken in 64 bits and the offset subtracted before narrowing: row 10 of height
    // 20 at offset 150 lies at 50.
    return QRect(-horizontalOffset(), int(qint64(Index.row()) * H - verticalOffset()), Width, H);
}

// Scrolls vertically only, as a row counts as one item across its columns.
void TFileListView::scrollTo(const QModelIndex& Index, ScrollHint Hint) {
    if (!Index.isValid()) {
        return;
    }
    const int H = RowHeight();
    const int Top = int(qint64(Index.row()) * H);
    const int Height = viewport()->height();
    int Offset = verticalOffset();
    switch (Hint) {
        case EnsureVisible:
            if (Top < Offset) {
                Offset = Top;
            } else if (Top + H > Offset + Height) {
                // Moves just far enough: row 7 of height 20 in a viewport of 100 at offset 0 ends
                // at 160, so the offset becomes 60. A row already in view leaves it unchanged.
                Offset = Top + H - Height;
            }
            break;
        case PositionAtTop:
            Offset = Top;
            break;
        case PositionAtBottom:
            Offset = Top + H - Height;
            break;
        case PositionAtCenter:
            Offset = Top - (Height - H) / 2;
            break;
    }
    // The scroll bar limits the value to its range, so a negative offset, as from centring row 0,
    // becomes 0.
    verticalScrollBar()->setValue(Offset);
}

QModelIndex TFileListView::indexAt(const QPoint& Point) const {
    const int Row = RowAtY(Point.y());
    if (Row < 0 || Row >= Rows() || Point.x() < 0 || Point.x() >= viewport()->width()) {
        return {};
    }
    // Column 0 stands for the whole row, whichever cell is under the point; painting and keyboard
    // moves use the same column.
    return model()->index(Row, 0, rootIndex());
}

QModelIndex TFileListView::moveCursor(CursorAction Action, Qt::KeyboardModifiers) {
    const int Count = Rows();
    if (Count == 0) {
        return {};
    }
    const QModelIndex Current = currentIndex();
    if (!Current.isValid()) {
        // With no current row the End key goes to the last row and the other moves to the first.
        return model()->index(Action == MoveEnd ? Count - 1 : 0, 0, rootIndex());
    }
    // Counts whole rows: a viewport of 110 with rows of 20 moves by 5. At least 1, or a very low
    // viewport would make the page keys stand still.
    const int Page = std::max(1, viewport()->height() / RowHeight());
    int Row = Current.row();
    switch (Action) {
        case MoveUp:
        case MovePrevious:
            --Row;
            break;
        case MoveDown:
        case MoveNext:
            ++Row;
            break;
        case MovePageUp:
            Row -= Page;
            break;
        case MovePageDown:
            Row += Page;
            break;
        case MoveHome:
            Row = 0;
            break;
        case MoveEnd:
            Row = Count - 1;
            break;
        case MoveLeft:
        case MoveRight:
            break;
    }
    // Moves past either end stop at the first or last row.
    return model()->index(std::clamp(Row, 0, Count - 1), 0, rootIndex());
}

int TFileListView::horizontalOffset() const {
    // Zero in the name-only look, whatever value the scroll bar holds.
    return Multi() ? horizontalScrollBar()->value() : 0;
}

int TFileListView::verticalOffset() const {
    return verticalScrollBar()->value();
}

bool TFileListView::isIndexHidden(const QModelIndex&) const {
    return false;
}

void TFileListView::setSelection(const QRect& Rect, QItemSelectionModel::SelectionFlags Flags) {
    const int Count = Rows();
    if (Count == 0 || selectionModel() == nullptr) {
        return;
    }
    // A rectangle dragged upwards or leftwards has negative sides; normalizing it makes top the
    // smaller value. Its horizontal extent is not used, since rows are taken whole.
    const QRect R = Rect.normalized();
    const int First = std::max(0, RowAtY(R.top()));
    const int Last = std::min(Count - 1, RowAtY(R.bottom()));
    if (First > Last) {
        // The rectangle touches no row. The empty selection is still passed on, so that flags
        // asking for a clear take effect.
        selectionModel()->select(QItemSelection(), Flags);
        return;
    }
    // Names column 0 only; whether the other columns join in depends on the row bits in Flags.
    const QItemSelection Selection(model()->index(First, 0, rootIndex()),
                                   model()->index(Last, 0, rootIndex()));
    selectionModel()->select(Selection, Flags);
}

// Works per range, not per row, so selecting a very long list costs one rectangle for each
// unbroken range.
QRegion TFileListView::visualRegionForSelection(const QItemSelection& Selection) const {
    QRegion Region;
    const QRect Visible = viewport()->rect();
    const int H = RowHeight();
    for (const QItemSelectionRange& Range : Selection) {
        if (!Range.isValid() || Range.parent() != rootIndex()) {
            continue;
        }
        const qint64 Top = qint64(Range.top()) * H - verticalOffset();
        const qint64 Bottom = qint64(Range.bottom() + 1) * H - verticalOffset();
        if (Bottom <= 0 || Top >= Visible.height()) {
            continue;
        }
        // Clipped to the viewport while still in 64 bits: rows 2 to 4 of height 20 at offset 50
        // run from -10 to 50 and give 0 to 50.
        const int Y = int(std::max<qint64>(Top, 0));
        const int Y2 = int(std::min<qint64>(Bottom, Visible.height()));
        Region += QRect(0, Y, Visible.width(), Y2 - Y);
    }
    return Region;
}

void TFileListView::updateGeometries() {
    const int H = RowHeight();
    const int Height = viewport()->height();
    const qint64 Total = qint64(Rows()) * H;
    verticalScrollBar()->setSingleStep(H);
    verticalScrollBar()->setPageStep(std::max(1, Height));
    // The last offset puts the last row at the bottom edge: 10 rows of 20 in a viewport of 150
    // give 200 - 150 = 50. A list that fits gives 0.
    verticalScrollBar()->setRange(0, int(std::clamp<qint64>(Total - Height, 0, INT_MAX)));
    if (Multi()) {
        const int Width = viewport()->width();
        horizontalScrollBar()->setSingleStep(std::max(1, Width / 20));
        horizontalScrollBar()->setPageStep(std::max(1, Width));
        horizontalScrollBar()->setRange(0, std::max(0, ColumnHeader->length() - Width));
        const QRect Area = viewport()->geometry();
        // Directly above the viewport, in the margin reserved by PlaceHeader, and as wide as the
        // viewport, so that sections and cells line up.
        ColumnHeader->setGeometry(Area.left(), Area.top() - ColumnHeader->sizeHint().height(),
                                  Area.width(), ColumnHeader->sizeHint().height());
        // A smaller range may have changed the scroll value, so the header takes over the offset
        // that is now in force.
        ColumnHeader->setOffset(horizontalOffset());
    } else {
        horizontalScrollBar()->setRange(0, 0);
    }
    QAbstractItemView::updateGeometries();
}

void TFileListView::rowsInserted(const QModelIndex& Parent, int Start, int End) {
    QAbstractItemView::rowsInserted(Parent, Start, End);
    if (Parent != rootIndex()) {
        return;
    }
    // The range has to grow even when the new rows lie out of sight.
    updateGeometries();
    // Rows added below the visible part need no painting.
    if (qint64(Start) * RowHeight() - verticalOffset() < viewport()->height()) {
        viewport()->update();
    }
}

void TFileListView::paintEvent(QPaintEvent* Event) {
    const int Count = Rows();
    if (Count == 0) {
        return;
    }
    QPainter Painter(viewport());
    QStyleOptionViewItem Option;
    initViewItemOption(&Option);
    const QStyle::State Base = Option.state;
    const QModelIndex Current = currentIndex();
    const bool Focused = hasFocus();
    // Only rows touching the damaged area are drawn, so the cost depends on the viewport and not
    // on the length of the list.
    const int First = std::max(0, RowAtY(Event->rect().top()));
    const int Last = std::min(Count - 1, RowAtY(Event->rect().bottom()));
    const bool Columns = Multi();
    for (int Row = First; Row <= Last; ++Row) {
        const QModelIndex Index = model()->index(Row, 0, rootIndex());
        const QRect RowRect = visualRect(Index);
        // Option is reused for each row, so the state starts from Base again; otherwise a selected
        // row would pass its highlight to the next.
        QStyle::State State = Base;
        if (selectionModel() != nullptr && selectionModel()->isSelected(Index)) {
            State |= QStyle::State_Selected;
        }
        // In the name-only look the row is a single cell over the full width, and the header plays
        // no part.
        if (!Columns) {
            Option.rect = RowRect;
            Option.state = State;
            if (Focused && Index == Current) {
                Option.state |= QStyle::State_HasFocus;
            }
            itemDelegateForIndex(Index)->paint(&Painter, Option, Index);
            continue;
        }
        // Runs in the order on screen, since the user can move sections; logicalIndex leads back
        // to the model's column.
        for (int Visual = 0; Visual < ColumnHeader->count(); ++Visual) {
            const int Column = ColumnHeader->logicalIndex(Visual);
            if (ColumnHeader->isSectionHidden(Column)) {
                continue;
            }
            // sectionViewportPosition already includes the header's offset, which is why scrolling
            // must keep that offset current.
            const QRect Cell(ColumnHeader->sectionViewportPosition(Column), RowRect.top(),
                             ColumnHeader->sectionSize(Column), RowRect.height());
            if (Cell.right() < Event->rect().left() || Cell.left() > Event->rect().right()) {
                continue;
            }
            const QModelIndex CellIndex = model()->index(Row, Column, rootIndex());
            Option.rect = Cell;
            Option.state = State;
            // Set again for each cell as the default. A delegate that asks the model for its
            // alignment role, as QStyledItemDelegate does, still aligns track and size to the
            // right.
            Option.displayAlignment = Qt::AlignLeft | Qt::AlignVCenter;
            // A folder too long for its cell keeps its end, where folders differ.
            Option.textElideMode = Column == lcFolder ? Qt::ElideLeft : textElideMode();
            // The focus mark is drawn on the name cell alone, so a row does not show one frame per
            // column.
            if (Focused && Index == Current && Column == lcName) {
                Option.state |= QStyle::State_HasFocus;
            }
            itemDelegateForIndex(CellIndex)->paint(&Painter, Option, CellIndex);
        }
        // The width right of the last column, where a selected row still shows.
        const int End = ColumnHeader->length() - horizontalOffset();
        if (End < viewport()->width() && (State & QStyle::State_Selected)) {
            Option.rect = QRect(End, RowRect.top(), viewport()->width() - End, RowRect.height());
            Option.state = State;
            Option.text.clear();
            style()->drawPrimitive(QStyle::PE_PanelItemViewRow, &Option, &Painter, this);
        }
    }
}

void TFileListView::changeEvent(QEvent* Event) {
    if (Event->type() == QEvent::FontChange || Event->type() == QEvent::StyleChange) {
        // Both the row height and the header's height can differ under the new font or style, so
        // the cache is dropped before PlaceHeader measures again.
        CachedRowHeight = 0;
        PlaceHeader();
    }
    QAbstractItemView::changeEvent(Event);
}
