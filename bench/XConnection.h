#pragma once

#include <QByteArray>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>

#include <xcb/xcb.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <utility>

namespace parlo::bench {

using Clock = std::chrono::steady_clock;

template <typename T>
using Owned = std::unique_ptr<T, decltype(&std::free)>;

template <typename T>
Owned<T> owned(T *pointer)
{
    return Owned<T>(pointer, &std::free);
}

// The benchmark's own connection to the X server, read directly, so that no toolkit thread
// takes the events before they are seen and each is stamped on this process's monotonic clock
// as it is read. It watches the root window for new top-level windows and property changes,
// and drives the keyboard and the pointer through XTEST.
class XConnection {
public:
    XConnection();
    ~XConnection();
    XConnection(const XConnection &) = delete;
    XConnection &operator=(const XConnection &) = delete;

    bool ready() const { return m_ready; }

    // Reads events until handle returns true for one or the deadline passes; every event is
    // given with the moment it was read. Returns whether handle accepted one.
    using Handler = std::function<bool(const xcb_generic_event_t *event, Clock::time_point seen)>;
    bool pump(Clock::time_point deadline, const Handler &handle);
    // Reads events until the condition holds (checked after each batch and at least every
    // few milliseconds) or the time is up.
    bool waitUntil(const std::function<bool()> &condition, std::chrono::milliseconds limit);
    // Drops every event that arrived before now.
    void discardEvents();

    // The unmapped top-level window of the process with the title (it exists before it is
    // shown), searched among the root's children.
    xcb_window_t findWindow(const QString &title, qint64 pid);
    // The managed client window of the process with the title, from the window manager's list.
    xcb_window_t findClient(const QString &title, qint64 pid);
    QString title(xcb_window_t window);
    qint64 windowPid(xcb_window_t window);
    bool viewable(xcb_window_t window);
    QSize size(xcb_window_t window);
    // The window's outer rectangle in root coordinates.
    QRect rootGeometry(xcb_window_t window);
    xcb_window_t parent(xcb_window_t window);
    // Whether some ancestor of the window (itself included) belongs to the process.
    bool insideProcess(xcb_window_t window, qint64 pid);
    // Events of the window itself: map, unmap, reparent, configure.
    void watchStructure(xcb_window_t window);
    // Whether some client owns the selection (a tray host owns _NET_SYSTEM_TRAY_S0).
    bool selectionOwned(const char *name);
    // The pid of the window the window manager calls active.
    qint64 activePid();
    // Asks the window manager to activate the window, as a pager does.
    void activate(xcb_window_t window);
    // Whether some client holds the Alt+Space grab: ours is refused then.
    bool shortcutTaken();

    // What the process's connections hold in the X server (windows, pixmaps, graphics
    // contexts, pictures, cursors…, all kinds counted together) and its pixmaps' bytes, from
    // the X-Resource extension; -1 where the server does not say.
    struct ClientResources {
        long long count = -1;
        long long pixmapBytes = -1;
    };
    ClientResources clientResources(qint64 pid);

    void pressShortcut();
    void pressEscape();
    void click(QPoint at);
    void movePointer(QPoint at);

    // Presses the shortcut and waits for the window's first paint that covers its outline;
    // the time from the press to that paint, or nothing when it did not come in time.
    std::optional<Clock::duration> measureShow(xcb_window_t window,
                                               std::chrono::milliseconds limit = std::chrono::seconds(3));

    quint8 damageEvent() const { return m_damageEvent; }
    xcb_connection_t *connection() const { return m_connection; }
    xcb_window_t root() const { return m_root; }

private:
    xcb_atom_t atom(const char *name);
    QByteArray property(xcb_window_t window, xcb_atom_t name, xcb_atom_t type, quint32 longs = 256);
    QRect outline(xcb_window_t window);
    void send(std::initializer_list<std::pair<quint8, quint8>> input);

    xcb_connection_t *m_connection;
    xcb_window_t m_root = XCB_WINDOW_NONE;
    quint8 m_damageEvent = 0;
    quint8 m_shapeEvent = 0;
    quint8 m_alt = 0;
    quint8 m_control = 0;
    quint8 m_space = 0;
    quint8 m_escape = 0;
    xcb_atom_t m_netWmName = XCB_ATOM_NONE;
    xcb_atom_t m_netWmPid = XCB_ATOM_NONE;
    xcb_atom_t m_activeWindow = XCB_ATOM_NONE;
    xcb_atom_t m_clientList = XCB_ATOM_NONE;
    xcb_atom_t m_utf8 = XCB_ATOM_NONE;
    bool m_ready = false;
};

} // namespace parlo::bench
