/*
 * Reads the kernel's TCP tables and answers which user owns a socket. Table text is parsed into
 * entries once, and the two queries then work on that list: one looks at listening sockets before
 * a connection is made, the other finds the far end of an existing connection. Both compare
 * addresses with IPv4-in-IPv6 forms reduced to IPv4. The list is a snapshot, so a socket opened
 * after the read is not in it.
 */
#include "SocketOwners.h"

#include <QFile>
#include <QtEndian>

#include <array>
#include <cstring>

using namespace Qt::StringLiterals;

namespace parlo::SocketOwners {

namespace {

// Empty text, a character that is not a hexadecimal digit, or a value beyond 32 bits gives
// nullopt.
std::optional<quint32> hexWord(QByteArrayView text)
{
    bool ok = false;
    const quint32 value = text.toByteArray().toUInt(&ok, 16);
    if (!ok)
        return std::nullopt;
    return value;
}

// "0100007F:1F90" as the kernel writes it: 8 or 32 hexadecimal digits of address, each
// 32-bit word printed from its in-memory value, then the port.
std::optional<std::pair<QHostAddress, quint16>> endpoint(QByteArrayView text)
{
    const qsizetype colon = text.indexOf(':');
    // A missing colon gives -1 and is rejected here too.
    if (colon != 8 && colon != 32)
        return std::nullopt;
    if (text.size() != colon + 5)
        return std::nullopt;
    const auto port = hexWord(text.sliced(colon + 1));
    if (!port || *port > 0xFFFF)
        return std::nullopt;
    std::array<quint8, 16> bytes{};
    for (qsizetype word = 0; word < colon / 8; ++word) {
        const auto value = hexWord(text.sliced(word * 8, 8));
        if (!value)
            return std::nullopt;
        // Copying the value's memory restores the address bytes as the kernel held them: on a
        // little-endian machine 0100007F becomes 7F 00 00 01, which is 127.0.0.1.
        std::memcpy(bytes.data() + word * 4, &*value, 4);
    }
    if (colon == 8) {
        quint32 network = 0;
        std::memcpy(&network, bytes.data(), 4);
        // The bytes are in network order but QHostAddress takes a number in host order, here
        // 0x7F000001.
        return std::pair{QHostAddress(qFromBigEndian(network)), quint16(*port)};
    }
    return std::pair{QHostAddress(bytes.data()), quint16(*port)};
}

// The same address, an IPv4 one written into IPv6 (::ffff:127.0.0.1) taken as IPv4.
QHostAddress plain(const QHostAddress &address)
{
    bool mapped = false;
    const quint32 v4 = address.toIPv4Address(&mapped);
    // The conversion also succeeds for a plain IPv4 address, so the protocol test limits this
    // branch to IPv6 ones.
    if (address.protocol() == QAbstractSocket::IPv6Protocol && mapped)
        return QHostAddress(v4);
    return address;
}

// Whether a socket bound to `bound` takes connections sent to `target`.
bool takes(const QHostAddress &bound, const QHostAddress &target)
{
    const QHostAddress address = plain(bound);
    if (address == plain(target))
        return true;
    if (address == QHostAddress(QHostAddress::AnyIPv6))
        return true; // a dual-stack socket takes IPv4 as well
    return address == QHostAddress(QHostAddress::AnyIPv4) && target.protocol() == QAbstractSocket::IPv4Protocol;
}

} // namespace

QList<Entry> parse(QByteArrayView table)
{
    QList<Entry> entries;
    for (const QByteArrayView line : table.toByteArray().split('\n')) {
        // Collapsing the column padding gives every field a fixed index. The heading starts with
        // "sl", without a colon, and an empty last line has too few fields, so both are skipped
        // below.
        const QList<QByteArray> fields = line.toByteArray().simplified().split(' ');
        // sl local rem st queues timer retransmits uid …
        if (fields.size() < 8 || !fields.at(0).endsWith(':'))
            continue;
        const auto local = endpoint(fields.at(1));
        const auto remote = endpoint(fields.at(2));
        const auto state = hexWord(fields.at(3));
        bool uidOk = false;
        const uint uid = fields.at(7).toUInt(&uidOk);
        if (!local || !remote || !state || !uidOk)
            continue;
        entries.append({local->first, local->second, remote->first, remote->second, int(*state), uid});
    }
    return entries;
}

QList<Entry> read()
{
    QList<Entry> entries;
    for (const char *path : {"/proc/net/tcp", "/proc/net/tcp6"}) {
        QFile file(QString::fromLatin1(path));
        // A sequential file: its size reads as 0, so readAll reads to its end.
        if (file.open(QIODevice::ReadOnly))
            entries += parse(file.readAll());
    }
    return entries;
}

Listener listenerAt(const QList<Entry> &entries, const QList<QHostAddress> &hosts, quint16 port, uint uid)
{
    Listener found = Listener::none;
    for (const Entry &entry : entries) {
        if (entry.state != listening || entry.localPort != port)
            continue;
        for (const QHostAddress &host : hosts) {
            if (!takes(entry.local, host))
                continue;
            if (entry.uid != uid)
                return Listener::other;
            found = Listener::own;
        }
    }
    return found;
}

std::optional<uint> peerOwner(const QList<Entry> &entries, const QHostAddress &peer, quint16 peerPort,
                              const QHostAddress &self, quint16 selfPort)
{
    for (const Entry &entry : entries) {
        // Both ends of a loopback connection have a row. For a peer at port 50000 and self at
        // 8080, the row wanted has local port 50000 and remote port 8080; the accepting side's
        // mirrored row is skipped.
        if (entry.state == listening || entry.localPort != peerPort || entry.remotePort != selfPort)
            continue;
        // Both sides are reduced because a dual-stack socket may show an IPv4 peer as
        // ::ffff:127.0.0.1.
        if (plain(entry.local) == plain(peer) && plain(entry.remote) == plain(self))
            return entry.uid;
    }
    // No matching row means that the owner is unknown, for instance because the connection has
    // already gone.
    return std::nullopt;
}

QList<QHostAddress> loopbackAddresses(const QString &host)
{
    if (host.compare(u"localhost"_s, Qt::CaseInsensitive) == 0)
        return {QHostAddress(QHostAddress::LocalHost), QHostAddress(QHostAddress::LocalHostIPv6)};
    QString bare = host;
    // URLs put IPv6 literals in brackets, while QHostAddress parses the bare form: "[::1]" becomes
    // "::1".
    if (bare.startsWith(u'[') && bare.endsWith(u']'))
        bare = bare.sliced(1, bare.size() - 2);
    const QHostAddress address(bare);
    // Host names are not looked up: apart from localhost, a name does not parse as an address and
    // gives an empty list.
    if (address.isNull() || !address.isLoopback())
        return {};
    return {address};
}

} // namespace parlo::SocketOwners
