/*
 * Types Ctrl+V through the XTEST extension on Qt's own X connection. forApplication() checks that
 * the connection, the extension and a readable keyboard state are there before it hands out an
 * object. sendPaste() then reads the keyboard map and the active layout group, looks up the key
 * codes of both keys and sends four fake key events. Layout and held modifiers are read from the
 * server again on each call, since both can change between calls.
 */
#include "XTestPasteKeys.h"

#include "X11KeyboardMap.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QtGui/qguiapplication_platform.h>

#include <xcb/xcb.h>
#include <xcb/xtest.h>
#include <xkbcommon/xkbcommon-x11.h>

#include <cstdarg>
#include <cstdlib>
#include <memory>

namespace parlo {

namespace {

constexpr quint32 keysymV = 0x0076;        // XK_v
constexpr quint32 keysymControlL = 0xffe3; // XK_Control_L

struct ContextDeleter {
    void operator()(xkb_context *context) const { xkb_context_unref(context); }
};
struct KeymapDeleter {
    void operator()(xkb_keymap *keymap) const { xkb_keymap_unref(keymap); }
};
struct StateDeleter {
    void operator()(xkb_state *state) const { xkb_state_unref(state); }
};

// The library reports problems on stderr by default; this program prints nothing.
void dropLog(xkb_context *, xkb_log_level, const char *, va_list) {}

// The keyboard's state as the server has it now: the layout in use and the keys held.
std::unique_ptr<xkb_state, StateDeleter> keyboardState(xcb_connection_t *connection)
{
    if (!xkb_x11_setup_xkb_extension(connection, XKB_X11_MIN_MAJOR_XKB_VERSION, XKB_X11_MIN_MINOR_XKB_VERSION,
                                     XKB_X11_SETUP_XKB_EXTENSION_NO_FLAGS, nullptr, nullptr, nullptr, nullptr))
        return nullptr;
    const int32_t device = xkb_x11_get_core_keyboard_device_id(connection);
    // The keymap is built from what the server sends, so the context needs neither the include
    // directories nor the XKB environment variables.
    const auto flags = static_cast<xkb_context_flags>(XKB_CONTEXT_NO_DEFAULT_INCLUDES | XKB_CONTEXT_NO_ENVIRONMENT_NAMES);
    const std::unique_ptr<xkb_context, ContextDeleter> context(xkb_context_new(flags));
    // The device id is -1 when the server names no core keyboard.
    if (device < 0 || !context)
        return nullptr;
    xkb_context_set_log_fn(context.get(), dropLog);
    const std::unique_ptr<xkb_keymap, KeymapDeleter> keymap(
        xkb_x11_keymap_new_from_device(context.get(), connection, device, XKB_KEYMAP_COMPILE_NO_FLAGS));
    if (!keymap)
        return nullptr;
    // The state keeps its own reference to the keymap, and the keymap one to the context, so both
    // local owners may let go on return. The result is null when the state cannot be read.
    return std::unique_ptr<xkb_state, StateDeleter>(xkb_x11_state_new_from_device(keymap.get(), connection, device));
}

xcb_window_t rootOf(xcb_connection_t *connection)
{
    // With no screen the iterator's data must not be read; XCB_WINDOW_NONE then makes sendPaste()
    // give up before it sends a key.
    const xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(connection));
    return screens.rem > 0 ? screens.data->root : xcb_window_t(XCB_WINDOW_NONE);
}

} // namespace

XTestPasteKeys::XTestPasteKeys(xcb_connection_t *connection)
    : m_connection(connection)
{
}

std::optional<XTestPasteKeys> XTestPasteKeys::forApplication()
{
    auto *app = qobject_cast<QGuiApplication *>(QCoreApplication::instance());
    auto *x11 = app ? app->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    xcb_connection_t *connection = x11 ? x11->connection() : nullptr;
    if (!connection)
        return std::nullopt;
    const xcb_query_extension_reply_t *xtest = xcb_get_extension_data(connection, &xcb_test_id);
    // The state is read here only as a trial and dropped at once: without it neither the active
    // group nor the held modifiers could be told later.
    if (!xtest || !xtest->present || !keyboardState(connection))
        return std::nullopt;
    return XTestPasteKeys(connection);
}

std::optional<quint8> XTestPasteKeys::keycodeFor(const KeyMapping::KeyboardMap &map, quint32 keysym,
                                                 std::size_t activeGroup)
{
    std::optional<quint8> elsewhere;
    std::size_t elsewhereGroup = 0;
    // Example: with group 1 active, a key whose groups are {0x0076, 0x06cd} does not match 0x0076
    // in group 1, so it is remembered for group 0. It is returned only if no later key has 0x0076
    // in group 1.
    for (const auto &[keycode, groups] : map) {
        if (activeGroup < groups.size() && groups[activeGroup] == keysym)
            return keycode;
        for (std::size_t group = 0; group < groups.size(); ++group) {
            // Strictly less: among keys that have the keysym in the same group, the first one met
            // stays.
            if (groups[group] == keysym && (!elsewhere || group < elsewhereGroup)) {
                elsewhere = keycode;
                elsewhereGroup = group;
                // Groups are walked upwards, so the first match is this key's best one.
                break;
            }
        }
    }
    return elsewhere;
}

std::optional<std::size_t> XTestPasteKeys::activeGroup() const
{
    const std::unique_ptr<xkb_state, StateDeleter> state = keyboardState(m_connection);
    if (!state)
        return std::nullopt;
    // The effective layout combines the held, latched and locked groups, so a layout switched to
    // only while a key is down counts too.
    return xkb_state_serialize_layout(state.get(), XKB_STATE_LAYOUT_EFFECTIVE);
}

bool XTestPasteKeys::modifiersHeld()
{
    // Only keys held down count: Caps Lock and Num Lock are locked, not held.
    const std::unique_ptr<xkb_state, StateDeleter> state = keyboardState(m_connection);
    // A state that cannot be read counts as held, so a failure is never reported as a free
    // keyboard.
    return !state || xkb_state_serialize_mods(state.get(), XKB_STATE_MODS_DEPRESSED) != 0;
}

bool XTestPasteKeys::sendPaste()
{
    const std::optional<KeyMapping::KeyboardMap> map = X11KeyboardMap::read(m_connection);
    const std::optional<std::size_t> group = activeGroup();
    if (!map || !group)
        return false;
    const std::optional<quint8> control = keycodeFor(*map, keysymControlL, *group);
    const std::optional<quint8> v = keycodeFor(*map, keysymV, *group);
    const xcb_window_t root = rootOf(m_connection);
    // Everything is settled before the first event goes out; otherwise Ctrl could be pressed with
    // no V to follow.
    if (!control || !v || root == XCB_WINDOW_NONE)
        return false;
    const auto send = [&](uint8_t type, quint8 keycode) {
        // For XTEST the time is a delay before the event, and XCB_CURRENT_TIME is 0, so there is
        // none. The position arguments matter only for pointer motion.
        return xcb_test_fake_input_checked(m_connection, type, keycode, XCB_CURRENT_TIME, root, 0, 0, 0);
    };
    // Braced initialisers are evaluated from left to right, so the requests leave in this order
    // and V goes down and up while Ctrl is held.
    const xcb_void_cookie_t cookies[] = {
        send(XCB_KEY_PRESS, *control),
        send(XCB_KEY_PRESS, *v),
        send(XCB_KEY_RELEASE, *v),
        send(XCB_KEY_RELEASE, *control),
    };
    bool sent = true;
    // Each cookie is checked even after an error, so that no error is left waiting on the
    // connection Qt shares. The check waits for the server; true means it accepted all four
    // requests, not that a window pasted anything.
    for (const xcb_void_cookie_t cookie : cookies) {
        if (xcb_generic_error_t *error = xcb_request_check(m_connection, cookie)) {
            std::free(error);
            sent = false;
        }
    }
    return sent;
}

} // namespace parlo
