#pragma once

#include <QImage>
#include <QLocalSocket>
#include <QPoint>
#include <QRect>

#include <chrono>
#include <initializer_list>
#include <optional>

namespace parlo::bench {

using Clock = std::chrono::steady_clock;

// A compositor's output seen and driven through a VNC server's local socket (wayvnc): the
// client side of the remote frame buffer protocol (RFC 6143), raw pixels only. Keys and the
// pointer go to the seat as a person's would; each update of the watched area arrives as the
// server captured it, so the first complete frame of a window is seen as on the screen.
class RfbScreen {
public:
    bool connect(const QString &socketPath);
    QSize size() const { return m_screen.size(); }

    // Presses the keys in order and lets them go in reverse, without pauses; the time at which
    // the last key's press was handed to the server.
    std::optional<Clock::time_point> keys(std::initializer_list<quint32> keysyms);
    bool move(QPoint at);

    // Asks for the area's changes from now on; the whole area once, at the first ask.
    bool watch(const QRect &area);
    // The next change of the watched area, with the time it arrived, by the deadline.
    struct Update {
        Clock::time_point seen;
        QImage area;
    };
    std::optional<Update> next(Clock::time_point deadline);

private:
    bool read(qint64 length, QByteArray &into, Clock::time_point deadline);
    bool request(bool incremental);
    void write(const QByteArray &message);

    QLocalSocket m_socket;
    QImage m_screen;
    QRect m_area;
    QPoint m_pointer;
};

} // namespace parlo::bench
