/*
 * Exercises the lookup of which user owns a local TCP socket, and the choosing, publishing and
 * reading back of a local service's address. The socket tests parse text laid out like the
 * kernel's TCP tables and ask the entries who listens at an address or who holds the far end of a
 * connection; one test asks the same of the live tables. The port and address-text tests touch no
 * files. The file tests share a fixture that points two environment variables at temporary
 * folders, so what one test publishes or remembers can't reach another.
 */
#include "LocalService.h"
#include "SocketOwners.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace parlo;
using namespace Qt::StringLiterals;

namespace {

using SocketOwners::Entry;
using SocketOwners::Listener;

// Lines as the kernel of an x86-64 machine writes them (each address word in little-endian
// order): 127.0.0.1:8080 listening for uid 1000, a connection to it from port 40000 of the
// same user, and the accepted end of it; IPv6 ::1 and a dual-stack :: listener.
const QByteArray tcp4 =
    "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode\n"
    "   0: 0100007F:1F90 00000000:0000 0A 00000000:00000000 00:00000000 00000000  1000        0 4242 1 0 100 0 0 10 0\n"
    "   1: 0100007F:9C40 0100007F:1F90 01 00000000:00000000 00:00000000 00000000  1001        0 4243 1 0 20 4 30 10 -1\n"
    "   2: 0100007F:1F90 0100007F:9C40 01 00000000:00000000 00:00000000 00000000  1000        0 4244 1 0 20 4 30 10 -1\n"
    "   3: 00000000:0016 00000000:0000 0A 00000000:00000000 00:00000000 00000000     0        0 17 1 0 100 0 0 10 0\n";
// An IPv6 address is four 32-bit words, each byte-swapped on its own, so ::1 ends in 01000000 and
// the mapped IPv4 prefix shows as FFFF0000. Ports are plain hex: 1F91 is 8081, 0050 is 80 and 9C41
// is 40001.
const QByteArray tcp6 =
    "  sl  local_address                         remote_address                        st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode\n"
    "   0: 00000000000000000000000001000000:1F91 00000000000000000000000000000000:0000 0A 00000000:00000000 00:00000000 00000000  1002        0 51 1 0 100 0 0 10 0\n"
    "   1: 00000000000000000000000000000000:0050 00000000000000000000000000000000:0000 0A 00000000:00000000 00:00000000 00000000  1003        0 52 1 0 100 0 0 10 0\n"
    "   2: 0000000000000000FFFF00000100007F:9C41 0000000000000000FFFF00000100007F:1F90 01 00000000:00000000 00:00000000 00000000  1004        0 53 1 0 20 4 30 10 -1\n";

const QHostAddress v4Loopback(QHostAddress::LocalHost);
const QHostAddress v6Loopback(QHostAddress::LocalHostIPv6);

// Indexes 0 to 3 are the IPv4 rows and 4 to 6 the IPv6 ones. Checks that use at() depend on this
// order, so a row added to tcp4 shifts every IPv6 index.
QList<Entry> table()
{
    return SocketOwners::parse(tcp4) + SocketOwners::parse(tcp6);
}

TEST(SocketOwners, ParsesTheKernelsTables)
{
    const QList<Entry> entries = table();
    // Four rows plus three, with both header lines dropped. The check is fatal because at() must
    // not be called past the end.
    ASSERT_EQ(entries.size(), 7);
    // A listening socket has no peer, so its all-zero remote column becomes the IPv4 wildcard with
    // port 0.
    EXPECT_EQ(entries.at(0), (Entry{v4Loopback, 8080, QHostAddress(QHostAddress::AnyIPv4), 0, 0x0A, 1000}));
    EXPECT_EQ(entries.at(1), (Entry{v4Loopback, 40000, v4Loopback, 8080, 0x01, 1001}));
    EXPECT_EQ(entries.at(3), (Entry{QHostAddress(QHostAddress::AnyIPv4), 22, QHostAddress(QHostAddress::AnyIPv4), 0, 0x0A, 0}));
    EXPECT_EQ(entries.at(4).local, v6Loopback);
    EXPECT_EQ(entries.at(4).localPort, 8081);
    EXPECT_EQ(entries.at(5).local, QHostAddress(QHostAddress::AnyIPv6));
    EXPECT_EQ(entries.at(6).local, QHostAddress(u"::ffff:127.0.0.1"_s));
    EXPECT_EQ(entries.at(6).uid, 1004u);
}

TEST(SocketOwners, LinesThatAreNoEntryArePassedOver)
{
    const QByteArray lines[] = {
        "",
        "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode",
        "   0: 0100007F:1F90 00000000:0000 0A",                                                  // cut short
        "   0: 0100007F1F90 00000000:0000 0A 00000000:00000000 00:00000000 00000000 1000 0 1",   // no colon
        "   0: 100007F:1F90 00000000:0000 0A 00000000:00000000 00:00000000 00000000 1000 0 1",   // 7 digits
        "   0: 0100007F:11F90 00000000:0000 0A 00000000:00000000 00:00000000 00000000 1000 0 1", // 5-digit port
        "   0: 0100007G:1F90 00000000:0000 0A 00000000:00000000 00:00000000 00000000 1000 0 1",  // not hex
        "   0: 0100007F:1F90 00000000:0000 0A 00000000:00000000 00:00000000 00000000 -1 0 1",    // bad uid
        "   0 0100007F:1F90 00000000:0000 0A 00000000:00000000 00:00000000 00000000 1000 0 1",   // no "sl:"
        "\xff\xfe\x00garbage",
    };
    // Each line is parsed alone, so a failure names the one line that was wrongly taken for an
    // entry.
    for (const QByteArray &line : lines)
        EXPECT_TRUE(SocketOwners::parse(line).isEmpty()) << line.toStdString();
}

TEST(SocketOwners, ListenerAtAnAddress)
{
    // The same rows serve every case; only the uid asked about decides between own and other. Port
    // 8080 belongs to uid 1000, so asking as 1000 gives own and as 1001 gives other.
    const QList<Entry> entries = table();
    const QList<QHostAddress> v4{v4Loopback};
    // Stands for a name such as localhost, where a client may end up at either address. A foreign
    // listener on one of them is enough for the answer other.
    const QList<QHostAddress> both{v4Loopback, v6Loopback};
    const struct {
        const char *what;
        QList<QHostAddress> hosts;
        quint16 port;
        uint uid;
        Listener expected;
    } cases[] = {
        {"own listener", v4, 8080, 1000, Listener::own},
        {"another user's listener", v4, 8080, 1001, Listener::other},
        {"nothing there", v4, 9999, 1000, Listener::none},
        {"a connection's port is no listener", v4, 40000, 1001, Listener::none},
        {"IPv4 wildcard takes 127.0.0.1", v4, 22, 0, Listener::own},
        {"IPv4 wildcard of another user", v4, 22, 1000, Listener::other},
        {"IPv6 loopback only for ::1", v4, 8081, 1000, Listener::none},
        {"localhost reaches ::1 of another user", both, 8081, 1000, Listener::other},
        {"dual-stack wildcard takes IPv4", v4, 80, 1003, Listener::own},
        {"dual-stack wildcard of another user", both, 80, 1000, Listener::other},
    };
    for (const auto &c : cases)
        EXPECT_EQ(SocketOwners::listenerAt(entries, c.hosts, c.port, c.uid), c.expected) << c.what;

    // Ours on 127.0.0.1 and another user's on ::1 at the same port: "localhost" could reach
    // either, so it is refused; 127.0.0.1 alone is ours.
    QList<Entry> split = SocketOwners::parse(tcp4);
    split.append({v6Loopback, 8080, QHostAddress(QHostAddress::AnyIPv6), 0, SocketOwners::listening, 1001});
    EXPECT_EQ(SocketOwners::listenerAt(split, v4, 8080, 1000), Listener::own);
    EXPECT_EQ(SocketOwners::listenerAt(split, both, 8080, 1000), Listener::other);
}

TEST(SocketOwners, PeerOwnerOfAnAcceptedConnection)
{
    // One connection can appear as two rows, one for each end. The owner wanted is in the row
    // whose local side is the peer: for port 40000 that is uid 1001, not uid 1000 from the
    // accepted end, where the addresses are swapped.
    const QList<Entry> entries = table();
    const struct {
        const char *what;
        QHostAddress peer;
        quint16 peerPort;
        quint16 selfPort;
        std::optional<uint> expected;
    } cases[] = {
        {"the client's end names its user", v4Loopback, 40000, 8080, 1001u},
        {"a client on a dual-stack socket", v4Loopback, 40001, 8080, 1004u},
        {"the same client seen as mapped IPv6", QHostAddress(u"::ffff:127.0.0.1"_s), 40001, 8080, 1004u},
        {"no such connection", v4Loopback, 40002, 8080, std::nullopt},
        {"listeners never answer", v4Loopback, 8080, 0, std::nullopt},
    };
    // In the last case the ports alone would fit the listening row, local 8080 and remote 0, and
    // give uid 1000. The lookup must still return nothing, because a listener is not the end of a
    // connection.
    for (const auto &c : cases)
        EXPECT_EQ(SocketOwners::peerOwner(entries, c.peer, c.peerPort, v4Loopback, c.selfPort), c.expected) << c.what;
}

TEST(SocketOwners, LoopbackAddressesOfAHost)
{
    const struct {
        QString host;
        QList<QHostAddress> expected;
    } cases[] = {
        {u"127.0.0.1"_s, {v4Loopback}},
        {u"localhost"_s, {v4Loopback, v6Loopback}},
        {u"LOCALHOST"_s, {v4Loopback, v6Loopback}},
        {u"127.0.0.2"_s, {QHostAddress(u"127.0.0.2"_s)}},
        {u"::1"_s, {v6Loopback}},
        {u"[::1]"_s, {v6Loopback}},
        {u"parlo.kestrin.invalid"_s, {}},
        {u"10.0.0.1"_s, {}},
        {u""_s, {}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(SocketOwners::loopbackAddresses(c.host), c.expected) << c.host.toStdString();
}

// This machine's own tables hold the listener a test opens.
TEST(SocketOwners, ReadFindsAListenerOfThisProcess)
{
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(listener, 0);
    // Zeroed, so the port is 0 and the kernel picks a free one at bind; a fixed port could already
    // be taken.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr *>(&address), length), 0);
    ASSERT_EQ(::listen(listener, 1), 0);
    // Overwrites address with what was really bound, which is the only way to learn the chosen
    // port. It comes back in network byte order, hence ntohs.
    ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr *>(&address), &length), 0);
    const quint16 port = ntohs(address.sin_port);
    EXPECT_EQ(SocketOwners::listenerAt(SocketOwners::read(), {v4Loopback}, port, ::getuid()), Listener::own);
    // Asking as the next uid makes this process's own listener look foreign, so no second account
    // is needed.
    EXPECT_EQ(SocketOwners::listenerAt(SocketOwners::read(), {v4Loopback}, port, ::getuid() + 1), Listener::other);
    ::close(listener);
    // The tables are read afresh on each call, so the closed listener must be gone.
    EXPECT_EQ(SocketOwners::listenerAt(SocketOwners::read(), {v4Loopback}, port, ::getuid()), Listener::none);
}

TEST(LocalServiceAddress, PortsPerUser)
{
    // Covers root, two neighbouring users and values up to 4294967294, which only fits an unsigned
    // 32-bit uid; signed arithmetic could give a negative remainder.
    for (const uint uid : {0u, 1000u, 1001u, 65534u, 4294967294u}) {
        const QList<quint16> ports = LocalService::candidatePorts(uid);
        ASSERT_FALSE(ports.isEmpty());
        EXPECT_EQ(ports.first(), LocalService::firstPort + uid % LocalService::portCount) << uid;
        // A set drops duplicates, so equal sizes prove that no port is offered twice.
        EXPECT_EQ(QSet<quint16>(ports.begin(), ports.end()).size(), ports.size()) << uid;
        for (const quint16 port : ports) {
            EXPECT_GE(port, LocalService::firstPort) << uid;
            // The range is half open: firstPort + portCount itself is already outside.
            EXPECT_LT(port, LocalService::firstPort + LocalService::portCount) << uid;
        }
        EXPECT_EQ(LocalService::candidatePorts(uid), ports) << "the same every time";
    }
    // Users next to each other start on different ports.
    EXPECT_NE(LocalService::candidatePorts(1000).first(), LocalService::candidatePorts(1001).first());
    EXPECT_EQ(LocalService::addressFor(21000), QUrl(u"http://127.0.0.1:21000/parlo/"_s));
}

TEST(LocalServiceAddress, AddressFromTheFilesText)
{
    // An accepted text needs plain http, a loopback host and an explicit port, with no user name
    // or query. One trailing newline is tolerated, and localhost is kept as written, not turned
    // into 127.0.0.1.
    const struct {
        QString text;
        std::optional<QUrl> expected;
    } cases[] = {
        {u"http://127.0.0.1:21000/parlo/"_s, QUrl(u"http://127.0.0.1:21000/parlo/"_s)},
        {u"http://127.0.0.1:21000/parlo/\n"_s, QUrl(u"http://127.0.0.1:21000/parlo/"_s)},
        {u"http://localhost:21000/parlo/"_s, QUrl(u"http://localhost:21000/parlo/"_s)},
        {u"http://127.0.0.1/parlo/"_s, std::nullopt},
        {u"https://127.0.0.1:21000/parlo/"_s, std::nullopt},
        {u"http://example.com:21000/parlo/"_s, std::nullopt},
        {u"http://user@127.0.0.1:21000/parlo/"_s, std::nullopt},
        {u"http://127.0.0.1:21000/parlo/?x=1"_s, std::nullopt},
        {u""_s, std::nullopt},
        {u"21000"_s, std::nullopt},
    };
    for (const auto &c : cases)
        EXPECT_EQ(LocalService::addressFromText(c.text), c.expected) << c.text.toStdString();
}

// The runtime and state folders of a test of its own.
class LocalServiceFiles : public ::testing::Test {
protected:
    // Must run before any LocalService call, since the variables decide where its files go. The
    // old values are read first so that TearDown can put them back for later tests in the same
    // process.
    void SetUp() override
    {
        ASSERT_TRUE(m_runtime.isValid() && m_state.isValid());
        m_oldRuntime = qgetenv("XDG_RUNTIME_DIR");
        m_oldState = qgetenv("XDG_STATE_HOME");
        qputenv("XDG_RUNTIME_DIR", m_runtime.path().toLocal8Bit());
        qputenv("XDG_STATE_HOME", m_state.path().toLocal8Bit());
    }
    void TearDown() override
    {
        qputenv("XDG_RUNTIME_DIR", m_oldRuntime);
        qputenv("XDG_STATE_HOME", m_oldState);
    }

    // Returns the permission bits without the file type. lstat looks at a link itself, not its
    // target, and a path that can't be read leaves the zeroed struct, so the result is 0 and
    // matches no expected mode.
    static mode_t modeOf(const QString &path)
    {
        struct stat info{};
        ::lstat(QFile::encodeName(path).constData(), &info);
        return info.st_mode & 07777;
    }

    // The framework builds a new fixture object for each test, so both folders start empty, and
    // their destructors delete them with their contents.
    QTemporaryDir m_runtime;
    QTemporaryDir m_state;
    QByteArray m_oldRuntime;
    QByteArray m_oldState;
};

TEST_F(LocalServiceFiles, PublishedOnlyForItsUserAndRemovedAgain)
{
    const QUrl address(u"http://127.0.0.1:21000/parlo/"_s);
    EXPECT_EQ(LocalService::published(), std::nullopt);
    ASSERT_TRUE(LocalService::publish(address));
    const QString file = LocalService::publishedFile();
    EXPECT_TRUE(file.startsWith(m_runtime.path() + u"/kestrin-parlo/"_s));
    EXPECT_EQ(modeOf(file), mode_t(0600));
    EXPECT_EQ(modeOf(QFileInfo(file).path()), mode_t(0700));
    EXPECT_EQ(LocalService::published(), address);
    EXPECT_EQ(LocalService::expected(), address);

    // A file someone else may write names nothing, nor does a link or a bad address.
    ASSERT_EQ(::chmod(QFile::encodeName(file).constData(), 0620), 0);
    // The text in the file is still a good address; only the group write bit of 0620 makes it
    // count for nothing.
    EXPECT_EQ(LocalService::published(), std::nullopt);
    // The name has to be free, because QFile::link does not replace an existing file.
    QFile::remove(file);
    QFile other(m_runtime.path() + u"/elsewhere"_s);
    ASSERT_TRUE(other.open(QIODevice::WriteOnly));
    // The target holds a well-formed address, so the text can't be the reason the link is refused.
    other.write("http://127.0.0.1:22000/parlo/\n");
    other.close();
    ASSERT_TRUE(QFile::link(other.fileName(), file));
    EXPECT_EQ(LocalService::published(), std::nullopt);
    QFile::remove(file);

    ASSERT_TRUE(LocalService::publish(address));
    LocalService::withdraw();
    EXPECT_FALSE(QFile::exists(file));
    // Publishing does not also remember the port: once the file is withdrawn, expected() has
    // nothing to fall back on.
    EXPECT_EQ(LocalService::expected(), std::nullopt);
}

TEST_F(LocalServiceFiles, TheKeptPortStandsInWhileTheServiceIsNotRunning)
{
    EXPECT_EQ(LocalService::remembered(), std::nullopt);
    ASSERT_TRUE(LocalService::remember(21017));
    EXPECT_EQ(modeOf(LocalService::rememberedFile()), mode_t(0600));
    EXPECT_EQ(LocalService::remembered(), quint16(21017));
    // With nothing published, expected() builds the address from the remembered port 21017.
    EXPECT_EQ(LocalService::expected(), QUrl(u"http://127.0.0.1:21017/parlo/"_s));
    // The running service's own word comes first.
    ASSERT_TRUE(LocalService::publish(QUrl(u"http://127.0.0.1:21026/parlo/"_s)));
    EXPECT_EQ(LocalService::expected(), QUrl(u"http://127.0.0.1:21026/parlo/"_s));

    // Port 0, one past the 16-bit maximum, a word and an empty file. 65536 must be refused, not
    // cut down to 0. The check calls remembered() directly, because expected() would still answer
    // with the published address.
    for (const QByteArray &damaged : {QByteArray("0\n"), QByteArray("65536\n"), QByteArray("port\n"), QByteArray()}) {
        QFile file(LocalService::rememberedFile());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(damaged);
        file.close();
        EXPECT_EQ(LocalService::remembered(), std::nullopt) << damaged.toStdString();
    }
}

TEST_F(LocalServiceFiles, AFolderThatCannotBeMadeIsAnError)
{
    // A regular file under the folder's name makes creating the folder fail even for root, which a
    // folder without write permission would not.
    QFile blocker(m_runtime.path() + u"/kestrin-parlo"_s);
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    const auto written = LocalService::publish(QUrl(u"http://127.0.0.1:21000/parlo/"_s));
    ASSERT_FALSE(written);
    // The error text has to name the path, so that a user can tell what is in the way.
    EXPECT_TRUE(written.error().contains(u"kestrin-parlo"_s)) << written.error().toStdString();
    EXPECT_EQ(LocalService::published(), std::nullopt);
}

} // namespace
