#include "JsonText.h"
#include "Preferences.h"

#include <gtest/gtest.h>

#include <QJsonArray>

using namespace parlo;
using namespace Qt::StringLiterals;

namespace {

QList<Snippet> slotsWith(std::initializer_list<std::pair<qsizetype, Snippet>> filled)
{
    QList<Snippet> slots = Snippet::normalized({});
    for (const auto &[index, snippet] : filled)
        slots[index] = snippet;
    return slots;
}

TEST(Snippet, NormalizedShapesEverySlot)
{
    const QString longLabel(60, u'L');
    const QString longText = u"  "_s + QString(4996, u'x') + u"\n  "_s; // 5000 characters
    const QList<Snippet> input{{u"  Word\n"_s, u"  keep spaces  "_s},
                               {longLabel, longText},
                               {u"a\nb"_s, u""_s},
                               {u"\u00a0\u2003Tab\t"_s, u"👍🏽"_s},
                               // The cut at 48 characters lands right after a space.
                               {QString(47, u'a') + u" b"_s, u"t"_s}};
    const QList<Snippet> slots = Snippet::normalized(input);
    ASSERT_EQ(slots.size(), 24);
    EXPECT_EQ(slots[0], (Snippet{u"Word"_s, u"  keep spaces  "_s}));
    EXPECT_EQ(slots[1].label, QString(48, u'L'));
    EXPECT_EQ(slots[1].text, longText.left(4000));
    EXPECT_EQ(slots[2].label, u"a\nb"_s);
    EXPECT_EQ(slots[3], (Snippet{u"Tab"_s, u"👍🏽"_s}));
    EXPECT_EQ(slots[4].label, QString(47, u'a'));
    EXPECT_EQ(slots[23], Snippet{});
    EXPECT_EQ(Snippet::normalized(slots), slots);

    QList<Snippet> thirty;
    for (int i = 0; i < 30; ++i)
        thirty.append(Snippet{QString::number(i), u"t"_s});
    const QList<Snippet> cut = Snippet::normalized(thirty);
    ASSERT_EQ(cut.size(), 24);
    EXPECT_EQ(cut.last().label, u"23"_s);
}

TEST(Snippet, LimitsCountUserPerceivedCharacters)
{
    // 49 emoji with skin tones: 98 UTF-16 units per 49 characters; one must go.
    QString label;
    for (int i = 0; i < 49; ++i)
        label += u"👍🏽"_s;
    const Snippet s = Snippet::normalized({Snippet{label, u""_s}}).first();
    EXPECT_EQ(s.label.size(), 48 * 4);
    EXPECT_TRUE(s.label.endsWith(u"👍🏽"_s));
}

TEST(Snippet, VisibleCount)
{
    struct Case {
        QList<Snippet> slots;
        qint64 count;
        qsizetype expected;
    } cases[] = {
        {Snippet::normalized({}), 0, 3},
        {Snippet::normalized({}), 30, 24},
        {Snippet::normalized({}), -7, 3},
        {Snippet::normalized({}), 5, 5},
        {slotsWith({{9, Snippet{u""_s, u"ten"_s}}}), 3, 10},
        {slotsWith({{11, Snippet{u""_s, u"twelve"_s}}}), 7, 12},
        {slotsWith({{5, Snippet{u""_s, u"   \n"_s}}}), 3, 3},
        {slotsWith({{5, Snippet{u"label"_s, u""_s}}}), 3, 6},
        {slotsWith({{23, Snippet{u"x"_s, u""_s}}}), 0, 24},
        {{}, std::numeric_limits<qint64>::max(), 24},
    };
    for (const auto &c : cases)
        EXPECT_EQ(Snippet::visibleCount(c.slots, c.count), c.expected) << c.count;
}

TEST(Snippet, DigitKeysAndSlotKeys)
{
    const std::pair<QStringView, std::optional<qsizetype>> indexCases[] = {
        {u"1", 0}, {u"9", 8}, {u"0", 9}, {u"5", 4},
        {u"a", std::nullopt}, {u"10", std::nullopt}, {u"+", std::nullopt},
        {u"-", std::nullopt}, {u"", std::nullopt}, {u"٣", std::nullopt},
    };
    for (const auto &[key, expected] : indexCases)
        EXPECT_EQ(Snippet::index(key), expected) << key.toString().toStdString();

    const std::pair<qsizetype, QString> keyCases[] = {{0, u"1"_s}, {8, u"9"_s}, {9, u"0"_s}, {10, u"11"_s}, {23, u"24"_s}};
    for (const auto &[index, expected] : keyCases)
        EXPECT_EQ(Snippet::key(index), expected) << index;
}

TEST(Shortcut, Display)
{
    const std::tuple<quint32, QString, QString> cases[] = {
        {4096 + 2048 + 512 + 256, u"K"_s, u"⌃⌥⇧⌘K"_s},
        {0, u"F5"_s, u"F5"_s},
        {2048, u"Space"_s, u"⌥Space"_s},
        {256 + 4096 + 0x10000, u"J"_s, u"⌃⌘J"_s},
    };
    for (const auto &[modifiers, key, expected] : cases)
        EXPECT_EQ((Shortcut{1, modifiers, key}.display()), expected);
    EXPECT_EQ(Shortcut().display(), u"⌥Space"_s);
}

TEST(Preferences, EmptyObjectDecodesToDefaults)
{
    const auto decoded = Preferences::decode(QJsonObject());
    ASSERT_TRUE(decoded);
    EXPECT_EQ(*decoded, Preferences());
    EXPECT_EQ(decoded->snippets.size(), 24);
    EXPECT_EQ(decoded->snippetCount, 3);
    EXPECT_EQ(decoded->shortcut, (Shortcut{49, 2048, u"Space"_s}));
}

TEST(Preferences, NullsKeepDefaultsAndValuesAreRepaired)
{
    const auto decoded = Preferences::decode(jsonObject(R"({
        "locale":null,"translationTarget":"Deutsch","activeProfileId":"p2","consent":true,
        "shortcut":{"keyCode":40,"modifiers":4352,"key":"K"},
        "snippets":[{"label":"  a ","text":"x"},{"label":"","text":""}],
        "snippetCount":7,"snippetDisplay":"fancy","unknown":[1,2],
        "menu":{"style":"Dark","accent":"blue","scale":200,"rotation":-90,"position":"cursor",
                "order":["saved"],"hidden":[],"layoutPair":["ru","en"]}})"));
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->locale, u"en"_s);
    EXPECT_EQ(decoded->translationTarget, u"Deutsch"_s);
    EXPECT_TRUE(decoded->consent);
    EXPECT_EQ(decoded->shortcut.display(), u"⌃⌘K"_s);
    EXPECT_EQ(decoded->snippets.size(), 24);
    EXPECT_EQ(decoded->snippets[0].label, u"a"_s);
    EXPECT_EQ(decoded->snippetCount, 7);
    EXPECT_EQ(decoded->snippetDisplay, u"fancy"_s); // stored unchanged
    EXPECT_EQ(decoded->menu.style, u"original"_s);
    EXPECT_EQ(decoded->menu.scale, 140);
    EXPECT_EQ(decoded->menu.rotation, 270);
    EXPECT_EQ(decoded->menu.order.first(), ParloAction::saved);
}

TEST(Preferences, SnippetCountFollowsLastUsedSlot)
{
    QJsonArray slots;
    for (int i = 0; i < 12; ++i)
        slots.append(QJsonObject{{u"label"_s, u""_s}, {u"text"_s, i == 11 ? u"last"_s : u""_s}});
    const auto decoded = Preferences::decode(QJsonObject{{u"snippets"_s, slots}, {u"snippetCount"_s, 7}});
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->snippetCount, 12);
}

TEST(Preferences, WrongTypesFailTheWholeRecord)
{
    const char *cases[] = {
        R"({"consent":"yes"})",
        R"({"snippetCount":3.5})",
        R"({"snippetCount":"3"})",
        R"({"locale":5})",
        R"({"shortcut":{"keyCode":49,"modifiers":2048}})",
        R"({"shortcut":{"keyCode":4294967296,"modifiers":2048,"key":"Space"}})",
        R"({"shortcut":{"keyCode":-1,"modifiers":2048,"key":"Space"}})",
        R"({"snippets":[{"label":"a"}]})",
        R"({"snippets":{"label":"a","text":"b"}})",
        R"({"menu":{"style":"original","accent":"mint","scale":100,"position":"cursor",
                    "order":[],"hidden":[],"layoutPair":["en","uk"]}})",
        R"({"menu":{"style":"original","accent":"mint","scale":100,"rotation":0,"position":"cursor",
                    "order":["share"],"hidden":[],"layoutPair":["en","uk"]}})",
    };
    for (const char *json : cases)
        EXPECT_FALSE(Preferences::decode(jsonObject(json))) << json;
}

TEST(Preferences, EncodingWritesAllNineKeys)
{
    const QJsonObject json = Preferences().encode();
    const QStringList keys{u"locale"_s,   u"translationTarget"_s, u"activeProfileId"_s,
                           u"consent"_s,  u"shortcut"_s,          u"snippets"_s,
                           u"snippetCount"_s, u"snippetDisplay"_s, u"menu"_s};
    EXPECT_EQ(json.size(), keys.size());
    for (const QString &key : keys)
        EXPECT_TRUE(json.contains(key)) << key.toStdString();
    const QJsonArray slots = json.value(u"snippets"_s).toArray();
    ASSERT_EQ(slots.size(), 24);
    for (const QJsonValue &slot : slots)
        EXPECT_EQ(slot.toObject(), (QJsonObject{{u"label"_s, u""_s}, {u"text"_s, u""_s}}));
    EXPECT_EQ(json.value(u"shortcut"_s).toObject(),
              (QJsonObject{{u"keyCode"_s, 49}, {u"modifiers"_s, 2048}, {u"key"_s, u"Space"_s}}));
    EXPECT_EQ(Preferences::decode(json).value(), Preferences());
}

} // namespace
