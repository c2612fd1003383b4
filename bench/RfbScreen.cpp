/*
 * Talks to the server over a blocking local socket, with a deadline on the reads. connect() has to
 * succeed first: it agrees on the pixel format and sizes m_screen, to which watch() clips its area
 * before asking for it whole. next() then draws what arrives into m_screen, asks for the following
 * change and hands out a copy of the area. Messages carry no common length field, so each one must
 * be read to its exact end, or the next type byte is taken from the wrong place.
 */
#include "RfbScreen.h"

#include <QtEndian>

#include <algorithm>
#include <array>

namespace parlo::bench {

namespace {

constexpr std::chrono::milliseconds handshakeLimit{5000};

// Stops at 0, since Qt's wait functions take a negative time as no limit at all.
int remaining(Clock::time_point deadline)
{
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return static_cast<int>(std::max<long long>(left, 0));
}

quint16 u16(const QByteArray &bytes, int at)
{
    return qFromBigEndian<quint16>(bytes.constData() + at);
}

quint32 u32(const QByteArray &bytes, int at)
{
    return qFromBigEndian<quint32>(bytes.constData() + at);
}

} // namespace

// Gives exactly `length` bytes or fails; a length of 0 succeeds without waiting, as for an empty
// screen name. Bytes already buffered are taken even after the deadline.
bool RfbScreen::read(qint64 length, QByteArray &into, Clock::time_point deadline)
{
    into.clear();
    while (into.size() < length) {
        if (m_socket.bytesAvailable() == 0 && !m_socket.waitForReadyRead(std::max(1, remaining(deadline))))
            return false;
        into += m_socket.read(length - into.size());
    }
    return true;
}

void RfbScreen::write(const QByteArray &message)
{
    m_socket.write(message);
    m_socket.flush();
}

bool RfbScreen::connect(const QString &socketPath)
{
    const Clock::time_point deadline = Clock::now() + handshakeLimit;
    m_socket.connectToServer(socketPath);
    if (!m_socket.waitForConnected(remaining(deadline)))
        return false;
    QByteArray version, count, types, result, init, name;
    if (!read(12, version, deadline) || !version.startsWith("RFB 003."))
        return false;
    write("RFB 003.008\n");
    // A count of 0 means the server refuses. The cast keeps a count above 127 from turning
    // negative where char is signed.
    if (!read(1, count, deadline) || count[0] == 0 || !read(static_cast<uchar>(count[0]), types, deadline)
        || !types.contains('\1'))
        return false;
    write(QByteArray(1, '\1')); // no authentication: the socket is the user's own
    if (!read(4, result, deadline) || u32(result, 0) != 0)
        return false;
    write(QByteArray(1, '\1')); // shared
    // Width and height lead the 24 bytes and the name's length is at 20; the server's own pixel
    // format between them is skipped, as ours replaces it. The name is read only to get past it.
    if (!read(24, init, deadline) || !read(u32(init, 20), name, deadline))
        return false;
    m_screen = QImage(u16(init, 0), u16(init, 2), QImage::Format_RGB32);
    m_screen.fill(Qt::black);
    // 32-bit pixels, little-endian, 8 bits a channel at the places QImage::Format_RGB32 keeps them.
    QByteArray format(20, '\0');
    format[0] = 0; // SetPixelFormat
    format[4] = 32;
    format[5] = 24;
    format[6] = 0; // little-endian
    format[7] = 1; // true colour
    qToBigEndian<quint16>(255, format.data() + 8);
    qToBigEndian<quint16>(255, format.data() + 10);
    qToBigEndian<quint16>(255, format.data() + 12);
    // Shifts of red, green and blue: pure red is 0xff0000, sent as the bytes 00 00 ff and one of
    // padding.
    format[14] = 16;
    format[15] = 8;
    format[16] = 0;
    write(format);
    QByteArray encodings(8, '\0');
    encodings[0] = 2; // SetEncodings: raw alone
    // One encoding follows; its number, the last four bytes, stays 0, which is raw.
    qToBigEndian<quint16>(1, encodings.data() + 2);
    write(encodings);
    return m_socket.state() == QLocalSocket::ConnectedState;
}

std::optional<Clock::time_point> RfbScreen::keys(std::initializer_list<quint32> keysyms)
{
    const auto event = [this](bool down, quint32 keysym) {
        std::array<char, 8> message{4, down ? '\1' : '\0', 0, 0};
        qToBigEndian(keysym, message.data() + 4);
        m_socket.write(message.data(), message.size());
    };
    for (const quint32 keysym : keysyms)
        event(true, keysym);
    m_socket.flush();
    // Taken between the two flushes, so that sending the releases does not count.
    const Clock::time_point pressed = Clock::now();
    for (auto it = std::rbegin(keysyms); it != std::rend(keysyms); ++it)
        event(false, *it);
    m_socket.flush();
    if (m_socket.state() != QLocalSocket::ConnectedState)
        return std::nullopt;
    return pressed;
}

bool RfbScreen::move(QPoint at)
{
    m_pointer = at;
    // The second byte is the button mask: the pointer moves with no button held.
    std::array<char, 6> message{5, 0};
    qToBigEndian(static_cast<quint16>(at.x()), message.data() + 2);
    qToBigEndian(static_cast<quint16>(at.y()), message.data() + 4);
    m_socket.write(message.data(), message.size());
    m_socket.flush();
    return m_socket.state() == QLocalSocket::ConnectedState;
}

bool RfbScreen::request(bool incremental)
{
    QByteArray message(10, '\0');
    message[0] = 3; // FramebufferUpdateRequest
    message[1] = incremental ? 1 : 0;
    qToBigEndian<quint16>(static_cast<quint16>(m_area.x()), message.data() + 2);
    qToBigEndian<quint16>(static_cast<quint16>(m_area.y()), message.data() + 4);
    qToBigEndian<quint16>(static_cast<quint16>(m_area.width()), message.data() + 6);
    qToBigEndian<quint16>(static_cast<quint16>(m_area.height()), message.data() + 8);
    write(message);
    return m_socket.state() == QLocalSocket::ConnectedState;
}

bool RfbScreen::watch(const QRect &area)
{
    // An area wholly off the screen sends nothing and gives false.
    m_area = area.intersected(m_screen.rect());
    return !m_area.isEmpty() && request(false);
}

std::optional<RfbScreen::Update> RfbScreen::next(Clock::time_point deadline)
{
    QByteArray type;
    while (read(1, type, deadline)) {
        // A message begun is read to its end, whatever the caller's deadline.
        deadline = std::max(deadline, Clock::now() + handshakeLimit);
        QByteArray header;
        switch (type[0]) {
        case 0: { // FramebufferUpdate
            if (!read(3, header, deadline))
                return std::nullopt;
            // Taken before the pixels are read, so their transfer is not in the time.
            const Clock::time_point seen = Clock::now();
            const int rectangles = u16(header, 1);
            for (int i = 0; i < rectangles; ++i) {
                QByteArray rectangle, pixels;
                if (!read(12, rectangle, deadline))
                    return std::nullopt;
                const QRect place(u16(rectangle, 0), u16(rectangle, 2), u16(rectangle, 4), u16(rectangle, 6));
                if (static_cast<qint32>(u32(rectangle, 8)) != 0) // only raw was asked for
                    return std::nullopt;
                // 64-bit, because two 16-bit sides times 4 can exceed an int. All the pixels are
                // read, even those the clipping below drops.
                if (!read(qint64(place.width()) * place.height() * 4, pixels, deadline))
                    return std::nullopt;
                const QRect inside = place.intersected(m_screen.rect());
                for (int y = inside.top(); y <= inside.bottom(); ++y) {
                    // Rows in the message are as wide as the rectangle, not the screen: with a
                    // rectangle at y 20 and 100 wide, row 22 starts at 2 * 100 * 4 = 800 bytes.
                    const char *from = pixels.constData() + (qint64(y - place.y()) * place.width() + (inside.x() - place.x())) * 4;
                    std::copy_n(from, inside.width() * 4, reinterpret_cast<char *>(m_screen.scanLine(y)) + inside.x() * 4);
                }
            }
            // The server answers a request with one update, so without this the following next()
            // would wait in vain.
            if (!request(true))
                return std::nullopt;
            return Update{seen, m_screen.copy(m_area)};
        }
        case 1: { // SetColourMapEntries: not with true colour, but read past it
            // The count at 3 gives six bytes an entry. The length is worked out before read()
            // clears header, so the buffer can be reused.
            if (!read(5, header, deadline) || !read(qint64(u16(header, 3)) * 6, header, deadline))
                return std::nullopt;
            break;
        }
        case 2: // Bell
            break;
        case 3: { // ServerCutText
            if (!read(7, header, deadline) || !read(u32(header, 3), header, deadline))
                return std::nullopt;
            break;
        }
        // The length of an unknown message is unknown too, so there is no place to resume reading.
        default:
            return std::nullopt;
        }
    }
    return std::nullopt;
}

} // namespace parlo::bench
