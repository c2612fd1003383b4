/*
 * Draws a rounded card as a translucent fill and border made from one text colour, with its
 * content in a padded vertical stack. paintEvent hands the widget's whole rectangle and its
 * palette colour to the static paint, which needs no card of its own.
 */
#include "CardStyle.h"

#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace parlo {

CardStyle::CardStyle(int spacing, QWidget *parent)
    : QFrame(parent)
    , m_stack(new QVBoxLayout(this))
{
    // paint draws the border, so the base class must not add a frame.
    setFrameShape(QFrame::NoFrame);
    m_stack->setContentsMargins(padding, padding, padding, padding);
    m_stack->setSpacing(spacing);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
}

void CardStyle::paint(QPainter &painter, const QRectF &rect, const QColor &text)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    QColor fill = text;
    fill.setAlphaF(float(fillOpacity));
    QColor border = text;
    border.setAlphaF(float(borderOpacity));

    QPainterPath shape;
    shape.addRoundedRect(rect, radius, radius);
    painter.fillPath(shape, fill);

    // The stroke sits inside the edge: its centre line is inset by half its width.
    const qreal inset = borderWidth / 2.0;
    // With a border width of 1 the edge moves in by 0.5 and its radius drops from 15 to 14.5,
    // which keeps both curves concentric.
    const QRectF edge = rect.adjusted(inset, inset, -inset, -inset);
    painter.setPen(QPen(border, borderWidth));
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(edge, radius - inset, radius - inset);
    painter.restore();
}

void CardStyle::paintEvent(QPaintEvent *event)
{
    QFrame::paintEvent(event);
    QPainter painter(this);
    paint(painter, QRectF(rect()), palette().color(QPalette::WindowText));
}

} // namespace parlo
