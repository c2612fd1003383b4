#pragma once

#include <QByteArrayView>
#include <QHostAddress>
#include <QList>
#include <QString>

#include <optional>

namespace parlo {

// Who owns the TCP sockets of this machine, as the kernel lists them in /proc/net/tcp and
// /proc/net/tcp6. Loopback is shared by every user of the machine, so the local service and
// the program use this to make sure the other end of a loopback connection is their own
// user: the service for each connection it accepts, the program before it sends anything.
namespace SocketOwners {

// One line of the kernel's table.
struct Entry {
    QHostAddress local;
    quint16 localPort = 0;
    QHostAddress remote;
    quint16 remotePort = 0;
    int state = 0; // the kernel's TCP state; 0x0A is listening
    uint uid = 0;

    bool operator==(const Entry &) const = default;
};

inline constexpr int listening = 0x0A;

// The entries of one table's text. The heading line and lines that do not read as an entry
// are passed over. Addresses are written as the kernel stores them: each 32-bit word in the
// machine's own byte order, so the same text means other addresses on a big-endian machine.
QList<Entry> parse(QByteArrayView table);

// Both tables of this machine as they are now; a table that cannot be read adds nothing.
QList<Entry> read();

// What listens where a connection to `host` (a loopback address) at `port` would go.
enum class Listener {
    none,  // nothing listens there
    own,   // only sockets of `uid`
    other, // at least one socket of another user could take the connection
};
Listener listenerAt(const QList<Entry> &entries, const QList<QHostAddress> &hosts, quint16 port, uint uid);

// The owner of the other end of a loopback connection seen from its accepting side: the
// socket whose own address is `peer` and whose remote address is `self`.
std::optional<uint> peerOwner(const QList<Entry> &entries, const QHostAddress &peer, quint16 peerPort,
                              const QHostAddress &self, quint16 selfPort);

// The addresses a loopback host name of a URL stands for: "localhost" may be reached on
// both 127.0.0.1 and ::1; none for a host that is not loopback.
QList<QHostAddress> loopbackAddresses(const QString &host);

} // namespace SocketOwners

} // namespace parlo
