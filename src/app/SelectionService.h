#pragma once

#include "SelectionContext.h"

#include <optional>

namespace parlo {

// How an insertion ended.
enum class InsertResult {
    inserted,   // the new text stands in place of the captured selection
    changed,    // the field is as it was: its selection is not the captured one any more
    unwritable, // the field is as it was: this program cannot write into it
    keysHeld,   // the field is as it was: a paste was due while the user held a modifier key
    unverified, // a paste was sent, and what the field holds now could not be confirmed
    altered,    // the field was changed and could not be put back as it was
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
    // Replaces the captured selection with text, only while it is unchanged: through the
    // accessibility interface, or by pasting where that cannot write. After a failed write
    // the original text is put back where it was taken away; a paste is never undone.
    virtual InsertResult insert(const QString &text, const SelectionContext &context) = 0;
    // Asks the desktop for access to other applications' text. True when it opened a
    // settings page that the user now sees; false when there was none to open.
    virtual bool requestPermission() = 0;
};

} // namespace parlo
