#pragma once

#include "Expected.h"

#include <QList>
#include <QString>
#include <QUrl>

#include <optional>

namespace parlo {

// Where this user's bundled service listens. Two users logged in at once each run their own
// service, so the address is per user: a port derived from the uid (another one when that is
// taken), kept once chosen so that it stays the same across restarts and logins (the
// session's keyring entry is keyed by the address), and published while the service runs
// in a file only the user can read, where the program finds it.
namespace LocalService {

inline constexpr quint16 firstPort = 20000;
inline constexpr quint16 portCount = 10000;
inline constexpr QStringView basePath = u"/parlo/";

// The ports to try, in order, for a user: the one derived from the uid first, then others
// spread over the range, so that neighbouring uids do not take each other's fallbacks.
QList<quint16> candidatePorts(uint uid);

// "http://127.0.0.1:PORT/parlo/".
QUrl addressFor(quint16 port);

// The address the file's text names, when it is a plain-http loopback address with a port.
std::optional<QUrl> addressFromText(const QString &text);

// $XDG_RUNTIME_DIR/kestrin-parlo/parlo-service-address; empty without a runtime folder.
QString publishedFile();
// $XDG_STATE_HOME/kestrin-parlo/parlo-service-port (~/.local/state when unset).
QString rememberedFile();

// The address in the published file, when the file is this user's own, written by no one
// else (no group or other write permission) and names a loopback address.
std::optional<QUrl> published();
// The port kept from an earlier start.
std::optional<quint16> remembered();

// Writes the file atomically, readable and writable by the user alone, its folder 0700.
Expected<bool, QString> publish(const QUrl &address);
void withdraw();
Expected<bool, QString> remember(quint16 port);

// The base the program uses when no test server was named: the running service's published
// address, else the address it keeps; none when this user's service never ran.
std::optional<QUrl> expected();

} // namespace LocalService

} // namespace parlo
