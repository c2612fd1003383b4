#pragma once

#include <QColor>
#include <QFrame>
#include <QRectF>

class QPainter;
class QVBoxLayout;

namespace parlo {

// The rounded card the account page groups its controls in: stretched to the full width, over a
// faint fill of the text colour, with a hairline border drawn inside the edge so it does not
// grow the card. Its content goes into `stack`, padded by `padding` on every side and aligned
// leading.
class CardStyle : public QFrame {
    Q_OBJECT
public:
    static constexpr int padding = 16;
    static constexpr qreal radius = 15.0;
    static constexpr qreal fillOpacity = 0.035;
    static constexpr qreal borderOpacity = 0.08;
    static constexpr qreal borderWidth = 1.0;

    // spacing lies between the items of the stack.
    explicit CardStyle(int spacing, QWidget *parent = nullptr);

    QVBoxLayout *stack() const { return m_stack; }

    // Draws the card's fill and border into rect with colours taken from text.
    static void paint(QPainter &painter, const QRectF &rect, const QColor &text);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QVBoxLayout *m_stack;
};

} // namespace parlo
