#pragma once

#include <QString>

namespace parlo {

// Whether the program starts when the user logs in to the desktop session. It sits with the
// other desktop interfaces because the desktop implements it and the settings window, which
// links no desktop class, shows it.
class StartAtLogin {
public:
    virtual ~StartAtLogin() = default;
    virtual bool enabled() const = 0;
    // Turns starting at login on or off; false when the change could not be written, and
    // then nothing changed.
    virtual bool setEnabled(bool enabled) = 0;
    // The folder the setting is written to, named in the message after a refusal.
    virtual QString location() const = 0;
};

} // namespace parlo
