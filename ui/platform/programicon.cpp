/*
 * Paints the icon with vector calls on a 64-unit grid scaled to the wanted pixel size. Later
 * shapes cover earlier ones, so the order is plate, tag, hole, note.
 */
#include "platform/programicon.h"

#include <QPainter>
#include <QPainterPath>

QPixmap ProgramIconPixmap(int Size) {
    QPixmap Pixmap(Size, Size);
    // A new pixmap's content is undefined, so the corners outside the rounded plate must be
    // cleared.
    Pixmap.fill(Qt::transparent);
    QPainter P(&Pixmap);
    P.setRenderHint(QPainter::Antialiasing);
    P.scale(Size / 64.0, Size / 64.0);  // drawn on the 64 x 64 grid of the SVG

    P.setPen(QPen(QColor(0x6b, 0x6b, 0x6b), 2));
    P.setBrush(QColor(0xd8, 0xd8, 0xd8));
    P.drawRoundedRect(QRectF(2, 2, 60, 60), 10, 10);

    QPainterPath Tag;
    Tag.moveTo(14, 16);
    Tag.lineTo(40, 16);
    Tag.lineTo(52, 32);
    Tag.lineTo(40, 48);
    Tag.lineTo(14, 48);
    Tag.closeSubpath();
    P.setPen(QPen(QColor(0x1d, 0x45, 0x78), 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    P.setBrush(QColor(0x2f, 0x6d, 0xb5));
    P.drawPath(Tag);

    P.setPen(Qt::NoPen);
    P.setBrush(QColor(0xd8, 0xd8, 0xd8));
    // The hole is only a dot in the plate's grey and must change along with it.
    P.drawEllipse(QPointF(43, 32), 3, 3);

    P.setPen(QPen(Qt::white, 3, Qt::SolidLine, Qt::RoundCap));
    P.drawLine(QPointF(26, 21), QPointF(26, 37));
    P.drawLine(QPointF(26, 21), QPointF(34, 24));
    P.setPen(Qt::NoPen);
    P.setBrush(Qt::white);
    P.drawEllipse(QPointF(22.5, 38), 4.5, 3.5);
    return Pixmap;
}

QIcon ProgramIcon() {
    QIcon Icon;
    // Each size is painted afresh, not shrunk from a larger one.
    for (const int Size : {16, 22, 32, 48, 64, 128}) {
        Icon.addPixmap(ProgramIconPixmap(Size));
    }
    return Icon;
}
