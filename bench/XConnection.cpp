/*
 * Drives an X server over one XCB connection for the benchmarks: it fakes keyboard and pointer
 * input, looks windows up by process and title, and times a window's paint after a key press. The
 * constructor resolves the event codes, keycodes and atoms the other methods rely on. Lookups are
 * blocking round trips that turn a failed reply into an empty, zero or false answer. Events arrive
 * in one queue that pump(), waitUntil() and discardEvents() all consume, so an event taken by one
 * is gone for the others.
 */
#include "XConnection.h"

#include <xcb/damage.h>
#include <xcb/res.h>
#include <xcb/shape.h>
#include <xcb/xcb_keysyms.h>
#include <xcb/xtest.h>

#include <X11/keysym.h>

#include <poll.h>

#include <algorithm>
#include <cstring>

using namespace std::chrono_literals;

namespace parlo::bench {

namespace {

// Takes the first keycode that yields the symbol. X keycodes start at 8, so 0 can stand for "no
// such key", which the constructor's readiness test relies on.
quint8 keycode(xcb_key_symbols_t *symbols, xcb_keysym_t symbol)
{
    auto codes = owned(xcb_key_symbols_get_keycode(symbols, symbol));
    return codes ? *codes : 0;
}

} // namespace

XConnection::XConnection()
    : m_connection(xcb_connect(nullptr, nullptr))
{
    // xcb_connect() hands back a connection object even when it fails, so only this check tells,
    // and the destructor can disconnect either way.
    if (xcb_connection_has_error(m_connection))
        return;
    m_root = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data->root;
    const xcb_query_extension_reply_t *damage = xcb_get_extension_data(m_connection, &xcb_damage_id);
    const xcb_query_extension_reply_t *shape = xcb_get_extension_data(m_connection, &xcb_shape_id);
    const xcb_query_extension_reply_t *test = xcb_get_extension_data(m_connection, &xcb_test_id);
    if (!damage || !damage->present || !shape || !shape->present || !test || !test->present)
        return;
    // The server assigns each extension its event range at run time, so the codes are the base
    // plus the event's offset: with a base of 91 and an offset of 0, the event arrives as 91.
    m_damageEvent = static_cast<quint8>(damage->first_event + XCB_DAMAGE_NOTIFY);
    m_shapeEvent = static_cast<quint8>(shape->first_event + XCB_SHAPE_NOTIFY);
    // The extension answers nothing before the client has told it its version.
    free(xcb_damage_query_version_reply(m_connection, xcb_damage_query_version(m_connection, 1, 1), nullptr));
    xcb_key_symbols_t *symbols = xcb_key_symbols_alloc(m_connection);
    m_alt = keycode(symbols, XK_Alt_L);
    m_control = keycode(symbols, XK_Control_L);
    m_space = keycode(symbols, XK_space);
    m_escape = keycode(symbols, XK_Escape);
    xcb_key_symbols_free(symbols);
    m_netWmName = atom("_NET_WM_NAME");
    m_netWmPid = atom("_NET_WM_PID");
    m_activeWindow = atom("_NET_ACTIVE_WINDOW");
    m_clientList = atom("_NET_CLIENT_LIST");
    m_utf8 = atom("UTF8_STRING");
    // New top-level windows and the active window's changes.
    const quint32 mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_change_window_attributes(m_connection, m_root, XCB_CW_EVENT_MASK, &mask);
    xcb_flush(m_connection);
    // Reached only when the connection and the three extensions are there. One key missing from
    // the layout leaves its keycode 0 and the connection not ready.
    m_ready = m_alt && m_control && m_space && m_escape;
}

XConnection::~XConnection()
{
    xcb_disconnect(m_connection);
}

// Hands queued events to the handler until it accepts one (true) or the deadline passes (false).
// The queue is drained before the clock is looked at, so events already there are handled even
// with a deadline in the past. Events behind the accepted one stay queued for the next call. The
// handler must not keep the event pointer after it returns.
bool XConnection::pump(Clock::time_point deadline, const Handler &handle)
{
    for (;;) {
        while (xcb_generic_event_t *raw = xcb_poll_for_event(m_connection)) {
            // Taken before the handler runs, so that the handler's own work doesn't count in a
            // measured time.
            const Clock::time_point seen = Clock::now();
            auto event = owned(raw);
            if (handle(raw, seen)) {
                xcb_flush(m_connection);
                return true;
            }
        }
        // Requests the handler queued go out before waiting.
        xcb_flush(m_connection);
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left < 0ms)
            return false;
        pollfd descriptor{xcb_get_file_descriptor(m_connection), POLLIN, 0};
        // The cast above cuts fractions off, so one millisecond is added: 2.7 ms left waits up to
        // 3 ms, and 0.4 ms left waits 1 ms where a timeout of 0 would spin.
        poll(&descriptor, 1, static_cast<int>(left.count()) + 1);
    }
}

// Tests the condition at least once, even with a limit of zero. Events read while waiting are
// dropped, so a caller that needs them has to use pump() instead.
bool XConnection::waitUntil(const std::function<bool()> &condition, std::chrono::milliseconds limit)
{
    const Clock::time_point deadline = Clock::now() + limit;
    while (!condition()) {
        if (Clock::now() >= deadline)
            return false;
        // Any event ends the slice and leads to a new test. The 5 ms cap covers conditions that
        // change without an event reaching this connection.
        pump(std::min(deadline, Clock::now() + 5ms), [](const xcb_generic_event_t *, Clock::time_point) {
            return true;
        });
    }
    return true;
}

void XConnection::discardEvents()
{
    // The reply itself is of no interest: the server sends it after the events it had already
    // generated for this client, so once it is here they are in the local queue and the loop below
    // can drop them.
    free(xcb_get_input_focus_reply(m_connection, xcb_get_input_focus(m_connection), nullptr));
    while (xcb_generic_event_t *event = xcb_poll_for_event(m_connection))
        free(event);
}

// Looks only at direct children of the root, bottom of the stack first. A window that a window
// manager has put into a frame is not among them; findClient() is for those.
xcb_window_t XConnection::findWindow(const QString &title, qint64 pid)
{
    auto tree = owned(xcb_query_tree_reply(m_connection, xcb_query_tree(m_connection, m_root), nullptr));
    if (!tree)
        return XCB_WINDOW_NONE;
    const xcb_window_t *children = xcb_query_tree_children(tree.get());
    const int count = xcb_query_tree_children_length(tree.get());
    for (int i = 0; i < count; ++i) {
        // The process is compared first, which saves the round trip for the title on windows of
        // other programs.
        if (windowPid(children[i]) == pid && this->title(children[i]) == title)
            return children[i];
    }
    return XCB_WINDOW_NONE;
}

// Searches the window manager's list of clients, which holds the windows themselves and not their
// frames. An empty title accepts the first listed window of the process.
xcb_window_t XConnection::findClient(const QString &title, qint64 pid)
{
    const QByteArray list = property(m_root, m_clientList, XCB_ATOM_WINDOW, 1024);
    // Each entry is a 32-bit window id, so 12 bytes make 3 windows. The request above reads at
    // most 1024 of them.
    const auto count = static_cast<std::size_t>(list.size()) / sizeof(xcb_window_t);
    for (std::size_t i = 0; i < count; ++i) {
        xcb_window_t window = XCB_WINDOW_NONE;
        std::memcpy(&window, list.constData() + i * sizeof window, sizeof window);
        if (windowPid(window) == pid && (title.isEmpty() || this->title(window) == title))
            return window;
    }
    return XCB_WINDOW_NONE;
}

QString XConnection::title(xcb_window_t window)
{
    return QString::fromUtf8(property(window, m_netWmName, m_utf8));
}

// Returns what the window's owner has stated in the property, or 0 when there is none. Callers
// should not search for pid 0, since it would match windows without the property.
qint64 XConnection::windowPid(xcb_window_t window)
{
    const QByteArray value = property(window, m_netWmPid, XCB_ATOM_CARDINAL, 1);
    if (value.size() < 4)
        return 0;
    quint32 pid = 0;
    std::memcpy(&pid, value.constData(), sizeof pid);
    return pid;
}

bool XConnection::viewable(xcb_window_t window)
{
    auto attributes = owned(xcb_get_window_attributes_reply(
        m_connection, xcb_get_window_attributes(m_connection, window), nullptr));
    return attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
}

QSize XConnection::size(xcb_window_t window)
{
    auto geometry = owned(xcb_get_geometry_reply(m_connection, xcb_get_geometry(m_connection, window), nullptr));
    return geometry ? QSize(geometry->width, geometry->height) : QSize();
}

// The position in a geometry reply is relative to the parent, which may be a frame, so the
// window's own origin is translated to the root instead.
QRect XConnection::rootGeometry(xcb_window_t window)
{
    const QSize extent = size(window);
    auto moved = owned(xcb_translate_coordinates_reply(
        m_connection, xcb_translate_coordinates(m_connection, window, m_root, 0, 0), nullptr));
    return moved ? QRect(QPoint(moved->dst_x, moved->dst_y), extent) : QRect();
}

xcb_window_t XConnection::parent(xcb_window_t window)
{
    auto tree = owned(xcb_query_tree_reply(m_connection, xcb_query_tree(m_connection, window), nullptr));
    return tree ? tree->parent : xcb_window_t(XCB_WINDOW_NONE);
}

// Climbs from the window towards the root and accepts the first ancestor that states the pid, so
// an inner window without the property still counts. The depth limit bounds the round trips, up to
// two per level.
bool XConnection::insideProcess(xcb_window_t window, qint64 pid)
{
    for (int depth = 0; window != XCB_WINDOW_NONE && window != m_root && depth < 32; ++depth) {
        if (windowPid(window) == pid)
            return true;
        window = parent(window);
    }
    return false;
}

void XConnection::watchStructure(xcb_window_t window)
{
    // This replaces the event mask this connection had on the window before; it doesn't add to it.
    const quint32 mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
    xcb_change_window_attributes(m_connection, window, XCB_CW_EVENT_MASK, &mask);
    xcb_flush(m_connection);
}

bool XConnection::selectionOwned(const char *name)
{
    auto owner = owned(xcb_get_selection_owner_reply(
        m_connection, xcb_get_selection_owner(m_connection, atom(name)), nullptr));
    return owner && owner->owner != XCB_WINDOW_NONE;
}

qint64 XConnection::activePid()
{
    const QByteArray value = property(m_root, m_activeWindow, XCB_ATOM_WINDOW, 1);
    if (value.size() < 4)
        return 0;
    xcb_window_t window = XCB_WINDOW_NONE;
    std::memcpy(&window, value.constData(), sizeof window);
    return windowPid(window);
}

// Only sends the request: it returns before the window manager has acted, so the effect has to be
// waited for, for example with activePid().
void XConnection::activate(xcb_window_t window)
{
    xcb_client_message_event_t event{};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = window;
    event.type = m_activeWindow;
    event.data.data32[0] = 2; // a pager's request, which the window manager always follows
    event.data.data32[1] = XCB_CURRENT_TIME;
    // The message goes to the root with these masks because that is where a window manager
    // listens; the window to activate is named inside the event.
    xcb_send_event(m_connection, 0, m_root,
                   XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT,
                   reinterpret_cast<const char *>(&event));
    xcb_flush(m_connection);
}

namespace {

// The program's default shortcut, Ctrl+Alt+Space, which the floor grabs as well.
constexpr quint16 shortcutModifiers = XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1;

} // namespace

// Finds out by trying: the server refuses a grab of a key combination that another client already
// holds. Any error counts as taken.
bool XConnection::shortcutTaken()
{
    xcb_void_cookie_t cookie = xcb_grab_key_checked(m_connection, 0, m_root, shortcutModifiers, m_space,
                                                    XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC);
    if (auto error = owned(xcb_request_check(m_connection, cookie)))
        return true;
    // Without this the probe would itself hold the shortcut and keep the measured programs from
    // grabbing it.
    xcb_ungrab_key(m_connection, m_space, m_root, shortcutModifiers);
    xcb_flush(m_connection);
    return false;
}

void XConnection::pressShortcut()
{
    // The modifiers go down before the space and come up after it, so that the space arrives with
    // both held and no key stays pressed.
    send({{XCB_KEY_PRESS, m_control},
          {XCB_KEY_PRESS, m_alt},
          {XCB_KEY_PRESS, m_space},
          {XCB_KEY_RELEASE, m_space},
          {XCB_KEY_RELEASE, m_alt},
          {XCB_KEY_RELEASE, m_control}});
}

void XConnection::pressEscape()
{
    send({{XCB_KEY_PRESS, m_escape}, {XCB_KEY_RELEASE, m_escape}});
}

void XConnection::movePointer(QPoint at)
{
    // A detail of 0 makes the coordinates absolute. They travel as 16-bit values, so they must lie
    // within -32768 to 32767.
    xcb_test_fake_input(m_connection, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, m_root, static_cast<qint16>(at.x()),
                        static_cast<qint16>(at.y()), 0);
    xcb_flush(m_connection);
}

void XConnection::click(QPoint at)
{
    movePointer(at);
    send({{XCB_BUTTON_PRESS, 1}, {XCB_BUTTON_RELEASE, 1}});
}

// Times from just before the shortcut is sent to the damage event that completes the window's
// outline, or returns nothing at the limit. The window must exist before the press, because the
// damage object and the shape events are tied to its id.
std::optional<Clock::duration> XConnection::measureShow(xcb_window_t window, std::chrono::milliseconds limit)
{
    const xcb_damage_damage_t damage = xcb_generate_id(m_connection);
    // Raw reporting sends each drawing operation, also over areas already damaged, so nothing has
    // to be subtracted between events.
    xcb_damage_create(m_connection, damage, window, XCB_DAMAGE_REPORT_LEVEL_RAW_RECTANGLES);
    // The outline is followed through shape events, so that reading the events costs no
    // round trip: a shaped window's paint arrives as one event per rectangle of its shape.
    xcb_shape_select_input(m_connection, window, 1);
    QRect visible = outline(window);
    // Nothing that happened before the press counts.
    discardEvents();

    const Clock::time_point start = Clock::now();
    pressShortcut();
    QRect painted;
    std::optional<Clock::duration> result;
    pump(start + limit, [&](const xcb_generic_event_t *event, Clock::time_point seen) {
        // The code is compared whole: an event another client sends with SendEvent has its top bit
        // set and doesn't match.
        if (event->response_type == m_shapeEvent) {
            const auto *notify = reinterpret_cast<const xcb_shape_notify_event_t *>(event);
            if (notify->affected_window == window && notify->shape_kind == XCB_SHAPE_SK_BOUNDING)
                visible = QRect(notify->extents_x, notify->extents_y, notify->extents_width, notify->extents_height);
            return false;
        }
        if (event->response_type != m_damageEvent)
            return false;
        const auto *notify = reinterpret_cast<const xcb_damage_notify_event_t *>(event);
        if (notify->damage != damage)
            return false;
        // The union is the bounding box of both rectangles, which suits a round shape whose
        // corners are never painted. With an outline of 100x100, damage of 100x50 at the top is
        // not enough; another 100x50 below it makes 100x100 and ends the wait.
        painted |= QRect(notify->area.x, notify->area.y, notify->area.width, notify->area.height);
        // A null outline, as after a failed query, is never contained, so the wait then lasts
        // until an outline arrives or the limit passes.
        if (!painted.contains(visible))
            return false;
        result = seen - start;
        return true;
    });
    // Done after a timeout as well, or this window's events would keep filling the queue during
    // later measurements.
    xcb_damage_destroy(m_connection, damage);
    xcb_shape_select_input(m_connection, window, 0);
    xcb_flush(m_connection);
    return result;
}

xcb_atom_t XConnection::atom(const char *name)
{
    auto reply = owned(xcb_intern_atom_reply(
        m_connection, xcb_intern_atom(m_connection, 0, static_cast<quint16>(std::strlen(name)), name), nullptr));
    return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
}

// The length is asked for in 32-bit units, so 1 reads up to 4 bytes. A missing property or one of
// another type gives an empty array. The bytes are copied, as the reply doesn't outlive the call.
QByteArray XConnection::property(xcb_window_t window, xcb_atom_t name, xcb_atom_t type, quint32 longs)
{
    auto reply = owned(xcb_get_property_reply(
        m_connection, xcb_get_property(m_connection, 0, window, name, type, 0, longs), nullptr));
    if (!reply)
        return {};
    return QByteArray(static_cast<const char *>(xcb_get_property_value(reply.get())),
                      xcb_get_property_value_length(reply.get()));
}

// The extents are relative to the window's origin, as damage rectangles are, so measureShow() can
// compare the two directly. A window without a shape reports its full rectangle.
QRect XConnection::outline(xcb_window_t window)
{
    auto extents = owned(xcb_shape_query_extents_reply(
        m_connection, xcb_shape_query_extents(m_connection, window), nullptr));
    if (!extents)
        return {};
    return QRect(extents->bounding_shape_extents_x, extents->bounding_shape_extents_y,
                 extents->bounding_shape_extents_width, extents->bounding_shape_extents_height);
}

void XConnection::send(std::initializer_list<std::pair<quint8, quint8>> input)
{
    for (const auto &[type, detail] : input)
        xcb_test_fake_input(m_connection, type, detail, XCB_CURRENT_TIME, m_root, 0, 0, 0);
    xcb_flush(m_connection);
}

} // namespace parlo::bench

namespace parlo::bench {

// Sums the server-side resources and pixmap bytes over the connections of one local process. When
// the extension is absent, a query fails or no connection matches, the default value is returned.
XConnection::ClientResources XConnection::clientResources(qint64 pid)
{
    const xcb_query_extension_reply_t *extension = xcb_get_extension_data(m_connection, &xcb_res_id);
    if (!extension || !extension->present)
        return {};
    // Looking clients up by process id came with version 1.2 of the extension, so that version is
    // announced first.
    free(xcb_res_query_version_reply(m_connection, xcb_res_query_version(m_connection, 1, 2), nullptr));
    // No particular client is named, which asks for the pids of all clients; the loop picks the
    // matching ones.
    xcb_res_client_id_spec_t byPid{XCB_NONE, XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID};
    const auto ids =
        owned(xcb_res_query_client_ids_reply(m_connection, xcb_res_query_client_ids(m_connection, 1, &byPid), nullptr));
    if (!ids)
        return {};
    ClientResources total{0, 0};
    bool found = false;
    for (auto it = xcb_res_query_client_ids_ids_iterator(ids.get()); it.rem; xcb_res_client_id_value_next(&it)) {
        if (xcb_res_client_id_value_value_length(it.data) < 1
            || static_cast<qint64>(*xcb_res_client_id_value_value(it.data)) != pid)
            continue;
        const auto &[id, length] = *it.data;
        const quint32 client = id.client;
        const auto resources = owned(xcb_res_query_client_resources_reply(
            m_connection, xcb_res_query_client_resources(m_connection, client), nullptr));
        const auto bytes = owned(xcb_res_query_client_pixmap_bytes_reply(
            m_connection, xcb_res_query_client_pixmap_bytes(m_connection, client), nullptr));
        // A connection may close between the queries. The whole result is then given up, since a
        // partial sum would look like a real, smaller one.
        if (!resources || !bytes)
            return {};
        for (auto type = xcb_res_query_client_resources_types_iterator(resources.get()); type.rem;
             xcb_res_type_next(&type))
            total.count += type.data->count;
        // The count comes in two 32-bit halves: an overflow of 1 with 5 bytes means 4294967296 +
        // 5. The widening has to come before the shift.
        total.pixmapBytes += (static_cast<long long>(bytes->bytes_overflow) << 32) + bytes->bytes;
        found = true;
    }
    return found ? total : ClientResources{};
}

} // namespace parlo::bench
