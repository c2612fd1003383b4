/*
 * Stored ring settings go through two separate stages here: decode checks only the shape of the
 * JSON, and normalized returns a repaired copy whose values can be used. Most tests take a default
 * RingPreferences, put raw values in the fields under test, and compare the result with a table.
 * The tables for lists rely on the order of ParloActions::allCases, which the first test pins
 * down, because absent actions are filled in that order. visible works from the raw lists too, so
 * callers need not normalize first.
 */
#include "JsonText.h"
#include "RingPreferences.h"

#include <gtest/gtest.h>

#include <QJsonArray>

#include <cmath>
#include <limits>

using namespace parlo;
using namespace Qt::StringLiterals;
using A = ParloAction;

namespace {

// Used only as input: NaN is unequal even to itself, so an EXPECT_EQ against it could not pass.
constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();

TEST(ParloAction, RawValuesAndSymbols)
{
    // Both lists are read by position in allCases, so a new action needs its raw value and symbol
    // at the matching index.
    const QStringList raws{u"reply"_s, u"translate"_s, u"rewrite"_s, u"summarize"_s, u"fixLayout"_s, u"saved"_s};
    const QStringList symbols{u"bubble.left"_s, u"character.bubble"_s, u"pencil"_s,
                              u"text.alignleft"_s, u"keyboard"_s, u"bookmark"_s};
    for (std::size_t i = 0; i < ParloActions::allCases.size(); ++i) {
        const ParloAction action = ParloActions::allCases[i];
        EXPECT_EQ(ParloActions::rawValue(action), raws[qsizetype(i)]);
        EXPECT_EQ(ParloActions::symbol(action), symbols[qsizetype(i)]);
        EXPECT_EQ(ParloActions::fromRawValue(raws[qsizetype(i)]), action);
    }
    // Lookup is exact: a different case, a leading space or an empty string finds nothing, rather
    // than the nearest action.
    for (QStringView other : {u"Reply", u"fixlayout", u"share", u"", u" reply"})
        EXPECT_FALSE(ParloActions::fromRawValue(other)) << other.toString().toStdString();
}

TEST(RingPreferences, ScaleIsRoundedHalfAwayAndClamped)
{
    // The range is 80 to 140 in whole numbers. 100.5 tells rounding half away from zero (101) from
    // rounding half to even (100). Infinities are not clamped to the nearer end: like NaN, they
    // give 100.
    const std::pair<double, double> cases[] = {
        {79.4, 80}, {100.4, 100}, {100.5, 101}, {99.5, 100}, {139.6, 140},
        {1000, 140}, {-5, 80}, {nan, 100}, {inf, 100}, {-inf, 100}, {120, 120},
    };
    for (auto [stored, expected] : cases) {
        RingPreferences r;
        r.scale = stored;
        EXPECT_EQ(r.normalized().scale, expected) << stored;
    }
}

TEST(RingPreferences, RotationWrapsWithoutRounding)
{
    // Results lie from 0 up to but not including 360: -90 + 360 = 270 and 725 - 720 = 5. The tiny
    // negatives test the upper end. 360 - 1e-10 is still a distinct double below 360, but -1e-300
    // + 360 rounds to exactly 360, which has to become 0.
    const std::pair<double, double> cases[] = {
        {-90, 270}, {725, 5}, {360, 0}, {45.5, 45.5}, {nan, 0}, {inf, 0}, {-720, 0}, {359.75, 359.75},
        // Angles in range keep every bit, and a wrapped angle is wrapped for good: a file
        // saved with it loads with the same angle.
        {0.1, 0.1}, {123.456, 123.456}, {-37.2, 360 - 37.2}, {-1e-10, 360 - 1e-10},
        {-1e-300, 0}, {-0.0, 0},
    };
    for (auto [stored, expected] : cases) {
        RingPreferences r;
        r.rotation = stored;
        const double once = r.normalized().rotation;
        EXPECT_EQ(once, expected) << stored;
        // -0.0 compares equal to 0, so the check above cannot see the sign. A remainder such as
        // std::fmod(-720, 360) yields -0.0, which would otherwise slip through.
        EXPECT_FALSE(std::signbit(once)) << stored;
        r.rotation = once;
        EXPECT_EQ(r.normalized().rotation, once) << stored;
    }
}

TEST(RingPreferences, OrderHiddenAndVisible)
{
    // The first occurrence of an action keeps its place, repeats are dropped, and absent actions
    // are appended in allCases order. In the last row all six are hidden, which would leave an
    // empty ring, so saved, which leads the order, is taken out of hidden and stays visible.
    struct Case {
        QList<A> order, hidden;
        QList<A> expectedOrder, expectedHidden, expectedVisible;
    } cases[] = {
        {{A::saved, A::reply}, {},
         {A::saved, A::reply, A::translate, A::rewrite, A::summarize, A::fixLayout}, {},
         {A::saved, A::reply, A::translate, A::rewrite, A::summarize, A::fixLayout}},
        {{A::reply, A::reply, A::translate}, {A::translate, A::translate},
         {A::reply, A::translate, A::rewrite, A::summarize, A::fixLayout, A::saved}, {A::translate},
         {A::reply, A::rewrite, A::summarize, A::fixLayout, A::saved}},
        {{}, {}, {A::reply, A::translate, A::rewrite, A::summarize, A::fixLayout, A::saved}, {},
         {A::reply, A::translate, A::rewrite, A::summarize, A::fixLayout, A::saved}},
        {{A::saved}, {A::reply, A::translate, A::rewrite, A::summarize, A::fixLayout, A::saved, A::reply},
         {A::saved, A::reply, A::translate, A::rewrite, A::summarize, A::fixLayout},
         {A::reply, A::translate, A::rewrite, A::summarize, A::fixLayout}, {A::saved}},
    };
    for (const auto &c : cases) {
        RingPreferences r;
        r.order = c.order;
        r.hidden = c.hidden;
        const RingPreferences n = r.normalized();
        EXPECT_EQ(n.order, c.expectedOrder);
        EXPECT_EQ(n.hidden, c.expectedHidden);
        // Called on the raw r, not on n. In the second row, visible has to return rewrite although
        // the stored order never mentions it.
        EXPECT_EQ(r.visible(), c.expectedVisible);
    }
}

TEST(RingPreferences, ChoicesFallBackToDefaults)
{
    // Each choice falls back by itself, and matching is by case: "Dark" becomes "original" while
    // "dark" stays. The pair stands or falls as a whole: one unsupported or repeated language, or
    // a length other than two, gives en and uk. So {en, ru, uk} is not cut down to its first two
    // entries. A valid pair keeps its order.
    struct Case {
        QString style, accent, position;
        QStringList pair;
        QString expectedStyle, expectedAccent, expectedPosition;
        QStringList expectedPair;
    } cases[] = {
        {u"Dark"_s, u""_s, u"top"_s, {u"uk"_s, u"uk"_s}, u"original"_s, u"mint"_s, u"cursor"_s, {u"en"_s, u"uk"_s}},
        {u"glass"_s, u"amber"_s, u"bottom-right"_s, {u"ru"_s, u"de"_s}, u"glass"_s, u"amber"_s, u"bottom-right"_s,
         {u"ru"_s, u"de"_s}},
        {u"dark"_s, u"blue"_s, u"selection"_s, {u"en"_s, u"fr"_s}, u"dark"_s, u"blue"_s, u"selection"_s,
         {u"en"_s, u"uk"_s}},
        {u"light"_s, u"violet"_s, u"bottom-left"_s, {u"en"_s}, u"light"_s, u"violet"_s, u"bottom-left"_s,
         {u"en"_s, u"uk"_s}},
        {u"light"_s, u"violet"_s, u"cursor"_s, {u"en"_s, u"ru"_s, u"uk"_s}, u"light"_s, u"violet"_s, u"cursor"_s,
         {u"en"_s, u"uk"_s}},
        {u"original"_s, u"mint"_s, u"cursor"_s, {u"es-latam"_s, u"en"_s}, u"original"_s, u"mint"_s, u"cursor"_s,
         {u"es-latam"_s, u"en"_s}},
        {u"original"_s, u"mint"_s, u"cursor"_s, {u"EN"_s, u"uk"_s}, u"original"_s, u"mint"_s, u"cursor"_s,
         {u"en"_s, u"uk"_s}},
    };
    for (const auto &c : cases) {
        RingPreferences r;
        r.style = c.style;
        r.accent = c.accent;
        r.position = c.position;
        r.layoutPair = c.pair;
        const RingPreferences n = r.normalized();
        EXPECT_EQ(n.style, c.expectedStyle);
        EXPECT_EQ(n.accent, c.expectedAccent);
        EXPECT_EQ(n.position, c.expectedPosition);
        EXPECT_EQ(n.layoutPair, c.expectedPair);
    }
}

TEST(RingPreferences, NormalizedIsIdempotentAndLeavesReceiver)
{
    // Several repairs are needed at once: 100.5 becomes 101, -450.25 + 720 gives 269.75, and the
    // hidden list covers all actions. A second pass must find nothing left to change.
    RingPreferences r;
    r.style = u"Neon"_s;
    r.scale = 100.5;
    r.rotation = -450.25;
    r.order = {A::fixLayout, A::fixLayout};
    r.hidden = {A::reply, A::translate, A::rewrite, A::summarize, A::fixLayout, A::saved};
    r.layoutPair = {u"de"_s};
    const RingPreferences once = r.normalized();
    EXPECT_EQ(once.normalized(), once);
    EXPECT_EQ(r.style, u"Neon"_s);
    // The defaults must themselves be normalized, or falling back to one would produce a value
    // that the next pass changes again.
    EXPECT_EQ(RingPreferences().normalized(), RingPreferences());
}

TEST(RingPreferences, DecodeRoundTripsAndIsStrict)
{
    RingPreferences r;
    r.style = u"dark"_s;
    r.scale = 120;
    r.rotation = 45.5;
    r.order = {A::saved, A::reply, A::translate, A::rewrite, A::summarize, A::fixLayout};
    r.hidden = {A::summarize};
    r.layoutPair = {u"ru"_s, u"en"_s};
    const QJsonObject json = r.encode();
    // One key per field, so a field added to the encoding changes this number.
    EXPECT_EQ(json.size(), 8);
    EXPECT_EQ(RingPreferences::decode(json).value(), r);

    // No value checks while decoding: that is normalized's job.
    QJsonObject odd = json;
    odd.insert(u"scale"_s, 999);
    odd.insert(u"style"_s, u"Neon"_s);
    EXPECT_TRUE(RingPreferences::decode(odd));

    // Each row spoils one key of a good object. Undefined marks a key to be removed, while Null
    // stays in the object as a value of the wrong type.
    const std::pair<const char *, QJsonValue> failures[] = {
        {"rotation", QJsonValue(QJsonValue::Undefined)}, {"order", QJsonValue(QJsonArray{u"reply"_s, u"share"_s})},
        {"hidden", QJsonValue(QJsonArray{1})},            {"scale", QJsonValue(u"100"_s)},
        {"layoutPair", QJsonValue(QJsonArray{u"en"_s, 5})}, {"position", QJsonValue(QJsonValue::Null)},
    };
    for (const auto &[key, value] : failures) {
        QJsonObject broken = json;
        if (value.isUndefined())
            broken.remove(QString::fromUtf8(key));
        else
            broken.insert(QString::fromUtf8(key), value);
        const auto decoded = RingPreferences::decode(broken);
        ASSERT_FALSE(decoded) << key;
        // Only the start is compared, so a path that goes on to a list element passes as well.
        EXPECT_TRUE(decoded.error().key.startsWith(QString::fromUtf8(key))) << key;
    }
}

} // namespace
