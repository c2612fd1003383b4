#include "XwaylandPointer.h"

#include <gtest/gtest.h>

using namespace parlo;

namespace {

TEST(XwaylandPointer, ARootPointIsAQtPointOnlyWhereBothSeeTheSameUnscaledOutput)
{
    using Screen = XwaylandPointer::Screen;
    const QRect left(0, 0, 1280, 800), right(1280, 0, 1920, 1080);
    const struct {
        const char *name;
        QPoint x;
        QList<QRect> xMonitors;
        QList<Screen> screens;
        std::optional<QPointF> place;
    } cases[] = {
        {"one output", {420, 520}, {left}, {{left}}, QPointF(420, 520)},
        {"two outputs, listed in another order", {1500, 900}, {right, left}, {{left}, {right}}, QPointF(1500, 900)},
        {"the last pixel", {3199, 1079}, {left, right}, {{left}, {right}}, QPointF(3199, 1079)},
        {"just past the right edge", {3200, 0}, {left, right}, {{left}, {right}}, std::nullopt},
        {"below the shorter output", {1000, 900}, {left, right}, {{left}, {right}}, std::nullopt},
        {"one of two outputs differs", {420, 520}, {left, QRect(1280, 0, 3840, 2160)}, {{left}, {right}},
         std::nullopt},
        {"an output XWayland does not know", {420, 520}, {left}, {{left}, {right}}, std::nullopt},
        {"no monitors", {420, 520}, {}, {{left}}, std::nullopt},
        // Scale 2: mutter's physical layout gives XWayland and Qt the same rectangles in physical
        // pixels while Qt places in logical ones; its logical layout gives the same rectangles
        // too. Qt's screens do not tell them apart.
        {"a scaled output", {420, 520}, {right}, {{right, 2}}, std::nullopt},
        {"on the unscaled one of two", {420, 520}, {left, right}, {{left}, {right, 2}}, QPointF(420, 520)},
        {"on the scaled one of two", {1500, 900}, {left, right}, {{left}, {right, 2}}, std::nullopt},
        {"fractional scale", {420, 520}, {left}, {{left, 1.25}}, std::nullopt},
    };
    for (const auto &c : cases)
        EXPECT_EQ(XwaylandPointer::qtPlace(c.x, c.xMonitors, c.screens), c.place) << c.name;
}

// main.cpp hands the finder to the stage before it connects, or when XWayland is absent: it
// must still answer, or every opening would wait for the stage's limit.
TEST(XwaylandPointer, WithoutAnXServerEveryFindIsAnsweredAtOnceWithNothing)
{
    for (const char *display : {"", ":9999"}) {
        XwaylandPointer pointer(display);
        EXPECT_FALSE(pointer.connect()) << display;
        int answers = 0;
        pointer.find([&](std::optional<QPointF> place) {
            ++answers;
            EXPECT_FALSE(place);
        });
        EXPECT_EQ(answers, 1) << display;
    }
}

} // namespace
