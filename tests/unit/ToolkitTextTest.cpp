/*
 * Checks three separate helpers: converting between QString positions and a toolkit's text
 * offsets, choosing which applications to ask for the active frame, and picking the commands that
 * open a desktop's accessibility page. The tests share no state; each calls functions on the class
 * name and compares what they return. The pids, the window's pid and the desktop name are passed
 * in as arguments, so each case is set by its inputs.
 */
#include "AccessibilitySettings.h"
#include "FrontApplication.h"
#include "ToolkitText.h"

#include <gtest/gtest.h>

using namespace parlo;
using namespace Qt::StringLiterals;

namespace {

using Units = ToolkitText::Units;

TEST(ToolkitText, UnitsFollowTheToolkit)
{
    EXPECT_EQ(ToolkitText::unitsFor(u"Qt"), Units::utf16);
    EXPECT_EQ(ToolkitText::unitsFor(u"QT"), Units::utf16);
    EXPECT_EQ(ToolkitText::unitsFor(u"gtk"), Units::codePoints);
    EXPECT_EQ(ToolkitText::unitsFor(u"GAIL"), Units::codePoints);
    EXPECT_EQ(ToolkitText::unitsFor(u""), Units::codePoints);
}

TEST(ToolkitText, CountsOffsetsAndInsertLengths)
{
    struct Row {
        QString text;
        qint64 codePoints, utf16, utf8;
    };
    const Row rows[] = {
        {u""_s, 0, 0, 0},
        {u"plain"_s, 5, 5, 5},
        {u"привет"_s, 6, 6, 12},
        {u"café"_s, 4, 4, 5},
        {u"cafe\u0301"_s, 5, 5, 6}, // combining accent: two code points
        {u"😀"_s, 1, 2, 4},
        {u"a😀б\n"_s, 4, 5, 8},
        {u"👍🏽"_s, 2, 4, 8},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.text.toStdString());
        EXPECT_EQ(ToolkitText::length(row.text, Units::codePoints), row.codePoints);
        EXPECT_EQ(ToolkitText::length(row.text, Units::utf16), row.utf16);
        // Insert lengths are not always lengths: a toolkit that counts code points gives them in
        // UTF-8 bytes. For the row with a, an emoji, б and a newline that is 1 + 4 + 2 + 1 = 8,
        // against a length of 4.
        EXPECT_EQ(ToolkitText::insertLength(row.text, Units::codePoints), row.utf8);
        EXPECT_EQ(ToolkitText::insertLength(row.text, Units::utf16), row.utf16);
    }
}

TEST(ToolkitText, FindsTheStringIndexOfAnOffset)
{
    struct Row {
        QString text;
        qint64 offset;
        Units units;
        // Counted in QString's UTF-16 units, whatever unit the offset uses.
        qsizetype index;
    };
    const Row rows[] = {
        {u"a😀b"_s, 0, Units::codePoints, 0},
        {u"a😀b"_s, 1, Units::codePoints, 1},
        {u"a😀b"_s, 2, Units::codePoints, 3}, // past both halves of the emoji
        {u"a😀b"_s, 3, Units::codePoints, 4},
        {u"a😀b"_s, 2, Units::utf16, 2},
        {u"a😀b"_s, 4, Units::utf16, 4},
        {u"привет"_s, 3, Units::codePoints, 3},
        {u"abc"_s, 9, Units::codePoints, 3}, // never past the end
        {u"abc"_s, 9, Units::utf16, 3},
        {u"abc"_s, -1, Units::utf16, 0},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.text.toStdString() + " @" + std::to_string(row.offset));
        // A UTF-16 offset within the text comes back unchanged, even between the two halves of an
        // emoji, as offset 2 in the fifth row does.
        EXPECT_EQ(ToolkitText::index(row.text, row.offset, row.units), row.index);
    }
}

TEST(FrontApplication, ChoosesWhichApplicationsToAskForTheActiveFrame)
{
    constexpr qint32 own = 99;
    struct Row {
        const char *name;
        QList<qint32> pids; // of the applications on the bus, in the desktop's order
        std::optional<qint32> windowPid;
        QSet<qint32> slow;
        // Positions in pids, not the pids themselves, in the order to ask. A window pid found in
        // the list narrows the choice to its entries; otherwise the slow ones move behind the
        // rest. So {10, 20, 30} with window pid 2 and slow {10, 20} gives 2, 0, 1.
        QList<qsizetype> expected;
    };
    const Row rows[] = {
        {"the window's process alone", {10, 20, 30}, 20, {}, {1}},
        {"every application of the window's process", {20, 10, 20}, 20, {}, {0, 2}},
        {"a slow window process is still the one", {10, 20}, 10, {10}, {0}},
        {"sandboxed: the window's pid is not on the bus", {10, 20, 30}, 2, {}, {0, 1, 2}},
        {"no pid on the window", {10, 20}, std::nullopt, {}, {0, 1}},
        {"slow applications last", {10, 20, 30}, std::nullopt, {10}, {1, 2, 0}},
        {"slow applications last when sandboxed", {10, 20, 30}, 2, {10, 20}, {2, 0, 1}},
        {"never this process nor an unknown pid", {own, 0, 10, -1}, std::nullopt, {}, {2}},
        {"not even when the window names it", {own, 10}, own, {}, {}},
        {"nothing on the bus", {}, 10, {}, {}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(FrontApplication::candidates(row.pids, row.windowPid, own, row.slow), row.expected);
    }
}

TEST(AccessibilitySettings, OpensThePageOfTheCurrentDesktop)
{
    using Command = AccessibilitySettings::Command;
    EXPECT_EQ(AccessibilitySettings::commands(u"GNOME"_s),
              QList<Command>{(Command{u"gnome-control-center"_s, {u"universal-access"_s}})});
    // The desktop name may be a colon-separated list, and GNOME as its second entry is enough.
    EXPECT_EQ(AccessibilitySettings::commands(u"ubuntu:GNOME"_s),
              QList<Command>{(Command{u"gnome-control-center"_s, {u"universal-access"_s}})});
    // List equality includes the order, so systemsettings must come before systemsettings5.
    EXPECT_EQ(AccessibilitySettings::commands(u"KDE"_s),
              (QList<Command>{{u"systemsettings"_s, {u"kcm_access"_s}}, {u"systemsettings5"_s, {u"kcm_access"_s}}}));
    EXPECT_EQ(AccessibilitySettings::commands(u"XFCE"_s),
              QList<Command>{(Command{u"xfce4-accessibility-settings"_s, {}})});
    EXPECT_TRUE(AccessibilitySettings::commands(u"Openbox"_s).isEmpty());
    EXPECT_TRUE(AccessibilitySettings::commands(u""_s).isEmpty());
}

} // namespace
