// Loopback is shared by every user of the machine: any local user could otherwise send
// their text through this user's service and model key, or sign in on its confirmation page.
// So a connection whose other end belongs to another uid is closed as it is accepted, before
// a byte of it is read and before it takes one of the server's threads.
//
// The HTTP library accepts inside its own code and offers no hook between accept() and the
// first read, so this program's accept() stands in front of the C library's: the library
// calls it like any other, and only this executable carries it (tests that link the server's
// parts keep the plain one).
#include "SocketOwners.h"

#include <QHostAddress>

#include <arpa/inet.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

bool sameUser(int connection)
{
    sockaddr_storage self{};
    sockaddr_storage peer{};
    socklen_t selfLength = sizeof self;
    socklen_t peerLength = sizeof peer;
    if (::getsockname(connection, reinterpret_cast<sockaddr *>(&self), &selfLength) != 0
        || ::getpeername(connection, reinterpret_cast<sockaddr *>(&peer), &peerLength) != 0)
        return false;
    QHostAddress selfAddress;
    QHostAddress peerAddress;
    selfAddress.setAddress(reinterpret_cast<const sockaddr *>(&self));
    peerAddress.setAddress(reinterpret_cast<const sockaddr *>(&peer));
    const auto port = [](const sockaddr_storage &address) -> quint16 {
        if (address.ss_family == AF_INET)
            return ntohs(reinterpret_cast<const sockaddr_in &>(address).sin_port);
        if (address.ss_family == AF_INET6)
            return ntohs(reinterpret_cast<const sockaddr_in6 &>(address).sin6_port);
        return 0;
    };
    const auto owner = parlo::SocketOwners::peerOwner(parlo::SocketOwners::read(), peerAddress, port(peer),
                                                      selfAddress, port(self));
    return owner && *owner == ::geteuid();
}

} // namespace

extern "C" int accept(int listener, sockaddr *address, socklen_t *length)
{
    for (;;) {
        const int connection = ::accept4(listener, address, length, 0);
        if (connection < 0 || sameUser(connection))
            return connection;
        // Closed at once, unread; the next connection is waited for as the library would.
        ::close(connection);
    }
}
