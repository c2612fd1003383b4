#pragma once

#include <QtGlobal>

#include <functional>

namespace parlo {

// The desktop's global key service: claims a combination of a stored key code and
// stored modifier bits for this process alone.
class KeyGrabber {
public:
    virtual ~KeyGrabber() = default;

    // True when the combination is now ours; false when the desktop refused it.
    virtual bool grab(quint32 keyCode, quint32 modifiers) = 0;
    virtual void release(quint32 keyCode, quint32 modifiers) = 0;

    // Called for each press of a grabbed combination (not for its auto-repeats) with the
    // X server's time of the press, which the window that opens in answer passes on so
    // that the window manager lets it take focus.
    std::function<void(quint32 time)> pressed;

    // Called when a held combination is gone: the keyboard map changed and its new key codes
    // could not be claimed. The grabber holds it no longer.
    std::function<void(quint32 keyCode, quint32 modifiers)> lost;
};

} // namespace parlo
