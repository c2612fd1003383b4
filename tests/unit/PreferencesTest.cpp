/*
 * Checks the preference record apart from any file: how snippet slots are shaped, how shortcuts
 * are shown, and how JSON is decoded and encoded. Decoding refuses a whole record over a wrong
 * type but repairs values that are merely out of range, and the tests fix which problem falls on
 * which side. The last part reads the key bindings that stock desktops install. One Reader per
 * file format turns them into Binding values, and the default shortcut must not be among them.
 */
#include "JsonText.h"
#include "Preferences.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QRegularExpression>
#include <QXmlStreamReader>

#include <functional>
#include <iostream>
#include <optional>

using namespace parlo;
using namespace Qt::StringLiterals;

namespace {

// Starts from the 24 empty slots that normalising an empty list gives, so an index has to lie in 0
// to 23. The given snippets are put in as they are, untrimmed.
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
    // The label loses its outer whitespace, while the text keeps its own, since that is what gets
    // inserted.
    EXPECT_EQ(slots[0], (Snippet{u"Word"_s, u"  keep spaces  "_s}));
    EXPECT_EQ(slots[1].label, QString(48, u'L'));
    // Cut from the front part without trimming: the two leading spaces count towards the 4000.
    EXPECT_EQ(slots[1].text, longText.left(4000));
    // Only the ends of a label are trimmed; a line break inside stays.
    EXPECT_EQ(slots[2].label, u"a\nb"_s);
    EXPECT_EQ(slots[3], (Snippet{u"Tab"_s, u"👍🏽"_s}));
    // The input has 49 characters; the cut to 48 leaves 47 letters and a space. Trimming again
    // after the cut removes that space.
    EXPECT_EQ(slots[4].label, QString(47, u'a'));
    EXPECT_EQ(slots[23], Snippet{});
    // Normalising twice changes nothing, so loading and saving can both do it without a record
    // drifting.
    EXPECT_EQ(Snippet::normalized(slots), slots);

    QList<Snippet> thirty;
    for (int i = 0; i < 30; ++i)
        thirty.append(Snippet{QString::number(i), u"t"_s});
    const QList<Snippet> cut = Snippet::normalized(thirty);
    ASSERT_EQ(cut.size(), 24);
    // The first 24 are kept, labels "0" to "23".
    EXPECT_EQ(cut.last().label, u"23"_s);
}

TEST(Snippet, LimitsCountUserPerceivedCharacters)
{
    // 49 emoji with skin tones: 98 UTF-16 units per 49 characters; one must go.
    QString label;
    for (int i = 0; i < 49; ++i)
        label += u"👍🏽"_s;
    const Snippet s = Snippet::normalized({Snippet{label, u""_s}}).first();
    // One such emoji is a thumb and a skin tone, each a surrogate pair, so four UTF-16 units. 48
    // of them make 192; counting units instead would keep far fewer.
    EXPECT_EQ(s.label.size(), 48 * 4);
    // The cut must not part a thumb from its skin tone.
    EXPECT_TRUE(s.label.endsWith(u"👍🏽"_s));
}

TEST(Snippet, VisibleCount)
{
    struct Case {
        QList<Snippet> slots;
        qint64 count;
        // The wanted count is first held to 3 to 24, then raised to reach the last used slot. Text
        // at index 9 with a count of 3 gives 10. A label alone counts as used, so index 5 gives 6,
        // but text of whitespace only does not, so the result stays 3. The largest 64-bit count
        // must give 24 without overflowing.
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
    // Slots follow the digit row, so "0" comes after "9" and is index 9. The Arabic-Indic digit is
    // refused although Unicode classes it as a digit: only ASCII digits count.
    const std::pair<QStringView, std::optional<qsizetype>> indexCases[] = {
        {u"1", 0}, {u"9", 8}, {u"0", 9}, {u"5", 4},
        {u"a", std::nullopt}, {u"10", std::nullopt}, {u"+", std::nullopt},
        {u"-", std::nullopt}, {u"", std::nullopt}, {u"٣", std::nullopt},
    };
    for (const auto &[key, expected] : indexCases)
        EXPECT_EQ(Snippet::index(key), expected) << key.toString().toStdString();

    // From index 10 on the text is just the slot's number. index() accepts a single digit only, so
    // it does not reverse these.
    const std::pair<qsizetype, QString> keyCases[] = {{0, u"1"_s}, {8, u"9"_s}, {9, u"0"_s}, {10, u"11"_s}, {23, u"24"_s}};
    for (const auto &[index, expected] : keyCases)
        EXPECT_EQ(Snippet::key(index), expected) << index;
}

TEST(Shortcut, Display)
{
    // The bits are 4096 for ⌃, 2048 for ⌥, 512 for ⇧ and 256 for ⌘, and the symbols come in that
    // order whatever the order of the sum. An unknown bit such as 0x10000 is left out.
    const std::tuple<quint32, QString, QString> cases[] = {
        {4096 + 2048 + 512 + 256, u"K"_s, u"⌃⌥⇧⌘K"_s},
        {0, u"F5"_s, u"F5"_s},
        {2048, u"Space"_s, u"⌥Space"_s},
        {256 + 4096 + 0x10000, u"J"_s, u"⌃⌘J"_s},
    };
    // The key code is 1 in every row, so the shown key can only come from the label.
    for (const auto &[modifiers, key, expected] : cases)
        EXPECT_EQ((Shortcut{1, modifiers, key}.display()), expected);
    EXPECT_EQ(Shortcut().display(), u"⌃⌥Space"_s);
}

TEST(Preferences, EmptyObjectDecodesToDefaults)
{
    const auto decoded = Preferences::decode(QJsonObject());
    ASSERT_TRUE(decoded);
    EXPECT_EQ(*decoded, Preferences());
    EXPECT_EQ(decoded->snippets.size(), 24);
    EXPECT_EQ(decoded->snippetCount, 3);
    // 6144 is 4096 + 2048, control and option.
    EXPECT_EQ(decoded->shortcut, (Shortcut{49, 6144, u"Space"_s}));
    // A file that holds a shortcut keeps it, also the earlier default.
    const auto earlier = Preferences::decode(jsonObject(R"({"shortcut":{"keyCode":49,"modifiers":2048,"key":"Space"}})"));
    ASSERT_TRUE(earlier);
    EXPECT_EQ(earlier->shortcut, (Shortcut{49, 2048, u"Space"_s}));
}

TEST(Preferences, NullsKeepDefaultsAndValuesAreRepaired)
{
    // Mixes a null, an unknown key and values out of range, none of which may refuse the record.
    // 4352 is 4096 + 256, control and command.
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
    // Style names are case-sensitive: "Dark" is not known and falls back to the default, while
    // "dark" would be kept.
    EXPECT_EQ(decoded->menu.style, u"original"_s);
    EXPECT_EQ(decoded->menu.scale, 140);
    // Brought into one full turn: -90 + 360 = 270.
    EXPECT_EQ(decoded->menu.rotation, 270);
    EXPECT_EQ(decoded->menu.order.first(), ParloAction::saved);
}

// A consent is kept with where it lets the text go; one from a file written before that was
// kept was given to the vendor's words.
TEST(Preferences, TheConsentKeepsItsDestination)
{
    const struct {
        const char *json;
        bool consent;
        // Empty means that no destination is known. It is filled in as "vendor" only when consent
        // is true and none is stored; a stored destination is kept even beside a consent of false.
        QString destination;
    } rows[] = {
        {R"({"consent":true})", true, u"vendor"_s},
        {R"({"consent":true,"consentDestination":null})", true, u"vendor"_s},
        {R"({"consent":false})", false, QString()},
        {R"({})", false, QString()},
        {R"({"consent":true,"consentDestination":"local"})", true, u"local"_s},
        {R"({"consent":true,"consentDestination":"127.0.0.1:11434"})", true, u"127.0.0.1:11434"_s},
        {R"({"consent":false,"consentDestination":"api.example.com"})", false, u"api.example.com"_s},
    };
    for (const auto &row : rows) {
        const auto decoded = Preferences::decode(jsonObject(row.json));
        ASSERT_TRUE(decoded) << row.json;
        EXPECT_EQ(decoded->consent, row.consent) << row.json;
        EXPECT_EQ(decoded->consentDestination, row.destination) << row.json;
        // The filled-in destination has to survive a save and a load, so the decoded record is
        // encoded and decoded once more.
        const auto again = Preferences::decode(decoded->encode());
        ASSERT_TRUE(again) << row.json;
        EXPECT_EQ(*again, *decoded) << row.json;
    }
    // Unlike null, a value of the wrong type refuses the whole record.
    EXPECT_FALSE(Preferences::decode(jsonObject(R"({"consent":true,"consentDestination":7})")));
}

TEST(Preferences, SnippetCountFollowsLastUsedSlot)
{
    QJsonArray slots;
    // Only index 11 has text, so the stored count of 7 is raised to 12.
    for (int i = 0; i < 12; ++i)
        slots.append(QJsonObject{{u"label"_s, u""_s}, {u"text"_s, i == 11 ? u"last"_s : u""_s}});
    const auto decoded = Preferences::decode(QJsonObject{{u"snippets"_s, slots}, {u"snippetCount"_s, 7}});
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->snippetCount, 12);
}

TEST(Preferences, WrongTypesFailTheWholeRecord)
{
    // Each row has one fault that cannot be repaired: a fraction or a string for an integer, a
    // shortcut or snippet lacking a field, an object in place of a list. 4294967296 is 2^32, one
    // more than an unsigned 32-bit key code can hold. An unknown action in the menu's order
    // belongs here too, although an unknown style is repaired.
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

TEST(Preferences, EncodingWritesAllTenKeys)
{
    const QJsonObject json = Preferences().encode();
    const QStringList keys{u"locale"_s,   u"translationTarget"_s, u"activeProfileId"_s,
                           u"consent"_s,  u"consentDestination"_s, u"shortcut"_s, u"snippets"_s,
                           u"snippetCount"_s, u"snippetDisplay"_s, u"menu"_s};
    // Together with the loop below this fixes the exact set: a key added to the record fails here
    // until it is listed.
    EXPECT_EQ(json.size(), keys.size());
    for (const QString &key : keys)
        EXPECT_TRUE(json.contains(key)) << key.toStdString();
    // Empty slots are written too, so a slot's place in the list is its index.
    const QJsonArray slots = json.value(u"snippets"_s).toArray();
    ASSERT_EQ(slots.size(), 24);
    for (const QJsonValue &slot : slots)
        EXPECT_EQ(slot.toObject(), (QJsonObject{{u"label"_s, u""_s}, {u"text"_s, u""_s}}));
    EXPECT_EQ(json.value(u"shortcut"_s).toObject(),
              (QJsonObject{{u"keyCode"_s, 49}, {u"modifiers"_s, 6144}, {u"key"_s, u"Space"_s}}));
    // Encoding must lose nothing that decoding needs, shown here for the default record.
    EXPECT_EQ(Preferences::decode(json).value(), Preferences());
}

// A key binding as the stock desktops' files write it, reduced to what a grab compares.
struct Binding {
    // Lock keys have no field, so a binding cannot differ by them.
    bool super = false, control = false, alt = false, shift = false;
    QString key; // lower case, "space"
    // Compares all five fields; contains() in the desktop test relies on it.
    bool operator==(const Binding &) const = default;
};

// GTK's form: "<Control><Alt>space", "<Primary>F1", "<Super>space".
std::optional<Binding> gtkBinding(QString text)
{
    // The first group takes all modifiers and the second the key: "<Control><Alt>space" gives
    // "<Control><Alt>" and "space". Text that does not fit as a whole gives no binding. A plain
    // word passes as a key without modifiers, which cannot equal a default that has some.
    static const QRegularExpression form(u"^((?:<[A-Za-z0-9_]+>)*)([A-Za-z0-9_]+)$"_s);
    const QRegularExpressionMatch match = form.match(text.trimmed());
    if (!match.hasMatch())
        return std::nullopt;
    Binding b;
    const QString modifiers = match.captured(1).toLower();
    // Searching with the angle brackets matches whole names only.
    b.super = modifiers.contains(u"<super>"_s) || modifiers.contains(u"<mod4>"_s);
    // "<Primary>" is GTK's portable name for the main modifier, which is Control on these
    // desktops.
    b.control = modifiers.contains(u"<control>"_s) || modifiers.contains(u"<ctrl>"_s) || modifiers.contains(u"<primary>"_s);
    b.alt = modifiers.contains(u"<alt>"_s) || modifiers.contains(u"<mod1>"_s) || modifiers.contains(u"<meta>"_s);
    b.shift = modifiers.contains(u"<shift>"_s);
    b.key = match.captured(2).toLower();
    return b;
}

// Qt's form in KDE's files: "Ctrl+Alt+T", "Meta+Space".
std::optional<Binding> qtBinding(const QString &text)
{
    // The last part is the key. Text ending in "+", such as "Ctrl++", leaves that part empty and
    // gives no binding.
    QStringList parts = text.trimmed().split(u'+');
    if (parts.isEmpty() || parts.last().isEmpty())
        return std::nullopt;
    Binding b;
    // Taking the key off leaves only modifiers for the loop.
    b.key = parts.takeLast().toLower();
    for (const QString &part : parts) {
        const QString m = part.toLower();
        // Qt writes Meta for the Super key on Linux, whereas gtkBinding counts "<meta>" as Alt.
        b.super = b.super || m == u"meta" || m == u"super";
        b.control = b.control || m == u"ctrl";
        b.alt = b.alt || m == u"alt";
        b.shift = b.shift || m == u"shift";
    }
    return b;
}

// Openbox's form: "C-A-space", "W-e"; of a chain only its first key counts.
std::optional<Binding> openboxBinding(const QString &text)
{
    // Splitting at the space first keeps the opening chord: "C-x C-c" gives "C-x", then the
    // modifier C and the key x. Only that first key is grabbed, so only it can clash.
    QStringList parts = text.trimmed().split(u' ').value(0).split(u'-');
    if (parts.isEmpty() || parts.last().isEmpty())
        return std::nullopt;
    Binding b;
    b.key = parts.takeLast().toLower();
    for (const QString &m : parts) {
        // The modifier letters are compared with their case, unlike the names in the two functions
        // above.
        b.super = b.super || m == u"W" || m == u"Mod4";
        b.control = b.control || m == u"C";
        b.alt = b.alt || m == u"A" || m == u"M" || m == u"Mod1";
        b.shift = b.shift || m == u"S";
    }
    return b;
}

using Reader = std::function<QList<Binding>(const QByteArray &file)>;

// Every string in a GSettings schema's <default> values.
QList<Binding> gsettingsBindings(const QByteArray &file)
{
    QList<Binding> found;
    QXmlStreamReader xml(file);
    static const QRegularExpression quoted(u"'([^']*)'"_s);
    // atEnd() also becomes true on an XML error, so a damaged file ends the loop with what was
    // found up to there.
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement || xml.name() != u"default")
            continue;
        // Reads on to the closing tag. Character references are resolved here, so
        // "&lt;Alt&gt;space" arrives as "<Alt>space".
        const QString value = xml.readElementText();
        // A value may hold a list: "['<Super>space', '<Alt>F2']" gives two bindings.
        for (const QRegularExpressionMatch &m : quoted.globalMatch(value)) {
            if (const auto b = gtkBinding(m.captured(1)))
                found.append(*b);
        }
    }
    return found;
}

// The property names of Xfce's keyboard shortcuts channel.
QList<Binding> xfconfBindings(const QByteArray &file)
{
    QList<Binding> found;
    QXmlStreamReader xml(file);
    while (!xml.atEnd()) {
        if (xml.readNext() == QXmlStreamReader::StartElement && xml.name() == u"property") {
            // The binding is the property's name, not its value. Names of mere groups pass as keys
            // without modifiers and do no harm.
            if (const auto b = gtkBinding(xml.attributes().value(u"name"_s).toString()))
                found.append(*b);
        }
    }
    return found;
}

QList<Binding> openboxBindings(const QByteArray &file)
{
    QList<Binding> found;
    QXmlStreamReader xml(file);
    while (!xml.atEnd()) {
        // Nesting is not tracked, so a keybind inside another counts like one at the top, which
        // can only make the check stricter.
        if (xml.readNext() == QXmlStreamReader::StartElement && xml.name() == u"keybind") {
            if (const auto b = openboxBinding(xml.attributes().value(u"key"_s).toString()))
                found.append(*b);
        }
    }
    return found;
}

// X-KDE-Shortcuts lines of KDE's global shortcut and application entries.
QList<Binding> kdeBindings(const QByteArray &file)
{
    QList<Binding> found;
    for (const QByteArray &line : file.split('\n')) {
        if (!line.startsWith("X-KDE-Shortcuts="))
            continue;
        // 16 is the length of "X-KDE-Shortcuts=". What follows may list several shortcuts,
        // separated by commas.
        for (const QString &shortcut : QString::fromUtf8(line.mid(16)).split(u',')) {
            if (const auto b = qtBinding(shortcut))
                found.append(*b);
        }
    }
    return found;
}

// The default shortcut is free on every stock desktop whose packaged default bindings are on
// this machine: the schemas and files that Debian's packages of the window managers and
// shells install. Each desktop's window menu or launcher sits on Alt+Space, which shows that
// its files were read. KWin's own defaults are compiled in; KDE's files name KRunner's.
TEST(Shortcut, TheDefaultIsFreeOnTheStockDesktops)
{
    struct Desktop {
        const char *name;
        QString installed; // the file that the desktop's package installs
        QStringList folders;
        // File name patterns, applied in each of the folders. One that matches nothing adds
        // nothing, so optional packages may be absent.
        QStringList patterns;
        Reader read;
    };
    const QString schemas = u"/usr/share/glib-2.0/schemas"_s;
    const Desktop desktops[] = {
        {"GNOME (mutter, gnome-shell)", schemas + u"/org.gnome.mutter.gschema.xml"_s, {schemas},
         {u"org.gnome.desktop.wm.keybindings.gschema.xml"_s, u"org.gnome.mutter*.gschema.xml"_s,
          u"org.gnome.shell*.gschema.xml"_s, u"org.gnome.settings-daemon.plugins.media-keys.gschema.xml"_s},
         gsettingsBindings},
        {"KDE Plasma (kglobalaccel entries)", u"/usr/share/kglobalaccel/org.kde.krunner.desktop"_s,
         {u"/usr/share/kglobalaccel"_s, u"/usr/share/applications"_s}, {u"*.desktop"_s}, kdeBindings},
        {"Xfce (xfwm4, xfce4-settings)", u"/etc/xdg/xfce4/xfconf/xfce-perchannel-xml/xfce4-keyboard-shortcuts.xml"_s,
         {u"/etc/xdg/xfce4/xfconf/xfce-perchannel-xml"_s}, {u"xfce4-keyboard-shortcuts.xml"_s}, xfconfBindings},
        {"Cinnamon", schemas + u"/org.cinnamon.desktop.keybindings.wm.gschema.xml"_s, {schemas},
         {u"org.cinnamon*keybindings*.gschema.xml"_s, u"org.cinnamon.desktop.wm.preferences.gschema.xml"_s},
         gsettingsBindings},
        {"MATE (marco)", schemas + u"/org.mate.marco.gschema.xml"_s, {schemas},
         {u"org.mate.marco*.gschema.xml"_s, u"org.mate.SettingsDaemon.plugins.media-keys.gschema.xml"_s},
         gsettingsBindings},
        {"Openbox", u"/etc/xdg/openbox/rc.xml"_s, {u"/etc/xdg/openbox"_s}, {u"rc.xml"_s}, openboxBindings},
    };
    const Shortcut chosen;
    // The key below is fixed as "space", so a change of the default key has to stop the test here
    // instead of checking the wrong binding.
    ASSERT_EQ(chosen.keyCode, 49u); // the space bar
    // The modifiers come from the default itself, so a new default combination is checked without
    // an edit here. command stands for Super and option for Alt: 6144 gives Control and Alt.
    const Binding ours{bool(chosen.modifiers & Shortcut::command), bool(chosen.modifiers & Shortcut::control),
                       bool(chosen.modifiers & Shortcut::option), bool(chosen.modifiers & Shortcut::shift),
                       u"space"_s};
    // The order is super, control, alt, shift, so only Alt is set.
    const Binding altSpace{false, false, true, false, u"space"_s};
    QStringList skipped;
    for (const Desktop &desktop : desktops) {
        SCOPED_TRACE(desktop.name);
        // An absent desktop is noted and passed over, so the outcome depends on what the machine
        // has installed.
        if (!QFileInfo::exists(desktop.installed)) {
            skipped.append(QString::fromLatin1(desktop.name) + u" (no "_s + desktop.installed + u')');
            continue;
        }
        QList<Binding> bindings;
        for (const QString &folder : desktop.folders) {
            for (const QFileInfo &info : QDir(folder).entryInfoList(desktop.patterns, QDir::Files)) {
                QFile file(info.filePath());
                // ASSERT ends the whole test, so desktops later in the list are not checked after
                // a file that cannot be opened.
                ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << info.filePath().toStdString();
                bindings += desktop.read(file.readAll());
            }
        }
        // Without this check an empty list, from a moved file or a changed format, would pass the
        // next one unnoticed.
        EXPECT_TRUE(bindings.contains(altSpace)) << "Alt+Space not found: the files were not read";
        EXPECT_FALSE(bindings.contains(ours)) << "the default shortcut is bound by the desktop";
    }
    // A test that checked only some desktops counts as passed, so the others are named in the
    // output.
    if (!skipped.isEmpty())
        std::cout << "Not installed, not checked: " << skipped.join(u"; "_s).toStdString() << std::endl;
    // Reported as skipped only when not a single desktop was checked; a pass would then claim
    // something that was not looked at.
    if (skipped.size() == qsizetype(std::size(desktops)))
        GTEST_SKIP() << "no desktop's default bindings are installed";
}

} // namespace
