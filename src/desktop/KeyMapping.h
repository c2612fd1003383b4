#pragma once

#include <QString>
#include <QtGlobal>

#include <optional>

// Stored shortcuts keep the preferences file's key codes (49 is the space bar) and
// modifier bits; this table turns them into X keysyms and modifier masks for the grab
// and turns Qt key events back into them for the recorder.
namespace parlo::KeyMapping {

// The X modifier masks that Alt and Super sit on; the usual server places them on Mod1
// and Mod4, but the keyboard's modifier map decides.
struct XModifierMasks {
    quint16 alt = 0x0008;   // Mod1
    quint16 super = 0x0040; // Mod4
};

inline constexpr quint16 xShiftMask = 0x0001;
inline constexpr quint16 xLockMask = 0x0002;
inline constexpr quint16 xControlMask = 0x0004;

// The X keysym of a stored key code, or nothing for a key outside the table.
std::optional<quint32> keysym(quint32 keyCode);

// The stored key code of a Qt key (Qt::Key); shifted punctuation of the US layout
// counts as its unshifted key ('!' is the key of '1').
std::optional<quint32> keyCode(int qtKey);

// The printable name of a key ignoring modifiers, upper-cased ("A", "1", "["), or an
// empty string for a key without one (Return, F5, arrows …).
QString keyText(quint32 keyCode);

// The X modifier mask for stored modifier bits (option = Alt, command = Super,
// control = Control, shift = Shift); other bits have no X counterpart.
quint16 xModifiers(quint32 bits, XModifierMasks masks = {});

// The stored modifier bits for Qt modifiers (Meta is command).
quint32 modifierBits(Qt::KeyboardModifiers modifiers);

} // namespace parlo::KeyMapping
