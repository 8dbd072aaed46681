/*
 * Shows a one-column list whose geometry is pure arithmetic on a single row height and the scroll
 * bar's value in pixels. RowAtY turns a y into a row and visualRect turns a row into a rectangle;
 * hit testing, selection and painting build on these two. Changes in the model, font or style lead
 * to updateGeometries, which sets the scroll range anew. The row height is measured on demand and
 * cached, so whatever may change it has to set the cache to 0 first.
 */
#include "browser/filelistview.h"

#include <QEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>

#include <algorithm>
#include <climits>

TFileListView::TFileListView(QWidget* Parent) : QAbstractItemView(Parent) {
    // Scrolling per pixel makes the bar's value a pixel offset, which is how verticalOffset and
    // all the row arithmetic read it.
    setVerticalScrollMode(ScrollPerPixel);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
}

void TFileListView::setModel(QAbstractItemModel* Model) {
    if (model() != nullptr) {
        disconnect(model(), nullptr, this, nullptr);
    }
    QAbstractItemView::setModel(Model);
    // The cached height was measured on the old model's first row.
    CachedRowHeight = 0;
    if (Model != nullptr) {
        // Insertions come through rowsInserted; removals and resets only change
        // the scroll range.
        connect(Model, &QAbstractItemModel::rowsRemoved, this, &TFileListView::RowsChanged);
        connect(Model, &QAbstractItemModel::modelReset, this, &TFileListView::RowsChanged);
        connect(Model, &QAbstractItemModel::layoutChanged, this, &TFileListView::RowsChanged);
    }
}

int TFileListView::Rows() const {
    return model() != nullptr ? model()->rowCount(rootIndex()) : 0;
}

int TFileListView::RowHeight() const {
    if (CachedRowHeight > 0) {
        return CachedRowHeight;
    }
    // With no rows there is nothing for the delegate to measure, so the font's height stands in.
    // Both results are at least 1, because RowAtY and moveCursor divide by them.
    if (Rows() == 0) {
        return std::max(1, fontMetrics().height());  // not kept: the first row decides
    }
    QStyleOptionViewItem Option;
    initViewItemOption(&Option);
    const QModelIndex First = model()->index(0, 0, rootIndex());
    CachedRowHeight = std::max(1, itemDelegateForIndex(First)->sizeHint(Option, First).height());
    return CachedRowHeight;
}

int TFileListView::RowAtY(int Y) const {
    const qint64 At = qint64(Y) + verticalOffset();
    // A y above the first row is answered with -1 explicitly: integer division rounds towards
    // zero, so -5 / 20 would give row 0.
    return int(At >= 0 ? At / RowHeight() : -1);
}

void TFileListView::RowsChanged() {
    // An emptied list forgets its height, so that the next first row is measured afresh.
    if (Rows() == 0) {
        CachedRowHeight = 0;
    }
    updateGeometries();
    viewport()->update();
}

QRect TFileListView::visualRect(const QModelIndex& Index) const {
    if (!Index.isValid() || Index.parent() != rootIndex() || Index.column() != 0) {
        return {};
    }
    const int H = RowHeight();
    // With rows of 20 pixels and an offset of 50, row 10 starts at y = 150. The product is taken
    // in 64 bits and narrowed only after the offset is subtracted, so a row far down a long list
    // still gets a correct small y.
    return QRect(0, int(qint64(Index.row()) * H - verticalOffset()), viewport()->width(), H);
}

void TFileListView::scrollTo(const QModelIndex& Index, ScrollHint Hint) {
    if (!Index.isValid()) {
        return;
    }
    const int H = RowHeight();
    const int Top = int(qint64(Index.row()) * H);
    const int Height = viewport()->height();
    int Offset = verticalOffset();
    switch (Hint) {
        // Moves as little as possible. In a view 400 pixels high at offset 0, row 30 of height 20
        // ends at 620, so the offset becomes 220 and the row sits at the bottom edge; a row
        // already in full view changes nothing.
        case EnsureVisible:
            if (Top < Offset) {
                Offset = Top;
            } else if (Top + H > Offset + Height) {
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
    // The offset may be negative or past the end here, as when centring row 0; the scroll bar
    // limits it to its range.
    verticalScrollBar()->setValue(Offset);
}

QModelIndex TFileListView::indexAt(const QPoint& Point) const {
    const int Row = RowAtY(Point.y());
    // RowAtY is not clamped, so the empty space below the last row has to be turned into an
    // invalid index here.
    if (Row < 0 || Row >= Rows() || Point.x() < 0 || Point.x() >= viewport()->width()) {
        return {};
    }
    return model()->index(Row, 0, rootIndex());
}

QModelIndex TFileListView::moveCursor(CursorAction Action, Qt::KeyboardModifiers) {
    const int Count = Rows();
    if (Count == 0) {
        return {};
    }
    const QModelIndex Current = currentIndex();
    // Without a current row any key picks the first row, and only End picks the last.
    if (!Current.isValid()) {
        return model()->index(Action == MoveEnd ? Count - 1 : 0, 0, rootIndex());
    }
    // A page is the number of whole rows that fit, but at least 1, so that the page keys still
    // move in a very low view.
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
    // Steps past either end stop at the first or last row. Left and right leave Row as it was, so
    // they return the current row.
    return model()->index(std::clamp(Row, 0, Count - 1), 0, rootIndex());
}

int TFileListView::horizontalOffset() const {
    return 0;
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
    const QRect R = Rect.normalized();
    const int First = std::max(0, RowAtY(R.top()));
    const int Last = std::min(Count - 1, RowAtY(R.bottom()));
    // The rectangle lies wholly above the first row or below the last. The empty selection is
    // still passed on, because Flags may ask for the old selection to be cleared.
    if (First > Last) {
        selectionModel()->select(QItemSelection(), Flags);
        return;
    }
    const QItemSelection Selection(model()->index(First, 0, rootIndex()),
                                   model()->index(Last, 0, rootIndex()));
    selectionModel()->select(Selection, Flags);
}

QRegion TFileListView::visualRegionForSelection(const QItemSelection& Selection) const {
    QRegion Region;
    const QRect Visible = viewport()->rect();
    const int H = RowHeight();
    for (const QItemSelectionRange& Range : Selection) {
        if (!Range.isValid() || Range.parent() != rootIndex()) {
            continue;
        }
        // Each range becomes one rectangle, however many rows it spans. It is cut to the viewport
        // while still in 64 bits, so the narrowing to int below cannot overflow. Bottom is
        // exclusive, hence the row after the last.
        const qint64 Top = qint64(Range.top()) * H - verticalOffset();
        const qint64 Bottom = qint64(Range.bottom() + 1) * H - verticalOffset();
        if (Bottom <= 0 || Top >= Visible.height()) {
            continue;
        }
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
    // 100 rows of 20 pixels in a view 500 high give the range 0 to 1500. A list shorter than the
    // view gives 0 to 0, and a total too large for the bar's int stops at INT_MAX.
    verticalScrollBar()->setRange(0, int(std::clamp<qint64>(Total - Height, 0, INT_MAX)));
    horizontalScrollBar()->setRange(0, 0);
    QAbstractItemView::updateGeometries();
}

void TFileListView::rowsInserted(const QModelIndex& Parent, int Start, int End) {
    QAbstractItemView::rowsInserted(Parent, Start, End);
    if (Parent != rootIndex()) {
        return;
    }
    // The scroll range grows even when the new rows are out of sight; only the repaint below
    // depends on where they start.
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
    // One option object serves all rows, so each row starts again from this state; otherwise the
    // selected or focus flag of one row would carry over to the next.
    const QStyle::State Base = Option.state;
    const QModelIndex Current = currentIndex();
    const bool Focused = hasFocus();
    // Only rows touching the area to repaint are drawn: y 100 to 139 at offset 0 with rows of 20
    // gives rows 5 and 6. When the area lies below the last row, First exceeds Last and the loop
    // does not run.
    const int First = std::max(0, RowAtY(Event->rect().top()));
    const int Last = std::min(Count - 1, RowAtY(Event->rect().bottom()));
    for (int Row = First; Row <= Last; ++Row) {
        const QModelIndex Index = model()->index(Row, 0, rootIndex());
        Option.rect = visualRect(Index);
        Option.state = Base;
        if (selectionModel() != nullptr && selectionModel()->isSelected(Index)) {
            Option.state |= QStyle::State_Selected;
        }
        if (Focused && Index == Current) {
            Option.state |= QStyle::State_HasFocus;
        }
        itemDelegateForIndex(Index)->paint(&Painter, Option, Index);
    }
}

void TFileListView::changeEvent(QEvent* Event) {
    if (Event->type() == QEvent::FontChange || Event->type() == QEvent::StyleChange) {
        // The height is dropped before updateGeometries, which measures it again and sets the
        // scroll range from the new value.
        CachedRowHeight = 0;
        updateGeometries();
    }
    QAbstractItemView::changeEvent(Event);
}
