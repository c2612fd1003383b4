#pragma once

#include <QByteArray>
#include <QList>

struct xcb_connection_t;

// The end of a launch that the desktop shows with a busy cursor (freedesktop startup
// notification over X11). A start that only hands its request to the running program, or
// that stays in the tray, maps no window of its own, so it ends the notification itself.
namespace parlo::X11StartupNotification {

// The "remove" message for the launch `id` as the protocol sends it: the text, quoted where
// it must be, ending in a NUL byte, cut into the 20-byte pieces of client messages (the last
// one filled up with NUL bytes).
QList<QByteArray> removeMessage(const QByteArray &id);

// Sends the "remove" message for `id` to the root window of the connection's first screen.
void complete(xcb_connection_t *connection, const QByteArray &id);

} // namespace parlo::X11StartupNotification
