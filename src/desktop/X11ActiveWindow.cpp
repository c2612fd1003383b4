/*
 * Reads the active window from properties on the X root window and changes it by sending a message
 * there. The constructor looks up both atoms once, waiting for the server each time; active()
 * reads a window id from the root and then the process id from that window. The connection is
 * borrowed and not closed here, so it must outlive the object.
 */
#include "X11ActiveWindow.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QtGui/qguiapplication_platform.h>

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>

namespace parlo {
namespace {

// Reads a 32-bit property of one value, or nothing.
std::optional<quint32> cardinal(xcb_connection_t *connection, xcb_window_t window, xcb_atom_t property,
                                xcb_atom_t type)
{
    if (property == XCB_ATOM_NONE)
        return std::nullopt;
    xcb_get_property_reply_t *reply = xcb_get_property_reply(
        connection, xcb_get_property(connection, 0, window, property, type, 0, 1), nullptr);
    if (!reply)
        return std::nullopt;
    std::optional<quint32> value;
    // A missing property still yields a reply, with format 0, and one of another type yields no
    // bytes, so both are checked before the value is read.
    if (reply->format == 32 && xcb_get_property_value_length(reply) >= 4)
        value = *static_cast<const quint32 *>(xcb_get_property_value(reply));
    std::free(reply);
    return value;
}

} // namespace

X11ActiveWindow::X11ActiveWindow(xcb_connection_t *connection, quint32 root)
    : m_connection(connection)
    , m_root(root)
    , m_activeAtom(atom("_NET_ACTIVE_WINDOW"))
    , m_pidAtom(atom("_NET_WM_PID"))
{
}

std::optional<X11ActiveWindow> X11ActiveWindow::forApplication()
{
    auto *app = qobject_cast<QGuiApplication *>(QCoreApplication::instance());
    auto *x11 = app ? app->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    xcb_connection_t *connection = x11 ? x11->connection() : nullptr;
    if (!connection)
        return std::nullopt;
    const xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
    if (!screen)
        return std::nullopt;
    return X11ActiveWindow(connection, screen->root);
}

quint32 X11ActiveWindow::atom(const char *name) const
{
    // The 1 means "only if it exists": a name nobody has interned answers XCB_ATOM_NONE, on which
    // cardinal() and activate() give up early. The result is kept, so a name interned later is
    // seen only by a new object.
    xcb_intern_atom_reply_t *reply = xcb_intern_atom_reply(
        m_connection, xcb_intern_atom(m_connection, 1, static_cast<quint16>(std::strlen(name)), name), nullptr);
    if (!reply)
        return XCB_ATOM_NONE;
    const xcb_atom_t result = reply->atom;
    std::free(reply);
    return result;
}

std::optional<X11ActiveWindow::Window> X11ActiveWindow::active() const
{
    const std::optional<quint32> id = cardinal(m_connection, m_root, m_activeAtom, XCB_ATOM_WINDOW);
    if (!id)
        return std::nullopt;
    Window window{*id, 0};
    // An id of 0 means that no window is active. It is still returned, with pid 0, and so differs
    // from an unreadable property.
    if (*id != XCB_WINDOW_NONE) {
        if (const std::optional<quint32> pid = cardinal(m_connection, *id, m_pidAtom, XCB_ATOM_CARDINAL))
            window.pid = static_cast<qint32>(*pid);
    }
    return window;
}

void X11ActiveWindow::activate(quint32 window) const
{
    if (m_activeAtom == XCB_ATOM_NONE || window == XCB_WINDOW_NONE)
        return;
    xcb_client_message_event_t event{};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    // The event names the window to activate but is sent to the root, where the window manager
    // listens through the substructure masks.
    event.window = window;
    event.type = m_activeAtom;
    event.data.data32[0] = 2; // source: a pager-like tool acting for the user
    event.data.data32[1] = XCB_CURRENT_TIME;
    xcb_send_event(m_connection, 0, m_root,
                   XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT,
                   reinterpret_cast<const char *>(&event));
    // No reply is awaited, so without the flush the request could stay in xcb's buffer.
    xcb_flush(m_connection);
}

} // namespace parlo
