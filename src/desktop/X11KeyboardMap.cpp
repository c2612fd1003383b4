/*
 * Builds a table from X key codes to keysyms, one keysym for each layout group, out of the
 * server's XKB keymap. read() sets up XKB on the connection, finds the core keyboard, lets
 * xkbcommon build its keymap and copies the symbols into plain vectors, so the result does not
 * depend on the library's objects. If one of the setup steps fails, the answer is nothing.
 */
#include "X11KeyboardMap.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QtGui/qguiapplication_platform.h>

#include <xkbcommon/xkbcommon-x11.h>

#include <algorithm>
#include <cstdarg>
#include <memory>

namespace parlo::X11KeyboardMap {
namespace {

struct ContextDeleter {
    void operator()(xkb_context *context) const { xkb_context_unref(context); }
};
struct KeymapDeleter {
    void operator()(xkb_keymap *keymap) const { xkb_keymap_unref(keymap); }
};

// The library reports problems on stderr by default; this program prints nothing.
void dropLog(xkb_context *, xkb_log_level, const char *, va_list) {}

} // namespace

std::optional<KeyMapping::KeyboardMap> read(xcb_connection_t *connection)
{
    // The extension has to be set up before the other xkbcommon-x11 calls can use this connection.
    if (!connection
        || !xkb_x11_setup_xkb_extension(connection, XKB_X11_MIN_MAJOR_XKB_VERSION, XKB_X11_MIN_MINOR_XKB_VERSION,
                                        XKB_X11_SETUP_XKB_EXTENSION_NO_FLAGS, nullptr, nullptr, nullptr, nullptr))
        return std::nullopt;
    const int32_t device = xkb_x11_get_core_keyboard_device_id(connection);
    if (device < 0)
        return std::nullopt;
    // The keymap comes from the server, so the context needs neither keymap files on disk nor
    // names from the environment.
    const auto flags = static_cast<xkb_context_flags>(XKB_CONTEXT_NO_DEFAULT_INCLUDES | XKB_CONTEXT_NO_ENVIRONMENT_NAMES);
    const std::unique_ptr<xkb_context, ContextDeleter> context(xkb_context_new(flags));
    if (!context)
        return std::nullopt;
    xkb_context_set_log_fn(context.get(), dropLog);
    const std::unique_ptr<xkb_keymap, KeymapDeleter> keymap(
        xkb_x11_keymap_new_from_device(context.get(), connection, device, XKB_KEYMAP_COMPILE_NO_FLAGS));
    if (!keymap)
        return std::nullopt;

    const xkb_layout_index_t groups = xkb_keymap_num_layouts(keymap.get());
    // Codes above 255 do not fit the map's quint8 key and would wrap onto other keys.
    const xkb_keycode_t last = std::min<xkb_keycode_t>(xkb_keymap_max_keycode(keymap.get()), 255);
    KeyMapping::KeyboardMap map;
    for (xkb_keycode_t key = xkb_keymap_min_keycode(keymap.get()); key <= last; ++key) {
        const xkb_layout_index_t ownGroups = xkb_keymap_num_layouts_for_key(keymap.get(), key);
        // A key without groups gets no entry, which also keeps the modulo below from dividing by
        // zero.
        if (ownGroups == 0)
            continue;
        std::vector<quint32> keysyms(groups, XKB_KEY_NoSymbol);
        for (xkb_layout_index_t g = 0; g < groups; ++g) {
            // A key with fewer groups than the keyboard wraps around, as the server does.
            const xkb_keysym_t *syms = nullptr;
            // Level 0 is the key without Shift, and only its first symbol is kept. With three
            // groups on the keyboard and two on the key, g runs 0, 1, 2 and reads groups 0, 1, 0.
            // A group without a symbol stays XKB_KEY_NoSymbol.
            if (xkb_keymap_key_get_syms_by_level(keymap.get(), key, g % ownGroups, 0, &syms) > 0)
                keysyms[g] = syms[0];
        }
        map.emplace(static_cast<quint8>(key), std::move(keysyms));
    }
    return map;
}

std::optional<KeyMapping::KeyboardMap> readForApplication()
{
    auto *app = qobject_cast<QGuiApplication *>(QCoreApplication::instance());
    auto *x11 = app ? app->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? read(x11->connection()) : std::nullopt;
}

} // namespace parlo::X11KeyboardMap
