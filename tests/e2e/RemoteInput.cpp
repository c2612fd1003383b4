/*
 * Sends key presses, pointer moves and left clicks to the compositor through one of two transports
 * behind the same interface. remoteInput() picks the transport from the environment and hands it
 * over only once its connect() has succeeded, so the other methods may assume an open connection.
 * The VNC side writes byte messages to a local socket and gets no answer to them, whereas the
 * mutter side makes D-Bus calls and can report a failed one. Both space their input with short
 * waits.
 */
#include "RemoteInput.h"

#include "DesktopProbe.h"

#include <QDBusConnection>
#include <QDBusInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusReply>
#include <QLocalSocket>
#include <QtEndian>

#include <array>
#include <iterator>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace parlo::e2e {

namespace {

// Through wayvnc's socket: the client side of the remote frame buffer protocol (RFC 6143)
// as far as input goes.
class VncInput : public RemoteInput {
public:
    // Goes through the handshake in its fixed order. A read takes exactly the bytes of its field,
    // so one left out or given a wrong length would shift those after it.
    bool connect(const QString &socketPath)
    {
        m_socket.connectToServer(socketPath);
        if (!m_socket.waitForConnected(5000))
            return false;
        QByteArray version;
        if (!read(12, version) || !version.startsWith("RFB 003."))
            return false;
        // This answer settles the form of the rest: a counted list of security types, then a
        // four-byte result even without authentication.
        m_socket.write("RFB 003.008\n");
        QByteArray count, types, result, size, format, nameLength, name;
        // A count of 0 is a refusal. The cast keeps counts above 127 positive: 200 would be -56 in
        // a signed char.
        if (!read(1, count) || count[0] == 0 || !read(static_cast<uchar>(count[0]), types) || !types.contains('\1'))
            return false;
        m_socket.write(QByteArray(1, '\1')); // no authentication: the socket is the user's own
        if (!read(4, result) || qFromBigEndian<quint32>(result.constData()) != 0)
            return false;
        m_socket.write(QByteArray(1, '\1')); // shared
        if (!read(4, size) || !read(16, format) || !read(4, nameLength))
            return false;
        // The name is not used, but it is the last field of the handshake; a length of 0 succeeds
        // at once.
        return read(static_cast<int>(qFromBigEndian<quint32>(nameLength.constData())), name);
    }

    bool keys(std::initializer_list<quint32> keysyms) override
    {
        // For {control, p}: control down, p down, p up, control up, so the modifier is held around
        // the whole of p.
        for (const quint32 keysym : keysyms)
            keyEvent(true, keysym);
        for (auto it = std::rbegin(keysyms); it != std::rend(keysyms); ++it)
            keyEvent(false, *it);
        return flushed();
    }

    bool move(QPoint at) override
    {
        m_at = at;
        pointerEvent(0);
        return flushed();
    }

    bool click(QPoint at) override
    {
        move(at);
        // The condition never holds, so this is a pause between arriving and pressing. move() has
        // stored the place that both button messages below carry.
        probe::waitFor([] { return false; }, 50ms);
        pointerEvent(1);
        pointerEvent(0);
        return flushed();
    }

private:
    // A field may arrive in pieces, so this collects until length is reached and leaves further
    // bytes to the next call. The 5 s limit applies to each wait for data, not to the whole field.
    bool read(int length, QByteArray &into)
    {
        into.clear();
        while (into.size() < length) {
            if (m_socket.bytesAvailable() == 0 && !m_socket.waitForReadyRead(5000))
                return false;
            into += m_socket.read(length - into.size());
        }
        return true;
    }

    void keyEvent(bool down, quint32 keysym)
    {
        // Type 4, the down flag, two bytes of padding, then the keysym with its high byte first:
        // shift, 0xffe1, goes out as 00 00 ff e1.
        std::array<char, 8> message{4, down ? '\1' : '\0', 0, 0};
        qToBigEndian(keysym, message.data() + 4);
        m_socket.write(message.data(), message.size());
        // Each key a moment apart, as typed; the compositor handles them in order.
        m_socket.flush();
        probe::waitFor([] { return false; }, 20ms);
    }

    void pointerEvent(quint8 buttons)
    {
        // Type 5, the button mask (bit 0 is the left button), then x and y in 16 bits each: x =
        // 640 goes out as 02 80.
        std::array<char, 6> message{5, static_cast<char>(buttons)};
        qToBigEndian(static_cast<quint16>(m_at.x()), message.data() + 2);
        qToBigEndian(static_cast<quint16>(m_at.y()), message.data() + 4);
        m_socket.write(message.data(), message.size());
        m_socket.flush();
    }

    // Tells only whether the socket is still connected; true does not mean that the compositor has
    // acted on the input.
    bool flushed() const { return m_socket.state() == QLocalSocket::ConnectedState; }

    QLocalSocket m_socket;
    QPoint m_at;
};

// Through mutter's remote desktop API on the session bus. Absolute pointer motion is given
// in the frame of a screen cast of the monitor, so the session records the primary monitor
// (at the desktop's origin), and nobody reads the cast.
class MutterInput : public RemoteInput {
public:
    ~MutterInput() override
    {
        // Null when CreateSession failed; a connect() that failed later still gets its session
        // stopped here.
        if (m_session)
            m_session->call(u"Stop"_s);
    }

    bool connect()
    {
        const QString desktop = u"org.gnome.Mutter.RemoteDesktop"_s, cast = u"org.gnome.Mutter.ScreenCast"_s;
        QDBusConnection bus = QDBusConnection::sessionBus();
        QDBusInterface remote(desktop, u"/org/gnome/Mutter/RemoteDesktop"_s, desktop, bus);
        const QDBusReply<QDBusObjectPath> session = remote.call(u"CreateSession"_s);
        if (!session.isValid())
            return false;
        m_session = std::make_unique<QDBusInterface>(desktop, session.value().path(), desktop + u".Session"_s, bus);
        // The id ties the cast to this remote desktop session. The monitor is recorded before
        // Start, which is called on the remote session alone.
        const QString id = m_session->property("SessionId").toString();
        QDBusInterface casts(cast, u"/org/gnome/Mutter/ScreenCast"_s, cast, bus);
        const QDBusReply<QDBusObjectPath> castSession =
            casts.call(u"CreateSession"_s, QVariantMap{{u"remote-desktop-session-id"_s, id}});
        if (id.isEmpty() || !castSession.isValid())
            return false;
        QDBusInterface recording(cast, castSession.value().path(), cast + u".Session"_s, bus);
        const QDBusReply<QDBusObjectPath> stream = recording.call(u"RecordMonitor"_s, QString(), QVariantMap{});
        if (!stream.isValid())
            return false;
        m_stream = stream.value().path();
        // The session's keyboard joins the seat with its first key: until then no window
        // has the keyboard, and GTK's never counts as active. Shift alone types nothing.
        return called(m_session->call(u"Start"_s)) && keys({key::shift});
    }

    bool keys(std::initializer_list<quint32> keysyms) override
    {
        bool sent = true;
        // key() stands before sent so that a failure does not short-circuit the remaining calls:
        // keys already down still get their release.
        for (const quint32 keysym : keysyms)
            sent = key(keysym, true) && sent;
        for (auto it = std::rbegin(keysyms); it != std::rend(keysyms); ++it)
            sent = key(*it, false) && sent;
        return sent;
    }

    bool move(QPoint at) override
    {
        return called(m_session->call(u"NotifyPointerMotionAbsolute"_s, m_stream, double(at.x()), double(at.y())));
    }

    bool click(QPoint at) override
    {
        constexpr int leftButton = 0x110; // BTN_LEFT, as evdev numbers buttons
        if (!move(at))
            return false;
        probe::waitFor([] { return false; }, 50ms);
        return called(m_session->call(u"NotifyPointerButton"_s, leftButton, true))
            && called(m_session->call(u"NotifyPointerButton"_s, leftButton, false));
    }

private:
    // An error or a timeout comes back as another message type; a reply without values counts as
    // success.
    static bool called(const QDBusMessage &reply) { return reply.type() == QDBusMessage::ReplyMessage; }

    bool key(quint32 keysym, bool down)
    {
        const bool sent = called(m_session->call(u"NotifyKeyboardKeysym"_s, keysym, down));
        // Each key a moment apart, as typed.
        probe::waitFor([] { return false; }, 20ms);
        return sent;
    }

    std::unique_ptr<QDBusInterface> m_session;
    QString m_stream;
};

} // namespace

bool inMutter()
{
    return qgetenv("PARLO_SESSION_COMPOSITOR") == "mutter";
}

std::unique_ptr<RemoteInput> remoteInput(int output)
{
    if (inMutter()) {
        if (output != 1)
            return nullptr;
        auto input = std::make_unique<MutterInput>();
        return input->connect() ? std::move(input) : nullptr;
    }
    auto input = std::make_unique<VncInput>();
    // Output 1 reads PARLO_VNC_SOCKET, output 2 PARLO_VNC_SOCKET_2.
    const QString socket =
        qEnvironmentVariable(output == 1 ? "PARLO_VNC_SOCKET" : qPrintable(u"PARLO_VNC_SOCKET_%1"_s.arg(output)));
    return input->connect(socket) ? std::move(input) : nullptr;
}

} // namespace parlo::e2e
