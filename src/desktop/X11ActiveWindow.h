#pragma once

#include <QtGlobal>

#include <optional>

struct xcb_connection_t;

namespace parlo {

// The window manager's active window (EWMH) and the process that owns it: on X11 this is
// the frontmost application.
class X11ActiveWindow {
public:
    struct Window {
        quint32 id = 0;
        qint32 pid = 0; // 0 when the window does not name its process
    };

    X11ActiveWindow(xcb_connection_t *connection, quint32 root);

    // On the application's X connection, or nothing when Qt does not run on X11.
    static std::optional<X11ActiveWindow> forApplication();

    // Nothing when the window manager does not publish an active window.
    std::optional<Window> active() const;
    // Asks the window manager to bring the window to the front and focus it.
    void activate(quint32 window) const;

private:
    quint32 atom(const char *name) const;

    xcb_connection_t *m_connection;
    quint32 m_root;
    quint32 m_activeAtom;
    quint32 m_pidAtom;
};

} // namespace parlo
