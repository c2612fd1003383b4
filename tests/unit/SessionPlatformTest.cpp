#include "SessionPlatform.h"

#include <gtest/gtest.h>

using namespace parlo;

namespace {

TEST(SessionPlatformTest, TheSessionChoosesQtsPlatformUnlessTheUserDid)
{
    struct Case {
        const char *display, *wayland, *type, *platform;
        const char *expected;
    };
    const Case cases[] = {
        {":0", "", "x11", "", "xcb"},
        {":0", "", "", "", "xcb"},
        // A Wayland session with XWayland: the wayland platform, XWayland where Qt cannot start it.
        {":0", "wayland-0", "wayland", "", "wayland;xcb"},
        {"", "wayland-0", "wayland", "", "wayland"},
        {"", "wayland-1", "", "", "wayland"},
        {"", "", "wayland", "", "wayland"},
        // The user's choice stands: xcb keeps the program on XWayland.
        {":0", "wayland-0", "wayland", "xcb", ""},
        {"", "wayland-0", "wayland", "offscreen", ""},
        // A compositor nested in an X session is a window of that session.
        {":0", "wayland-1", "x11", "", "xcb"},
        {"", "", "", "", ""},
        {"", "", "tty", "", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.display) + "|" + c.wayland + "|" + c.type + "|" + c.platform);
        const SessionEnvironment environment{QString::fromLatin1(c.display), QString::fromLatin1(c.wayland),
                                             QString::fromLatin1(c.type), QString::fromLatin1(c.platform)};
        EXPECT_EQ(qtPlatformFor(environment).toStdString(), std::string(c.expected));
    }
}

TEST(SessionPlatformTest, TheShortcutComesFromThePortalInWaylandSessionsOnly)
{
    struct Case {
        const char *display, *wayland, *type, *platform;
        bool portal;
    };
    const Case cases[] = {
        {":0", "", "x11", "", false},
        {":0", "", "", "", false},
        // On XWayland too: an X grab there reaches only XWayland's windows.
        {":0", "wayland-0", "wayland", "xcb", true},
        {"", "wayland-0", "wayland", "", true},
        {"", "wayland-1", "", "", true},
        {":0", "", "wayland", "xcb", true},
        // A compositor nested in an X session: the X session's keys.
        {":0", "wayland-1", "x11", "", false},
        {"", "", "", "", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.display) + "|" + c.wayland + "|" + c.type + "|" + c.platform);
        const SessionEnvironment environment{QString::fromLatin1(c.display), QString::fromLatin1(c.wayland),
                                             QString::fromLatin1(c.type), QString::fromLatin1(c.platform)};
        EXPECT_EQ(usesShortcutPortal(environment), c.portal);
    }
}

} // namespace
