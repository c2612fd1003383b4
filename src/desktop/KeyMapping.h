#pragma once

#include <QString>
#include <QtGlobal>

#include <map>
#include <optional>
#include <vector>

// Stored shortcuts keep the preferences file's key codes (49 is the space bar) and
// modifier bits. A stored key code names a physical key: the recorder takes it from the
// X key code that was pressed and the grab claims the X key codes that give it back, both
// through the same keyboard map, so that what was recorded is what is grabbed whatever
// the layout (a Ukrainian user's Alt+К is Alt+K).
namespace parlo::KeyMapping {

// The first-level keysym of each group (layout) of every key, by X key code; NoSymbol
// (0) where a group has nothing on the key.
using KeyboardMap = std::map<quint8, std::vector<quint32>>;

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

// The stored key code of a Qt key (Qt::Key), for key events without a keyboard map;
// shifted punctuation of the US layout counts as its unshifted key ('!' is the key of '1').
std::optional<quint32> keyCode(int qtKey);

// The stored key code of the key at an X key code on a US keyboard (38 is A, 65 the
// space bar); X servers number keys by their place on the keyboard.
std::optional<quint32> usKeyCode(quint8 xKeycode);

// Which groups of the map are Latin layouts (most Latin letters on their first level).
std::vector<bool> latinGroups(const KeyboardMap &map);

// The stored key code of a physical key from the keysyms of its groups: the key of the
// table that a Latin group puts there, else a key that prints nothing (space, F5 …) in
// any group, else the key of the US layout at that place. Nothing for a key outside the
// table (the keypad, the extra key of ISO keyboards).
std::optional<quint32> physicalKeyCode(quint8 xKeycode, const std::vector<quint32> &groupKeysyms,
                                       const std::vector<bool> &latinGroups);
std::optional<quint32> physicalKeyCode(const KeyboardMap &map, quint8 xKeycode);

// The stored key code of a key outside the table (the keypad, Insert, Pause, Print, Menu,
// F13 and above, the extra key of ISO keyboards): Shortcut::firstXKeycode plus its X key
// code, as such keys stay in place whatever the layout. Nothing for a modifier or lock key,
// or a key on which the map has nothing.
std::optional<quint32> otherKeyCode(const KeyboardMap &map, quint8 xKeycode);

// Every X key code that physicalKeyCode turns into keyCode, in ascending order; a key
// that the map lacks counts at its US place. A key code from otherKeyCode is its X key code.
std::vector<quint8> xKeycodes(const KeyboardMap &map, quint32 keyCode);

// The printable name of a key ignoring modifiers, upper-cased ("A", "1", "["), or an
// empty string for a key without one (Return, F5, arrows …).
QString keyText(quint32 keyCode);

// The X modifier mask for stored modifier bits (option = Alt, command = Super,
// control = Control, shift = Shift); other bits have no X counterpart.
quint16 xModifiers(quint32 bits, XModifierMasks masks = {});

// The stored modifier bits for Qt modifiers (Meta is command).
quint32 modifierBits(Qt::KeyboardModifiers modifiers);

} // namespace parlo::KeyMapping
