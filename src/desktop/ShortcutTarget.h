#pragma once

#include "Shortcut.h"

namespace parlo {

// What the shortcut recorder needs from the application model: the observable
// "recording" flag and the operation that stores and registers a new shortcut.
class ShortcutTarget {
public:
    virtual ~ShortcutTarget() = default;
    virtual bool recordingShortcut() const = 0;
    virtual void setRecordingShortcut(bool recording) = 0;
    virtual void updateShortcut(const Shortcut &shortcut) = 0;
};

} // namespace parlo
