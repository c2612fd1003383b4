/*
 * Pure arithmetic on rectangles that decides where the ring panel and the panel beside it go; it
 * touches no widget and keeps no state apart from the edge stored in ScreenSpace. The size from
 * dimensions goes into ringFrame, and the resulting frame into companion, which tries
 * preferredSide first and rejects clamped candidates that come too near the ring. Since y grows
 * upwards here, Qt rectangles have to pass through ScreenSpace on the way in and on the way out.
 */
#include "OverlayPlacement.h"

#include "WheelGeometry.h"

#include <cmath>
#include <numbers>

namespace parlo::OverlayPlacement {

namespace {

QRectF clamped(const QRectF &rect, const QRectF &bounds)
{
    const GeoRect r = WheelGeometry::clamp({rect.x(), rect.y(), rect.width(), rect.height()},
                                           {bounds.x(), bounds.y(), bounds.width(), bounds.height()},
                                           screenMargin);
    return {r.x, r.y, r.width, r.height};
}

// A shared area of positive size; rectangles that only touch do not overlap.
bool overlaps(const QRectF &a, const QRectF &b)
{
    if (a.width() <= 0 || a.height() <= 0 || b.width() <= 0 || b.height() <= 0)
        return false;
    return a.x() < b.x() + b.width() && b.x() < a.x() + a.width() && a.y() < b.y() + b.height()
        && b.y() < a.y() + a.height();
}

QRectF candidate(Side side, QSizeF size, const QRectF &f)
{
    const double w = size.width();
    const double h = size.height();
    const double midX = f.x() + f.width() / 2;
    const double midY = f.y() + f.height() / 2;
    switch (side) {
    case Side::right:
        return {f.x() + f.width() + companionGap, midY - h / 2, w, h};
    case Side::left:
        return {f.x() - w - companionGap, midY - h / 2, w, h};
    case Side::above:
        // With y growing upwards, the free space above starts at the ring's y plus its height.
        return {midX - w / 2, f.y() + f.height() + companionGap, w, h};
    case Side::below:
        return {midX - w / 2, f.y() - h - companionGap, w, h};
    }
    return {};
}

} // namespace

QSizeF dimensions(bool savedVisible, qsizetype savedCount, double scale)
{
    double base = 196;
    if (savedVisible)
        base = savedCount <= 8 ? 300 : savedCount <= 16 ? 324 : 344;
    const double d = base * scale / 100;
    return {d, d + statusStrip};
}

QRectF ringFrame(const QString &position, QPointF anchor, const std::optional<QRectF> &selectionBounds,
                 const QRectF &visibleFrame, QSizeF size)
{
    const double w = size.width();
    const double h = size.height();
    const QRectF &v = visibleFrame;
    // The anchor becomes the middle of the whole panel, status strip included: a 196 by 238 panel
    // at (500, 400) starts at (402, 281).
    QPointF origin(anchor.x() - w / 2, anchor.y() - h / 2);
    if (position == u"selection" && selectionBounds) {
        const QRectF &b = *selectionBounds;
        origin = {b.x() + b.width() / 2 - w / 2, b.y() - h - selectionGap};
    } else if (position == u"bottom-left") {
        origin = {v.x() + cornerOffset, v.y() + cornerOffset};
    } else if (position == u"bottom-right") {
        origin = {v.x() + v.width() - w - cornerOffset, v.y() + cornerOffset};
    }
    return clamped(QRectF(origin, size), v);
}

Side preferredSide(ParloAction preferred, const RingPreferences &ring)
{
    const RingPreferences menu = ring.normalized();
    const QList<ParloAction> list = menu.visible();
    const auto n = static_cast<double>(list.size());
    // An action that is not visible has index -1 and is treated as slot 0.
    const auto i = static_cast<double>(std::max<qsizetype>(list.indexOf(preferred), 0));
    // Slot 0 sits at the top and the others follow clockwise: with six actions and no rotation,
    // slot 1 is at 30 degrees, where the cosine outweighs the sine, so the side is right.
    const double degrees = 90 - i * 360 / n - menu.rotation;
    const double theta = degrees * std::numbers::pi / 180;
    const double c = std::cos(theta);
    const double s = std::sin(theta);
    if (std::abs(c) > std::abs(s))
        return c > 0 ? Side::right : Side::left;
    return s > 0 ? Side::above : Side::below;
}

QRectF companion(QSizeF size, ParloAction preferred, const RingPreferences &ring, const QRectF &ringFrame,
                 const QRectF &visibleFrame)
{
    const QRectF keepClear = ringFrame.adjusted(-overlapTolerance, -overlapTolerance, overlapTolerance,
                                                overlapTolerance);
    const Side order[] = {preferredSide(preferred, ring), Side::right, Side::left, Side::above, Side::below};
    for (const Side side : order) {
        // Unclamped, a candidate is 10 away and clears the tolerance of 5; clamping can push it
        // back over the ring. For a ring from x 800 to 996 on a screen 1000 wide, a panel 360 wide
        // fails on the right, but on the left it ends at 790, short of 795.
        const QRectF frame = clamped(candidate(side, size, ringFrame), visibleFrame);
        if (!overlaps(frame, keepClear))
            return frame;
    }
    return clamped(candidate(Side::right, size, ringFrame), visibleFrame);
}

qsizetype navigate(qsizetype hovered, int step, qsizetype savedCount)
{
    const qsizetype m = savedCount < 24 ? savedCount + 1 : savedCount;
    if (m <= 0)
        return 0;
    // The remainder of a negative sum is negative in C++, hence the added m: with 3 saved slots m
    // is 4, and a step of -1 from 0 gives -1, then 3.
    return ((hovered + step) % m + m) % m;
}

ScreenSpace::ScreenSpace(const QRectF &primaryGeometry)
    : m_bottom(primaryGeometry.y() + primaryGeometry.height())
{
}

QPointF ScreenSpace::fromQt(QPointF point) const
{
    return {point.x(), m_bottom - point.y()};
}

QRectF ScreenSpace::fromQt(const QRectF &rect) const
{
    // The corner changes from the top edge to the bottom one, so the height is subtracted too:
    // with m_bottom 1080, y 100 and height 50 give 930, and 930 gives 100 again.
    return {rect.x(), m_bottom - rect.y() - rect.height(), rect.width(), rect.height()};
}

} // namespace parlo::OverlayPlacement
