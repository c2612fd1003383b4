#pragma once

#include "KeptDrawing.h"
#include "WheelLayout.h"

#include <QFont>
#include <QList>
#include <QPointF>
#include <QRectF>
#include <QStringList>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;

namespace parlo {

class WheelButton;

// The radial menu: a disc with one sector per shown action, a close button in the middle,
// optionally a ring of quick-insert slots around it, and a status strip below. A passive
// renderer: its owner fills the state, the view reports choices through the callbacks. The
// buttons are real child widgets, so keyboard and screen-reader users reach them.
class WheelView : public QWidget {
    Q_OBJECT
public:
    // How long the pointer rests on the saved action before the quick inserts open.
    static constexpr int savedHoverDelayMs = 90;

    explicit WheelView(QWidget *parent = nullptr);
    ~WheelView() override;

    // A missing callback makes its control do nothing.
    std::function<void(ParloAction)> choose;
    std::function<void()> savedHover;
    std::function<void()> closeMenu; // the centre button
    std::function<void()> settings;
    std::function<void(int)> activateSnippet;
    std::function<void(int)> editSnippet;
    std::function<void(int)> deleteSnippet;
    std::function<void()> undoSnippet;
    std::function<void(int)> hoverSnippet;
    // Localized text of a key; the key itself when unset.
    std::function<QString(const QString &)> title;

    // New inputs; rebuilds the controls and repaints.
    void setState(const WheelState &state);
    const WheelState &state() const { return m_state; }

    // Recreates the controls from the inputs (after a change of a callback such as title).
    void rebuild();
    // Drops a pending switch to the quick inserts and the action hover; for closing the overlay.
    void cancelHover();

    std::optional<int> hoveredAction() const { return m_hoveredAction; }
    int hoveredSlot() const { return m_state.hoveredSlot; }
    bool hoverPending() const { return m_hoverDelay.isActive(); }
    std::optional<WheelHit> hit(QPointF point) const;

    // The visible buttons and the status line, in placement order.
    QList<QWidget *> controls() const;

    // Where a button's icon and title go, in the view's coordinates. A title too wide for
    // the frame takes two lines at its last space (when there is an icon), and the largest
    // size, down to the smallest title size, at which every line fits. A button on the disc
    // (a radius above 0) also keeps each line inside the circle at the line's height, moved
    // towards the middle where the frame allows. A title on a quick-insert slot keeps each
    // line inside the slot's sector. A line that still does not fit is cut when painted.
    struct TitleLayout {
        QFont font;
        int symbolSize = 0; // 0: no icon
        QPointF symbolAt;   // top-left corner of the icon
        QStringList lines;
        QList<QRectF> lineFrames; // one a line: where it is drawn, at most as wide as it may be
    };
    static TitleLayout layoutTitle(const QString &text, const QFont &font, const QRectF &frame, int symbolSize,
                                   QPointF discCentre = {}, double discRadius = 0,
                                   const std::optional<RingSector> &sector = std::nullopt);
    // The layout a shown button of this view is painted with.
    TitleLayout titleLayout(const QWidget *button) const;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QString text(const QString &key) const;
    void pointerMoved(QPointF point);
    void updateControlColors();
    void activate(const WheelButtonPlan &plan);
    void drawDisc(QPainter &painter) const;

    WheelState m_state;
    std::optional<int> m_hoveredAction;
    QTimer m_hoverDelay;
    QList<WheelButton *> m_buttons; // reused between rebuilds; the first m_shown are in use
    qsizetype m_shown = 0;
    QLabel *m_status = nullptr;
    // What the controls were last made for.
    struct Built {
        WheelState state;
        WheelControls controls;
        QSize size;
        QFont font;
        bool operator==(const Built &) const = default;
    };
    std::optional<Built> m_built;
    // The disc as last drawn, with what it was drawn from: an opening in the same state shows
    // it again instead of drawing every sector anew.
    struct Disc {
        WheelState state;
        std::optional<int> hoveredAction;
        QSize size;
        qreal ratio = 1;
        bool opaque = false;
        QFont font;
        bool operator==(const Disc &) const = default;
    };
    KeptDrawing<Disc> m_disc;
};

} // namespace parlo
