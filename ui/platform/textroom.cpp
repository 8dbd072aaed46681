#include "platform/textroom.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QScrollBar>
#include <QStyle>

void FitPopupToItems(QComboBox* Box) {
    QAbstractItemView* View = Box->view();
    int Width = View->sizeHintForColumn(0) + 2 * View->frameWidth();
    if (Box->count() > Box->maxVisibleItems()) {
        Width += View->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, View);
    }
    View->setMinimumWidth(Width);
}
