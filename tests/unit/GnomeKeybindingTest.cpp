/*
 * Checks the GNOME shortcut entry in two layers. The first tests call plain text functions that
 * edit the shared list of shortcut paths, spell accelerators and quote commands. The fixture then
 * drives GnomeCommandBinding through a function standing in for gsettings, which records each
 * call, keeps the shared list in memory and can fail at a chosen call. Comparing the recorded
 * calls with the expected ones fixes both their content and their order.
 */
#include "GnomeKeybinding.h"

#include <gtest/gtest.h>

#include <QList>

using namespace parlo;
using namespace Qt::StringLiterals;

namespace {

const QString ours = GnomeKeybinding::ourPath.toString();
const QString custom0 = u"/org/gnome/settings-daemon/plugins/media-keys/custom-keybindings/custom0/"_s;
const QString custom1 = u"/org/gnome/settings-daemon/plugins/media-keys/custom-keybindings/custom1/"_s;

// Expected lists are built with the formatter under test. Its exact output is pinned by the rows
// that spell their result out, such as the empty list and the escaped quote.
QString listed(const QStringList &paths)
{
    return GnomeKeybinding::formatList(paths);
}

} // namespace

// The shared list gains or loses our path alone; the user's own entries keep their order, and
// text that is not a list is never rewritten.
TEST(GnomeKeybindingTest, TheListIsEditedOnlyByOurPath)
{
    struct Row {
        const char *name;
        QString text; // as `gsettings get` prints it
        // No value means that the text could not be read as a list, and the caller then must not
        // write anything back.
        std::optional<QString> added, removed;
    };
    // Ends in a line break, as printed output does; the results are expected without it.
    const QString both = u"['"_s + custom0 + u"', '"_s + custom1 + u"']\n"_s;
    // Adding is harmless when our path is already there: in the middle it keeps its place, and a
    // double entry stays double. Removing takes out each copy, so the double entry becomes the
    // typed empty list "@as []".
    const Row rows[] = {
        {"empty", u"@as []\n"_s, listed({ours}), u"@as []"_s},
        {"empty without the type", u"[]"_s, listed({ours}), u"@as []"_s},
        {"the user's own", both, listed({custom0, custom1, ours}), listed({custom0, custom1})},
        {"ours in the middle", u"['"_s + custom0 + u"', '"_s + ours + u"', '"_s + custom1 + u"']"_s,
         listed({custom0, ours, custom1}), listed({custom0, custom1})},
        {"ours twice", u"['"_s + ours + u"', '"_s + ours + u"']"_s, listed({ours, ours}), u"@as []"_s},
        {"double quotes", u"[\""_s + custom0 + u"\"]"_s, listed({custom0, ours}), listed({custom0})},
        {"a quote escaped", u"['/a\\'b/']"_s, u"['/a\\'b/', '"_s + ours + u"']"_s, u"['/a\\'b/']"_s},
        {"not a list", u"No such schema"_s, std::nullopt, std::nullopt},
        {"unterminated", u"['/a/"_s, std::nullopt, std::nullopt},
        {"missing comma", u"['/a/' '/b/']"_s, std::nullopt, std::nullopt},
        {"nothing printed", QString(), std::nullopt, std::nullopt},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(GnomeKeybinding::withOurPath(row.text), row.added);
        EXPECT_EQ(GnomeKeybinding::withoutOurPath(row.text), row.removed);
    }
}

// The modifiers come out in a fixed order, Super, Control, Alt, Shift, however the flags were
// combined: command appears as Super and option as Alt.
TEST(GnomeKeybindingTest, ShortcutsReadAsGnomeAccelerators)
{
    struct Row {
        quint32 keyCode, modifiers;
        QString accelerator;
    };
    // Codes from firstXKeycode up are that base plus a keycode, so base + 87 gives KP_1. A key
    // without a usable name gives empty text and not a half accelerator with modifiers alone.
    const Row rows[] = {
        {49, Shortcut::control | Shortcut::option, u"<Control><Alt>space"_s},
        {40, Shortcut::command | Shortcut::shift, u"<Super><Shift>k"_s},
        {96, Shortcut::control | Shortcut::option | Shortcut::shift | Shortcut::command,
         u"<Super><Control><Alt><Shift>F5"_s},
        {Shortcut::firstXKeycode + 87, Shortcut::control, u"<Control>KP_1"_s},
        {Shortcut::firstXKeycode + 191, Shortcut::option, u"<Alt>F13"_s},
        {Shortcut::firstXKeycode + 94, Shortcut::control, QString()}, // no name GNOME reads
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.accelerator.toStdString());
        EXPECT_EQ(GnomeKeybinding::accelerator(Shortcut{row.keyCode, row.modifiers, {}}), row.accelerator);
    }
}

TEST(GnomeKeybindingTest, TheDesktopAndTheCommandAreReadAsGnomeReadsThem)
{
    // The desktop is a list separated by colons, and one entry must match as a whole:
    // "ubuntu:GNOME" counts, while a longer name that merely begins with GNOME does not.
    EXPECT_TRUE(GnomeKeybinding::isGnome(u"ubuntu:GNOME"));
    EXPECT_TRUE(GnomeKeybinding::isGnome(u"GNOME"));
    EXPECT_FALSE(GnomeKeybinding::isGnome(u"GNOME-Flashback-ish"));
    EXPECT_FALSE(GnomeKeybinding::isGnome(u"KDE"));
    EXPECT_FALSE(GnomeKeybinding::isGnome(u""));

    EXPECT_EQ(GnomeKeybinding::toggleCommand(u"/usr/bin/parlo"), u"/usr/bin/parlo --toggle"_s);
    // A path with spaces or quotes stays one word for GNOME's shell-like split.
    EXPECT_EQ(GnomeKeybinding::toggleCommand(u"/home/o'neil/my apps/parlo"),
              u"'/home/o'\\''neil/my apps/parlo' --toggle"_s);
    // This quoting differs from the command's above: a quote and a backslash each get a backslash
    // in front, whereas the shell form closes the quotes, adds an escaped quote and opens them
    // again.
    EXPECT_EQ(GnomeKeybinding::variantString(u"it's a\\b"), u"'it\\'s a\\\\b'"_s);
}

// The click runs gsettings with argument lists, in an order that never lists a half-written
// entry; a failing or missing gsettings stops the sequence and reports it.
class GnomeCommandBindingTest : public ::testing::Test {
protected:
    // The function uses list, failAt and calls, which are declared further down and so don't exist
    // yet while binding is constructed. It may therefore run only once the fixture is complete.
    GnomeCommandBinding binding{u"/usr/bin/parlo"_s, [this](const QStringList &arguments) {
                                    calls.append(arguments);
                                    // The call is recorded before this check, which makes failAt
                                    // count from 1. A failing call returns before it can change
                                    // list, like a write that never took place.
                                    if (failAt == calls.size())
                                        return std::optional<QString>();
                                    if (arguments.value(0) == u"get")
                                        return std::optional<QString>(list);
                                    // Only a write to the shared list is remembered, so a later
                                    // get sees it. Writes to the entry's own keys are just
                                    // recorded.
                                    if (arguments.value(0) == u"set" && arguments.value(2) == u"custom-keybindings")
                                        list = arguments.value(3);
                                    return std::optional<QString>(QString());
                                }};
    QString list = u"['"_s + custom0 + u"']\n"_s;
    qsizetype failAt = -1; // the call, counted from 1, that fails
    QList<QStringList> calls;
    const QString schema = GnomeKeybinding::schema.toString();
    // A schema that can exist at many places is addressed as schema, colon, path, which is how the
    // calls below name our entry.
    const QString entry = GnomeKeybinding::entrySchema.toString() + u':' + ours;
};

TEST_F(GnomeCommandBindingTest, InstallWritesTheEntryThenListsItAndRemoveTakesOnlyItOut)
{
    EXPECT_FALSE(binding.installed());
    // The installed() check may have made calls of its own, which must not count towards the
    // sequence compared below.
    calls.clear();
    ASSERT_TRUE(binding.install(Shortcut{}));
    // The list is read first, then the three keys are written, and the path is listed last. GNOME
    // thus never finds a listed entry that still lacks its command or binding. A default Shortcut
    // comes out as Control, Alt and space.
    const QList<QStringList> installing{
        {u"get"_s, schema, u"custom-keybindings"_s},
        {u"set"_s, entry, u"name"_s, u"'Kestrin Parlo'"_s},
        {u"set"_s, entry, u"command"_s, u"'/usr/bin/parlo --toggle'"_s},
        {u"set"_s, entry, u"binding"_s, u"'<Control><Alt>space'"_s},
        {u"set"_s, schema, u"custom-keybindings"_s, listed({custom0, ours})},
    };
    EXPECT_EQ(calls, installing);
    EXPECT_TRUE(binding.installed());

    // Installing again rewrites the entry and leaves the list alone.
    calls.clear();
    ASSERT_TRUE(binding.install(Shortcut{}));
    // The first four calls are the read and the three entry writes. The fifth is dropped because
    // the list already holds our path.
    EXPECT_EQ(calls, installing.first(4));

    calls.clear();
    ASSERT_TRUE(binding.remove());
    // The reverse order of installing: the path leaves the list before the entry is reset, so no
    // listed path points at an emptied entry.
    const QList<QStringList> removing{
        {u"get"_s, schema, u"custom-keybindings"_s},
        {u"set"_s, schema, u"custom-keybindings"_s, listed({custom0})},
        {u"reset-recursively"_s, entry},
    };
    EXPECT_EQ(calls, removing);
    EXPECT_FALSE(binding.installed());
}

TEST_F(GnomeCommandBindingTest, AFailingGsettingsStopsAndLeavesTheListAsItWas)
{
    const QString before = list;
    // Five steps cover a whole install, since the list doesn't hold our path yet. Failing at step
    // 3, for example, must leave exactly 3 recorded calls. Even a failure at step 5, the list
    // write itself, leaves the list unchanged.
    for (qsizetype step = 1; step <= 5; ++step) {
        SCOPED_TRACE(step);
        calls.clear();
        failAt = step;
        EXPECT_FALSE(binding.install(Shortcut{}));
        EXPECT_EQ(calls.size(), step) << "nothing runs after the failure";
        EXPECT_EQ(list, before);
    }
    calls.clear();
    // With the calls cleared, the first one made by remove() fails, which is its read of the list.
    // By the time installed() asks, the count is past 1, so its call succeeds and finds that our
    // path was never listed.
    failAt = 1;
    EXPECT_FALSE(binding.remove());
    EXPECT_FALSE(binding.installed());

    // Text that is not a list (no such schema here) is never overwritten.
    failAt = -1;
    list = u"No such schema"_s;
    calls.clear();
    EXPECT_FALSE(binding.install(Shortcut{}));
    // The single call is the read. Unreadable text stops the install before any key of the entry
    // is written.
    EXPECT_EQ(calls.size(), 1);
}
