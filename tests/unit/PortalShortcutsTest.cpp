#include "PortalShortcuts.h"

#include <gtest/gtest.h>

#include <QDBusObjectPath>

using namespace parlo;
using namespace Qt::StringLiterals;

namespace {

namespace Wire = PortalShortcutsWire;

Shortcut shortcut(quint32 keyCode, quint32 modifiers)
{
    return Shortcut{keyCode, modifiers, QString()};
}

// The freedesktop shortcut syntax: upper-case modifiers in its order, the key by keysym name.
TEST(PortalShortcutsWire, PreferredTriggerIsTheFreedesktopSyntax)
{
    struct Row {
        Shortcut shortcut;
        const char16_t *expected;
    };
    const Row rows[] = {
        {Shortcut{}, u"CTRL+ALT+space"},
        {shortcut(47, Shortcut::command), u"LOGO+period"},
        {shortcut(35, Shortcut::command | Shortcut::shift), u"SHIFT+LOGO+p"},
        {shortcut(96, Shortcut::control | Shortcut::option | Shortcut::shift | Shortcut::command),
         u"CTRL+ALT+SHIFT+LOGO+F5"},
        {shortcut(27, Shortcut::option), u"ALT+minus"},
        // Keys stored by X key code: the keypad and keys past F12.
        {shortcut(Shortcut::firstXKeycode + 87, Shortcut::control), u"CTRL+KP_1"},
        {shortcut(Shortcut::firstXKeycode + 191, Shortcut::control), u"CTRL+F13"},
        // A key without a name gives no trigger at all rather than a wrong one.
        {shortcut(200, Shortcut::control), u""},
        {shortcut(Shortcut::firstXKeycode + 250, Shortcut::control), u""},
    };
    for (const Row &row : rows)
        EXPECT_EQ(Wire::preferredTrigger(row.shortcut), QString::fromUtf16(row.expected)) << row.shortcut.keyCode;
}

TEST(PortalShortcutsWire, RequestPathFollowsTheSendersUniqueName)
{
    EXPECT_EQ(Wire::requestPath(u":1.42", u"parlo1"), u"/org/freedesktop/portal/desktop/request/1_42/parlo1"_s);
    EXPECT_EQ(Wire::requestPath(u":1.2.3", u"t"), u"/org/freedesktop/portal/desktop/request/1_2_3/t"_s);
    // A peer-to-peer connection has no leading colon.
    EXPECT_EQ(Wire::requestPath(u"1.7", u"t"), u"/org/freedesktop/portal/desktop/request/1_7/t"_s);
}

// Frontend 1.16 sends the handle as a string, the interface's own description an object path.
TEST(PortalShortcutsWire, SessionHandleIsReadAsStringOrObjectPath)
{
    const QString handle = u"/org/freedesktop/portal/desktop/session/1_42/kestrin_parlo"_s;
    EXPECT_EQ(Wire::sessionHandle({{u"session_handle"_s, handle}}), handle);
    EXPECT_EQ(Wire::sessionHandle({{u"session_handle"_s, QVariant::fromValue(QDBusObjectPath(handle))}}), handle);
    EXPECT_EQ(Wire::sessionHandle({}), QString());
    EXPECT_EQ(Wire::sessionHandle({{u"session_handle"_s, 7}}), QString());
}

// Lists read off the bus arrive as a QDBusArgument; the portal lane reads those. Here: a list
// already typed is taken as it is, and nothing else is a list.
TEST(PortalShortcutsWire, EntriesAreTakenOnlyFromAList)
{
    const QList<Wire::Entry> sent{
        {u"open-ring"_s, {{u"trigger_description"_s, u"Ctrl+Alt+Space"_s}}},
        {u"other"_s, {}},
    };
    const QList<Wire::Entry> read = Wire::entries(QVariant::fromValue(sent));
    ASSERT_EQ(read.size(), 2);
    EXPECT_EQ(read[0].id, u"open-ring"_s);
    EXPECT_EQ(read[0].properties.value(u"trigger_description"_s).toString(), u"Ctrl+Alt+Space"_s);
    EXPECT_EQ(read[1].id, u"other"_s);
    EXPECT_TRUE(Wire::entries(QVariant(u"open-ring"_s)).isEmpty());
    EXPECT_TRUE(Wire::entries(QVariant()).isEmpty());
}

} // namespace
