/*
 * Draws the arrow cursor and installs it for the application. The arrow is painted in colour and
 * then split into the two one-bit bitmaps QCursor takes, with the hot spot at the tip, (0, 0).
 */
#include "window/appcursor.h"

#include <QBitmap>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPolygon>

QCursor AmazingCursor() {
    // The arrow: white inside, black outline; transparent around it.
    QImage Picture(32, 32, QImage::Format_ARGB32);
    // A new QImage holds undefined pixels, so each image is filled before use.
    Picture.fill(Qt::transparent);
    {
        QPainter P(&Picture);
        // Without smoothing there are no half-tones for the thresholds below to decide on.
        P.setRenderHint(QPainter::Antialiasing, false);
        const QPolygon Arrow({QPoint(0, 0), QPoint(0, 22), QPoint(5, 17), QPoint(9, 26),
                              QPoint(13, 24), QPoint(9, 16), QPoint(16, 16)});
        P.setPen(QPen(Qt::black, 1));
        P.setBrush(Qt::white);
        P.drawPolygon(Arrow);
    }
    // Monochrome: a bitmap of the black pixels and a mask of the painted ones.
    QImage Black(32, 32, QImage::Format_MonoLSB);
    QImage Mask(32, 32, QImage::Format_MonoLSB);
    Black.fill(0);
    Mask.fill(0);
    for (int y = 0; y < 32; ++y) {
        for (int x = 0; x < 32; ++x) {
            const QRgb Px = Picture.pixel(x, y);
            if (qAlpha(Px) > 127) {
                // Mask 1 with Black 1 shows black, mask 1 with Black 0 white, and both 0
                // transparent.
                Mask.setPixel(x, y, 1);
                if (qGray(Px) < 128) {
                    Black.setPixel(x, y, 1);
                }
            }
        }
    }
    return QCursor(QBitmap::fromImage(Black), QBitmap::fromImage(Mask), 0, 0);
}

void SetAppCursor() {
    static bool Set = false;
    // changeOverrideCursor replaces the top of the stack, so repeat calls belong where no busy
    // cursor lies above. If the stack has been emptied, the cursor is pushed anew.
    if (Set && QGuiApplication::overrideCursor() != nullptr) {
        QGuiApplication::changeOverrideCursor(AmazingCursor());
        return;
    }
    QGuiApplication::setOverrideCursor(AmazingCursor());
    Set = true;
}
