#include "WheelGeometry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <ostream>

namespace parlo {

void PrintTo(const GeoRect &r, std::ostream *os)
{
    *os << "(" << r.x << ", " << r.y << ", " << r.width << ", " << r.height << ")";
}

} // namespace parlo

using namespace parlo;

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

struct SectorCase {
    double x;
    double y;
    int count;
    double rotation;
    std::optional<int> slot;
};

// All with radius 100 and inner radius 40; y points up.
TEST(WheelGeometry, SectorFindsTheSlotUnderAPoint)
{
    const SectorCase cases[] = {
        // Six slots, slot 0 straight up, numbered clockwise.
        {0, 70, 6, 0, 0},
        {60, 35, 6, 0, 1},
        {0, -70, 6, 0, 3},
        {-60, 35, 6, 0, 5},
        // Exactly on a border the later slot wins: compass 90 and 270.
        {70, 0, 6, 0, 2},
        {-70, 0, 6, 0, 5},
        // A rotation turns the pattern clockwise.
        {0, 70, 6, 30, 0},
        {60, 35, 6, 30, 0},
        {0, 70, 6, 90, 5},
        {0, 70, 6, 359.9, 0},
        // One slot covers the whole ring.
        {-50, -50, 1, 0, 0},
        {0, 70, 1, 123.4, 0},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(WheelGeometry::sector(c.x, c.y, 100, 40, c.count, c.rotation), c.slot)
            << "point (" << c.x << ", " << c.y << "), " << c.count << " slots, rotation "
            << c.rotation;
    }
}

TEST(WheelGeometry, SectorIsEmptyOffTheRing)
{
    const SectorCase cases[] = {
        {0, 30, 6, 0, std::nullopt},        // inside the hole
        {0, 40, 6, 0, 0},                   // the inner limit is inclusive
        {0, 100, 6, 0, 0},                  // the outer limit is inclusive
        {0, 100.5, 6, 0, std::nullopt},     // outside
        {0, 0, 6, 0, std::nullopt},         // the centre
        {0, 70, 0, 0, std::nullopt},        // no slots
        {0, 70, -3, 0, std::nullopt},
        {kNaN, 70, 6, 0, std::nullopt},
        {0, kNaN, 6, 0, std::nullopt},
        {kInf, kNaN, 6, 0, std::nullopt},   // hypot(inf, NaN) is inf, still off
        {kInf, 0, 6, 0, std::nullopt},
        {0, 70, 6, kNaN, std::nullopt},     // outside the contract: no slot, no crash
        {0, 70, 6, kInf, std::nullopt},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(WheelGeometry::sector(c.x, c.y, 100, 40, c.count, c.rotation), c.slot)
            << "point (" << c.x << ", " << c.y << "), " << c.count << " slots, rotation "
            << c.rotation;
    }
    EXPECT_EQ(WheelGeometry::sector(0, 70, kNaN, 40, 6, 0), std::nullopt);
    EXPECT_EQ(WheelGeometry::sector(0, 70, 100, kNaN, 6, 0), std::nullopt);
    EXPECT_EQ(WheelGeometry::sector(kInf, kNaN, kInf, 40, 6, 0), std::nullopt);
}

// Slot k is centred on the compass angle rotation + k * step, for any count and rotation.
TEST(WheelGeometry, SectorCentresSlotsOnTheirCompassAngle)
{
    constexpr double kPi = 3.141592653589793;
    for (int count = 1; count <= 24; ++count) {
        const double step = 360.0 / count;
        for (const double rotation : {0.0, 17.5, 90.0, 200.0, 359.0}) {
            for (int k = 0; k < count; ++k) {
                const double compass = (rotation + k * step) * kPi / 180.0;
                const double x = 70 * std::sin(compass);
                const double y = 70 * std::cos(compass);
                EXPECT_EQ(WheelGeometry::sector(x, y, 100, 40, count, rotation), k)
                    << count << " slots, rotation " << rotation;
            }
        }
    }
}

TEST(WheelGeometry, SectorStaysInRangeForRotationsOutsideTheNormalisedRange)
{
    for (const double rotation : {-90.0, 725.0, 1e6, -1e6}) {
        for (const double angle : {0.0, 1.0, 2.0, 3.0, 4.0, 5.0}) {
            const auto slot = WheelGeometry::sector(70 * std::sin(angle), 70 * std::cos(angle),
                                                    100, 40, 6, rotation);
            ASSERT_TRUE(slot.has_value());
            EXPECT_GE(*slot, 0);
            EXPECT_LT(*slot, 6);
        }
    }
}

struct ClampCase {
    GeoRect rect;
    GeoRect bounds;
    GeoRect expected;
};

TEST(WheelGeometry, ClampKeepsAFrameInsideThePaddedBounds)
{
    const GeoRect screen{0, 0, 1440, 900};
    const ClampCase cases[] = {
        {{100, 100, 300, 200}, screen, {100, 100, 300, 200}},   // inside: unchanged
        {{10, 10, 300, 200}, screen, {10, 10, 300, 200}},       // touching the padding
        {{0, 0, 300, 200}, screen, {10, 10, 300, 200}},         // pushed up and right
        {{1300, 800, 300, 200}, screen, {1130, 690, 300, 200}}, // pushed down and left
        {{-500, -500, 300, 200}, screen, {10, 10, 300, 200}},
        {{0, 0, 2000, 200}, screen, {10, 10, 1420, 200}},       // too wide: shrunk
        {{0, 0, 300, 5000}, screen, {10, 10, 300, 880}},        // too high: shrunk
        // Bounds narrower or lower than twice the padding: the left and bottom limits win.
        {{500, 0, 100, 100}, {0, 0, 15, 900}, {10, 10, 0, 100}},
        {{0, 500, 100, 100}, {0, 0, 1440, 15}, {10, 10, 100, 0}},
        // A second screen with its own origin (y up: below the main screen is negative).
        {{1400, 1200, 300, 200}, {1440, 100, 1920, 1080}, {1450, 970, 300, 200}},
        {{0, -2000, 300, 200}, {-1920, -1080, 1920, 1080}, {-310, -1070, 300, 200}},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(WheelGeometry::clamp(c.rect, c.bounds, 10), c.expected);
    }
}

TEST(WheelGeometry, ClampWithoutPaddingUsesTheBoundsEdges)
{
    EXPECT_EQ(WheelGeometry::clamp({-5, 895, 100, 100}, {0, 0, 1440, 900}, 0),
              (GeoRect{0, 800, 100, 100}));
}

} // namespace
