#include "WheelView.h"

#include "ParloPanel.h"

#include "MenuTheme.h"
#include "Symbols.h"

#include <QHash>
#include <QLabel>
#include <QMouseEvent>
#include <QPaintEngine>
#include <QPainter>
#include <QToolButton>

#include <algorithm>
#include <cmath>
#include <utility>

namespace parlo {

using namespace Qt::StringLiterals;

namespace {

// The design's smallest title size.
constexpr int minimumTitleSize = 8;
// How far a title keeps from the edge of the disc, inside its outline.
constexpr double discInset = 1;

int pixels(double size)
{
    return std::max(1, int(std::lround(size)));
}

QFont sized(QFont font, double size, QFont::Weight weight)
{
    font.setPixelSize(pixels(size));
    font.setWeight(weight);
    return font;
}

QColor withAlpha(QColor color, float alpha)
{
    color.setAlphaF(alpha);
    return color;
}

// Icons are drawn again only when their colour or size changes, so that a hover or a fresh
// open costs no SVG rendering.
QPixmap cachedSymbol(const QString &name, const QColor &color, int size, qreal ratio)
{
    static QHash<QString, QPixmap> cache;
    const QString key = name + u'|' + QString::number(color.rgba(), 16) + u'|' + QString::number(size) + u'|'
        + QString::number(ratio);
    auto it = cache.constFind(key);
    if (it == cache.constEnd())
        it = cache.insert(key, Symbols::pixmap(name, color, size, ratio));
    return *it;
}

} // namespace

// A flat ring button that draws only its icon and title, in the colour the ring gives it;
// its frame is fractional, so the content is centred on the exact frame rather than on the
// rounded widget geometry.
class WheelButton : public QToolButton {
public:
    explicit WheelButton(QWidget *parent)
        : QToolButton(parent)
    {
        setFocusPolicy(Qt::TabFocus);
        setAutoRaise(true);
        setAttribute(Qt::WA_NoSystemBackground);
        setCursor(Qt::PointingHandCursor);
    }

    // An action button keeps its title on the disc of discRadius about discCentre; other
    // buttons have a radius of 0.
    void configure(const WheelButtonPlan &plan, double t, QPointF discCentre, double discRadius,
                   const std::optional<RingSector> &sector = std::nullopt)
    {
        m_plan = plan;
        m_discCentre = discCentre;
        m_discRadius = discRadius;
        m_sector = sector;
        m_symbolSize = pixels(std::max(15 * t, 10.0) * 1.2);
        setText(plan.text);
        setAccessibleName(plan.accessibleName);
        setToolTip(plan.accessibleName);
        setGeometry(plan.frame.toRect());
    }

    void setColors(const QColor &ink, const QColor &focus)
    {
        if (ink == m_ink && focus == m_focus)
            return;
        m_ink = ink;
        m_focus = focus;
        // The palette carries the ink too, for anything that reads the button's colours.
        QPalette palette = this->palette();
        palette.setColor(QPalette::ButtonText, ink);
        setPalette(palette);
        update();
    }

    const WheelButtonPlan &plan() const { return m_plan; }
    QColor ink() const { return m_ink; }
    WheelView::TitleLayout titleLayout() const
    {
        return WheelView::layoutTitle(m_plan.text, font(), m_plan.frame, m_plan.symbol.isEmpty() ? 0 : m_symbolSize,
                                      m_discCentre, m_discRadius, m_sector);
    }

protected:
    // Drawn into an image once per look and shown again from it: an opening in the same state
    // lays out and draws no title anew.
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        const qreal ratio = paintedRatio(painter, *this);
        Look look{m_plan, m_discCentre, m_discRadius, m_sector, m_symbolSize, m_ink, m_focus, hasFocus(), geometry(), ratio, font()};
        m_drawing.paint(painter, size(), ratio, std::move(look), [&](QPainter &image) { draw(image, ratio); });
    }

private:
    void draw(QPainter &painter, qreal ratio) const
    {
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setRenderHint(QPainter::TextAntialiasing);
        const QRectF box = m_plan.frame.translated(-QPointF(geometry().topLeft()));
        if (hasFocus()) {
            painter.setPen(QPen(m_focus, 1.5));
            painter.setBrush(Qt::NoBrush);
            painter.drawRoundedRect(box.adjusted(1.5, 1.5, -1.5, -1.5), 7, 7);
        }
        const WheelView::TitleLayout layout = titleLayout();
        // The layout is in the view's coordinates.
        const QPointF origin = -QPointF(geometry().topLeft());
        painter.setPen(m_ink);
        if (layout.symbolSize > 0)
            painter.drawPixmap(layout.symbolAt + origin, cachedSymbol(m_plan.symbol, m_ink, layout.symbolSize, ratio));
        painter.setFont(layout.font);
        const QFontMetricsF metrics(layout.font);
        for (qsizetype i = 0; i < layout.lines.size(); ++i) {
            const QRectF frame = layout.lineFrames[i].translated(origin);
            const QString &line = layout.lines[i];
            const QString shown = metrics.horizontalAdvance(line) > frame.width()
                ? metrics.elidedText(line, Qt::ElideRight, frame.width())
                : line;
            painter.drawText(frame, Qt::AlignHCenter | Qt::AlignTop | Qt::TextDontClip, shown);
        }
    }

    struct Look {
        WheelButtonPlan plan;
        QPointF discCentre;
        double discRadius = 0;
        std::optional<RingSector> sector;
        int symbolSize = 0;
        QColor ink;
        QColor focus;
        bool focused = false;
        QRect geometry;
        qreal ratio = 1;
        QFont font;
        bool operator==(const Look &) const = default;
    };

    WheelButtonPlan m_plan;
    QPointF m_discCentre;
    double m_discRadius = 0;
    std::optional<RingSector> m_sector;
    int m_symbolSize = 18;
    QColor m_ink;
    QColor m_focus;
    KeptDrawing<Look> m_drawing;
};

WheelView::TitleLayout WheelView::layoutTitle(const QString &text, const QFont &font, const QRectF &frame,
                                              int symbolSize, QPointF discCentre, double discRadius,
                                              const std::optional<RingSector> &sector)
{
    TitleLayout layout;
    layout.font = font;
    layout.symbolSize = symbolSize;
    layout.symbolAt = frame.center() - QPointF(symbolSize / 2.0, symbolSize / 2.0);
    if (text.isEmpty())
        return layout;
    layout.lines = {text};
    if (symbolSize > 0 && QFontMetricsF(font).horizontalAdvance(text) > frame.width()) {
        const qsizetype space = text.lastIndexOf(u' ');
        if (space > 0)
            layout.lines = {text.left(space), text.mid(space + 1)};
    }
    // Places icon and lines at the layout's font, centred in the frame or moved as far towards
    // the middle of the disc as the frame allows; true when every line fits its room whole.
    const auto place = [&](TitleLayout &at, bool towardsMiddle) {
        const QFontMetricsF metrics(at.font);
        const double lineHeight = metrics.height();
        double gap = 0;
        if (symbolSize > 0) {
            at.symbolSize = symbolSize;
            gap = 2;
            // With two lines the icon gives way.
            if (at.lines.size() > 1) {
                at.symbolSize = std::min(symbolSize, pixels(frame.height() - 2 * lineHeight - 4));
                gap = 1;
            }
        }
        const double iconPart = at.symbolSize > 0 ? at.symbolSize + gap : 0;
        const double block = iconPart + at.lines.size() * lineHeight;
        double y = frame.center().y() - block / 2;
        if (towardsMiddle && block < frame.height())
            y = frame.center().y() > discCentre.y() ? frame.top() : frame.bottom() - block;
        at.symbolAt = QPointF(frame.center().x() - at.symbolSize / 2.0, y);
        y += iconPart;
        at.lineFrames.clear();
        bool whole = true;
        for (const QString &line : std::as_const(at.lines)) {
            double left = frame.left();
            double right = frame.right();
            if (sector) {
                // The slot's button is wider than its sector near the rims.
                const double half = sector->halfRoom(frame.center().x(), y, lineHeight, frame.width() / 2);
                left = std::max(left, frame.center().x() - half);
                right = std::min(right, frame.center().x() + half);
            } else if (discRadius > 0) {
                // The circle is narrowest at the line's edge farther from its middle.
                const double far = std::max(std::abs(y - discCentre.y()), std::abs(y + lineHeight - discCentre.y()));
                const double half = far < discRadius ? std::sqrt(discRadius * discRadius - far * far) : 0;
                left = std::max(left, discCentre.x() - half);
                right = std::min(right, discCentre.x() + half);
            }
            const double room = std::max(0.0, right - left);
            const double advance = metrics.horizontalAdvance(line);
            whole = whole && advance <= room;
            // Centred under the icon where the room allows, else moved into it.
            const double width = std::min(advance, room);
            const double start = std::clamp(frame.center().x() - width / 2, left, std::max(left, right - width));
            at.lineFrames.append(QRectF(start, y, width, lineHeight));
            y += lineHeight;
        }
        return whole;
    };
    // The size is kept rather than the title centred: a smaller size first where the disc
    // does not narrow the room.
    const auto fits = [&] { return place(layout, false) || (discRadius > 0 && place(layout, true)); };
    while (!fits() && layout.font.pixelSize() > minimumTitleSize)
        layout.font.setPixelSize(layout.font.pixelSize() - 1);
    return layout;
}

WheelView::TitleLayout WheelView::titleLayout(const QWidget *button) const
{
    for (qsizetype i = 0; i < m_shown; ++i) {
        if (m_buttons[i] == button)
            return m_buttons[i]->titleLayout();
    }
    return {};
}

WheelView::WheelView(QWidget *parent)
    : QWidget(parent)
{
    setMouseTracking(true);
    setAttribute(Qt::WA_TranslucentBackground);
    setAutoFillBackground(false);
    setFocusPolicy(Qt::StrongFocus);
    // The ring looks the same in an active and an inactive window, so taking the focus as it
    // opens must not paint it a second time.
    QPalette same = palette();
    for (int role = 0; role < QPalette::NColorRoles; ++role) {
        const auto r = static_cast<QPalette::ColorRole>(role);
        same.setBrush(QPalette::Inactive, r, same.brush(QPalette::Active, r));
    }
    setPalette(same);
    m_hoverDelay.setParent(this);
    m_hoverDelay.setSingleShot(true);
    m_hoverDelay.setInterval(savedHoverDelayMs);
    m_hoverDelay.setObjectName(u"savedHoverDelay"_s);
    connect(&m_hoverDelay, &QTimer::timeout, this, [this] {
        if (savedHover)
            savedHover();
    });
    m_status = new QLabel(this);
    m_status->setTextFormat(Qt::PlainText);
    m_status->setObjectName(u"status"_s);
    m_status->hide();
}

WheelView::~WheelView() = default;

QString WheelView::text(const QString &key) const
{
    return title ? title(key) : key;
}

void WheelView::setState(const WheelState &state)
{
    m_state = state;
    rebuild();
    update();
}

std::optional<WheelHit> WheelView::hit(QPointF point) const
{
    return hitTest(m_state, QSizeF(size()), point);
}

QList<QWidget *> WheelView::controls() const
{
    QList<QWidget *> shown;
    for (qsizetype i = 0; i < m_shown; ++i)
        shown.append(m_buttons[i]);
    if (!m_status->isHidden())
        shown.append(m_status);
    return shown;
}

void WheelView::rebuild()
{
    if (width() <= 0)
        return;
    const WheelControls layout = layoutControls(m_state, QSizeF(size()), [this](const QString &key) { return text(key); });
    // Opening the ring again usually asks for the controls it already has: they are kept as
    // they are, so that an opening does not restyle, retitle and announce every button anew.
    Built built{m_state, layout, size(), font()};
    if (m_built == built)
        return;
    m_built = std::move(built);
    const WheelMetrics metrics = WheelMetrics::of(m_state, QSizeF(size()));
    const QFont titleFont = sized(font(), std::max(10 * metrics.t, 8.0), QFont::DemiBold);

    while (m_buttons.size() < layout.buttons.size()) {
        auto *button = new WheelButton(this);
        button->installEventFilter(this);
        connect(button, &QToolButton::clicked, this, [this, button] {
            const WheelButtonPlan plan = button->plan(); // the callback may rebuild
            activate(plan);
        });
        m_buttons.append(button);
    }
    m_shown = layout.buttons.size();
    QWidget *previous = nullptr;
    for (qsizetype i = 0; i < m_buttons.size(); ++i) {
        WheelButton *button = m_buttons[i];
        if (i >= m_shown) {
            button->hide();
            continue;
        }
        button->setFont(titleFont);
        const WheelButtonPlan &plan = layout.buttons[i];
        const bool onDisc = plan.kind == WheelControl::action;
        const std::optional<RingSector> sector = plan.kind == WheelControl::slot
            ? std::optional(slotSector(m_state, QSizeF(size()), plan.tag))
            : std::nullopt;
        button->configure(plan, metrics.t, metrics.centre, onDisc ? metrics.actionOuter - discInset : 0, sector);
        button->show();
        if (previous)
            setTabOrder(previous, button);
        previous = button;
    }

    if (layout.hasStatus) {
        const QFont statusFont = sized(font(), 10, QFont::Medium);
        m_status->setFont(statusFont);
        QPalette palette = m_status->palette();
        palette.setColor(QPalette::WindowText, MenuTheme(m_state.ring).foreground());
        m_status->setPalette(palette);
        m_status->setGeometry(layout.statusFrame.toRect());
        const QString shown =
            QFontMetrics(statusFont).elidedText(layout.statusText, Qt::ElideRight, m_status->width());
        m_status->setText(shown);
        m_status->setToolTip(shown == layout.statusText ? QString() : layout.statusText);
        m_status->setAccessibleName(layout.statusText);
        m_status->show();
    } else {
        m_status->hide();
    }
    updateControlColors();
    update();
}

void WheelView::updateControlColors()
{
    const MenuTheme theme(m_state.ring);
    const bool original = m_state.ring.style == u"original";
    const WheelMetrics metrics = WheelMetrics::of(m_state, QSizeF(size()));
    for (qsizetype i = 0; i < m_shown; ++i) {
        WheelButton *button = m_buttons[i];
        const WheelButtonPlan &plan = button->plan();
        const bool isClose = plan.kind == WheelControl::close;
        const bool active = (plan.kind == WheelControl::action && m_hoveredAction == plan.tag)
            || (plan.kind == WheelControl::slot && plan.tag == m_state.hoveredSlot);
        QColor ink = theme.foreground();
        if (original) {
            // On the mint of a hovered sector a dark ink reads; elsewhere white on the dark disc.
            if (isClose)
                ink = theme.accent();
            else if (active)
                ink = QColor::fromRgbF(0.04f, 0.12f, 0.10f);
            else
                ink = QColor(Qt::white);
            if (isClose)
                button->setFont(sized(font(), std::max(17 * metrics.t, 8.0), QFont::Bold));
        }
        button->setColors(ink, theme.accent());
    }
}

void WheelView::activate(const WheelButtonPlan &plan)
{
    switch (plan.kind) {
    case WheelControl::action: {
        const QList<ParloAction> visible = m_state.ring.visible();
        if (plan.tag >= 0 && plan.tag < visible.size() && choose)
            choose(visible[plan.tag]);
        break;
    }
    case WheelControl::close:
        if (closeMenu)
            closeMenu();
        break;
    case WheelControl::slot:
        if (activateSnippet)
            activateSnippet(plan.tag);
        break;
    case WheelControl::settings:
        if (settings)
            settings();
        break;
    case WheelControl::remove:
        if (deleteSnippet)
            deleteSnippet(plan.tag);
        break;
    case WheelControl::edit:
        if (editSnippet)
            editSnippet(plan.tag);
        break;
    case WheelControl::undo:
        if (undoSnippet)
            undoSnippet();
        break;
    }
}

void WheelView::cancelHover()
{
    m_hoverDelay.stop();
    m_hoveredAction.reset();
    updateControlColors();
    update();
}

void WheelView::pointerMoved(QPointF point)
{
    const std::optional<WheelHit> found = hit(point);
    if (!found)
        return; // the last hover stays
    if (found->slot) {
        if (found->index == m_state.hoveredSlot)
            return;
        m_state.hoveredSlot = found->index;
        if (hoverSnippet)
            hoverSnippet(found->index);
        rebuild();
        return;
    }
    if (m_hoveredAction == found->index)
        return;
    m_hoverDelay.stop();
    m_hoveredAction = found->index;
    updateControlColors();
    update();
    const QList<ParloAction> visible = m_state.ring.visible();
    if (!m_state.saved && found->index < visible.size() && visible[found->index] == ParloAction::saved)
        m_hoverDelay.start();
}

void WheelView::mouseMoveEvent(QMouseEvent *event)
{
    pointerMoved(event->position());
}

void WheelView::leaveEvent(QEvent *)
{
    m_hoverDelay.stop();
    m_hoveredAction.reset();
    updateControlColors();
    update();
}

void WheelView::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
    const std::optional<WheelHit> found = hit(event->position());
    if (!found)
        return;
    if (found->slot) {
        if (activateSnippet)
            activateSnippet(found->index);
        return;
    }
    const QList<ParloAction> visible = m_state.ring.visible();
    if (found->index < visible.size() && choose)
        choose(visible[found->index]);
}

bool WheelView::eventFilter(QObject *watched, QEvent *event)
{
    // The buttons cover most of each sector; the hover follows the pointer over them too.
    // Moves over a button without a pressed mouse button reach it only as hover events.
    if (event->type() == QEvent::HoverMove || event->type() == QEvent::HoverEnter) {
        if (auto *button = qobject_cast<QWidget *>(watched))
            pointerMoved(button->mapTo(this, static_cast<QHoverEvent *>(event)->position()));
    }
    return QWidget::eventFilter(watched, event);
}

void WheelView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    rebuild();
}

// The view draws no focus of its own (its buttons do): no repaint when it gains or loses it.
void WheelView::focusInEvent(QFocusEvent *) {}
void WheelView::focusOutEvent(QFocusEvent *) {}

void WheelView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const qreal ratio = paintedRatio(painter, *this);
    Disc disc{m_state, m_hoveredAction, size(), ratio, ParloPanel::drawsOpaque(this), font()};
    m_disc.paint(painter, size(), ratio, std::move(disc), [this](QPainter &image) { drawDisc(image); });
}

void WheelView::drawDisc(QPainter &painter) const
{
    const WheelMetrics m = WheelMetrics::of(m_state, QSizeF(size()));
    const MenuTheme theme(m_state.ring);
    const RingPreferences ring = m_state.ring.normalized();
    const QString &style = m_state.ring.style;
    const bool original = style == u"original";
    const bool preview = m_state.previewFactor < 1;

    painter.setRenderHint(QPainter::Antialiasing);

    // No blur behind the disc on this desktop: the background colour alone fills it, "glass" too.
    QColor background = theme.background();
    if (ParloPanel::drawsOpaque(this))
        background.setAlpha(255);
    painter.setPen(Qt::NoPen);
    painter.setBrush(background);
    painter.drawEllipse(m.centre, m.radius, m.radius);

    QColor field = theme.field();
    if (style == u"glass")
        field.setAlphaF(0.35f);
    QColor highlight = theme.accent();
    if (!original)
        highlight.setAlphaF(style == u"dark" ? 0.25f : 0.18f);
    painter.setPen(QPen(theme.border(), 0.7));

    const auto drawRing = [&](int count, double inner, double outer, std::optional<int> hovered) {
        const double half = 360.0 / count / 2;
        for (int i = 0; i < count; ++i) {
            const double a = sectorAngle(i, count, ring.rotation);
            painter.setBrush(hovered == i ? highlight : field);
            painter.drawPath(sectorPath(m.centre, inner, outer, a - half + 1, a + half - 1));
        }
    };
    drawRing(m.actions, m.actionInner, m.actionOuter, m_hoveredAction);
    if (m_state.saved)
        drawRing(m.slots, m.slotInner, m.radius - 1, m_state.hoveredSlot);

    if (original) {
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(withAlpha(Qt::white, 0.2f), 1));
        painter.drawEllipse(m.centre, m.radius - 1, m.radius - 1);
        if (!preview) {
            const QFont hint = sized(font(), 8 * m.t, QFont::Normal);
            painter.setFont(hint);
            painter.setPen(withAlpha(Qt::white, 0.5f));
            const QFontMetricsF metrics(hint);
            const QString esc = u"Esc"_s;
            // The text's bottom sits 22 below the centre, just under the close button's title.
            const double bottom = m.centre.y() + 22 * m.t;
            painter.drawText(QPointF(m.centre.x() - metrics.horizontalAdvance(esc) / 2, bottom - metrics.descent()),
                             esc);
        }
    }

    if (!preview) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(background);
        painter.drawRoundedRect(statusStrip(QSizeF(size())), 11, 11);
    }
}

} // namespace parlo
