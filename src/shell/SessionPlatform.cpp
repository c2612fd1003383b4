#include "SessionPlatform.h"

#include <QtGlobal>

using namespace Qt::StringLiterals;

namespace parlo {

SessionEnvironment SessionEnvironment::current()
{
    return {qEnvironmentVariable("DISPLAY"), qEnvironmentVariable("WAYLAND_DISPLAY"),
            qEnvironmentVariable("XDG_SESSION_TYPE"), qEnvironmentVariable("QT_QPA_PLATFORM")};
}

QByteArray qtPlatformFor(const SessionEnvironment &environment)
{
    if (!environment.qtPlatform.isEmpty())
        return {};
    const bool hasX = !environment.display.isEmpty();
    // An X session that also names a compositor runs that compositor as a window of its own.
    if (environment.sessionType == u"x11"_s && hasX)
        return "xcb"_ba;
    // Without a socket's name Qt tries the compositor's default one.
    if (!environment.waylandDisplay.isEmpty() || environment.sessionType == u"wayland"_s)
        return hasX ? "wayland;xcb"_ba : "wayland"_ba;
    if (hasX)
        return "xcb"_ba;
    return {};
}

bool usesShortcutPortal(const SessionEnvironment &environment)
{
    if (environment.sessionType == u"wayland"_s)
        return true;
    return environment.sessionType != u"x11"_s && !environment.waylandDisplay.isEmpty();
}

bool runsOnWayland(const QString &platformName)
{
    return platformName.startsWith(u"wayland"_s);
}

} // namespace parlo
