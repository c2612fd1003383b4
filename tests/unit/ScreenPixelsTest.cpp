#include "ScreenPixels.h"

#include <gtest/gtest.h>

using namespace parlo;
using ScreenPixels::Screen;

QT_BEGIN_NAMESPACE
inline void PrintTo(const QRectF &r, std::ostream *os)
{
    *os << "(" << r.x() << ", " << r.y() << ", " << r.width() << " x " << r.height() << ")";
}
QT_END_NAMESPACE

namespace {

// Two screens side by side as Qt lays them out at twice the pixels per point: each keeps the
// X server's corner and counts half as many units, so the first ends at 640 and the second
// starts at 1280.
const QList<Screen> doubled{{QRect(0, 0, 640, 400), 2}, {QRect(1280, 0, 960, 600), 2}};
// The same at one pixel per point, the larger screen the primary one and on the right.
const QList<Screen> single{{QRect(1280, 0, 1920, 1200), 1}, {QRect(0, 0, 1280, 800), 1}};

TEST(ScreenPixels, ServerPixelsBecomeQtCoordinatesOfTheScreenThatHoldsThem)
{
    const struct {
        const char *what;
        QList<Screen> screens;
        QRectF native;
        QRectF logical;
    } rows[] = {
        {"one screen at 1", {{QRect(0, 0, 1280, 800), 1}}, {100, 200, 50, 20}, {100, 200, 50, 20}},
        {"first screen at 2", doubled, {100, 200, 50, 20}, {50, 100, 25, 10}},
        // 1290 is 10 pixels into the second screen: 5 units right of its corner, not 645.
        {"second screen at 2", doubled, {1290, 100, 40, 20}, {1285, 50, 20, 10}},
        {"second screen's far corner at 2", doubled, {3180, 1180, 20, 20}, {2230, 590, 10, 10}},
        {"screens at 1", single, {1500, 900, 30, 16}, {1500, 900, 30, 16}},
        // Its middle decides: a selection that starts on the first screen and ends on the second.
        {"across the meeting edge", doubled, {1270, 100, 40, 20}, {1275, 50, 20, 10}},
        {"below every screen: the primary's scale", doubled, {100, 1500, 40, 20}, {50, 750, 20, 10}},
        {"no screen known", {}, {100, 200, 50, 20}, {100, 200, 50, 20}},
        {"fractional ratio", {{QRect(0, 0, 1280, 800), 1.5}}, {300, 150, 60, 30}, {200, 100, 40, 20}},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.what);
        EXPECT_EQ(ScreenPixels::toLogical(row.native, row.screens), row.logical);
    }
}

TEST(ScreenPixels, NativeGeometryKeepsTheCornerAndScalesTheSize)
{
    EXPECT_EQ(ScreenPixels::nativeGeometry(doubled.at(1)), QRectF(1280, 0, 1920, 1200));
    EXPECT_EQ(ScreenPixels::nativeGeometry(single.at(0)), QRectF(1280, 0, 1920, 1200));
}

} // namespace
