/*
 * Paints a rounded card in the theme's colours and hands the same colours to child widgets through
 * the palette. The stored ring is the source for both: setRing keeps it normalized, rebuilds the
 * palette and schedules a repaint, and paintEvent derives the theme from it again. A new style or
 * accent thus reaches the card and its content together.
 */
#include "MenuSurface.h"

#include "MenuTheme.h"
#include "ParloPanel.h"

#include <QPainter>
#include <QPainterPath>
#include <QPen>

namespace parlo {

MenuSurface::MenuSurface(QWidget *parent)
    : QWidget(parent)
{
    // The corners outside the rounded path, and a background with alpha below 1, let what lies
    // beneath show through, so nothing may fill the whole rectangle first.
    setAttribute(Qt::WA_TranslucentBackground);
    setAutoFillBackground(false);
    applyPalette();
}

void MenuSurface::setRing(const RingPreferences &ring)
{
    const RingPreferences normalized = ring.normalized();
    // Only style and accent feed the colours. A change of another field alone, such as scale,
    // returns here and leaves m_ring as it was.
    if (normalized.style == m_ring.style && normalized.accent == m_ring.accent)
        return;
    m_ring = normalized;
    applyPalette();
    update();
}

QPainterPath MenuSurface::outline() const
{
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), cornerRadius, cornerRadius);
    return path;
}

void MenuSurface::applyPalette()
{
    const MenuTheme theme(m_ring);
    QPalette palette = this->palette();
    const QColor foreground = theme.foreground();
    QColor secondary = foreground;
    secondary.setAlphaF(0.62f);
    // Fields inside the card are a faint wash of the text colour over the card.
    QColor base = foreground;
    base.setAlphaF(0.05f);
    QColor button = foreground;
    button.setAlphaF(0.08f);
    // Both groups get the same colours, so the content keeps its look when the window loses the
    // focus.
    for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
        palette.setColor(group, QPalette::Window, theme.background());
        palette.setColor(group, QPalette::WindowText, foreground);
        palette.setColor(group, QPalette::Text, foreground);
        palette.setColor(group, QPalette::ButtonText, foreground);
        palette.setColor(group, QPalette::PlaceholderText, secondary);
        palette.setColor(group, QPalette::Base, base);
        palette.setColor(group, QPalette::AlternateBase, base);
        palette.setColor(group, QPalette::Button, button);
        palette.setColor(group, QPalette::Highlight, theme.accent());
        palette.setColor(group, QPalette::HighlightedText, theme.background().toRgb());
        palette.setColor(group, QPalette::Link, theme.accent());
    }
    // Disabled text drops to the foreground at 0.62 alpha; disabled roles not set here keep what
    // the widget's palette already held.
    palette.setColor(QPalette::Disabled, QPalette::WindowText, secondary);
    palette.setColor(QPalette::Disabled, QPalette::Text, secondary);
    palette.setColor(QPalette::Disabled, QPalette::ButtonText, secondary);
    setPalette(palette);
}

void MenuSurface::paintEvent(QPaintEvent *)
{
    const MenuTheme theme(m_ring);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The outline is centred on the card's edge; half of it lies outside and is cut off by
    // the widget, as a clip to the rounded rectangle would cut it.
    const QRectF card = QRectF(rect()).adjusted(borderWidth / 2, borderWidth / 2, -borderWidth / 2, -borderWidth / 2);
    QPainterPath path;
    path.addRoundedRect(card, cornerRadius, cornerRadius);
    QColor background = theme.background();
    // Only the fill gives up its transparency, for example 0.83 under glass; the border keeps its
    // own alpha.
    if (ParloPanel::drawsOpaque(this))
        background.setAlpha(255);
    painter.fillPath(path, background);
    QPen pen(theme.border(), borderWidth, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
    pen.setMiterLimit(10);
    painter.setPen(pen);
    painter.drawPath(path);
}

} // namespace parlo
