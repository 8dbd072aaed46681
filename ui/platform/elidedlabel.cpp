/*
 * Draws one line of plain text, shortened to the label's current width. ShownText is worked out
 * anew at each paint, so a resize needs no stored state.
 */
#include "platform/elidedlabel.h"

#include <QPainter>
#include <QStyle>

TElidedLabel::TElidedLabel(const QString& Text, QWidget* Parent) : QLabel(Text, Parent) {
    setTextFormat(Qt::PlainText);
    setWordWrap(false);
    setSizePolicy(QSizePolicy::Ignored, sizePolicy().verticalPolicy());
}

QString TElidedLabel::ShownText() const {
    // With contents 100 pixels wide and a margin of 4, 92 remain for the text, the same width
    // paintEvent draws into.
    return fontMetrics().elidedText(text(), Qt::ElideRight, contentsRect().width() - 2 * margin());
}

QSize TElidedLabel::minimumSizeHint() const {
    // A zero width lets a layout squeeze the label below its text's length.
    return {0, QLabel::minimumSizeHint().height()};
}

void TElidedLabel::paintEvent(QPaintEvent*) {
    QPainter Painter(this);
    drawFrame(&Painter);
    const QRect Room = contentsRect().adjusted(margin(), margin(), -margin(), -margin());
    style()->drawItemText(&Painter, Room, int(alignment()), palette(), isEnabled(), ShownText(),
                          foregroundRole());
}
