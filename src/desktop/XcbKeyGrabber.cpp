#include "XcbKeyGrabber.h"

#include "KeyMapping.h"
#include "X11KeyboardMap.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QTimer>
#include <QtGui/qguiapplication_platform.h>

#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>
#include <X11/keysym.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <utility>

namespace parlo {
namespace {

// The XKB events that say the keyboard map changed (XkbNewKeyboardNotify, XkbMapNotify).
constexpr quint8 xkbNewKeyboardNotify = 0;
constexpr quint8 xkbMapNotify = 1;

// The first event code of the XKB extension, 0 without it.
quint8 xkbFirstEvent(xcb_connection_t *connection)
{
    static constexpr char name[] = "XKEYBOARD";
    xcb_query_extension_reply_t *reply = xcb_query_extension_reply(
        connection, xcb_query_extension(connection, sizeof name - 1, name), nullptr);
    const quint8 first = reply && reply->present ? reply->first_event : 0;
    std::free(reply);
    return first;
}

// Whether the event says that the keyboard map or the modifier map changed.
bool changesKeyboard(const xcb_generic_event_t *event, quint8 xkbEvent)
{
    const quint8 type = event->response_type & 0x7f;
    if (type == XCB_MAPPING_NOTIFY)
        return reinterpret_cast<const xcb_mapping_notify_event_t *>(event)->request != XCB_MAPPING_POINTER;
    if (xkbEvent == 0 || type != xkbEvent)
        return false;
    // The second byte of every XKB event is its kind.
    const quint8 kind = reinterpret_cast<const quint8 *>(event)[1];
    return kind == xkbNewKeyboardNotify || kind == xkbMapNotify;
}

struct KeySymbolsDeleter {
    void operator()(xcb_key_symbols_t *symbols) const { xcb_key_symbols_free(symbols); }
};
using KeySymbols = std::unique_ptr<xcb_key_symbols_t, KeySymbolsDeleter>;

struct ServerModifiers {
    KeyMapping::XModifierMasks masks;
    quint16 numLock = 0x0010; // Mod2
};

// Reads which of Mod1…Mod5 carry Alt, Super and NumLock on this server.
ServerModifiers serverModifiers(xcb_connection_t *connection, xcb_key_symbols_t *symbols)
{
    ServerModifiers result;
    xcb_get_modifier_mapping_reply_t *reply =
        xcb_get_modifier_mapping_reply(connection, xcb_get_modifier_mapping(connection), nullptr);
    if (!reply)
        return result;
    const xcb_keycode_t *codes = xcb_get_modifier_mapping_keycodes(reply);
    const int perModifier = reply->keycodes_per_modifier;
    bool alt = false, super = false, numLock = false;
    for (int modifier = 3; modifier < 8; ++modifier) { // Mod1 … Mod5
        const auto mask = static_cast<quint16>(1u << modifier);
        for (int i = 0; i < perModifier; ++i) {
            const xcb_keycode_t code = codes[modifier * perModifier + i];
            if (code == 0)
                continue;
            const xcb_keysym_t sym = xcb_key_symbols_get_keysym(symbols, code, 0);
            if (!alt && (sym == XK_Alt_L || sym == XK_Alt_R)) {
                result.masks.alt = mask;
                alt = true;
            } else if (!super && (sym == XK_Super_L || sym == XK_Super_R)) {
                result.masks.super = mask;
                super = true;
            } else if (!numLock && sym == XK_Num_Lock) {
                result.numLock = mask;
                numLock = true;
            }
        }
    }
    std::free(reply);
    return result;
}

std::array<quint16, 4> lockVariants(quint16 numLock)
{
    return {0, KeyMapping::xLockMask, numLock, static_cast<quint16>(KeyMapping::xLockMask | numLock)};
}

} // namespace

XcbKeyGrabber::XcbKeyGrabber(xcb_connection_t *connection, quint32 root)
    : m_connection(connection)
    , m_root(root)
    // Qt selects the XKB keyboard events on its connection; they pass this filter too.
    , m_xkbEvent(xkbFirstEvent(connection))
{
    QCoreApplication::instance()->installNativeEventFilter(this);
}

XcbKeyGrabber::~XcbKeyGrabber()
{
    if (QCoreApplication::instance())
        QCoreApplication::instance()->removeNativeEventFilter(this);
    const std::vector<Grab> all = std::exchange(m_grabs, {});
    for (const Grab &g : all)
        ungrab(g);
    xcb_flush(m_connection);
}

std::unique_ptr<XcbKeyGrabber> XcbKeyGrabber::forApplication()
{
    auto *app = qobject_cast<QGuiApplication *>(QCoreApplication::instance());
    auto *x11 = app ? app->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    xcb_connection_t *connection = x11 ? x11->connection() : nullptr;
    if (!connection)
        return nullptr;
    const xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
    if (!screen)
        return nullptr;
    return std::make_unique<XcbKeyGrabber>(connection, screen->root);
}

bool XcbKeyGrabber::grab(quint32 keyCode, quint32 modifiers)
{
    // Read the keyboard fresh each time: layouts and modifier maps change at run time.
    KeySymbols symbols(xcb_key_symbols_alloc(m_connection));
    if (!symbols)
        return false;
    const ServerModifiers server = serverModifiers(m_connection, symbols.get());

    // The physical key the recorder names keyCode, also where the layout lacks its keysym
    // (K on a Ukrainian-only keyboard).
    Grab grab{keyCode, modifiers,
              KeyMapping::xKeycodes(X11KeyboardMap::read(m_connection).value_or(KeyMapping::KeyboardMap{}), keyCode),
              KeyMapping::xModifiers(modifiers, server.masks),
              static_cast<quint16>(KeyMapping::xLockMask | server.numLock)};
    if (grab.keycodes.empty())
        return false;

    // Grab every variant, then check them all: a refusal (BadAccess) of any one means
    // another client holds the combination, and the others are given back.
    std::vector<xcb_void_cookie_t> cookies;
    for (quint8 code : grab.keycodes) {
        for (quint16 lock : lockVariants(server.numLock)) {
            cookies.push_back(xcb_grab_key_checked(m_connection, 0, m_root,
                                                   static_cast<quint16>(grab.mask | lock), code,
                                                   XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
        }
    }
    bool refused = false;
    for (xcb_void_cookie_t cookie : cookies) {
        if (xcb_generic_error_t *error = xcb_request_check(m_connection, cookie)) {
            refused = true;
            std::free(error);
        }
    }
    if (refused) {
        // Ungrabbing a variant that another client holds does not touch that client's grab.
        ungrab(grab);
        xcb_flush(m_connection);
        return false;
    }
    m_grabs.push_back(std::move(grab));
    return true;
}

void XcbKeyGrabber::release(quint32 keyCode, quint32 modifiers)
{
    const auto it = std::find_if(m_grabs.begin(), m_grabs.end(), [&](const Grab &g) {
        return g.keyCode == keyCode && g.modifiers == modifiers;
    });
    if (it == m_grabs.end())
        return;
    const Grab released = std::move(*it);
    m_grabs.erase(it);
    ungrab(released);
    xcb_flush(m_connection);
}

void XcbKeyGrabber::ungrab(const Grab &grab)
{
    const auto numLockOf = [](const Grab &g) { return static_cast<quint16>(g.lockMasks & ~KeyMapping::xLockMask); };
    for (quint8 code : grab.keycodes) {
        for (quint16 lock : lockVariants(numLockOf(grab))) {
            // Two stored shortcuts may differ only in bits X does not know, and a grab made
            // again after a keyboard change may hold the same variant: keep what another of
            // our grabs still holds.
            const bool stillHeld = std::any_of(m_grabs.begin(), m_grabs.end(), [&](const Grab &other) {
                const std::array<quint16, 4> locks = lockVariants(numLockOf(other));
                return other.mask == grab.mask
                    && std::find(other.keycodes.begin(), other.keycodes.end(), code) != other.keycodes.end()
                    && std::find(locks.begin(), locks.end(), lock) != locks.end();
            });
            if (!stillHeld)
                xcb_ungrab_key(m_connection, code, m_root, static_cast<quint16>(grab.mask | lock));
        }
    }
}

void XcbKeyGrabber::regrab()
{
    m_regrabQueued = false;
    // Claimed on the new key codes before the old ones are given back: a press that comes
    // in between would otherwise go to the focused window. A change of keyboard comes with
    // the first key a newly used device sends (the first XTest key of a session, a second
    // keyboard), so that press is often the shortcut itself. Grabbing again what this client
    // already holds is allowed and keeps the grab.
    const std::vector<Grab> old = std::exchange(m_grabs, {});
    for (const Grab &g : old) {
        if (!grab(g.keyCode, g.modifiers) && lost)
            lost(g.keyCode, g.modifiers);
    }
    // Only what the new grabs do not hold again.
    for (const Grab &g : old)
        ungrab(g);
    xcb_flush(m_connection);
}

bool XcbKeyGrabber::nativeEventFilter(const QByteArray &eventType, void *message, qintptr *)
{
    if (eventType != "xcb_generic_event_t")
        return false;
    const auto *event = static_cast<const xcb_generic_event_t *>(message);
    const quint8 type = event->response_type & 0x7f;
    if (changesKeyboard(event, m_xkbEvent)) {
        // One change sends several events; the grab follows once they are all in, and Qt
        // reads each of them too.
        if (!m_grabs.empty() && !std::exchange(m_regrabQueued, true))
            QTimer::singleShot(0, &m_queue, [this] { regrab(); });
        return false;
    }
    if (type != XCB_KEY_PRESS && type != XCB_KEY_RELEASE)
        return false;
    const auto *key = static_cast<const xcb_key_press_event_t *>(message);
    const auto holds = [&](const Grab &g) {
        return std::find(g.keycodes.begin(), g.keycodes.end(), key->detail) != g.keycodes.end();
    };
    if (type == XCB_KEY_RELEASE) {
        // Modifiers may already be up; any grab of this key counts.
        if (std::none_of(m_grabs.begin(), m_grabs.end(), holds))
            return false;
        m_held = 0;
        m_releasedKey = key->detail;
        m_releasedTime = key->time;
        // The grab may end before the key is let go (XWayland ends it when the window that opens
        // takes the focus), and the release then goes to that window of ours: it still ends the
        // press, or the next press would pass for auto-repeat. That window gets it too.
        return key->event == m_root;
    }
    if (key->event != m_root)
        return false;
    const auto matches = [&](const Grab &g) {
        return holds(g) && (key->state & 0xff & ~g.lockMasks) == g.mask;
    };
    if (std::none_of(m_grabs.begin(), m_grabs.end(), matches))
        return false;
    // Auto-repeat sends presses without releases (detectable auto-repeat) or a release
    // and a press with the same time stamp.
    const bool repeat =
        m_held == key->detail || (m_releasedKey == key->detail && m_releasedTime == key->time);
    m_held = key->detail;
    if (!repeat && pressed)
        pressed(key->time);
    return true;
}

} // namespace parlo
