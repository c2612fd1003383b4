/*
 * Pins down where the overlay's ring and its companion panels land on screen by feeding literal
 * geometry to free functions and comparing the results with literal numbers. Most tests walk a
 * table of cases and stream the case's name or inputs into the failure message. Placement works in
 * y-up coordinates, where a QRectF's y is its lower edge and a smaller y is further down.
 * ScreenSpace converts to and from Qt's y-down coordinates, and the last test sends a selection
 * through the whole path: fromQt, ringFrame, toQt.
 */
#include "OverlayPlacement.h"

#include <gtest/gtest.h>

using namespace parlo;
using namespace parlo::OverlayPlacement;
using namespace Qt::StringLiterals;

// GoogleTest finds PrintTo through argument-dependent lookup, so these overloads must live in the
// namespace of the Qt types. The macros open that namespace when Qt is built inside one and expand
// to nothing otherwise. Without the overloads a failed comparison would not print readable
// coordinates.
QT_BEGIN_NAMESPACE
inline void PrintTo(const QRectF &r, std::ostream *os)
{
    *os << "(" << r.x() << ", " << r.y() << ", " << r.width() << " x " << r.height() << ")";
}
inline void PrintTo(const QSizeF &s, std::ostream *os)
{
    *os << s.width() << " x " << s.height();
}
inline void PrintTo(const QPointF &p, std::ostream *os)
{
    *os << "(" << p.x() << ", " << p.y() << ")";
}
QT_END_NAMESPACE

namespace {

// Starts at 0, so its y-up and Qt rectangles are the same.
const QRectF screen(0, 0, 1440, 900);
// The unscaled size without saved slots, as in the first row of RingPanelSize: a 196 square plus a
// strip 42 high.
const QSizeF ring(196, 238);
// Two screens side by side: the primary one 1280 × 800, a taller 1920 × 1200 to its right, top
// edges aligned. Turned y-up about the primary's bottom, the second reaches 400 below 0.
const QRectF primaryScreen(0, 0, 1280, 800);
// Its bottom is 800 - 1200 = -400 and its top is -400 + 1200 = 800, level with the primary's top.
// Negative y values are therefore ordinary positions here, and clamping must use the screen's own
// edges instead of 0.
const QRectF secondScreen(1280, -400, 1920, 1200);

// The width steps up when the count passes 8 and again when it passes 16. Height is the scaled
// width plus a fixed 42: at 140 percent, 344 becomes 481.6, and 481.6 + 42 = 523.6.
TEST(OverlayPlacement, RingPanelSize)
{
    const struct {
        bool saved;
        qsizetype count;
        // A percentage, so 100 leaves the size as it is.
        double scale;
        QSizeF size;
    } cases[] = {
        {false, 3, 100, {196, 238}},
        {false, 24, 100, {196, 238}}, // the slot count matters only while the slots show
        {true, 3, 100, {300, 342}},
        {true, 8, 100, {300, 342}},
        {true, 9, 100, {324, 366}},
        {true, 10, 100, {324, 366}},
        {true, 16, 100, {324, 366}},
        {true, 17, 100, {344, 386}},
        {true, 24, 100, {344, 386}},
        // The status strip does not scale with the ring.
        {false, 3, 80, {156.8, 198.8}},
        {true, 24, 140, {481.6, 523.6}},
    };
    for (const auto &c : cases) {
        const QSizeF size = dimensions(c.saved, c.count, c.scale);
        // Scaled sizes such as 156.8 have no exact binary form, so the comparison allows a few
        // units of rounding.
        EXPECT_DOUBLE_EQ(size.width(), c.size.width()) << c.saved << " " << c.count << " " << c.scale;
        EXPECT_DOUBLE_EQ(size.height(), c.size.height()) << c.saved << " " << c.count << " " << c.scale;
    }
}

// Pointer and selection frames are clamped 10 inside the visible area, while corner positions
// stand 12 inside it. For the selection row, x is 660 - 98 = 562 and y is 500 - 10 - 238 = 252.
// With the selection at y 100 the same sum gives -148, which the clamp raises to 10.
TEST(OverlayPlacement, RingFrameForEachPosition)
{
    const QRectF selection(600, 500, 120, 20);
    const struct {
        const char *name;
        QString position;
        // The pointer, in y-up coordinates. It decides the frame unless the position is a corner,
        // or is "selection" with bounds present.
        QPointF anchor;
        std::optional<QRectF> bounds;
        // The usable part of the screen. When it is too low, the frame's height is cut to what
        // remains between the margins: 200 - 2 * 10 = 180.
        QRectF visible;
        QRectF frame;
    } cases[] = {
        {"cursor centres on the pointer", u"cursor"_s, {700, 450}, selection, screen, {602, 331, 196, 238}},
        {"selection: centred below it, 10 apart", u"selection"_s, {700, 450}, selection, screen,
         {562, 252, 196, 238}},
        {"selection without bounds falls back to the pointer", u"selection"_s, {700, 450}, std::nullopt,
         screen, {602, 331, 196, 238}},
        {"selection near the bottom edge is pushed up", u"selection"_s, {700, 450}, QRectF(600, 100, 120, 20),
         screen, {562, 10, 196, 238}},
        {"bottom-left corner", u"bottom-left"_s, {700, 450}, selection, screen, {12, 12, 196, 238}},
        {"bottom-right corner", u"bottom-right"_s, {700, 450}, selection, screen, {1232, 12, 196, 238}},
        {"corners stand on the visible frame, above a dock", u"bottom-right"_s, {700, 450}, std::nullopt,
         QRectF(0, 40, 1440, 836), {1232, 52, 196, 238}},
        {"pointer in the bottom-left corner", u"cursor"_s, {0, 0}, std::nullopt, screen, {10, 10, 196, 238}},
        {"pointer in the top-right corner", u"cursor"_s, {1440, 900}, std::nullopt, screen,
         {1234, 652, 196, 238}},
        {"an unknown position counts as the pointer", u"centre"_s, {700, 450}, selection, screen,
         {602, 331, 196, 238}},
        {"a screen lower than the ring shrinks it", u"cursor"_s, {700, 100}, std::nullopt,
         QRectF(0, 0, 1440, 200), {602, 10, 196, 180}},
        {"second screen, at the top corner where the screens meet", u"cursor"_s, {1283, 796}, std::nullopt,
         secondScreen, {1290, 552, 196, 238}},
        {"second screen, beside the space below the primary one", u"cursor"_s, {1284, -200}, std::nullopt,
         secondScreen, {1290, -319, 196, 238}},
        {"second screen, its own bottom-right corner", u"bottom-right"_s, {2000, 0}, std::nullopt, secondScreen,
         {2992, -388, 196, 238}},
        {"primary screen, at the corner where the screens meet", u"cursor"_s, {1276, 4}, std::nullopt,
         primaryScreen, {1074, 10, 196, 238}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(ringFrame(c.position, c.anchor, c.bounds, c.visible, ring), c.frame) << c.name;
}

// Fields other than these two keep their defaults, so the slot order tested below is the default
// one.
RingPreferences ringWith(double rotation, QList<ParloAction> hidden = {})
{
    RingPreferences prefs;
    prefs.rotation = rotation;
    prefs.hidden = std::move(hidden);
    return prefs;
}

// A slot's angle is its index among the shown actions times 360 / count, plus the rotation,
// clockwise from the top. Summarize is slot 3 of six, so 180 degrees means below, and a rotation
// of 90 makes it 270, left. With translate hidden it becomes slot 2 of five, at 144 degrees, still
// below.
TEST(OverlayPlacement, PreferredSideFollowsTheActionsSlot)
{
    const struct {
        ParloAction action;
        RingPreferences prefs;
        Side side;
    } cases[] = {
        // Six slots, 60 degrees apart, the first straight up.
        {ParloAction::reply, ringWith(0), Side::above},
        {ParloAction::translate, ringWith(0), Side::right},
        {ParloAction::rewrite, ringWith(0), Side::right},
        {ParloAction::summarize, ringWith(0), Side::below},
        {ParloAction::fixLayout, ringWith(0), Side::left},
        {ParloAction::saved, ringWith(0), Side::left},
        // The rotation turns the slots clockwise.
        {ParloAction::reply, ringWith(90), Side::right},
        {ParloAction::summarize, ringWith(90), Side::left},
        // Hidden actions leave gaps closed: five slots 72 degrees apart.
        {ParloAction::rewrite, ringWith(0, {ParloAction::translate}), Side::right},
        {ParloAction::summarize, ringWith(0, {ParloAction::translate}), Side::below},
        // An action not on the ring counts as the first slot.
        {ParloAction::translate, ringWith(90, {ParloAction::translate}), Side::right},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(preferredSide(c.action, c.prefs), c.side)
            << ParloActions::rawValue(c.action).toStdString() << " rotation " << c.prefs.rotation;
    }
}

// A side is tried by placing the panel 10 from the ring, centred along it, and clamping it into
// the visible area; it counts as free if the gap left is at least 5. In the first row x is 622 +
// 196 + 10 = 828 and y is 450 - 430 / 2 = 235. On a screen 1170 wide the clamp gives x = 800, only
// 4 from the ring's edge at 796, so the panel goes left to 600 - 10 - 360 = 230.
TEST(OverlayPlacement, CompanionBesideTheRing)
{
    // Centred on the screen at (720, 450), so neither left nor right is favoured by space.
    const QRectF centred(622, 331, 196, 238);
    const QSizeF result = resultSize;
    const struct {
        const char *name;
        QSizeF size;
        ParloAction preferred;
        QRectF ring;
        QRectF visible;
        QRectF frame;
    } cases[] = {
        {"the preferred side when it has room", result, ParloAction::translate, centred, screen,
         {828, 235, 360, 430}},
        {"preferred above but too low a screen: the next free side, right", result, ParloAction::reply, centred,
         screen, {828, 235, 360, 430}},
        {"ring at the right edge: a right-preferring panel goes left", result, ParloAction::translate,
         QRectF(1234, 331, 196, 238), screen, {864, 235, 360, 430}},
        {"ring at the left edge: a left-preferring panel goes right", result, ParloAction::fixLayout,
         QRectF(10, 331, 196, 238), screen, {216, 235, 360, 430}},
        {"the editor prefers the saved slot's side", editorSize, ParloAction::saved, centred, screen,
         {302, 295, 310, 310}},
        {"below, when right, left and above are blocked", QSizeF(360, 200), ParloAction::translate,
         QRectF(270, 600, 360, 238), QRectF(0, 0, 900, 900), {270, 390, 360, 200}},
        // The clamp puts the right-hand panel exactly 5 points from the ring: clear enough.
        {"a gap of exactly the tolerance is clear", result, ParloAction::translate, QRectF(600, 331, 196, 238),
         QRectF(0, 0, 1171, 900), {801, 235, 360, 430}},
        {"a gap below the tolerance is not", result, ParloAction::translate, QRectF(600, 331, 196, 238),
         QRectF(0, 0, 1170, 900), {230, 235, 360, 430}},
        {"no free side: the clamped right-hand frame", result, ParloAction::translate, QRectF(10, 10, 196, 238),
         QRectF(0, 0, 400, 300), {30, 10, 360, 280}},
        {"second screen, ring at its top-left corner: right and pushed down", result, ParloAction::translate,
         QRectF(1290, 552, 196, 238), secondScreen, {1496, 360, 360, 430}},
        {"primary screen, ring at the screens' meeting corner: left, not onto the other screen", result,
         ParloAction::translate, QRectF(1074, 10, 196, 238), primaryScreen, {704, 10, 360, 430}},
    };
    // Default preferences keep the ring unrotated with nothing hidden, so translate points right,
    // reply up, and fixLayout and saved left.
    for (const auto &c : cases)
        EXPECT_EQ(companion(c.size, c.preferred, RingPreferences{}, c.ring, c.visible), c.frame) << c.name;
}

// The walk covers count + 1 positions, capped at 24. From 0 with step -1 and five slots shown, it
// wraps to 5, the empty slot.
TEST(OverlayPlacement, ArrowNavigationWraps)
{
    const struct {
        qsizetype hovered;
        int step;
        qsizetype count;
        qsizetype next;
    } cases[] = {
        // Five slots shown: the empty sixth slot is reachable, and the walk wraps over six.
        {0, -1, 5, 5},
        {4, 1, 5, 5},
        {5, 1, 5, 0},
        {2, 1, 10, 3},
        {10, 1, 10, 0},
        // All 24 shown: no extra slot.
        {23, 1, 24, 0},
        {0, -1, 24, 23},
        {22, 1, 24, 23},
    };
    for (const auto &c : cases)
        EXPECT_EQ(navigate(c.hovered, c.step, c.count), c.next) << c.hovered << " " << c.step << " " << c.count;
}

// The flip is made about the primary screen's bottom edge in Qt coordinates: new y = bottom - (y +
// height). In the last row the bottom is 200 + 800 = 1000, so y = 1000 - (200 + 100) = 700. Taking
// the primary's height alone would give 500.
TEST(OverlayPlacement, ScreenSpaceTurnsQtCoordinatesUpsideDown)
{
    const struct {
        const char *name;
        QRectF primary;
        QRectF qt;
        QRectF yUp;
    } cases[] = {
        {"a rectangle on the primary screen", {0, 0, 1440, 900}, {100, 100, 300, 200}, {100, 600, 300, 200}},
        {"a point at the top-left corner", {0, 0, 1440, 900}, {0, 0, 0, 0}, {0, 900, 0, 0}},
        {"a screen above the primary one has y above its height", {0, 0, 1280, 800}, {0, -500, 10, 10},
         {0, 1290, 10, 10}},
        {"a primary screen that does not start at 0", {1920, 200, 1280, 800}, {2000, 200, 100, 100},
         {2000, 700, 100, 100}},
    };
    for (const auto &c : cases) {
        const ScreenSpace space(c.primary);
        EXPECT_EQ(space.fromQt(c.qt), c.yUp) << c.name;
        // The same table checks the inverse, so a frame survives the round trip.
        EXPECT_EQ(space.toQt(c.yUp), c.qt) << c.name;
        // A point has no height to subtract, so the Qt top-left corner maps to the upper edge of
        // the y-up rectangle, which is y + height. For the first row that is 600 + 200 = 800.
        EXPECT_EQ(space.fromQt(c.qt.topLeft()), QPointF(c.yUp.x(), c.yUp.y() + c.yUp.height())) << c.name;
    }
}

TEST(OverlayPlacement, BelowTheSelectionMeansFurtherDownOnScreen)
{
    // A selection's bounds arrive in Qt coordinates; the ring goes below it on screen.
    const ScreenSpace space(QRectF(0, 0, 1440, 900));
    const QRectF selectionOnScreen(600, 380, 120, 20);
    // The empty anchor is harmless because the bounds are present. In y-up terms the selection's y
    // is 900 - 400 = 500 and the ring's is 252; turned back, 900 - (252 + 238) = 410, which is 10
    // below the selection's lower edge at 400.
    const QRectF frame = space.toQt(ringFrame(u"selection"_s, {}, space.fromQt(selectionOnScreen),
                                              space.fromQt(QRectF(0, 0, 1440, 900)), ring));
    EXPECT_EQ(frame, QRectF(562, 410, 196, 238));
}

} // namespace
