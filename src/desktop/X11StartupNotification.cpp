/*
 * Tells the desktop that a launch is over by broadcasting a startup-notification "remove" message
 * for its id. removeMessage() builds the text and cuts it into fixed pieces; complete() sends them
 * in order as client messages from a short-lived window. The first piece goes out under the begin
 * atom and later ones under the other, which lets a receiver join them.
 */
#include "X11StartupNotification.h"

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>

namespace parlo::X11StartupNotification {

namespace {

// A client message of format 8 carries 20 data bytes, and the memcpy in complete() reads this many
// from each piece.
constexpr qsizetype pieceSize = 20;

// A value with a space, a quote or a backslash goes in quotes, the last two escaped.
QByteArray quoted(const QByteArray &value)
{
    if (!value.contains(' ') && !value.contains('"') && !value.contains('\\'))
        return value;
    QByteArray result = "\"";
    for (const char c : value) {
        if (c == '"' || c == '\\')
            result += '\\';
        result += c;
    }
    return result + '"';
}

xcb_atom_t atom(xcb_connection_t *connection, const char *name)
{
    // The 0 lets the server create the atom if it does not exist yet, so XCB_ATOM_NONE is left for
    // a failed request.
    xcb_intern_atom_reply_t *reply =
        xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 0, uint16_t(std::strlen(name)), name), nullptr);
    const xcb_atom_t result = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(reply);
    return result;
}

} // namespace

QList<QByteArray> removeMessage(const QByteArray &id)
{
    QByteArray message = "remove: ID=" + quoted(id);
    // The zero marks the end of the message and is added before cutting, so it can need a piece of
    // its own: "remove: ID=" is 11 bytes, and an unquoted id of 9 makes 20, which puts the zero in
    // a second piece.
    message += '\0';
    QList<QByteArray> pieces;
    for (qsizetype at = 0; at < message.size(); at += pieceSize) {
        QByteArray piece = message.mid(at, pieceSize);
        // Pads the last piece with zeros to the full size.
        piece.append(pieceSize - piece.size(), '\0');
        pieces.append(piece);
    }
    return pieces;
}

void complete(xcb_connection_t *connection, const QByteArray &id)
{
    if (!connection || id.isEmpty() || xcb_connection_has_error(connection))
        return;
    const xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
    if (!screen)
        return;
    const xcb_atom_t begin = atom(connection, "_NET_STARTUP_INFO_BEGIN");
    const xcb_atom_t more = atom(connection, "_NET_STARTUP_INFO");
    if (begin == XCB_ATOM_NONE || more == XCB_ATOM_NONE)
        return;
    // The messages name a window of the sender's, made for them and gone afterwards.
    const xcb_window_t sender = xcb_generate_id(connection);
    // Override-redirect keeps the window manager from managing this window, which is never mapped.
    const uint32_t overrideRedirect = 1;
    xcb_create_window(connection, XCB_COPY_FROM_PARENT, sender, screen->root, -100, -100, 1, 1, 0,
                      XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, XCB_CW_OVERRIDE_REDIRECT, &overrideRedirect);
    bool first = true;
    for (const QByteArray &piece : removeMessage(id)) {
        xcb_client_message_event_t event{};
        event.response_type = XCB_CLIENT_MESSAGE;
        event.format = 8;
        event.window = sender;
        event.type = first ? begin : more;
        std::memcpy(event.data.data8, piece.constData(), size_t(pieceSize));
        xcb_send_event(connection, 0, screen->root, XCB_EVENT_MASK_PROPERTY_CHANGE,
                       reinterpret_cast<const char *>(&event));
        first = false;
    }
    // The server handles requests in order, so the window still exists when the messages naming it
    // are sent.
    xcb_destroy_window(connection, sender);
    xcb_flush(connection);
}

} // namespace parlo::X11StartupNotification
