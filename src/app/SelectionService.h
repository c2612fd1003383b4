#pragma once

#include "SelectionContext.h"

#include <optional>

namespace parlo {

// How an insertion ended.
enum class InsertResult {
    inserted, // the new text stands in place of the captured selection
    refused,  // the field is as it was: the selection changed, or the field cannot be written
    altered,  // the field was changed and could not be put back as it was
};

// What a capture found: the selection, or nothing, and then whether there was one that
// was too long to take (its text is not kept).
struct Capture {
    std::optional<SelectionContext> context;
    bool tooLong = false;
};

// The one place that touches other applications' text. Synchronous, main thread only.
class SelectionService {
public:
    virtual ~SelectionService() = default;

    // The current selection of the focused application other than this one, or nothing.
    std::optional<SelectionContext> capture() { return inspect().context; }
    // The same, saying also when a selection was refused for its length.
    virtual Capture inspect() = 0;
    // Replaces the captured selection with text, only while it is unchanged. After any
    // failure the original text is put back where it was taken away.
    virtual InsertResult insert(const QString &text, const SelectionContext &context) = 0;
    // Asks the desktop for access to other applications' text. True when it opened a
    // settings page that the user now sees; false when there was none to open.
    virtual bool requestPermission() = 0;
};

} // namespace parlo
