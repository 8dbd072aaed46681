/*
 * Both functions measure once, at the call, and set a minimum width, so a later change of items or
 * font needs another call.
 */
#include "platform/textroom.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QLineEdit>
#include <QScrollBar>
#include <QStyle>

void FitPopupToItems(QComboBox* Box) {
    QAbstractItemView* View = Box->view();
    // The frame counts twice, for the left and right edges.
    int Width = View->sizeHintForColumn(0) + 2 * View->frameWidth();
    if (Box->count() > Box->maxVisibleItems()) {
        Width += View->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, View);
    }
    View->setMinimumWidth(Width);
}

void FitBoxToItems(QComboBox* Box) {
    Box->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    // Applies the style and any style sheet first; otherwise the size hints could measure an
    // unstyled box.
    Box->ensurePolished();
    int EditFrame = 0;
    if (QLineEdit* Edit = Box->lineEdit()) {
        // What an edit box adds to its text: its size hint is 17 "x" wide plus that.
        Edit->ensurePolished();
        EditFrame =
            Edit->sizeHint().width() - 17 * Edit->fontMetrics().horizontalAdvance(QLatin1Char('x'));
    }
    Box->setMinimumWidth(Box->sizeHint().width() + EditFrame);
}
