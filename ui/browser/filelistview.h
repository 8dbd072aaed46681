#pragma once
// The view of the file list FileLB: rows of one height, of
// which only the rows in sight are ever looked at. Adding rows, laying them
// out and painting cost the same for a list of ten files and for a list of a
// million: the view keeps no record per row, only a scroll range (rows x row
// height). Qt's tree and list views lay out every row after each insertion,
// so that a fill of a million files stalls the window for a long time at
// every batch.
//
// Behaviour of a report-style list with one column and no header: a row spans
// the view's width (long names are cut with an ellipsis), rows are selected
// whole, the keys move the current row (up, down, page up, page down, home,
// end), the mouse selects by click, Ctrl+click, Shift+click and dragging, as
// in any item view. The row height is the item delegate's height for the
// first row, taken again when the font or the style changes.
//
// Columns. While only the name column is shown (the list's designed look) the
// list has no header and the name spans the width. Once another column is
// shown, a header stands above the rows: its sections are the shown columns,
// in the order the user dragged them to and at the widths the user gave them;
// the rows scroll sideways when the columns are wider than the list. Text too
// long for its cell is cut with an ellipsis at its end, but a folder at its
// start ("…/Музыка/Альбом"), since folders of one list differ at the end. A click
// anywhere on a row stands for the row (its name column's index): selection
// and the current row are always the name column's.

#include <QAbstractItemView>

#include <utility>

class QHeaderView;

class TFileListView : public QAbstractItemView {
    Q_OBJECT
  public:
    explicit TFileListView(QWidget* Parent = nullptr);

    void setModel(QAbstractItemModel* Model) override;
    QRect visualRect(const QModelIndex& Index) const override;
    void scrollTo(const QModelIndex& Index, ScrollHint Hint = EnsureVisible) override;
    QModelIndex indexAt(const QPoint& Point) const override;

    int RowHeight() const;
    // The header (hidden while only the name column is shown).
    QHeaderView* Header() const { return ColumnHeader; }
    void SetColumnShown(int Column, bool Shown);
    bool IsColumnShown(int Column) const;
    // The first and the last row in sight (Last < First for an empty list).
    std::pair<int, int> VisibleRows() const;

  protected:
    QModelIndex moveCursor(CursorAction Action, Qt::KeyboardModifiers Modifiers) override;
    int horizontalOffset() const override;
    int verticalOffset() const override;
    bool isIndexHidden(const QModelIndex& Index) const override;
    void setSelection(const QRect& Rect, QItemSelectionModel::SelectionFlags Flags) override;
    QRegion visualRegionForSelection(const QItemSelection& Selection) const override;
    void updateGeometries() override;
    void rowsInserted(const QModelIndex& Parent, int Start, int End) override;
    void paintEvent(QPaintEvent* Event) override;
    void changeEvent(QEvent* Event) override;
    void scrollContentsBy(int Dx, int Dy) override;

  private:
    int Rows() const;
    // The width a column's heading needs, sort mark included.
    int HeadingWidth(int Column) const;
    // The row at the viewport's y, unclamped (may be < 0 or >= Rows()).
    int RowAtY(int Y) const;
    void RowsChanged();
    bool Multi() const;  // columns besides the name are shown
    void PlaceHeader();

    QHeaderView* ColumnHeader = nullptr;

    mutable int CachedRowHeight = 0;  // 0: not taken yet
};
