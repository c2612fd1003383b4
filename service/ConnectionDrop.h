#pragma once

namespace parlo {

// Ends a client's TCP connection without an answer, so the client sees the connection
// close instead of an HTTP response. The HTTP library hides the socket from handlers, so
// the socket is found by its two loopback ports. Returns false when none matched.
bool dropConnection(int localPort, int remotePort);

} // namespace parlo
