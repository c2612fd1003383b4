#pragma once

#include <QByteArray>
#include <QString>

namespace parlo {

// The environment variables that tell which display server a session runs.
struct SessionEnvironment {
    QString display;        // DISPLAY
    QString waylandDisplay; // WAYLAND_DISPLAY
    QString sessionType;    // XDG_SESSION_TYPE
    QString qtPlatform;     // QT_QPA_PLATFORM

    // The values of this process's environment.
    static SessionEnvironment current();
};

// The Qt platform the program asks for, decided once at start: Qt's wayland platform in a
// Wayland session (falling back to XWayland when Qt cannot start it there), X11 where only an
// X display is named, and the user's own choice whenever QT_QPA_PLATFORM names one
// (`xcb` keeps the program on XWayland in a Wayland session). Empty when Qt's own choice
// stands.
QByteArray qtPlatformFor(const SessionEnvironment &environment);

// Whether the global shortcut is asked of the desktop's GlobalShortcuts portal: in a Wayland
// session, on whichever Qt platform the program runs (an X key grab there reaches only
// XWayland's windows, so on XWayland it is only the fallback where the desktop gives no key).
// An X11 session keeps the X key grab, which every X desktop honours.
bool usesShortcutPortal(const SessionEnvironment &environment);

// Whether Qt's platform is the wayland one; everything that differs between an X11 and a
// Wayland session is chosen from this, after the application object exists.
bool runsOnWayland(const QString &platformName);

} // namespace parlo
