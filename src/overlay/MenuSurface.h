#pragma once

#include "RingPreferences.h"

#include <QWidget>

namespace parlo {

// The themed card that carries the result panel and the quick-insert editor: the theme's
// background in a rounded rectangle of radius 18, outlined with the border colour, and a
// palette in which text, controls and highlights take the theme's colours. Content goes
// into the card's layout like into any widget.
class MenuSurface : public QWidget {
    Q_OBJECT
public:
    static constexpr qreal cornerRadius = 18.0;
    static constexpr qreal borderWidth = 0.8;

    explicit MenuSurface(QWidget *parent = nullptr);

    void setRing(const RingPreferences &ring);
    const RingPreferences &ring() const { return m_ring; }

    // The card's outline in this widget's coordinates, for shaping the window around it.
    QPainterPath outline() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void applyPalette();

    RingPreferences m_ring;
};

} // namespace parlo
