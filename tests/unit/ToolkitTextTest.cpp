#include "AccessibilitySettings.h"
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
        EXPECT_EQ(ToolkitText::insertLength(row.text, Units::codePoints), row.utf8);
        EXPECT_EQ(ToolkitText::insertLength(row.text, Units::utf16), row.utf16);
    }
}

TEST(AccessibilitySettings, OpensThePageOfTheCurrentDesktop)
{
    using Command = AccessibilitySettings::Command;
    EXPECT_EQ(AccessibilitySettings::commands(u"GNOME"_s),
              QList<Command>{(Command{u"gnome-control-center"_s, {u"universal-access"_s}})});
    EXPECT_EQ(AccessibilitySettings::commands(u"ubuntu:GNOME"_s),
              QList<Command>{(Command{u"gnome-control-center"_s, {u"universal-access"_s}})});
    EXPECT_EQ(AccessibilitySettings::commands(u"KDE"_s),
              (QList<Command>{{u"systemsettings"_s, {u"kcm_access"_s}}, {u"systemsettings5"_s, {u"kcm_access"_s}}}));
    EXPECT_EQ(AccessibilitySettings::commands(u"XFCE"_s),
              QList<Command>{(Command{u"xfce4-accessibility-settings"_s, {}})});
    EXPECT_TRUE(AccessibilitySettings::commands(u"Openbox"_s).isEmpty());
    EXPECT_TRUE(AccessibilitySettings::commands(u""_s).isEmpty());
}

} // namespace
