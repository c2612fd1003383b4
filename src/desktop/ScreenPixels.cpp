/*
 * Takes a snapshot of Qt's screens, finds the one whose native area holds a rectangle's middle and
 * undoes that screen's scaling.
 */
#include "ScreenPixels.h"

#include <QGuiApplication>
#include <QScreen>

namespace parlo::ScreenPixels {

QRectF nativeGeometry(const Screen &screen)
{
    return {QPointF(screen.geometry.topLeft()), QSizeF(screen.geometry.size()) * screen.ratio};
}

QRectF toLogical(const QRectF &native, const QList<Screen> &screens)
{
    if (screens.isEmpty())
        return native;
    const Screen *holder = &screens.first();
    for (const Screen &screen : screens) {
        if (nativeGeometry(screen).contains(native.center())) {
            holder = &screen;
            break;
        }
    }
    const QPointF corner = holder->geometry.topLeft();
    const qreal ratio = holder->ratio > 0 ? holder->ratio : 1;
    // With the corner at x 1920 and ratio 2, native x 2120 becomes (2120 - 1920) / 2 + 1920 =
    // 2020, and a width of 100 becomes 50.
    return {(native.topLeft() - corner) / ratio + corner, native.size() / ratio};
}

QList<Screen> current()
{
    QList<Screen> screens;
    auto *app = qobject_cast<QGuiApplication *>(QCoreApplication::instance());
    if (!app)
        return screens;
    const QScreen *primary = QGuiApplication::primaryScreen();
    if (primary)
        screens.append({primary->geometry(), primary->devicePixelRatio()});
    for (const QScreen *screen : QGuiApplication::screens()) {
        // The primary screen is in the list already, so it is skipped here.
        if (screen != primary)
            screens.append({screen->geometry(), screen->devicePixelRatio()});
    }
    return screens;
}

} // namespace parlo::ScreenPixels
