#include "Symbols.h"

#include <QFile>
#include <QGuiApplication>
#include <QHash>
#include <QPainter>
#include <QSvgRenderer>

namespace parlo::Symbols {
namespace {

QString resource(const QString &name)
{
    return QStringLiteral(":/symbols/") + name + QStringLiteral(".svg");
}

// The source of an icon, read once.
const QByteArray &source(const QString &name)
{
    static QHash<QString, QByteArray> cache;
    auto it = cache.find(name);
    if (it == cache.end()) {
        QFile file(resource(name));
        it = cache.insert(name, file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray());
    }
    return *it;
}

} // namespace

bool exists(const QString &name)
{
    return !source(name).isEmpty();
}

QPixmap pixmap(const QString &name, const QColor &color, int size, qreal ratio)
{
    const QByteArray &svg = source(name);
    if (svg.isEmpty() || size <= 0)
        return {};
    QByteArray tinted = svg;
    tinted.replace("currentColor", color.name(QColor::HexRgb).toLatin1());
    QSvgRenderer renderer(tinted);
    const int pixels = qRound(size * ratio);
    QPixmap result(pixels, pixels);
    result.fill(Qt::transparent);
    QPainter painter(&result);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setOpacity(color.alphaF());
    renderer.render(&painter, QRectF(0, 0, pixels, pixels));
    painter.end();
    result.setDevicePixelRatio(ratio);
    return result;
}

QIcon icon(const QString &name, const QColor &color, int size)
{
    const qreal ratio = qGuiApp ? qGuiApp->devicePixelRatio() : 1.0;
    QIcon result;
    result.addPixmap(pixmap(name, color, size, ratio));
    return result;
}

namespace {

QIcon makeApplicationIcon()
{
    // Drawn from the built-in picture, the same one the package installs for launchers, at
    // the sizes of trays, title bars and task lists. The icon theme is not asked: reading a
    // theme's index costs several milliseconds before the tray icon can appear. Larger sizes
    // would only fill the window's icon property, and drawing them makes the painter start
    // helper threads that linger after the start.
    QIcon drawn;
    QSvgRenderer renderer(QStringLiteral(":/icons/kestrin-parlo.svg"));
    if (renderer.isValid()) {
        for (const int size : {16, 22, 24, 32, 48, 64}) {
            QPixmap image(size, size);
            image.fill(Qt::transparent);
            QPainter painter(&image);
            painter.setRenderHint(QPainter::Antialiasing);
            renderer.render(&painter, QRectF(0, 0, size, size));
            painter.end();
            drawn.addPixmap(image);
        }
    }
    return drawn;
}

} // namespace

QIcon applicationIcon()
{
    // Drawn once: the tray, the settings window and its header all ask for it at start-up.
    static const QIcon icon = makeApplicationIcon();
    return icon;
}

} // namespace parlo::Symbols
