#include "PasteInsertion.h"

namespace parlo::PasteInsertion {

namespace {

// Waits in steps until done says so; false when the steps ran out first.
bool waitUntil(const std::function<bool()> &done, int steps, const Wait &wait, std::chrono::milliseconds step)
{
    for (int i = 0; i < steps; ++i) {
        if (done())
            return true;
        wait(step);
    }
    return done();
}

} // namespace

InsertResult run(const QString &text, PasteField &field, PasteKeys &keys, PasteClipboard &clipboard,
                 const Wait &wait, const Timing &timing)
{
    if (field.mayBePassword())
        return InsertResult::unwritable;
    // Before the target has the focus: a key held now would reach it, and a held modifier
    // would turn the paste into another shortcut.
    if (!waitUntil([&] { return !keys.modifiersHeld(); }, timing.keySteps, wait, timing.step))
        return InsertResult::keysHeld;

    field.activate();
    if (!waitUntil([&] { return field.focused(); }, timing.focusSteps, wait, timing.step)) {
        field.returnFocus();
        return InsertResult::unwritable;
    }
    // A toolkit may select anew as its window gains the focus.
    if (!field.selectionAsCaptured()) {
        field.returnFocus();
        return InsertResult::changed;
    }
    if (!clipboard.hold(text)) {
        field.returnFocus();
        return InsertResult::unwritable;
    }
    if (!keys.sendPaste()) {
        clipboard.putBack();
        field.returnFocus();
        return InsertResult::unwritable;
    }
    // Nothing is asked of the target until it has the text: a toolkit that waits for the
    // clipboard answers nothing else meanwhile (Firefox gives up on the clipboard after half a
    // second, and a question in flight then costs the paste), and this process answers the
    // clipboard only between questions.
    waitUntil([&] { return clipboard.taken(); }, timing.pasteSteps, wait, timing.step);
    const bool replaced = waitUntil([&] { return field.content(text) == PasteField::Content::replaced; },
                                    timing.pasteSteps, wait, timing.step);
    clipboard.putBack();
    if (replaced)
        return InsertResult::inserted;
    field.returnFocus();
    return InsertResult::unverified;
}

} // namespace parlo::PasteInsertion
