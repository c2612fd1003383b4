/*
 * Finds the pointer's place by mapping a transparent X window over all outputs and waiting for the
 * first pointer event on it. It uses an X connection of its own: connect() opens it and creates
 * the window unmapped, and must succeed before find() can give a place. find() asks for the
 * monitors and returns; readEvents() takes the reply, mapOver() maps the window, and a fresh enter
 * or motion event leads to finish(), which hides the window and calls the answer. The stage tells
 * which of these steps is pending, and one search runs at a time.
 */
#include "XwaylandPointer.h"

#include <QGuiApplication>
#include <QScreen>
#include <QSocketNotifier>

#include <xcb/randr.h>
#include <xcb/xcb.h>
#include <xcb/xcbext.h> // xcb_poll_for_reply

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <tuple>
#include <utility>

namespace parlo {
namespace {

template<typename Reply>
using Owned = std::unique_ptr<Reply, decltype(&std::free)>;

// xcb hands out replies and events allocated with malloc, so they are released with free; a null
// reply gives an empty owner.
template<typename Reply>
Owned<Reply> owned(Reply *reply)
{
    return Owned<Reply>(reply, &std::free);
}

// A true-colour visual with alpha: the window then shows nothing, not even a background.
std::optional<xcb_visualid_t> visualWithAlpha(const xcb_screen_t *screen)
{
    for (xcb_depth_iterator_t depth = xcb_screen_allowed_depths_iterator(screen); depth.rem; xcb_depth_next(&depth)) {
        if (depth.data->depth != 32)
            continue;
        for (xcb_visualtype_iterator_t visual = xcb_depth_visuals_iterator(depth.data); visual.rem;
             xcb_visualtype_next(&visual)) {
            if (visual.data->_class == XCB_VISUAL_CLASS_TRUE_COLOR)
                return visual.data->visual_id;
        }
    }
    return std::nullopt;
}

// Read when the window is mapped and again when the place is known, so a screen change in between
// that breaks the match gives no place.
QList<XwaylandPointer::Screen> qtScreens()
{
    QList<XwaylandPointer::Screen> screens;
    for (const QScreen *screen : QGuiApplication::screens())
        screens.append({screen->geometry(), screen->devicePixelRatio()});
    return screens;
}

} // namespace

XwaylandPointer::XwaylandPointer(QByteArray display, QObject *parent)
    : QObject(parent)
    , m_display(std::move(display))
{
}

XwaylandPointer::~XwaylandPointer()
{
    // The notifier goes first, because xcb_disconnect closes the descriptor it watches.
    delete m_notifier;
    // xcb_connect returns an object even when it fails, and that one has to be released too. An
    // answer still pending is dropped without being called.
    if (m_connection)
        xcb_disconnect(m_connection);
}

bool XwaylandPointer::connect()
{
    // The first outcome stands: a later call returns it and does not try to connect again.
    if (m_connected)
        return *m_connected;
    // Set before any step that can fail, so each early return leaves a recorded failure.
    m_connected = false;
    if (m_display.isEmpty())
        return false;
    m_connection = xcb_connect(m_display.constData(), nullptr);
    if (xcb_connection_has_error(m_connection))
        return false;
    const xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data;
    const xcb_query_extension_reply_t *randr = xcb_get_extension_data(m_connection, &xcb_randr_id);
    if (!screen || !randr || !randr->present)
        return false;
    // Monitors came with RandR 1.5.
    const auto version =
        owned(xcb_randr_query_version_reply(m_connection, xcb_randr_query_version(m_connection, 1, 5), nullptr));
    const std::optional<xcb_visualid_t> visual = visualWithAlpha(screen);
    if (!version || (version->major_version == 1 && version->minor_version < 5) || !visual)
        return false;

    m_root = screen->root;
    // A window whose visual differs from its parent's needs a colormap made for that visual, and a
    // border pixel of its own, or the server refuses it with BadMatch.
    const xcb_colormap_t colormap = xcb_generate_id(m_connection);
    xcb_create_colormap(m_connection, XCB_COLORMAP_ALLOC_NONE, colormap, m_root, *visual);
    m_window = xcb_generate_id(m_connection);
    // Override-redirect: no window manager frames, places, focuses or animates it.
    const quint32 values[] = {0, 0, 1, XCB_EVENT_MASK_ENTER_WINDOW | XCB_EVENT_MASK_POINTER_MOTION, colormap};
    // The values are read in the order of the mask bits, whatever order the flags are written in.
    // Pixel 0 at depth 32 has alpha 0. The 1x1 size is only a start, as mapOver() sets the real
    // one.
    xcb_create_window(m_connection, 32, m_window, m_root, 0, 0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, *visual,
                      XCB_CW_BACK_PIXEL | XCB_CW_BORDER_PIXEL | XCB_CW_OVERRIDE_REDIRECT | XCB_CW_EVENT_MASK
                          | XCB_CW_COLORMAP,
                      values);
    // The colormap is needed only to create the window; freeing it sets the window's colormap
    // attribute to None.
    xcb_free_colormap(m_connection, colormap);
    xcb_flush(m_connection);
    if (xcb_connection_has_error(m_connection))
        return false;
    m_notifier = new QSocketNotifier(xcb_get_file_descriptor(m_connection), QSocketNotifier::Read);
    QObject::connect(m_notifier, &QSocketNotifier::activated, this, &XwaylandPointer::readEvents);
    m_connected = true;
    return true;
}

void XwaylandPointer::find(Answer answer)
{
    // A search still running is given up, and its answer is never called.
    cancel();
    // Here the answer is called before find() returns; otherwise it comes later, from the event
    // loop.
    if (!m_connected.value_or(false) || xcb_connection_has_error(m_connection)) {
        answer(std::nullopt);
        return;
    }
    m_answer = std::move(answer);
    m_stage = Stage::measuring;
    // Only the sequence number is kept, and readEvents() polls for the reply, so the caller does
    // not block. The 1 asks for active monitors only.
    m_monitorsRequest = xcb_randr_get_monitors(m_connection, m_root, 1).sequence;
    // Nothing waits for this reply, so without the flush the request could stay in xcb's buffer.
    xcb_flush(m_connection);
}

void XwaylandPointer::cancel()
{
    // A reply nobody collects would stay queued in xcb. In the other stages there is none: it was
    // already taken or never asked for.
    if (m_stage == Stage::measuring)
        xcb_discard_reply(m_connection, m_monitorsRequest);
    unmap();
    m_answer = nullptr;
}

void XwaylandPointer::unmap()
{
    if (m_stage == Stage::mapped) {
        xcb_unmap_window(m_connection, m_window);
        xcb_flush(m_connection);
    }
    m_stage = Stage::idle;
}

void XwaylandPointer::readEvents()
{
    // The stage is looked at again for each event: once finish() has run, the events left over
    // from the same window are read and dropped.
    while (xcb_generic_event_t *next = xcb_poll_for_event(m_connection)) {
        const auto event = owned(next);
        // Wrapping compare: this event came after the request that followed the map.
        if (m_stage != Stage::mapped || static_cast<qint32>(event->full_sequence - m_fresh) < 0)
            continue;
        // The top bit marks events sent by another client. Errors of unchecked requests arrive
        // here as type 0 and fall to the default.
        switch (event->response_type & 0x7f) {
        case XCB_ENTER_NOTIFY: {
            const auto *enter = reinterpret_cast<const xcb_enter_notify_event_t *>(event.get());
            if (enter->event == m_window)
                finish(QPoint(enter->root_x, enter->root_y));
            break;
        }
        case XCB_MOTION_NOTIFY: {
            const auto *motion = reinterpret_cast<const xcb_motion_notify_event_t *>(event.get());
            if (motion->event == m_window)
                finish(QPoint(motion->root_x, motion->root_y));
            break;
        }
        default:
            break;
        }
    }
    if (m_stage == Stage::measuring) {
        void *reply = nullptr;
        xcb_generic_error_t *error = nullptr;
        // Zero means the reply is not here yet; the stage stays at measuring and the next
        // activation polls again.
        if (xcb_poll_for_reply(m_connection, m_monitorsRequest, &reply, &error)) {
            std::free(error);
            const auto monitors = owned(static_cast<xcb_randr_get_monitors_reply_t *>(reply));
            // After an error the list stays empty, which sameOutputs() refuses, so the search ends
            // without a place.
            QList<QRect> rects;
            if (monitors) {
                for (auto it = xcb_randr_get_monitors_monitors_iterator(monitors.get()); it.rem;
                     xcb_randr_monitor_info_next(&it))
                    rects.append(QRect(it.data->x, it.data->y, it.data->width, it.data->height));
            }
            mapOver(rects);
        }
    }
    if (xcb_connection_has_error(m_connection)) {
        // XWayland has gone: nothing more comes from this connection.
        m_notifier->setEnabled(false);
        // From now on find() answers at once with nothing, and connect() returns false.
        m_connected = false;
        finish(std::nullopt);
    }
}

void XwaylandPointer::mapOver(const QList<QRect> &monitors)
{
    // Kept for finish(), which needs the same monitors to translate the place.
    m_monitors = monitors;
    const QList<Screen> screens = qtScreens();
    // Where no place could be taken as it comes, nothing is mapped for nothing.
    const bool unscaled = std::any_of(screens.begin(), screens.end(), [](const Screen &screen) {
        return qFuzzyCompare(screen.scale, 1.0);
    });
    if (!unscaled || !sameOutputs(monitors, screens)) {
        finish(std::nullopt);
        return;
    }
    // The bounding box of all monitors: 1920x1080 at (0,0) and 1280x1024 at (1920,0) give
    // 3200x1080. It can take in areas that no monitor shows.
    QRect cover;
    for (const QRect &monitor : monitors)
        cover |= monitor;
    // Over every output and above every other X window.
    const quint32 values[] = {static_cast<quint32>(cover.x()), static_cast<quint32>(cover.y()),
                              static_cast<quint32>(cover.width()), static_cast<quint32>(cover.height()),
                              XCB_STACK_MODE_ABOVE};
    // Stack mode "above" without a sibling means above all siblings. A negative x or y keeps its
    // bits through the cast, and the server reads it as signed.
    xcb_configure_window(m_connection, m_window,
                         XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y | XCB_CONFIG_WINDOW_WIDTH
                             | XCB_CONFIG_WINDOW_HEIGHT | XCB_CONFIG_WINDOW_STACK_MODE,
                         values);
    xcb_map_window(m_connection, m_window);
    // XWayland answers the map at once from where it last saw the pointer. Whatever comes
    // after this request comes from the compositor's enter on the window.
    const xcb_get_input_focus_cookie_t after = xcb_get_input_focus(m_connection);
    // Only the request's number matters, as a marker; its reply is of no use.
    xcb_discard_reply(m_connection, after.sequence);
    // If the map is request 40, this is 41: events stamped 40 are skipped, those from 41 on count.
    // The signed difference holds across the wrap too: with 0xffffffff here, an event stamped 1 is
    // 2 ahead.
    m_fresh = after.sequence;
    m_stage = Stage::mapped;
    xcb_flush(m_connection);
}

void XwaylandPointer::finish(std::optional<QPoint> root)
{
    unmap();
    // Taken out before the call, so the answer may start a new find() without its own answer being
    // lost, and a second finish() finds nothing to call.
    Answer answer = std::exchange(m_answer, nullptr);
    if (!answer)
        return;
    answer(root ? qtPlace(*root, m_monitors, qtScreens()) : std::nullopt);
}

bool XwaylandPointer::sameOutputs(const QList<QRect> &xMonitors, const QList<Screen> &screens)
{
    // Equal rectangles mean that X and Qt use the same coordinates. A 3840x2160 monitor that Qt
    // shows as 1920x1080 at scale 2 does not match.
    if (xMonitors.isEmpty() || xMonitors.size() != screens.size())
        return false;
    QList<QRect> geometries;
    for (const Screen &screen : screens)
        geometries.append(screen.geometry);
    // The same rectangles, in any order.
    const auto ordered = [](QList<QRect> rects) {
        // All four values take part, so equal sets sort into equal lists, and a rectangle that
        // occurs twice must occur twice on both sides.
        std::sort(rects.begin(), rects.end(), [](const QRect &a, const QRect &b) {
            return std::make_tuple(a.x(), a.y(), a.width(), a.height())
                < std::make_tuple(b.x(), b.y(), b.width(), b.height());
        });
        return rects;
    };
    return ordered(xMonitors) == ordered(geometries);
}

std::optional<QPointF> XwaylandPointer::qtPlace(QPoint x, const QList<QRect> &xMonitors,
                                                const QList<Screen> &screens)
{
    if (!sameOutputs(xMonitors, screens))
        return std::nullopt;
    const auto holder =
        std::find_if(screens.begin(), screens.end(), [x](const Screen &screen) { return screen.geometry.contains(x); });
    // With the two monitors above, (2000,500) lies on the second and is returned as it is if that
    // screen's scale is 1. (2000,1050) lies below it, on no screen, and gives nothing.
    if (holder == screens.end() || !qFuzzyCompare(holder->scale, 1.0))
        return std::nullopt;
    return QPointF(x);
}

} // namespace parlo
