// The file list's view: where rows are, how the keys and the mouse move the
// current row and the selection, and that rows added or removed keep the
// scroll range and the painting right. A plain string list stands in for the
// file list's model.
#include "browser/filelistview.h"

#include <QApplication>
#include <QScrollBar>
#include <QStringListModel>
#include <QTest>

#include <memory>

namespace {

// Numbers start at From, so row r of the list is track(From + r): Names(3, 7) gives track7.mp3 to
// track9.mp3. A Count of 0 gives an empty list.
QStringList Names(int Count, int From = 0) {
    QStringList List;
    for (int i = From; i < From + Count; ++i) {
        List << QStringLiteral("track%1.mp3").arg(i);
    }
    return List;
}

// The selection model promises no order for its indexes, so the rows are sorted to let the tests
// compare them with ascending lists. The model has one column, so a selected row appears once.
QList<int> SelectedRows(const TFileListView& View) {
    QList<int> Rows;
    for (const QModelIndex& I : View.selectionModel()->selectedIndexes()) {
        Rows << I.row();
    }
    std::sort(Rows.begin(), Rows.end());
    return Rows;
}

}  // namespace

class TFileListViewTest : public QObject {
    Q_OBJECT
  private slots:
    void init();
    void cleanup();

    void rowsLieOneBelowTheOther();
    void keysMoveTheCurrentRow_data();
    void keysMoveTheCurrentRow();
    void mouseSelects();
    void scrollToBringsARowIntoSight_data();
    void scrollToBringsARowIntoSight();
    void scrollRangeFollowsTheRows();

  private:
    // The view keeps a plain pointer to the model and does not own it. Declared after the model,
    // the view is destroyed first, the same order cleanup() follows.
    std::unique_ptr<QStringListModel> Model;
    std::unique_ptr<TFileListView> View;
    QPoint RowCentre(int Row) const;
};

// Runs before each test function and each data row, so scroll position, current row and selection
// start afresh. The 1000 rows fix the numbers used below: the last row is 999.
void TFileListViewTest::init() {
    Model = std::make_unique<QStringListModel>(Names(1000));
    View = std::make_unique<TFileListView>();
    View->setSelectionMode(QAbstractItemView::ExtendedSelection);
    View->setSelectionBehavior(QAbstractItemView::SelectRows);
    View->setModel(Model.get());
    View->resize(200, 200);
    View->show();
    // Geometry is read from the viewport in nearly every test, so the window has to be laid out
    // and on screen first.
    QVERIFY(QTest::qWaitForWindowExposed(View.get()));
}

void TFileListViewTest::cleanup() {
    View.reset();
    Model.reset();
}

// The point is in viewport coordinates at the present scroll position, so mouse events built from
// it go to the viewport and not to the view itself.
QPoint TFileListViewTest::RowCentre(int Row) const {
    return View->visualRect(Model->index(Row)).center();
}

void TFileListViewTest::rowsLieOneBelowTheOther() {
    const int H = View->RowHeight();
    QVERIFY(H > 0);
    for (int Row : {0, 1, 5}) {
        const QRect R = View->visualRect(Model->index(Row));
        // Row * H holds because the fresh view is not scrolled.
        QCOMPARE(R.top(), Row * H);
        QCOMPARE(R.height(), H);
        QCOMPARE(R.width(), View->viewport()->width());
        QCOMPARE(View->indexAt(R.center()).row(), Row);
        QCOMPARE(View->indexAt(R.topLeft()).row(), Row);
        // QRect's bottom is inclusive: with rows of 18 pixels, row 1 covers 18 to 35, and pixel 35
        // must still belong to row 1, not to row 2.
        QCOMPARE(View->indexAt(R.bottomLeft()).row(), Row);
    }
    // Below the last row and outside the width there is no row.
    Model->setStringList(Names(2));
    QVERIFY(!View->indexAt(QPoint(5, 2 * H + 1)).isValid());
    QVERIFY(!View->indexAt(QPoint(View->viewport()->width() + 1, 1)).isValid());
    QVERIFY(!View->visualRect(QModelIndex()).isValid());
}

void TFileListViewTest::keysMoveTheCurrentRow_data() {
    QTest::addColumn<int>("From");
    QTest::addColumn<int>("Key");
    QTest::addColumn<int>("To");  // -1: a page below or above From
    QTest::newRow("down") << 3 << int(Qt::Key_Down) << 4;
    QTest::newRow("up") << 3 << int(Qt::Key_Up) << 2;
    QTest::newRow("up at the top") << 0 << int(Qt::Key_Up) << 0;
    QTest::newRow("down at the end") << 999 << int(Qt::Key_Down) << 999;
    QTest::newRow("home") << 500 << int(Qt::Key_Home) << 0;
    QTest::newRow("end") << 5 << int(Qt::Key_End) << 999;
    QTest::newRow("page down") << 10 << int(Qt::Key_PageDown) << -1;
    QTest::newRow("page up") << 500 << int(Qt::Key_PageUp) << -1;
    QTest::newRow("left stays") << 7 << int(Qt::Key_Left) << 7;
}

void TFileListViewTest::keysMoveTheCurrentRow() {
    QFETCH(int, From);
    QFETCH(int, Key);
    QFETCH(int, To);
    View->setFocus();
    // In extended selection this selects the row as well, so the cases where the key moves nothing
    // can still expect their row to be selected.
    View->setCurrentIndex(Model->index(From));
    QTest::keyClick(View.get(), Qt::Key(Key));
    // A page is the number of whole rows that fit. With a viewport of 196 pixels and rows of 18 it
    // is 10, so page down goes from 10 to 20 and page up from 500 to 490.
    const int Page = View->viewport()->height() / View->RowHeight();
    if (To < 0) {
        To = Key == Qt::Key_PageDown ? From + Page : From - Page;
    }
    QCOMPARE(View->currentIndex().row(), To);
    QCOMPARE(SelectedRows(*View), QList<int>{To});
    // The new current row is in sight.
    QVERIFY(View->viewport()->rect().contains(View->visualRect(View->currentIndex())));
}

// The clicks build on one another: the plain click sets the anchor at row 2, Shift extends from it
// to row 5, and Control toggles one row and leaves the others. Rows up to 8 must lie inside the
// viewport for the clicks to land.
void TFileListViewTest::mouseSelects() {
    QWidget* Port = View->viewport();
    QTest::mouseClick(Port, Qt::LeftButton, {}, RowCentre(2));
    QCOMPARE(SelectedRows(*View), QList<int>{2});
    QTest::mouseClick(Port, Qt::LeftButton, Qt::ShiftModifier, RowCentre(5));
    QCOMPARE(SelectedRows(*View), (QList<int>{2, 3, 4, 5}));
    QTest::mouseClick(Port, Qt::LeftButton, Qt::ControlModifier, RowCentre(3));
    QCOMPARE(SelectedRows(*View), (QList<int>{2, 4, 5}));
    QTest::mouseClick(Port, Qt::LeftButton, Qt::ControlModifier, RowCentre(8));
    QCOMPARE(SelectedRows(*View), (QList<int>{2, 4, 5, 8}));
    // A drag from row 1 to row 3 selects those rows alone.
    QTest::mousePress(Port, Qt::LeftButton, {}, RowCentre(1));
    // During a drag no button triggers the move, but the left one is held, so it stands in the
    // buttons argument. sendEvent returns once the view has handled the move, before the release
    // follows.
    QMouseEvent Move(QEvent::MouseMove, RowCentre(3), Port->mapToGlobal(RowCentre(3)), Qt::NoButton,
                     Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(Port, &Move);
    QTest::mouseRelease(Port, Qt::LeftButton, {}, RowCentre(3));
    QCOMPARE(SelectedRows(*View), (QList<int>{1, 2, 3}));
    // Clicking below the last row of a short list clears the selection.
    Model->setStringList(Names(3));
    // Setting the list reset the model and with it the selection. Without a newly selected row the
    // last check would pass even if the click did nothing.
    View->selectionModel()->select(Model->index(1), QItemSelectionModel::Select);
    QTest::mouseClick(Port, Qt::LeftButton, {}, QPoint(5, Port->height() - 2));
    QVERIFY(SelectedRows(*View).isEmpty());
}

void TFileListViewTest::scrollToBringsARowIntoSight_data() {
    QTest::addColumn<int>("Row");
    QTest::addColumn<int>("Hint");
    QTest::newRow("far below") << 900 << int(QAbstractItemView::EnsureVisible);
    QTest::newRow("the last") << 999 << int(QAbstractItemView::EnsureVisible);
    QTest::newRow("at the top") << 400 << int(QAbstractItemView::PositionAtTop);
    QTest::newRow("in the centre") << 400 << int(QAbstractItemView::PositionAtCenter);
    QTest::newRow("at the bottom") << 400 << int(QAbstractItemView::PositionAtBottom);
}

void TFileListViewTest::scrollToBringsARowIntoSight() {
    QFETCH(int, Row);
    QFETCH(int, Hint);
    View->scrollTo(Model->index(Row), QAbstractItemView::ScrollHint(Hint));
    const QRect R = View->visualRect(Model->index(Row));
    const QRect Port = View->viewport()->rect();
    QVERIFY2(Port.contains(R), qPrintable(QStringLiteral("row at %1").arg(R.top())));
    QCOMPARE(View->indexAt(R.center()).row(), Row);
    // Row 400 is far from both ends of the list, so the scroll range does not stop it from
    // reaching the exact top or bottom edge.
    if (Hint == QAbstractItemView::PositionAtTop) {
        QCOMPARE(R.top(), 0);
    } else if (Hint == QAbstractItemView::PositionAtBottom) {
        QCOMPARE(R.bottom(), Port.bottom());
    } else if (Hint == QAbstractItemView::PositionAtCenter) {
        // Centring may be off by rounding or by row alignment, so up to one row height of
        // difference is accepted.
        QVERIFY(qAbs(R.center().y() - Port.center().y()) <= R.height());
    }
    // A row already in sight stays where it is.
    const int Offset = View->verticalScrollBar()->value();
    View->scrollTo(View->indexAt(QPoint(5, Port.height() / 2)));
    QCOMPARE(View->verticalScrollBar()->value(), Offset);
}

void TFileListViewTest::scrollRangeFollowsTheRows() {
    const int H = View->RowHeight();
    const int Height = View->viewport()->height();
    // The range is counted in pixels, not rows: 1000 rows of 18 pixels in a viewport of 196 give a
    // maximum of 17804.
    QCOMPARE(View->verticalScrollBar()->maximum(), 1000 * H - Height);
    Model->insertRows(1000, 500);
    QCOMPARE(View->verticalScrollBar()->maximum(), 1500 * H - Height);
    // Ten of the 1500 rows are left. They must fit the viewport for the maximum to be 0, as 10 *
    // 18 = 180 does in 196 pixels.
    Model->removeRows(0, 1490);
    QCOMPARE(View->verticalScrollBar()->maximum(), 0);
    Model->setStringList({});
    QCOMPARE(View->verticalScrollBar()->maximum(), 0);
    QVERIFY(!View->indexAt(QPoint(5, 1)).isValid());
    // Painting an empty list and then a new one does not trip over the old rows.
    View->viewport()->repaint();
    Model->setStringList(Names(3, 7));
    View->viewport()->repaint();
    // Names(3, 7) puts track9.mp3 in row 2, so a name kept from the old list, such as track2.mp3,
    // would show up here.
    QCOMPARE(View->indexAt(RowCentre(2)).data().toString(), QStringLiteral("track9.mp3"));
}

QTEST_MAIN(TFileListViewTest)
#include "tst_filelistview.moc"
