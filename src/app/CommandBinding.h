#pragma once

#include "Shortcut.h"

namespace parlo {

// A key the desktop itself gives the command "parlo --toggle", for sessions that let no program
// take a key of its own. The desktop implements it (GNOME's custom shortcuts); the settings
// window, which links no desktop class, offers it. Each call asks the desktop afresh.
class CommandBinding {
public:
    virtual ~CommandBinding() = default;
    // Whether the desktop's list holds our binding; false also when the desktop cannot be asked.
    virtual bool installed() const = 0;
    // Binds the command to the shortcut, next to the user's other bindings; false when the
    // desktop refused or could not be reached, and then the user binds it by hand.
    virtual bool install(const Shortcut &shortcut) = 0;
    // Takes only our binding out again; false when that failed.
    virtual bool remove() = 0;
};

} // namespace parlo
