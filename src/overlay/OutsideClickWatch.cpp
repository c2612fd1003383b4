#include "OutsideClickWatch.h"

#include <QGuiApplication>
#include <QSet>
#include <QSocketNotifier>
#include <QWindow>

#include <xcb/xcb.h>

// Xlib's macros (None, Bool, Status…) clash with Qt's names: these come last.
#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>

#include <utility>

namespace parlo {

namespace {

xcb_connection_t *qtConnection()
{
    auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    return x11 ? x11->connection() : nullptr;
}

// Walks from the root down the windows under the pointer; the server honours the shapes, so
// a press in a cut-away corner of the ring is over the window beneath it.
OutsideClickWatch::Pointer queryPointer()
{
    OutsideClickWatch::Pointer pointer;
    xcb_connection_t *connection = qtConnection();
    if (!connection)
        return pointer;
    QSet<xcb_window_t> ours;
    for (QWindow *window : QGuiApplication::topLevelWindows()) {
        if (window->isVisible() && window->handle())
            ours.insert(static_cast<xcb_window_t>(window->winId()));
    }
    pointer.overOurs = false;
    xcb_window_t window = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
    // Deeper than any window manager's frames; a bound in case the tree changes meanwhile.
    for (int depth = 0; depth < 16 && window != XCB_WINDOW_NONE; ++depth) {
        if (ours.contains(window)) {
            pointer.overOurs = true;
            break;
        }
        // A window destroyed between two queries answers with an error, which ends the walk.
        xcb_query_pointer_reply_t *reply = xcb_query_pointer_reply(connection, xcb_query_pointer(connection, window), nullptr);
        if (!reply)
            break;
        if (depth == 0) {
            pointer.buttonDown = (reply->mask & (XCB_BUTTON_MASK_1 | XCB_BUTTON_MASK_2 | XCB_BUTTON_MASK_3)) != 0;
        }
        window = reply->child;
        free(reply);
    }
    return pointer;
}

} // namespace

// A connection of its own, so that Qt's event handling never sees the raw events.
struct OutsideClickWatch::PressWatch {
    ::Display *display = nullptr;
    int opcode = 0;
    std::unique_ptr<QSocketNotifier> notifier;

    static std::unique_ptr<PressWatch> open()
    {
        if (QGuiApplication::platformName() != u"xcb")
            return {};
        ::Display *display = XOpenDisplay(nullptr);
        if (!display)
            return {};
        auto watch = std::make_unique<PressWatch>();
        watch->display = display;
        int event = 0;
        int error = 0;
        // Raw events reach the root window whatever holds a grab from XInput 2.1 on.
        int major = 2;
        int minor = 1;
        if (!XQueryExtension(display, "XInputExtension", &watch->opcode, &event, &error)
            || XIQueryVersion(display, &major, &minor) != Success || major < 2 || (major == 2 && minor < 1))
            return {};
        return watch;
    }

    ~PressWatch()
    {
        notifier.reset();
        if (display)
            XCloseDisplay(display);
    }

    void select(bool on)
    {
        unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
        if (on)
            XISetMask(bits, XI_RawButtonPress);
        XIEventMask mask{XIAllMasterDevices, int(sizeof bits), bits};
        XISelectEvents(display, DefaultRootWindow(display), &mask, 1);
        XSync(display, False);
        // Presses from before arming are not this overlay's business.
        pressed();
    }

    // Reads what has arrived; true when a button other than the wheel's went down.
    bool pressed()
    {
        bool seen = false;
        while (XPending(display) > 0) {
            XEvent event;
            XNextEvent(display, &event);
            XGenericEventCookie *cookie = &event.xcookie;
            if (cookie->type != GenericEvent || cookie->extension != opcode || !XGetEventData(display, cookie))
                continue;
            if (cookie->evtype == XI_RawButtonPress) {
                const int button = static_cast<XIRawEvent *>(cookie->data)->detail;
                // Buttons 4 to 7 are scrolling, not clicking.
                if (button < 4 || button > 7)
                    seen = true;
            }
            XFreeEventData(display, cookie);
        }
        return seen;
    }
};

OutsideClickWatch::OutsideClickWatch(QObject *parent)
    : QObject(parent)
{
    connect(qGuiApp, &QGuiApplication::applicationStateChanged, this, &OutsideClickWatch::applicationStateChanged);
    connect(qGuiApp, &QGuiApplication::focusWindowChanged, this, &OutsideClickWatch::focusWindowChanged);
}

OutsideClickWatch::~OutsideClickWatch() = default;

void OutsideClickWatch::prepare()
{
    if (std::exchange(m_prepared, true))
        return;
    if ((m_presses = PressWatch::open())) {
        m_presses->notifier = std::make_unique<QSocketNotifier>(ConnectionNumber(m_presses->display), QSocketNotifier::Read);
        connect(m_presses->notifier.get(), &QSocketNotifier::activated, this, [this] {
            if (m_presses->pressed())
                buttonPressed(queryPointer());
        });
        if (!pointer)
            pointer = queryPointer;
    }
}

void OutsideClickWatch::arm()
{
    m_armed = true;
    m_focusTaken = false;
    prepare();
    if (m_presses)
        m_presses->select(true);
}

void OutsideClickWatch::disarm()
{
    m_armed = false;
    if (m_presses)
        m_presses->select(false);
}

void OutsideClickWatch::applicationStateChanged(Qt::ApplicationState state)
{
    if (!m_armed || !m_focusTaken || state == Qt::ApplicationActive)
        return;
    if (pointer) {
        const Pointer now = pointer();
        if (!now.overOurs && !now.buttonDown)
            return;
    }
    Q_EMIT outsideClick();
}

void OutsideClickWatch::focusWindowChanged(QWindow *window)
{
    if (m_armed && window)
        m_focusTaken = true;
}

void OutsideClickWatch::buttonPressed(const Pointer &at)
{
    if (m_armed && !at.overOurs)
        Q_EMIT outsideClick();
}

} // namespace parlo
