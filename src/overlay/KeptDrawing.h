#pragma once

#include <QImage>
#include <QPaintDevice>
#include <QPaintEngine>
#include <QPainter>
#include <QSize>
#include <QWidget>

#include <optional>
#include <utility>

namespace parlo {

// The pixel ratio of the device a painter paints on: a window, or an image of any ratio.
inline qreal paintedRatio(QPainter &painter, const QWidget &widget)
{
    const QPaintDevice *target = painter.paintEngine() ? painter.paintEngine()->paintDevice() : nullptr;
    return target ? target->devicePixelRatio() : widget.devicePixelRatioF();
}

// A drawing kept as an image together with everything it was drawn from (the look, pixel
// ratio included). It is drawn anew only when the look changes; otherwise painting it is one
// blit, which keeps a widget that opens again in the same state cheap to show.
template <typename Look>
class KeptDrawing {
public:
    template <typename Draw>
    void paint(QPainter &painter, QSize size, qreal ratio, Look look, Draw &&draw)
    {
        if (m_look != look || m_image.isNull()) {
            m_image = QImage((QSizeF(size) * ratio).toSize(), QImage::Format_ARGB32_Premultiplied);
            m_image.setDevicePixelRatio(ratio);
            m_image.fill(Qt::transparent);
            QPainter imagePainter(&m_image);
            std::forward<Draw>(draw)(imagePainter);
            m_look = std::move(look);
        }
        painter.drawImage(QPointF(0, 0), m_image);
    }

private:
    std::optional<Look> m_look;
    QImage m_image;
};

} // namespace parlo
