/*
 * Keeps a yes-or-no answer to whether a selection has an owner. The constructor subscribes to
 * XFixes events for the selection and then asks the server once; from there nativeEventFilter()
 * updates m_runs as the application's event loop delivers the changes, and runs() just reads it.
 * Where the subscription could not be made, runs() asks the server each time.
 */
#include "CompositorWatch.h"

#include <QCoreApplication>

#include <xcb/xfixes.h>

#include <cstdlib>
#include <map>
#include <memory>
#include <utility>

namespace parlo {

CompositorWatch &CompositorWatch::of(xcb_connection_t *connection, xcb_atom_t selection)
{
    // The map lives until the process exits, so its watches can outlast the application object;
    // the destructor checks for that.
    static std::map<std::pair<xcb_connection_t *, xcb_atom_t>, std::unique_ptr<CompositorWatch>> watches;
    std::unique_ptr<CompositorWatch> &watch = watches[{connection, selection}];
    if (!watch)
        watch = std::make_unique<CompositorWatch>(connection, selection);
    return *watch;
}

CompositorWatch::CompositorWatch(xcb_connection_t *connection, xcb_atom_t selection)
    : m_connection(connection)
    , m_selection(selection)
{
    // The reply belongs to xcb's own cache and must not be freed, unlike the replies held in
    // unique_ptr here.
    const xcb_query_extension_reply_t *xfixes = xcb_get_extension_data(connection, &xcb_xfixes_id);
    if (xfixes && xfixes->present) {
        // Each client says which version it speaks before its first XFixes request.
        std::unique_ptr<xcb_xfixes_query_version_reply_t, decltype(&std::free)> version(
            xcb_xfixes_query_version_reply(connection, xcb_xfixes_query_version(connection, 1, 0), nullptr),
            &std::free);
        if (version && version->major_version >= 1) {
            // A window of the watch's own, so that no other selection request of this client
            // (Qt's own among them) is replaced.
            const xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
            m_window = xcb_generate_id(connection);
            // Never mapped, it serves only as the address for events. An input-only window must
            // have depth and border width 0.
            xcb_create_window(connection, XCB_COPY_FROM_PARENT, m_window, screen->root, -1, -1, 1, 1, 0,
                              XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr);
            xcb_xfixes_select_selection_input(connection, m_window, selection,
                                              XCB_XFIXES_SELECTION_EVENT_MASK_SET_SELECTION_OWNER
                                                  | XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_WINDOW_DESTROY
                                                  | XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_CLIENT_CLOSE);
            // The server assigns first_event at run time. Extension events are numbered from 64
            // up, so 0 stays free to mean that there is no subscription.
            m_notifyEvent = static_cast<quint8>(xfixes->first_event + XCB_XFIXES_SELECTION_NOTIFY);
            // The application object must exist before the first watch is made.
            QCoreApplication::instance()->installNativeEventFilter(this);
        }
    }
    // Asked after the events were asked for, so that no change falls between the two.
    m_runs = ask();
}

CompositorWatch::~CompositorWatch()
{
    if (m_window == XCB_WINDOW_NONE)
        return;
    if (QCoreApplication *application = QCoreApplication::instance())
        application->removeNativeEventFilter(this);
}

bool CompositorWatch::runs()
{
    return m_notifyEvent ? m_runs : ask();
}

bool CompositorWatch::ask() const
{
    // Waits for the server's reply; a failed request gives null and counts as no owner.
    std::unique_ptr<xcb_get_selection_owner_reply_t, decltype(&std::free)> owner(
        xcb_get_selection_owner_reply(m_connection, xcb_get_selection_owner(m_connection, m_selection), nullptr),
        &std::free);
    return owner && owner->owner != XCB_WINDOW_NONE;
}

bool CompositorWatch::nativeEventFilter(const QByteArray &eventType, void *message, qintptr *)
{
    if (eventType != "xcb_generic_event_t")
        return false;
    const auto *event = static_cast<const xcb_generic_event_t *>(message);
    // The top bit marks events sent by another client: with a notify event of 87, both 87 and 215
    // match.
    if ((event->response_type & 0x7f) != m_notifyEvent)
        return false;
    const auto *notify = reinterpret_cast<const xcb_xfixes_selection_notify_event_t *>(event);
    // A new owner replacing the old one leaves the answer true; only an owner of none clears it.
    if (notify->window == m_window && notify->selection == m_selection)
        m_runs = notify->owner != XCB_WINDOW_NONE;
    // The event is only observed, so Qt and other filters still receive it.
    return false;
}

} // namespace parlo
