// The whole program with its shortcut held by the desktop's GlobalShortcuts portal, in a Wayland
// session (headless sway, wayland-session.sh): the real xdg-desktop-portal frontend in front of a
// fake backend that behaves as a desktop does (portal-session.sh). parlo runs on Qt's wayland
// platform and mousepad as a native Wayland client, as in a real Wayland session. The backend
// fires the shortcut as the desktop does on a key press; the ring opens at the pointer and
// closes again as with the X11 shortcut, and the account page shows the desktop's key. Where
// the portal refuses, has no backend or never answers, the page says how to bind
// "parlo --toggle" instead. A user who keeps parlo on XWayland (QT_QPA_PLATFORM=xcb) where the
// desktop has no portal gets the program's own X key grab back. Keys and the pointer come from
// the seat's remote input (wayvnc); what parlo shows is read through its accessible tree.
#include "ShortcutText.h"
#include "WaylandSession.h"

#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusInterface>
#include <QDBusReply>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <csignal>

using namespace parlo;
using namespace parlo::e2e;
using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

const QString holdsText = u"Set by your desktop, which keeps it in its own shortcut settings."_s;

class PortalSession : public WaylandSession {
protected:
    void SetUp() override
    {
        if (!mode.isEmpty())
            return WaylandSession::SetUp();
        // Its folder for the pictures, which the end of every test takes.
        ParloSession::SetUp();
        GTEST_SKIP() << "not in a portal session (portal-session.sh)";
    }

    std::unique_ptr<RemoteInput> connectInput() override { return remoteInput(); }

    // The test interface of the fake backend.
    QDBusInterface backend()
    {
        return QDBusInterface(qEnvironmentVariable("PARLO_PORTAL_BACKEND"), u"/org/parlo/FakePortal"_s,
                              u"org.parlo.FakePortal"_s, QDBusConnection::sessionBus());
    }

    // Presses the shortcut as the desktop reports a press; how many sessions the backend told.
    int press()
    {
        QDBusInterface fake = backend();
        const QDBusReply<uint> fired = fake.call(u"Activate"_s, u"open-ring"_s);
        return fired.isValid() ? int(fired.value()) : -1;
    }

    // What the backend was asked, by method: one entry per call.
    QJsonObject calls()
    {
        QDBusInterface fake = backend();
        const QDBusReply<QString> json = fake.call(u"Calls"_s);
        return json.isValid() ? QJsonDocument::fromJson(json.value().toUtf8()).object() : QJsonObject();
    }

    // The program's help for binding the command, as the account page words it on this desktop.
    static QString toggleHelp()
    {
        return ShortcutText::commandBindingHelp(qEnvironmentVariable("XDG_CURRENT_DESKTOP"), u"en");
    }

    const QString mode = qEnvironmentVariable("PARLO_PORTAL_MODE");
};

// The key the fake desktop gives the shortcut: KDE 5.27 the preferred one, a bind dialog the
// user's pick (Shift+Super+P as the desktop writes it).
QString desktopKey(const QString &mode)
{
    return mode == u"kde527" ? u"Ctrl+Alt+Space"_s : u"Super+Shift+P"_s;
}

TEST_F(PortalSession, TheDesktopsShortcutOpensAndClosesTheRingAndIsFoundAgainAtTheNextStart)
{
    ASSERT_TRUE(openMousepad(u"A note to answer.\n"_s));
    ASSERT_TRUE(start({}));
    // A bind dialog answers after a pause; the page follows.
    ASSERT_TRUE(says(settingsTitle, desktopKey(mode), 20s));
    ASSERT_TRUE(says(settingsTitle, holdsText));
    EXPECT_FALSE(showsNow(settingsTitle, ATSPI_ROLE_LABEL, toggleHelp()));
    step(u"card"_s);

    ASSERT_TRUE(closeSettings());
    // At the pointer, wherever it rests over the editor.
    const QPoint spot(420, 520);
    ASSERT_TRUE(input->move(spot));
    ASSERT_EQ(press(), 1);
    ASSERT_TRUE(ringShows());
    ringCentredOn(spot);
    step(u"ring"_s);
    // The second press closes it, as the X11 shortcut and --toggle do.
    ASSERT_EQ(press(), 1);
    ASSERT_TRUE(overlayClosed());

    // The next start finds the shortcut in the desktop, under the same session token, and binds
    // nothing again.
    ASSERT_TRUE(restart());
    ASSERT_TRUE(says(settingsTitle, holdsText, 20s));
    ASSERT_TRUE(closeSettings());
    ASSERT_TRUE(input->move(ringSpot));
    ASSERT_EQ(press(), 1);
    ASSERT_TRUE(ringShows());
    ringCentredOn(ringSpot);
    step(u"ring again"_s);

    const QJsonObject asked = calls();
    const QJsonArray created = asked[u"CreateSession"_s].toArray();
    ASSERT_EQ(created.size(), 2);
    for (const QJsonValue &options : created) {
        // The shortcut goes along in CreateSession's options, where KDE 5.27 reads it.
        EXPECT_TRUE(options.toArray().contains(u"shortcuts"_s));
    }
    EXPECT_EQ(asked[u"ListShortcuts"_s].toArray().size(), 2);
    // KDE 5.27 takes the shortcut from CreateSession: no bind at all; a dialog desktop binds once.
    EXPECT_EQ(asked[u"BindShortcuts"_s].toArray().size(), mode == u"kde527" ? 0 : 1);
}

// A desktop may restart its portal (an update, a crash): the program makes its session again
// with the new one, and the shortcut goes on opening the ring.
TEST_F(PortalSession, TheDesktopsShortcutComesBackWhenThePortalRestarts)
{
    ASSERT_TRUE(openMousepad(u"A note to answer.\n"_s));
    ASSERT_TRUE(start({}));
    ASSERT_TRUE(says(settingsTitle, holdsText, 20s));
    ASSERT_TRUE(closeSettings());
    // The backend lives through the whole run: counted from here.
    const qsizetype created = calls()[u"CreateSession"_s].toArray().size();
    ASSERT_GE(created, 1);

    const auto portal = static_cast<pid_t>(qEnvironmentVariableIntValue("PARLO_PORTAL_FRONTEND_PID"));
    ASSERT_GT(portal, 0);
    ASSERT_EQ(::kill(portal, SIGTERM), 0);
    QDBusConnectionInterface *bus = QDBusConnection::sessionBus().interface();
    ASSERT_TRUE(probe::waitFor([&] { return !bus->isServiceRegistered(u"org.freedesktop.portal.Desktop"_s); }));
    // The same frontend with the same backends, as the desktop starts it again.
    probe::Program again(u"/usr/libexec/xdg-desktop-portal"_s, {});
    ASSERT_TRUE(probe::waitFor([&] { return calls()[u"CreateSession"_s].toArray().size() == created + 1; }, 20s))
        << "the program made no new session";

    ASSERT_TRUE(input->move(ringSpot));
    ASSERT_EQ(press(), 1);
    ASSERT_TRUE(ringShows());
    ringCentredOn(ringSpot);
    step(u"ring after restart"_s);
    ASSERT_EQ(press(), 1);
    EXPECT_TRUE(overlayClosed());
}

// On Qt's wayland platform no program may take a key: the page says how to bind the command.
TEST_F(PortalSession, WithoutTheDesktopsShortcutThePageExplainsTheToggleCommand)
{
    ASSERT_TRUE(openMousepad(u"A note to answer.\n"_s));
    ASSERT_TRUE(start({}));
    // A portal that never answers is given up after its time-out.
    ASSERT_TRUE(says(settingsTitle, toggleHelp(), 25s));
    EXPECT_FALSE(showsNow(settingsTitle, ATSPI_ROLE_LABEL, holdsText));
    step(u"card"_s);
    ASSERT_TRUE(closeSettings());
    ASSERT_TRUE(input->move(ringSpot));
    // No session of ours holds a shortcut the desktop could fire.
    if (mode != u"absent") {
        EXPECT_EQ(press(), 0);
    }
    // Nor does the key the program would have taken on X11 open anything.
    ASSERT_TRUE(input->keys({key::control, key::alt, key::space}));
    EXPECT_FALSE(waitFor(ringTitle, ATSPI_ROLE_PUSH_BUTTON, u"Reply"_s, 1s));
}

// A user who keeps parlo on XWayland, on a desktop without the portal: the program's own key
// again, shown on the page as on X11, and it opens the ring while an X application has the
// focus.
TEST_F(PortalSession, OnXWaylandWithoutThePortalTheProgramsOwnKeyOpensTheRing)
{
    ASSERT_EQ(mode, u"absent"_s);
    ASSERT_TRUE(openMousepad(u"A note to answer.\n"_s, u"x11"_s));
    ASSERT_TRUE(start({.environment = {u"QT_QPA_PLATFORM=xcb"_s}}));
    ASSERT_TRUE(says(settingsTitle, u"Ctrl+Alt+Space"_s));
    ASSERT_TRUE(closeSettings());

    ASSERT_TRUE(input->move(ringSpot));
    ASSERT_TRUE(input->keys({key::control, key::alt, key::space}));
    ASSERT_TRUE(ringShows());
    step(u"ring"_s);
    // Pressed again, it closes the ring: XWayland ends the grab when the ring takes the focus,
    // so the key's release goes to the ring, and still ends the press.
    ASSERT_TRUE(input->keys({key::control, key::alt, key::space}));
    ASSERT_TRUE(overlayClosed());
    // And Escape closes it.
    ASSERT_TRUE(probe::waitUntilActive(target->pid()));
    ASSERT_TRUE(input->move(ringSpot + QPoint(40, 0)));
    ASSERT_TRUE(run(u"" PARLO_PROGRAM ""_s, {u"--toggle"_s}));
    ASSERT_TRUE(ringShows());
    ASSERT_TRUE(input->keys({key::escape}));
    ASSERT_TRUE(overlayClosed());

    // The page, brought back as a second start brings it: the key works, nothing to bind.
    ASSERT_TRUE(run(u"" PARLO_PROGRAM ""_s, {u"--settings"_s}));
    ASSERT_TRUE(says(settingsTitle, u"Ctrl+Alt+Space"_s));
    EXPECT_FALSE(showsNow(settingsTitle, ATSPI_ROLE_LABEL, u"Shortcut Ctrl+Alt+Space is not active"_s));
    EXPECT_FALSE(showsNow(settingsTitle, ATSPI_ROLE_LABEL, toggleHelp()));
    EXPECT_FALSE(showsNow(settingsTitle, ATSPI_ROLE_LABEL, holdsText));
    step(u"card"_s);
}

} // namespace
