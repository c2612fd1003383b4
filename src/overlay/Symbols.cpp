#include "Symbols.h"

#include <QFile>
#include <QGuiApplication>
#include <QHash>
#include <QIconEngine>
#include <QPainter>
#include <QPixmapCache>
#include <QSvgRenderer>

#include <algorithm>
#include <memory>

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

// The program's icon drawn from its picture at exactly the pixels asked for, so that it is
// sharp at any size and device pixel ratio (a tray of 22 points at twice the pixels per
// point asks for 44) instead of a neighbouring size scaled. Each size is drawn once, when
// first asked for: nothing is drawn before the tray or a window shows it.
class ApplicationIconEngine : public QIconEngine {
public:
    ApplicationIconEngine()
        : m_renderer(std::make_shared<QSvgRenderer>(QStringLiteral(":/icons/kestrin-parlo.svg")))
    {
    }

    void paint(QPainter *painter, const QRect &rect, QIcon::Mode mode, QIcon::State state) override
    {
        // Square, in the middle of the rectangle: a tray's slot need not be square.
        const int side = std::min(rect.width(), rect.height());
        const QRect square(rect.x() + (rect.width() - side) / 2, rect.y() + (rect.height() - side) / 2, side, side);
        const qreal ratio = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
        QPixmap drawn = pixmap(QSize(side, side) * ratio, mode, state);
        drawn.setDevicePixelRatio(ratio);
        painter->drawPixmap(square, drawn);
    }

    QSize actualSize(const QSize &size, QIcon::Mode, QIcon::State) override
    {
        const int side = std::min(size.width(), size.height());
        return {side, side};
    }

    QPixmap pixmap(const QSize &size, QIcon::Mode mode, QIcon::State) override
    {
        const int side = std::min(size.width(), size.height());
        if (side <= 0 || !m_renderer->isValid())
            return {};
        const QString key = QStringLiteral("parlo-app-icon-%1-%2").arg(side).arg(static_cast<int>(mode));
        QPixmap drawn;
        if (QPixmapCache::find(key, &drawn))
            return drawn;
        drawn = QPixmap(side, side);
        drawn.fill(Qt::transparent);
        QPainter painter(&drawn);
        painter.setRenderHint(QPainter::Antialiasing);
        // A disabled icon fades, as the platform's own icons do.
        if (mode == QIcon::Disabled)
            painter.setOpacity(0.45);
        m_renderer->render(&painter, QRectF(0, 0, side, side));
        painter.end();
        QPixmapCache::insert(key, drawn);
        return drawn;
    }

    // The sizes of trays, title bars and task lists: a window's icon property takes these.
    // Larger ones would only fill it, and drawing them makes the painter start helper
    // threads that linger after the start.
    QList<QSize> availableSizes(QIcon::Mode, QIcon::State) override
    {
        return {{16, 16}, {22, 22}, {24, 24}, {32, 32}, {48, 48}, {64, 64}};
    }

    bool isNull() override { return !m_renderer->isValid(); }
    QString key() const override { return QStringLiteral("parlo-application"); }
    QIconEngine *clone() const override { return new ApplicationIconEngine(*this); }

private:
    // Drawn from the built-in picture, the same one the package installs for launchers. The
    // icon theme is not asked: reading a theme's index costs several milliseconds before the
    // tray icon can appear.
    std::shared_ptr<QSvgRenderer> m_renderer;
};

} // namespace

QIcon applicationIcon()
{
    // One for the process: the tray, the settings window and its header share its drawings.
    static const QIcon icon(new ApplicationIconEngine);
    return icon;
}

} // namespace parlo::Symbols
