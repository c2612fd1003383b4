// Keys and the pointer for a KWin session without input devices, through KWin's fake-input
// protocol: the test's hands. It reads one command a line from stdin and answers "ok" once
// KWin has taken the event (a round trip), "error" for a line it does not understand:
//
//   key CODE 1|0        an evdev key code pressed (1) or released (0)
//   button CODE 1|0     an evdev button code (BTN_LEFT is 272)
//   move X Y            the pointer to a point of the desktop, in logical pixels
//
// It prints "ready" once KWin has given it the device. One device lives as long as the helper,
// so keys held down across lines stay held.
#include "fake-input-client-protocol.h"

#include <wayland-client.h>

#include <cstdio>
#include <cstring>
#include <iostream>
#include <sstream>
#include <string>

namespace {

struct Globals {
    org_kde_kwin_fake_input *fakeInput = nullptr;
};

void announced(void *data, wl_registry *registry, uint32_t name, const char *interface, uint32_t version)
{
    auto *globals = static_cast<Globals *>(data);
    if (std::strcmp(interface, org_kde_kwin_fake_input_interface.name) == 0 && version >= 4)
        globals->fakeInput =
            static_cast<org_kde_kwin_fake_input *>(wl_registry_bind(registry, name, &org_kde_kwin_fake_input_interface, 4));
}

void removed(void *, wl_registry *, uint32_t) {}

const wl_registry_listener registryListener = {announced, removed};

bool handle(org_kde_kwin_fake_input *input, const std::string &line)
{
    std::istringstream words(line);
    std::string command;
    words >> command;
    if (command == "key" || command == "button") {
        uint32_t code = 0, pressed = 0;
        if (!(words >> code >> pressed) || pressed > 1)
            return false;
        if (command == "key")
            org_kde_kwin_fake_input_keyboard_key(input, code, pressed);
        else
            org_kde_kwin_fake_input_button(input, code, pressed);
        return true;
    }
    if (command == "move") {
        double x = 0, y = 0;
        if (!(words >> x >> y))
            return false;
        org_kde_kwin_fake_input_pointer_motion_absolute(input, wl_fixed_from_double(x), wl_fixed_from_double(y));
        return true;
    }
    return false;
}

} // namespace

int main()
{
    wl_display *display = wl_display_connect(nullptr);
    if (!display) {
        std::cerr << "kwin-input: no Wayland display\n";
        return 1;
    }
    Globals globals;
    wl_registry *registry = wl_display_get_registry(display);
    wl_registry_add_listener(registry, &registryListener, &globals);
    if (wl_display_roundtrip(display) < 0 || !globals.fakeInput) {
        std::cerr << "kwin-input: the compositor offers no org_kde_kwin_fake_input (version 4)\n";
        return 1;
    }
    org_kde_kwin_fake_input_authenticate(globals.fakeInput, "Kestrin Parlo end-to-end tests",
                                         "keys and clicks of a test user");
    if (wl_display_roundtrip(display) < 0)
        return 1;
    std::cout << "ready" << std::endl;

    std::string line;
    while (std::getline(std::cin, line)) {
        const bool understood = handle(globals.fakeInput, line);
        if (wl_display_roundtrip(display) < 0) {
            std::cerr << "kwin-input: the compositor went away\n";
            return 1;
        }
        std::cout << (understood ? "ok" : "error") << std::endl;
    }
    org_kde_kwin_fake_input_destroy(globals.fakeInput);
    wl_registry_destroy(registry);
    wl_display_disconnect(display);
    return 0;
}
