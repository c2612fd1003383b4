#pragma once

#include "SelectionContext.h"

#include <optional>

namespace parlo {

// The one place that touches other applications' text. Synchronous, main thread only.
class SelectionService {
public:
    virtual ~SelectionService() = default;

    // The current selection of the focused application other than this one, or nothing.
    virtual std::optional<SelectionContext> capture() = 0;
    // Replaces the captured selection with text, only while it is unchanged; true when the
    // new text is in place.
    virtual bool insert(const QString &text, const SelectionContext &context) = 0;
    // Asks the desktop for access to other applications' text.
    virtual void requestPermission() = 0;
};

} // namespace parlo
