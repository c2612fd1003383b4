#include "KeyboardLayouts.h"

#include <gtest/gtest.h>

#include <QSet>

using namespace parlo;
using namespace Qt::StringLiterals;

namespace {

std::string show(const QString &s)
{
    return s.toStdString();
}

const KeyboardLayout &layout(const QString &id)
{
    for (const auto &l : KeyboardLayouts::all()) {
        if (l.id == id)
            return l;
    }
    throw std::invalid_argument("no layout " + id.toStdString());
}

TEST(KeyboardLayouts, TableHasTheSixLayoutsInPickerOrder)
{
    QStringList ids;
    QStringList names;
    for (const auto &l : KeyboardLayouts::all()) {
        ids << l.id;
        names << l.name;
    }
    EXPECT_EQ(ids, (QStringList{u"en"_s, u"uk"_s, u"ru"_s, u"de"_s, u"es"_s, u"es-latam"_s}));
    EXPECT_EQ(names, (QStringList{u"English \u00b7 QWERTY"_s, u"Українська \u00b7 ЙЦУКЕН"_s,
                                  u"Русский \u00b7 ЙЦУКЕН"_s, u"Deutsch \u00b7 QWERTZ"_s,
                                  u"Español \u00b7 España"_s,
                                  u"Español \u00b7 Latinoamérica"_s}));
    EXPECT_EQ(layout(u"en"_s).lower, u"qwertyuiop[]asdfghjkl;'zxcvbnm,."_s);
    EXPECT_EQ(layout(u"en"_s).upper, u"QWERTYUIOP{}ASDFGHJKL:\"ZXCVBNM<>"_s);
    EXPECT_EQ(layout(u"de"_s).upper, u"QWERTZUIOPÜ*ASDFGHJKLÖÄYXCVBNM;:"_s);
}

// Key positions, counted from 1, that hold U+0000 (a dead key) in each layout.
TEST(KeyboardLayouts, DeadKeysAreNulAtTheirPositionsOnly)
{
    const struct {
        QString id;
        QList<qsizetype> nulPositions;
    } cases[] = {
        {u"en"_s, {}}, {u"uk"_s, {}}, {u"ru"_s, {}}, {u"de"_s, {}},
        {u"es"_s, {11, 23}}, {u"es-latam"_s, {11}},
    };
    for (const auto &c : cases) {
        const KeyboardLayout &l = layout(c.id);
        for (const QString *s : {&l.lower, &l.upper}) {
            QList<qsizetype> found;
            for (qsizetype i = 0; i < s->size(); ++i) {
                if (s->at(i).isNull())
                    found << i + 1;
            }
            EXPECT_EQ(found, c.nulPositions) << show(c.id);
        }
    }
    EXPECT_EQ(layout(u"es"_s).lower, u"qwertyuiop"_s + QChar(0) + u"+asdfghjklñ"_s + QChar(0) + u"zxcvbnm,."_s);
    EXPECT_EQ(layout(u"es-latam"_s).upper, u"QWERTYUIOP"_s + QChar(0) + u"*ASDFGHJKLÑ[ZXCVBNM;:"_s);
}

TEST(KeyboardLayouts, EveryStringHas32DistinctKeysAndNoCaseOverlap)
{
    for (const auto &l : KeyboardLayouts::all()) {
        QSet<QChar> lower;
        QSet<QChar> upper;
        for (const auto &[s, seen] : {std::pair{&l.lower, &lower}, std::pair{&l.upper, &upper}}) {
            // 32 user-perceived characters, each one UTF-16 unit.
            EXPECT_EQ(s->size(), 32) << show(l.id);
            for (const QChar c : *s) {
                if (c.isNull())
                    continue;
                EXPECT_FALSE(seen->contains(c)) << show(l.id) << " repeats " << show(QString(c));
                seen->insert(c);
            }
        }
        EXPECT_FALSE(lower.intersects(upper)) << show(l.id);
    }
}

TEST(KeyboardLayouts, NameFallsBackToTheId)
{
    EXPECT_EQ(KeyboardLayouts::name(u"de"), u"Deutsch \u00b7 QWERTZ"_s);
    EXPECT_EQ(KeyboardLayouts::name(u"es-latam"), u"Español \u00b7 Latinoamérica"_s);
    EXPECT_EQ(KeyboardLayouts::name(u"xx"), u"xx"_s);
    EXPECT_EQ(KeyboardLayouts::name(u"DE"), u"DE"_s);
    EXPECT_EQ(KeyboardLayouts::name(u""), QString());
}

struct ConvertCase {
    QString text;
    QString from;
    QString to;
    QString expected;
};

TEST(KeyboardLayouts, ConvertMapsKeyByKey)
{
    const ConvertCase cases[] = {
        {u"ghbdtn"_s, u"en"_s, u"ru"_s, u"привет"_s},
        {u"руддщ"_s, u"ru"_s, u"en"_s, u"hello"_s},
        {u"Ghbdsn"_s, u"en"_s, u"uk"_s, u"Привіт"_s},
        {u"Ghbdtn? Rfr ltkf&"_s, u"en"_s, u"ru"_s, u"Привет? Как дела&"_s},
        {u"{}:\"<>"_s, u"en"_s, u"ru"_s, u"ХЪЖЭБЮ"_s},           // shifted punctuation keys
        {u"ї і є Ї"_s, u"uk"_s, u"ru"_s, u"ъ ы э Ъ"_s},
        // Keys without a character in the target stay as typed.
        {u"[hello]"_s, u"en"_s, u"es"_s, u"[hello+"_s},
        {u"'x'"_s, u"en"_s, u"es-latam"_s, u"{x{"_s},
        {u"'x'"_s, u"en"_s, u"es"_s, u"'x'"_s},
        {u"zyZY ß"_s, u"de"_s, u"en"_s, u"yzYZ ß"_s},
        // Unchanged: same layout, unknown or differently cased ids.
        {u"ghbdtn"_s, u"en"_s, u"en"_s, u"ghbdtn"_s},
        {u"ghbdtn"_s, u"fr"_s, u"ru"_s, u"ghbdtn"_s},
        {u"ghbdtn"_s, u"en"_s, u"fr"_s, u"ghbdtn"_s},
        {u"ghbdtn"_s, u"EN"_s, u"ru"_s, u"ghbdtn"_s},
        {QString(), u"en"_s, u"ru"_s, QString()},
        // Digits, spaces, line breaks and characters outside the table stay.
        {u"a1 b2\r\nc\t-=!"_s, u"en"_s, u"ru"_s, u"ф1 и2\r\nс\t-=!"_s},
        {u"Ωπ 中文 😀 👍🏽"_s, u"en"_s, u"ru"_s, u"Ωπ 中文 😀 👍🏽"_s},
        // A letter with a combining accent is one character that no key produces.
        {u"e\u0301a"_s, u"en"_s, u"ru"_s, u"e\u0301ф"_s},
        {u"\u0438\u0306q"_s, u"ru"_s, u"en"_s, u"\u0438\u0306q"_s},
        // U+0000 in the text is never a key.
        {u"a"_s + QChar(0) + u"b"_s, u"es"_s, u"en"_s, u"a"_s + QChar(0) + u"b"_s},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(KeyboardLayouts::convert(c.text, c.from, c.to), c.expected)
            << show(c.text) << " from " << show(c.from) << " to " << show(c.to);
    }
}

// Every key of every pair: typed on from, it becomes the same key of to, unless either
// layout has no character there, in which case it stays as typed.
TEST(KeyboardLayouts, ConvertFollowsTheKeyAndItsShiftStateForEveryPair)
{
    for (const auto &from : KeyboardLayouts::all()) {
        for (const auto &to : KeyboardLayouts::all()) {
            for (const auto &[typed, meant] :
                 {std::pair{&from.lower, &to.lower}, std::pair{&from.upper, &to.upper}}) {
                QString expected = *typed;
                for (qsizetype i = 0; i < expected.size(); ++i) {
                    if (!expected[i].isNull() && !meant->at(i).isNull())
                        expected[i] = meant->at(i);
                }
                EXPECT_EQ(KeyboardLayouts::convert(*typed, from.id, to.id), expected)
                    << show(from.id) << " to " << show(to.id);
            }
        }
    }
}

struct DirectionCase {
    QString text;
    QStringList pair;
    KeyboardLayouts::Direction expected;
};

TEST(KeyboardLayouts, DirectionFollowsTheDominantLayout)
{
    const QStringList enRu{u"en"_s, u"ru"_s};
    const QStringList ukRu{u"uk"_s, u"ru"_s};
    const QStringList enDe{u"en"_s, u"de"_s};
    const KeyboardLayouts::Direction enToUk{u"en"_s, u"uk"_s};
    const DirectionCase cases[] = {
        {u"ghbdtn"_s, enRu, {u"en"_s, u"ru"_s}},
        {u"руддщ"_s, enRu, {u"ru"_s, u"en"_s}},
        {u"ghbdtn"_s, {u"ru"_s, u"en"_s}, {u"en"_s, u"ru"_s}},
        {u"привет мир, hi"_s, enRu, {u"ru"_s, u"en"_s}},
        // Characters of both layouts count for nobody; ties keep the stored order.
        {u"привет"_s, ukRu, {u"uk"_s, u"ru"_s}},
        {u"привет"_s, {u"ru"_s, u"uk"_s}, {u"ru"_s, u"uk"_s}},
        {u"привіт"_s, ukRu, {u"uk"_s, u"ru"_s}},
        {u"привіт"_s, {u"ru"_s, u"uk"_s}, {u"uk"_s, u"ru"_s}},
        {u"zyx"_s, enDe, {u"en"_s, u"de"_s}},
        {u"zy[x"_s, enDe, {u"en"_s, u"de"_s}},
        {u"zyüx"_s, enDe, {u"de"_s, u"en"_s}},
        {QString(), enRu, {u"en"_s, u"ru"_s}},
        {u"123 !?"_s, {u"ru"_s, u"en"_s}, {u"ru"_s, u"en"_s}},
        {u"ghbdtn"_s, {u"en"_s, u"en"_s}, {u"en"_s, u"en"_s}},
        // A letter with a combining accent is not a key: only the plain е counts.
        {u"e\u0301e\u0301е"_s, enRu, {u"ru"_s, u"en"_s}},
        // U+0000 belongs to no layout, although the Spanish tables use it for dead keys.
        {QString(3, QChar(0)), {u"en"_s, u"es"_s}, {u"en"_s, u"es"_s}},
        // A pair that is not two known ids.
        {u"руддщ"_s, {u"ru"_s}, enToUk},
        {u"руддщ"_s, {}, enToUk},
        {u"руддщ"_s, {u"ru"_s, u"en"_s, u"uk"_s}, enToUk},
        {u"руддщ"_s, {u"ru"_s, u"fr"_s}, enToUk},
        {u"руддщ"_s, {u"fr"_s, u"ru"_s}, enToUk},
    };
    for (const auto &c : cases) {
        const auto d = KeyboardLayouts::direction(c.text, c.pair);
        EXPECT_EQ(d, c.expected) << show(c.text) << " with " << show(c.pair.join(u',')) << " gave "
                                 << show(d.from) << " to " << show(d.to);
    }
}

} // namespace
