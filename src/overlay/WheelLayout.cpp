/*
 * Turns the ring's state and a widget size into radii, angles, hit results and button frames, and
 * keeps nothing between calls. WheelMetrics::of is the common first step: hitTest, slotSector and
 * layoutControls all start from it, so layout and hit testing agree as long as they get the same
 * state and size. Sector centres come from sectorAngle, and pointAt places the action and slot
 * buttons on them. RingSector::halfRoom searches by calling contains repeatedly, which lets
 * WheelView fit a title inside the sector that slotSector returns.
 */
#include "WheelLayout.h"

#include "Graphemes.h"
#include "WheelGeometry.h"

#include <QLineF>
#include <QtMath>

#include <algorithm>
#include <cmath>

namespace parlo {
namespace {

using namespace Qt::StringLiterals;

// Unscaled size, which the caller multiplies by t. The steps depend on the quick inserts, not on
// the slots: 8 give 300 although they make 9 slots with the add slot, 9 give 324 and 17 give 344.
double baseDiameter(const WheelState &state)
{
    if (!state.saved)
        return 196;
    const int count = std::clamp(state.count, 3, 24);
    if (count <= 8)
        return 300;
    return count <= 16 ? 324 : 344;
}

// Strip pieces are given from the bottom-left corner of the view, as the strip sits under
// the disc.
constexpr double stripHeight = 37;
constexpr double stripButtonWidth = 27;
constexpr double stripButtonHeight = 28;
// With a height of 28 the buttons reach from 6 to 34, inside the strip, which spans 1 to 38.
constexpr double stripButtonY = 6;

QString oneLine(QString text)
{
    // Replaces one character by one space, so the length stays the same and a CR LF pair becomes
    // two spaces.
    for (QChar &c : text) {
        if (c == u'\n' || c == u'\r' || c == u'\t' || c == QChar::LineSeparator || c == QChar::ParagraphSeparator)
            c = u' ';
    }
    return text;
}

} // namespace

// Every radius is scaled by t here, so callers must not scale again. The slot values are filled in
// even when saved is false; the disc then has a radius of 98 * t, less than slotInner, so they are
// of use only after a check of saved.
WheelMetrics WheelMetrics::of(const WheelState &state, QSizeF size)
{
    const RingPreferences ring = state.ring.normalized();
    WheelMetrics m;
    m.t = ring.scale / 100.0 * state.previewFactor;
    m.diameter = baseDiameter(state) * m.t;
    m.radius = m.diameter / 2;
    const bool preview = state.previewFactor < 1;
    // In the overlay the disc touches the top edge and the strip below it holds the status line.
    m.centre = QPointF(size.width() / 2, preview ? size.height() / 2 : m.radius);
    m.actions = int(ring.visible().size());
    m.slots = slotCount(state.count);
    const bool original = state.ring.style == u"original";
    m.actionInner = (original ? 41 : 36) * m.t;
    m.actionOuter = 96 * m.t;
    m.actionOuterHit = 98 * m.t;
    m.actionButtonRadius = (original ? 69 : 66) * m.t;
    m.slotInner = 107 * m.t;
    m.slotRadius = (m.slotInner + m.radius) / 2;
    // An equal share of the circle through the button centres, less a gap of 4, but at most 64 *
    // t. At t = 1, 24 slots have slotRadius 139.5 and get 876.5 / 24 - 4, about 32.5; 4 slots
    // would get almost 198 and are held to 64.
    m.slotWidth = std::min(2 * M_PI * m.slotRadius / m.slots - 4, 64 * m.t);
    m.slotHeight = 30 * m.t;
    return m;
}

double sectorAngle(int index, int count, double rotation)
{
    // Subtracting makes both the index and a positive rotation run clockwise. With 4 sectors and
    // no rotation, index 1 gives 0 (right) and index 3 gives -180, so results are not confined to
    // one turn.
    return 90.0 - index * 360.0 / count - rotation;
}

QPointF pointAt(QPointF centre, double radius, double angle)
{
    const double radians = qDegreesToRadians(angle);
    // The sine is subtracted because widget y grows downwards: at 90 degrees the point lies above
    // the centre.
    return {centre.x() + radius * std::cos(radians), centre.y() - radius * std::sin(radians)};
}

QRectF fromYUp(const QRectF &rect, double viewHeight)
{
    // Takes off the height as well, since the result needs the top edge: y 6 and height 28 in a
    // view 200 high give 166.
    return {rect.x(), viewHeight - rect.y() - rect.height(), rect.width(), rect.height()};
}

QPainterPath sectorPath(QPointF centre, double inner, double outer, double fromAngle, double toAngle)
{
    const QRectF outerBox(centre.x() - outer, centre.y() - outer, 2 * outer, 2 * outer);
    const QRectF innerBox(centre.x() - inner, centre.y() - inner, 2 * inner, 2 * inner);
    // QPainterPath's arcs already count degrees counter-clockwise as seen on screen.
    QPainterPath path(pointAt(centre, outer, fromAngle));
    path.arcTo(outerBox, fromAngle, toAngle - fromAngle);
    path.lineTo(pointAt(centre, inner, toAngle));
    // The opposite sweep leads back to fromAngle, so that closing the path adds just the straight
    // side there.
    path.arcTo(innerBox, toAngle, fromAngle - toAngle);
    path.closeSubpath();
    return path;
}

int slotCount(int count)
{
    // The same clamp as in layoutControls and slotCaption, which recognise the add slot by index
    // == count; the three must stay in step. 3 gives 4, 23 gives 24, and 24 stays 24 with no add
    // slot.
    const int shown = std::clamp(count, 3, 24);
    return shown < 24 ? shown + 1 : shown;
}

std::optional<WheelHit> hitTest(const WheelState &state, QSizeF size, QPointF point)
{
    const WheelMetrics m = WheelMetrics::of(state, size);
    const double rotation = state.ring.normalized().rotation;
    const double dx = point.x() - m.centre.x();
    const double dy = m.centre.y() - point.y();
    // Without the quick-insert ring the slot band would have its inner radius beyond its outer
    // one, so it is not tested. The two bands never overlap: actions end at 98 * t and slots begin
    // at 107 * t.
    if (state.saved) {
        if (auto slot = WheelGeometry::sector(dx, dy, m.radius, m.slotInner, m.slots, rotation))
            return WheelHit{true, *slot};
    }
    if (auto action = WheelGeometry::sector(dx, dy, m.actionOuterHit, m.actionInner, m.actions, rotation))
        return WheelHit{false, *action};
    return std::nullopt;
}

QString itemTitle(const QList<Snippet> &rows, int index, const WheelTitle &title, TitleLines lines)
{
    const auto shaped = [lines](const QString &text) { return lines == TitleLines::kept ? text : oneLine(text); };
    if (index >= 0 && index < rows.size()) {
        const Snippet &row = rows[index];
        if (!row.label.isEmpty())
            return shaped(row.label);
        if (!row.text.isEmpty())
            return shaped(Graphemes::prefix(row.text, Snippet::labelLimit));
    }
    return title(u"empty"_s);
}

bool RingSector::contains(const QRectF &rect) const
{
    // Four corners are enough for the rim and the sides, because a disc and a wedge of less than
    // 180 degrees are convex. The hole is not, hence the separate test at the end.
    const QPointF corners[] = {rect.topLeft(), rect.topRight(), rect.bottomLeft(), rect.bottomRight()};
    for (const QPointF corner : corners) {
        const double dx = corner.x() - centre.x();
        const double dy = centre.y() - corner.y();
        if (std::hypot(dx, dy) > outer)
            return false;
        // The remainder brings the difference into -180 to 180. For a middle of -180 and a corner
        // at 179 the plain difference is 359, but the corner is only 1 degree away.
        const double off = std::remainder(qRadiansToDegrees(std::atan2(dy, dx)) - middle, 360.0);
        if (std::abs(off) > span / 2)
            return false;
    }
    // The rectangle's point nearest the centre decides whether it reaches into the hole.
    const QPointF nearest(std::clamp(centre.x(), rect.left(), rect.right()),
                          std::clamp(centre.y(), rect.top(), rect.bottom()));
    return QLineF(centre, nearest).length() >= inner;
}

double RingSector::halfRoom(double x, double top, double height, double limit) const
{
    const auto fits = [&](double half) { return contains(QRectF(x - half, top, 2 * half, height)); };
    // Zero means that not even a line without width fits at this height.
    if (!fits(0))
        return 0;
    if (fits(limit))
        return limit;
    // From here on low fits and high does not. Halving works because any narrower rectangle about
    // the same x lies inside a wider one that fits.
    double low = 0;
    double high = limit;
    for (int i = 0; i < 24; ++i) {
        const double mid = (low + high) / 2;
        (fits(mid) ? low : high) = mid;
    }
    // The lower bound is returned, as it is known to fit; after 24 halvings of a limit of 32 it is
    // within about 0.000002 of the true edge.
    return low;
}

RingSector slotSector(const WheelState &state, QSizeF size, int index)
{
    const WheelMetrics m = WheelMetrics::of(state, size);
    // The drawn sector leaves a degree at each end and its rim is one point in; titles keep
    // a point more from every edge.
    constexpr double keep = 1;
    // The angle that covers one point of arc at slotRadius: about 0.45 degrees at 128.5. It is
    // taken from both ends, so 4 slots have a span of about 87.1 degrees.
    const double degreesPerPoint = qRadiansToDegrees(keep / m.slotRadius);
    return {m.centre,
            m.slotInner + keep,
            m.radius - 1 - keep,
            sectorAngle(index, m.slots, state.ring.normalized().rotation),
            360.0 / m.slots - 2 - 2 * degreesPerPoint};
}

QString slotCaption(const WheelState &state, int index)
{
    const int count = std::clamp(state.count, 3, 24);
    const int slots = slotCount(count);
    if (index == count)
        return u"+"_s;
    // Rows may be fewer than the slots, and a row without a label falls through to its number. The
    // longer caption ends at 12 slots, that is 11 quick inserts and the add slot.
    if (state.displayNames && index >= 0 && index < state.rows.size() && !state.rows[index].label.isEmpty())
        return oneLine(Graphemes::prefix(state.rows[index].label, slots < 13 ? 7 : 4));
    return QString::number(index + 1);
}

QRectF statusStrip(QSizeF size)
{
    return fromYUp(QRectF(1, 1, size.width() - 2, stripHeight), size.height());
}

// The order of the appends matters: WheelView::rebuild gives plans to its reused buttons by
// position and chains the tab order the same way. A button's tag is its action or slot index, or 0
// where there is nothing to tell apart.
WheelControls layoutControls(const WheelState &state, QSizeF size, const WheelTitle &title)
{
    WheelControls controls;
    if (size.width() <= 0)
        return controls;
    const WheelMetrics m = WheelMetrics::of(state, size);
    const RingPreferences ring = state.ring.normalized();
    const QList<ParloAction> visible = ring.visible();
    const bool preview = state.previewFactor < 1;
    const double t = m.t;
    const double width = size.width();
    const double height = size.height();

    for (int i = 0; i < visible.size(); ++i) {
        const QString name = title(ParloActions::rawValue(visible[i]));
        const QPointF at = pointAt(m.centre, m.actionButtonRadius, sectorAngle(i, m.actions, ring.rotation));
        const QSizeF box(66 * t, 46 * t);
        controls.buttons.append({WheelControl::action, i, preview ? QString() : name,
                                 ParloActions::symbol(visible[i]), name,
                                 QRectF(at.x() - box.width() / 2, at.y() - box.height() / 2, box.width(),
                                        box.height())});
    }

    controls.buttons.append({WheelControl::close, 0, u"KP"_s, QString(), title(u"close"_s),
                             QRectF(m.centre.x() - 26 * t, m.centre.y() - 18 * t, 52 * t, 36 * t)});

    const int count = std::clamp(state.count, 3, 24);
    if (state.saved) {
        for (int j = 0; j < m.slots; ++j) {
            const QString name = j == count
                ? title(u"addItem"_s)
                : QString::number(j + 1) + u": "_s + itemTitle(state.rows, j, title, TitleLines::kept);
            const QPointF at = pointAt(m.centre, m.slotRadius, sectorAngle(j, m.slots, ring.rotation));
            controls.buttons.append({WheelControl::slot, j, slotCaption(state, j), QString(), name,
                                     QRectF(at.x() - m.slotWidth / 2, at.y() - m.slotHeight / 2, m.slotWidth,
                                            m.slotHeight)});
        }
    }

    // A preview gets no strip, and hasStatus stays false, which makes WheelView hide its label.
    if (preview)
        return controls;

    // fromRight is the distance from the right edge of the view to the button's left edge. Steps
    // of 29 leave 2 between buttons 27 wide, and each kind keeps its place when others are absent.
    const auto stripButton = [&](double fromRight) {
        return fromYUp(QRectF(width - fromRight, stripButtonY, stripButtonWidth, stripButtonHeight), height);
    };
    controls.buttons.append(
        {WheelControl::settings, 0, QString(), u"gearshape"_s, title(u"customize"_s), stripButton(31)});
    const int hovered = state.hoveredSlot;
    // The hovered slot may be the add slot or have no row behind it; only a row with text can be
    // removed or edited.
    if (state.saved && hovered >= 0 && hovered < count && hovered < state.rows.size()
        && !state.rows[hovered].text.isEmpty()) {
        const QString number = QString::number(hovered + 1);
        controls.buttons.append({WheelControl::remove, hovered, QString(), u"xmark"_s,
                                 title(u"deleteItem"_s) + u": "_s + number, stripButton(60)});
        controls.buttons.append({WheelControl::edit, hovered, QString(), u"pencil"_s,
                                 title(u"editItem"_s) + u": "_s + number, stripButton(89)});
    }
    if (state.canUndo)
        controls.buttons.append(
            {WheelControl::undo, 0, QString(), u"arrow.uturn.backward"_s, title(u"undo"_s), stripButton(118)});

    controls.hasStatus = true;
    const double labelWidth = std::max(width - (state.saved ? 126 : 45), 35.0);
    controls.statusFrame = fromYUp(QRectF(10, 12, labelWidth, 17), height);
    // The model's message wins while there is one, so that a refusal shows on the ring itself.
    if (!state.status.isEmpty())
        controls.statusText = oneLine(state.status);
    else if (!state.saved)
        controls.statusText = state.notice.isEmpty() ? u"Kestrin Parlo"_s : oneLine(state.notice);
    else if (hovered == count)
        controls.statusText = title(u"addItem"_s);
    else
        controls.statusText = QString::number(hovered + 1) + u" · "_s + itemTitle(state.rows, hovered, title);
    return controls;
}

} // namespace parlo
