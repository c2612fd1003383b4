#pragma once

// The seat's keyboard and pointer in a headless Wayland session (wayland-session.sh), driven
// from outside the compositor as a person's: wayvnc's socket in sway, mutter's remote desktop
// API on the session bus in mutter.
#include <QPoint>
#include <QtGlobal>

#include <initializer_list>
#include <memory>

namespace parlo::e2e {

// X keysyms, as both kinds of remote input name keys.
namespace key {
constexpr quint32 super = 0xffeb, control = 0xffe3, shift = 0xffe1, escape = 0xff1b, home = 0xff50, end = 0xff57,
                  down = 0xff54, alt = 0xffe9, f4 = 0xffc1, space = 0x20, a = 0x61, p = 0x70;
}

class RemoteInput {
public:
    virtual ~RemoteInput() = default;
    // Presses the keys in order and lets them go in reverse: a combination.
    virtual bool keys(std::initializer_list<quint32> keysyms) = 0;
    virtual bool move(QPoint at) = 0;
    virtual bool click(QPoint at) = 0;
};

// Whether the session's compositor is mutter (PARLO_SESSION_COMPOSITOR); sway otherwise.
bool inMutter();

// The session's remote input, as wayland-session.sh provides it; none when it cannot be reached.
// With several outputs in sway each has its own, its pointer's places relative to the output.
std::unique_ptr<RemoteInput> remoteInput(int output = 1);

} // namespace parlo::e2e
