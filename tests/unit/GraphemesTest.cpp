/*
 * Checks counting, cutting and limit tests on text measured in user-perceived characters, where
 * one character may take several UTF-16 units. The tests feed literal strings to the Graphemes
 * functions and compare the results with values counted by hand. No state passes from one test to
 * the next.
 */
#include "Graphemes.h"

#include <gtest/gtest.h>

using namespace parlo;

namespace {

struct Case {
    const char16_t *text;
    qsizetype clusters;
};

TEST(Graphemes, CountsUserPerceivedCharacters)
{
    const Case cases[] = {
        {u"", 0},
        {u"hello", 5},
        {u"привіт", 6},
        {u"e\u0301", 1},                        // e + combining acute
        {u"👍🏽", 1},                             // emoji with skin tone
        {u"👨‍👩‍👧", 1},                           // family ZWJ sequence
        {u"🇺🇦🇪🇸", 2},                           // two flags
        {u"a\r\nb", 3},                          // CR LF is one character
    };
    for (const auto &c : cases) {
        EXPECT_EQ(Graphemes::count(QStringView(c.text)), c.clusters) << QString::fromUtf16(c.text).toStdString();
    }
}

TEST(Graphemes, PrefixNeverSplitsACluster)
{
    // The third character takes four UTF-16 units, so a limit of 3 returns six units.
    EXPECT_EQ(Graphemes::prefix(u"ab👍🏽cd", 3), QStringLiteral("ab👍🏽"));
    EXPECT_EQ(Graphemes::prefix(u"e\u0301e\u0301", 1), QString::fromUtf16(u"e\u0301"));
    EXPECT_EQ(Graphemes::prefix(u"abc", 10), QStringLiteral("abc"));
    EXPECT_EQ(Graphemes::prefix(u"abc", 0), QString());
}

TEST(Graphemes, ExceedsCountsClustersNotUnits)
{
    const QString flags = QString::fromUtf16(u"🇺🇦🇺🇦🇺🇦"); // 12 UTF-16 units, 3 characters
    EXPECT_FALSE(Graphemes::exceeds(flags, 3));
    EXPECT_TRUE(Graphemes::exceeds(flags, 2));
    // The limit is inclusive: zero characters do not exceed zero.
    EXPECT_FALSE(Graphemes::exceeds(u"", 0));
}

} // namespace
