#pragma once

namespace parlo {

// Ends a client's TCP connection without an answer, so the client sees the connection
// close instead of an HTTP response. The HTTP library hides the socket from handlers, so
// the socket is found by its two loopback ports. Returns false when none matched.
bool dropConnection(int localPort, int remotePort);

// Resets a client's TCP connection (RST, no orderly close) once everything written to it
// has reached the client, so the client reads what was sent and then sees the reset.
// Returns false when no socket matched.
bool resetConnection(int localPort, int remotePort);

} // namespace parlo
