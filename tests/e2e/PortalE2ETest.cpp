// The whole program with its shortcut held by the desktop's GlobalShortcuts portal: the real
// xdg-desktop-portal frontend in front of a fake backend that behaves as a desktop does
// (portal-session.sh). The backend fires the shortcut as the desktop does on a key press; the
// ring opens and closes as with the X11 shortcut, and the account page shows the desktop's key.
// Where the portal refuses, has no backend or never answers, the page says how to bind
// "parlo --toggle" instead.
#include "DesktopProbe.h"
#include "ParloSession.h"
#include "ShortcutText.h"

#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QDBusInterface>
#include <QDBusReply>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

using namespace parlo;
using namespace parlo::e2e;
using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

const QString holdsText = u"Set by your desktop, which keeps it in its own shortcut settings."_s;

class PortalSession : public ParloSession {
protected:
    void SetUp() override
    {
        ParloSession::SetUp();
        if (mode.isEmpty())
            GTEST_SKIP() << "not in a portal session (portal-session.sh)";
    }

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

    bool ringShows() { return waitFor(ringTitle, ATSPI_ROLE_PUSH_BUTTON, u"Reply"_s) != nullptr; }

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
    step(u"card"_s);

    ASSERT_TRUE(activate());
    ASSERT_TRUE(probe::xdotool({u"mousemove"_s, QString::number(ringSpot.x()), QString::number(ringSpot.y())}));
    ASSERT_EQ(press(), 1);
    ASSERT_TRUE(ringShows());
    step(u"ring"_s);
    // The second press closes it, as the X11 shortcut and --toggle do.
    ASSERT_EQ(press(), 1);
    ASSERT_TRUE(overlayClosed());

    // The next start finds the shortcut in the desktop, under the same session token, and binds
    // nothing again.
    ASSERT_TRUE(restart());
    ASSERT_TRUE(says(settingsTitle, holdsText, 20s));
    ASSERT_TRUE(activate());
    ASSERT_EQ(press(), 1);
    ASSERT_TRUE(ringShows());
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

TEST_F(PortalSession, WithoutTheDesktopsShortcutThePageExplainsTheToggleCommand)
{
    ASSERT_TRUE(start({}));
    // A portal that never answers is given up after its time-out.
    ASSERT_TRUE(says(settingsTitle, toggleHelp(), 25s));
    EXPECT_FALSE(showsNow(settingsTitle, ATSPI_ROLE_LABEL, holdsText));
    step(u"card"_s);
    // No session of ours holds a shortcut the desktop could fire.
    if (mode != u"absent") {
        EXPECT_EQ(press(), 0);
    }
    EXPECT_FALSE(shown(ringTitle));
}

} // namespace
