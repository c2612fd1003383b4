#pragma once

#include <QList>
#include <QRect>
#include <QRectF>

// Turns positions in the X server's pixels (what AT-SPI and X report) into Qt's global
// coordinates. Qt scales each screen about its own top-left corner, which stays where the
// server has it: a point d device pixels right of a screen's corner is d / ratio to the
// right of the same corner in Qt's coordinates. One ratio for all screens would put
// everything right of or below the first screen in the wrong place.
namespace parlo::ScreenPixels {

struct Screen {
    QRect geometry; // in Qt's global coordinates
    qreal ratio = 1;
};

// The screen's area in the X server's pixels.
QRectF nativeGeometry(const Screen &screen);

// The rectangle in Qt's global coordinates, scaled about the corner of the screen that holds
// its middle; a rectangle on no screen takes the first one's (the primary screen goes first).
QRectF toLogical(const QRectF &native, const QList<Screen> &screens);

// The application's screens now, the primary one first.
QList<Screen> current();

} // namespace parlo::ScreenPixels
