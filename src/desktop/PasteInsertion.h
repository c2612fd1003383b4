#pragma once

#include "SelectionService.h"

#include <QString>

#include <chrono>
#include <functional>

namespace parlo {

// The field a paste goes into: the element of a captured selection, seen through the
// accessibility interface.
class PasteField {
public:
    // What stands where the captured selection was.
    enum class Content {
        asCaptured, // the selected text, everything around it as it was
        replaced,   // the new text, everything around it as it was
        other,      // anything else, or what cannot be read
    };

    virtual ~PasteField() = default;
    // True also when it cannot be told: what may be a password is never written.
    virtual bool mayBePassword() = 0;
    // Asks the window manager to bring the field's window to the front.
    virtual void activate() = 0;
    // Whether the field has the keyboard focus, so that a key sent now reaches it.
    virtual bool focused() = 0;
    // Whether the field's selection is the captured one.
    virtual bool selectionAsCaptured() = 0;
    virtual Content content(const QString &text) = 0;
    // Gives the focus back to the window that had it before (the draft's panel).
    virtual void returnFocus() = 0;
};

// Sends the paste shortcut to the window with the keyboard focus.
class PasteKeys {
public:
    virtual ~PasteKeys() = default;
    // Whether the user holds a modifier key: with it, the shortcut would be another one.
    virtual bool modifiersHeld() = 0;
    // False when the keys could not be sent at all.
    virtual bool sendPaste() = 0;
};

// The clipboard that carries the draft to the paste.
class PasteClipboard {
public:
    virtual ~PasteClipboard() = default;
    // Keeps what the clipboard holds now, in all its formats, and puts text there instead.
    // False when that could not be done; the clipboard is then as it was.
    virtual bool hold(const QString &text) = 0;
    // Whether an application has asked for the held text since hold().
    virtual bool taken() const = 0;
    // Puts the kept content back once the paste has taken the text (at once when it has,
    // otherwise when it does or after a while), unless something else was put on the
    // clipboard meanwhile.
    virtual void putBack() = 0;
};

// Inserting a draft by pasting it, for a field that cannot be written through the
// accessibility interface but takes a paste as the user's own. The selection is checked
// once the field has the focus, right before the keys go; the result is read back once the
// target has taken the text, and what cannot be confirmed is reported, never corrected
// blindly: a paste that arrives late must not meet an undo.
namespace PasteInsertion {

struct Timing {
    std::chrono::milliseconds step{25};
    int keySteps = 80;   // for the user to let go of a modifier
    int focusSteps = 40; // for the window manager and the toolkit to move the focus
    int pasteSteps = 80; // for the target to take the clipboard and show the text
};

// Lets the event loop run for a while: the target asks this process for the clipboard.
using Wait = std::function<void(std::chrono::milliseconds)>;

InsertResult run(const QString &text, PasteField &field, PasteKeys &keys, PasteClipboard &clipboard,
                 const Wait &wait, const Timing &timing = {});

} // namespace PasteInsertion

} // namespace parlo
