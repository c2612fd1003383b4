#pragma once

#include "KeyMapping.h"
#include "PasteInsertion.h"

#include <optional>

struct xcb_connection_t;

namespace parlo {

// Presses Ctrl+V as if on the keyboard (the XTEST extension), for the window that has the
// keyboard focus. The V is the key that types "v" in the layout in use, or in another of
// the keyboard's layouts: toolkits match shortcuts on a Latin layout's letters when the
// active one has none, as they do for a person typing Ctrl+V on a Cyrillic layout.
class XTestPasteKeys final : public PasteKeys {
public:
    explicit XTestPasteKeys(xcb_connection_t *connection);

    // On the application's X connection; nothing when Qt does not run on X11 or the
    // server has no XTEST.
    static std::optional<XTestPasteKeys> forApplication();

    bool modifiersHeld() override;
    bool sendPaste() override;

    // The X key code that types keysym: in the active group when one does, else in the
    // first group that has it; the lowest such key code.
    static std::optional<quint8> keycodeFor(const KeyMapping::KeyboardMap &map, quint32 keysym,
                                            std::size_t activeGroup);

private:
    std::optional<std::size_t> activeGroup() const;

    xcb_connection_t *m_connection;
};

} // namespace parlo
