#pragma once

#include <QString>

#include <optional>

// The address a request was sent to, as its Host header names it. The service listens on
// 127.0.0.1 only, yet a web page can still reach it under a name of the page's own choosing
// through DNS rebinding; such a request names that other host. Only the two loopback names
// with the service's own port are answered, and the sign-in page is offered back at the
// name the client used, so a client set up for "localhost" can open it.
namespace parlo::LoopbackHost {

// The authority to answer with, "127.0.0.1:PORT" or "localhost:PORT" (the name in lower
// case, the port as the header gave it: without one only when `port` is 80 and the header
// named none), or none when `host` is missing or names anything else. An IPv6 literal such
// as "[::1]" is refused too: the service does not listen there, so no genuine client uses it.
std::optional<QString> authority(const std::optional<QString> &host, int port);

} // namespace parlo::LoopbackHost
