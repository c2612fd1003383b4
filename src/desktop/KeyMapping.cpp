/*
 * Translates between stored key codes, X key codes, keysyms, Qt keys and printed names by way of
 * one constant table of US keyboard keys. A pressed key is named by physicalKeyCode, which weighs
 * what the keyboard's layouts put on it against its place. The way back, xKeycodes, runs that same
 * function over the whole map and keeps the keys that give the wanted code, so the two directions
 * cannot drift apart. Keys outside the table travel as an offset plus their X key code, made by
 * otherKeyCode and undone by xKeycodes. Nothing here keeps state, and the table is searched from
 * the front.
 */
#include "KeyMapping.h"

#include "Shortcut.h"

#include <X11/keysym.h>

#include <algorithm>
#include <array>
#include <bitset>

namespace parlo::KeyMapping {
namespace {

// One row for each physical key. No stored code, X key code, keysym or Qt key occurs in two rows,
// which lets the finders below stop at the first match; a new row has to keep that. The stored
// code 0 is a real key (A), so a miss is told by nullptr or nullopt, never by 0.
struct Key {
    quint32 keyCode;
    quint8 xKeycode; // the same physical key on the X server (evdev code + 8)
    quint32 keysym;
    int qtKey;
    char16_t text; // 0 when the key prints nothing
};

// clang-format off
constexpr std::array keys{
    Key{0, 38, XK_a, Qt::Key_A, u'A'}, Key{11, 56, XK_b, Qt::Key_B, u'B'}, Key{8, 54, XK_c, Qt::Key_C, u'C'},
    Key{2, 40, XK_d, Qt::Key_D, u'D'}, Key{14, 26, XK_e, Qt::Key_E, u'E'}, Key{3, 41, XK_f, Qt::Key_F, u'F'},
    Key{5, 42, XK_g, Qt::Key_G, u'G'}, Key{4, 43, XK_h, Qt::Key_H, u'H'}, Key{34, 31, XK_i, Qt::Key_I, u'I'},
    Key{38, 44, XK_j, Qt::Key_J, u'J'}, Key{40, 45, XK_k, Qt::Key_K, u'K'}, Key{37, 46, XK_l, Qt::Key_L, u'L'},
    Key{46, 58, XK_m, Qt::Key_M, u'M'}, Key{45, 57, XK_n, Qt::Key_N, u'N'}, Key{31, 32, XK_o, Qt::Key_O, u'O'},
    Key{35, 33, XK_p, Qt::Key_P, u'P'}, Key{12, 24, XK_q, Qt::Key_Q, u'Q'}, Key{15, 27, XK_r, Qt::Key_R, u'R'},
    Key{1, 39, XK_s, Qt::Key_S, u'S'}, Key{17, 28, XK_t, Qt::Key_T, u'T'}, Key{32, 30, XK_u, Qt::Key_U, u'U'},
    Key{9, 55, XK_v, Qt::Key_V, u'V'}, Key{13, 25, XK_w, Qt::Key_W, u'W'}, Key{7, 53, XK_x, Qt::Key_X, u'X'},
    Key{16, 29, XK_y, Qt::Key_Y, u'Y'}, Key{6, 52, XK_z, Qt::Key_Z, u'Z'},

    Key{29, 19, XK_0, Qt::Key_0, u'0'}, Key{18, 10, XK_1, Qt::Key_1, u'1'}, Key{19, 11, XK_2, Qt::Key_2, u'2'},
    Key{20, 12, XK_3, Qt::Key_3, u'3'}, Key{21, 13, XK_4, Qt::Key_4, u'4'}, Key{23, 14, XK_5, Qt::Key_5, u'5'},
    Key{22, 15, XK_6, Qt::Key_6, u'6'}, Key{26, 16, XK_7, Qt::Key_7, u'7'}, Key{28, 17, XK_8, Qt::Key_8, u'8'},
    Key{25, 18, XK_9, Qt::Key_9, u'9'},

    Key{24, 21, XK_equal, Qt::Key_Equal, u'='}, Key{27, 20, XK_minus, Qt::Key_Minus, u'-'},
    Key{30, 35, XK_bracketright, Qt::Key_BracketRight, u']'}, Key{33, 34, XK_bracketleft, Qt::Key_BracketLeft, u'['},
    Key{39, 48, XK_apostrophe, Qt::Key_Apostrophe, u'\''}, Key{41, 47, XK_semicolon, Qt::Key_Semicolon, u';'},
    Key{42, 51, XK_backslash, Qt::Key_Backslash, u'\\'}, Key{43, 59, XK_comma, Qt::Key_Comma, u','},
    Key{44, 61, XK_slash, Qt::Key_Slash, u'/'}, Key{47, 60, XK_period, Qt::Key_Period, u'.'},
    Key{50, 49, XK_grave, Qt::Key_QuoteLeft, u'`'},

    Key{49, 65, XK_space, Qt::Key_Space, 0}, Key{36, 36, XK_Return, Qt::Key_Return, 0},
    Key{48, 23, XK_Tab, Qt::Key_Tab, 0}, Key{51, 22, XK_BackSpace, Qt::Key_Backspace, 0},
    Key{53, 9, XK_Escape, Qt::Key_Escape, 0}, Key{117, 119, XK_Delete, Qt::Key_Delete, 0},
    Key{115, 110, XK_Home, Qt::Key_Home, 0}, Key{119, 115, XK_End, Qt::Key_End, 0},
    Key{116, 112, XK_Prior, Qt::Key_PageUp, 0}, Key{121, 117, XK_Next, Qt::Key_PageDown, 0},
    Key{123, 113, XK_Left, Qt::Key_Left, 0}, Key{124, 114, XK_Right, Qt::Key_Right, 0},
    Key{125, 116, XK_Down, Qt::Key_Down, 0}, Key{126, 111, XK_Up, Qt::Key_Up, 0},

    Key{122, 67, XK_F1, Qt::Key_F1, 0}, Key{120, 68, XK_F2, Qt::Key_F2, 0}, Key{99, 69, XK_F3, Qt::Key_F3, 0},
    Key{118, 70, XK_F4, Qt::Key_F4, 0}, Key{96, 71, XK_F5, Qt::Key_F5, 0}, Key{97, 72, XK_F6, Qt::Key_F6, 0},
    Key{98, 73, XK_F7, Qt::Key_F7, 0}, Key{100, 74, XK_F8, Qt::Key_F8, 0}, Key{101, 75, XK_F9, Qt::Key_F9, 0},
    Key{109, 76, XK_F10, Qt::Key_F10, 0}, Key{103, 95, XK_F11, Qt::Key_F11, 0}, Key{111, 96, XK_F12, Qt::Key_F12, 0},
};

// Qt reports the shifted symbol as the key; these belong to the keys of the US layout.
constexpr std::array<std::pair<int, int>, 23> shiftedKeys{{
    {Qt::Key_Exclam, Qt::Key_1}, {Qt::Key_At, Qt::Key_2}, {Qt::Key_NumberSign, Qt::Key_3},
    {Qt::Key_Dollar, Qt::Key_4}, {Qt::Key_Percent, Qt::Key_5}, {Qt::Key_AsciiCircum, Qt::Key_6},
    {Qt::Key_Ampersand, Qt::Key_7}, {Qt::Key_Asterisk, Qt::Key_8}, {Qt::Key_ParenLeft, Qt::Key_9},
    {Qt::Key_ParenRight, Qt::Key_0}, {Qt::Key_Plus, Qt::Key_Equal}, {Qt::Key_Underscore, Qt::Key_Minus},
    {Qt::Key_BraceRight, Qt::Key_BracketRight}, {Qt::Key_BraceLeft, Qt::Key_BracketLeft},
    {Qt::Key_QuoteDbl, Qt::Key_Apostrophe}, {Qt::Key_Colon, Qt::Key_Semicolon},
    {Qt::Key_Bar, Qt::Key_Backslash}, {Qt::Key_Less, Qt::Key_Comma}, {Qt::Key_Greater, Qt::Key_Period},
    {Qt::Key_Question, Qt::Key_Slash}, {Qt::Key_AsciiTilde, Qt::Key_QuoteLeft},
    {Qt::Key_Backtab, Qt::Key_Tab}, {Qt::Key_Enter, Qt::Key_Return},
}};
// clang-format on

const Key *byCode(quint32 keyCode)
{
    for (const Key &k : keys) {
        if (k.keyCode == keyCode)
            return &k;
    }
    return nullptr;
}

const Key *byKeysym(quint32 keysym)
{
    // The letters stand in the table as lower-case keysyms, which fits the first-level keysyms of
    // a KeyboardMap. XK_A would find nothing here.
    for (const Key &k : keys) {
        if (k.keysym == keysym)
            return &k;
    }
    return nullptr;
}

const Key *byPosition(quint8 xKeycode)
{
    for (const Key &k : keys) {
        if (k.xKeycode == xKeycode)
            return &k;
    }
    return nullptr;
}

// Half the alphabet: a layout for another script may put a few Latin letters on its keys
// without being one to name shortcuts by.
constexpr int latinLettersOfALatinGroup = 13;

} // namespace

std::optional<quint32> keysym(quint32 keyCode)
{
    if (const Key *k = byCode(keyCode))
        return k->keysym;
    return std::nullopt;
}

std::optional<quint32> keyCode(int qtKey)
{
    // The symbol is first led back to its plain key and the table searched after that:
    // Qt::Key_Exclam becomes Qt::Key_1 and gives 18, Qt::Key_Backtab becomes Qt::Key_Tab and gives
    // 48.
    for (const auto &[shifted, plain] : shiftedKeys) {
        if (shifted == qtKey) {
            qtKey = plain;
            break;
        }
    }
    for (const Key &k : keys) {
        if (k.qtKey == qtKey)
            return k.keyCode;
    }
    return std::nullopt;
}

std::optional<quint32> usKeyCode(quint8 xKeycode)
{
    if (const Key *k = byPosition(xKeycode))
        return k->keyCode;
    return std::nullopt;
}

// Collects the distinct letters a to z that each group has across all keys. A bitset counts a
// letter once even when two keys carry it, so duplicates cannot lift a group over the limit.
std::vector<bool> latinGroups(const KeyboardMap &map)
{
    std::vector<std::bitset<26>> letters;
    for (const auto &[xKeycode, groupKeysyms] : map) {
        // Keys may list different numbers of groups. The vector grows to the longest list, and a
        // group that is added starts without letters.
        if (letters.size() < groupKeysyms.size())
            letters.resize(groupKeysyms.size());
        for (std::size_t g = 0; g < groupKeysyms.size(); ++g) {
            if (groupKeysyms[g] >= XK_a && groupKeysyms[g] <= XK_z)
                letters[g].set(groupKeysyms[g] - XK_a);
        }
    }
    // An empty map gives an empty vector, which physicalKeyCode reads as no Latin group at all.
    std::vector<bool> latin(letters.size());
    for (std::size_t g = 0; g < letters.size(); ++g)
        latin[g] = letters[g].count() >= latinLettersOfALatinGroup;
    return latin;
}

// The order of the three steps decides the result. On an AZERTY layout X key code 24 prints a, so
// the first step gives 0 (A), though its US place would give 12 (Q). On a Ukrainian layout alone X
// key code 45 has a Cyrillic keysym that no row knows, so the last step gives 40 (K). With several
// Latin groups the first one that has a table key there wins.
std::optional<quint32> physicalKeyCode(quint8 xKeycode, const std::vector<quint32> &groupKeysyms,
                                       const std::vector<bool> &latin)
{
    // What a Latin layout prints on the key names it, as the user sees it on the keycap.
    for (std::size_t g = 0; g < groupKeysyms.size(); ++g) {
        // Groups past the end of latin count as not Latin, so a shorter vector is allowed.
        if (g < latin.size() && latin[g]) {
            if (const Key *k = byKeysym(groupKeysyms[g]))
                return k->keyCode;
        }
    }
    // Keys that print nothing (space, Return, F5 …) mean the same on every layout, also
    // where an option has moved them (Caps Lock as Backspace).
    for (quint32 keysym : groupKeysyms) {
        // The test for text keeps a stray Latin letter or digit in a non-Latin group from naming
        // the key; such a key goes on to its position.
        if (const Key *k = byKeysym(keysym); k && !k->text)
            return k->keyCode;
    }
    // Other scripts, and Latin keys outside the table (AZERTY's &), keep the position.
    return usKeyCode(xKeycode);
}

std::optional<quint32> physicalKeyCode(const KeyboardMap &map, quint8 xKeycode)
{
    // A key that the map lacks falls back to its US place, the same rule that xKeycodes applies at
    // its end.
    const auto it = map.find(xKeycode);
    if (it == map.end())
        return usKeyCode(xKeycode);
    return physicalKeyCode(xKeycode, it->second, latinGroups(map));
}

// Whether the key is in the table is not looked at: a table key would get an offset code here too.
// Ask physicalKeyCode first and come here when it has nothing.
std::optional<quint32> otherKeyCode(const KeyboardMap &map, quint8 xKeycode)
{
    // X numbers keys from 8.
    const auto it = map.find(xKeycode);
    if (xKeycode < 8 || it == map.end())
        return std::nullopt;
    bool printsSomething = false;
    for (quint32 keysym : it->second) {
        // Shift … Hyper, the ISO level and group keys, Mode_switch and the locks.
        const bool modifier = (keysym >= XK_Shift_L && keysym <= XK_Hyper_R)
            || (keysym >= XK_ISO_Lock && keysym <= XK_ISO_Last_Group_Lock) || keysym == XK_Mode_switch
            || keysym == XK_Num_Lock || keysym == XK_Scroll_Lock;
        // One modifier keysym in any group rules the key out, even when another group prints
        // something on it.
        if (modifier)
            return std::nullopt;
        printsSomething = printsSomething || keysym != 0;
    }
    // A key whose groups are all NoSymbol, or that has no groups, gets no code.
    if (!printsSomething)
        return std::nullopt;
    return Shortcut::firstXKeycode + xKeycode;
}

std::vector<quint8> xKeycodes(const KeyboardMap &map, quint32 keyCode)
{
    if (keyCode >= Shortcut::firstXKeycode) {
        const quint32 xKeycode = keyCode - Shortcut::firstXKeycode;
        // The bounds come before the cast to quint8, which would wrap: an offset of 294 would turn
        // into 38, the A key.
        if (xKeycode < 8 || xKeycode > 255)
            return {};
        return {static_cast<quint8>(xKeycode)};
    }
    // Worked out once for the whole loop; the overload that takes the map would do it again for
    // every key.
    const std::vector<bool> latin = latinGroups(map);
    std::vector<quint8> result;
    // The map runs in ascending key order, so the result is sorted without further work. Several
    // keys can match: with Caps Lock (66) set to Backspace, code 51 gives 22 and 66.
    for (const auto &[xKeycode, groupKeysyms] : map) {
        if (physicalKeyCode(xKeycode, groupKeysyms, latin) == keyCode)
            result.push_back(xKeycode);
    }
    // A key the map does not describe still sits at its place on the keyboard.
    if (const Key *k = byCode(keyCode); k && !map.contains(k->xKeycode))
        result.insert(std::upper_bound(result.begin(), result.end(), k->xKeycode), k->xKeycode);
    return result;
}

QString keyText(quint32 keyCode)
{
    const Key *k = byCode(keyCode);
    return k && k->text ? QString(QChar(k->text)) : QString();
}

// Shift and Control have fixed masks, while Alt and Super come from masks. With the defaults,
// control and option give 0x0004 | 0x0008 = 0x000C. The Lock mask is not part of the result.
quint16 xModifiers(quint32 bits, XModifierMasks masks)
{
    quint16 mask = 0;
    if (bits & Shortcut::shift)
        mask |= xShiftMask;
    if (bits & Shortcut::control)
        mask |= xControlMask;
    if (bits & Shortcut::option)
        mask |= masks.alt;
    if (bits & Shortcut::command)
        mask |= masks.super;
    return mask;
}

// Other Qt modifiers, such as the keypad flag, are dropped, so they do not reach the stored bits.
quint32 modifierBits(Qt::KeyboardModifiers modifiers)
{
    quint32 bits = 0;
    if (modifiers & Qt::MetaModifier)
        bits |= Shortcut::command;
    if (modifiers & Qt::AltModifier)
        bits |= Shortcut::option;
    if (modifiers & Qt::ControlModifier)
        bits |= Shortcut::control;
    if (modifiers & Qt::ShiftModifier)
        bits |= Shortcut::shift;
    return bits;
}

} // namespace parlo::KeyMapping
