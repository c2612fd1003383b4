/*
 * Builds X keyboard maps for tests: for each key code, a list holding one keysym per group.
 * keyboard() walks the key codes of each row and appends the keysym of each given layout in turn,
 * so a layout's place in the argument is its group index. The keys that no layout changes are
 * filled in afterwards with the same keysym in all groups. The tables carry no key codes
 * themselves, so their order has to follow the consecutive codes of the row.
 */
#pragma once

#include "KeyMapping.h"

#include <X11/keysym.h>

#include <array>
#include <vector>

// Keyboard maps of a pc105 keyboard with the layouts users have, as an X server with
// XKB reports them: the first-level keysym of each group on each X key code.
namespace parlo::keyboards {

// The keys that differ between layouts, by row of the main block.
struct Layout {
    // ASCII keysyms equal their character codes, which is why the tables can write 'q' and need
    // XK_ names only beyond that.
    quint32 tlde;                     // 49, left of 1
    std::array<quint32, 12> digits;   // 10 … 21
    // Index i stands for key code 24 + i: in `us`, 'q' at index 0 is code 24 and ']' at index 11
    // is code 35.
    std::array<quint32, 12> top;      // 24 … 35
    std::array<quint32, 11> home;     // 38 … 48
    quint32 backslash;                // 51
    std::array<quint32, 10> bottom;   // 52 … 61
};

// clang-format off
inline const Layout us{
    '`', {'1', '2', '3', '4', '5', '6', '7', '8', '9', '0', '-', '='},
    {'q', 'w', 'e', 'r', 't', 'y', 'u', 'i', 'o', 'p', '[', ']'},
    {'a', 's', 'd', 'f', 'g', 'h', 'j', 'k', 'l', ';', '\''},
    '\\', {'z', 'x', 'c', 'v', 'b', 'n', 'm', ',', '.', '/'},
};

// No key of this group gives a Latin letter: code 38 is XK_Cyrillic_ef here and 'a' in `us`.
inline const Layout ua{
    XK_apostrophe, {'1', '2', '3', '4', '5', '6', '7', '8', '9', '0', '-', '='},
    {XK_Cyrillic_shorti, XK_Cyrillic_tse, XK_Cyrillic_u, XK_Cyrillic_ka, XK_Cyrillic_ie, XK_Cyrillic_en,
     XK_Cyrillic_ghe, XK_Cyrillic_sha, XK_Cyrillic_shcha, XK_Cyrillic_ze, XK_Cyrillic_ha, XK_Ukrainian_yi},
    {XK_Cyrillic_ef, XK_Ukrainian_i, XK_Cyrillic_ve, XK_Cyrillic_a, XK_Cyrillic_pe, XK_Cyrillic_er,
     XK_Cyrillic_o, XK_Cyrillic_el, XK_Cyrillic_de, XK_Cyrillic_zhe, XK_Ukrainian_ie},
    XK_Ukrainian_ghe_with_upturn,
    {XK_Cyrillic_ya, XK_Cyrillic_che, XK_Cyrillic_es, XK_Cyrillic_em, XK_Cyrillic_i, XK_Cyrillic_te,
     XK_Cyrillic_softsign, XK_Cyrillic_be, XK_Cyrillic_yu, '.'},
};

// The digit row gives no digits at this level, and letters move: code 24 is 'a' and code 38 is
// 'q', the reverse of `us`.
inline const Layout fr{
    XK_twosuperior,
    {'&', XK_eacute, '"', '\'', '(', '-', XK_egrave, '_', XK_ccedilla, XK_agrave, ')', '='},
    {'a', 'z', 'e', 'r', 't', 'y', 'u', 'i', 'o', 'p', XK_dead_circumflex, '$'},
    {'q', 's', 'd', 'f', 'g', 'h', 'j', 'k', 'l', 'm', XK_ugrave},
    '*', {'w', 'x', 'c', 'v', 'b', 'n', ',', ';', ':', '!'},
};

// 'y' and 'z' trade places against `us`: code 29 gives 'z' and code 52 gives 'y'.
inline const Layout de{
    XK_dead_circumflex, {'1', '2', '3', '4', '5', '6', '7', '8', '9', '0', XK_ssharp, XK_dead_acute},
    {'q', 'w', 'e', 'r', 't', 'z', 'u', 'i', 'o', 'p', XK_udiaeresis, '+'},
    {'a', 's', 'd', 'f', 'g', 'h', 'j', 'k', 'l', XK_odiaeresis, XK_adiaeresis},
    '#', {'y', 'x', 'c', 'v', 'b', 'n', 'm', ',', '.', '-'},
};

// Keys that are the same in every layout.
inline const std::array<std::pair<quint8, quint32>, 31> commonKeys{{
    {9, XK_Escape}, {22, XK_BackSpace}, {23, XK_Tab}, {36, XK_Return}, {37, XK_Control_L},
    {50, XK_Shift_L}, {64, XK_Alt_L}, {65, XK_space}, {66, XK_Caps_Lock}, {67, XK_F1}, {68, XK_F2},
    {69, XK_F3}, {70, XK_F4}, {71, XK_F5}, {72, XK_F6}, {73, XK_F7}, {74, XK_F8}, {75, XK_F9}, {76, XK_F10},
    {87, XK_KP_End}, {94, XK_less}, {95, XK_F11}, {96, XK_F12}, {104, XK_KP_Enter}, {110, XK_Home},
    {111, XK_Up}, {113, XK_Left}, {114, XK_Right}, {116, XK_Down}, {119, XK_Delete}, {133, XK_Super_L},
}};
// clang-format on

// A keyboard whose groups are the layouts, in order.
inline KeyMapping::KeyboardMap keyboard(const std::vector<const Layout *> &groups)
{
    KeyMapping::KeyboardMap map;
    // Appends, so it must run once per key code, or that key would get more groups than the
    // others. With {&us, &fr}, code 24 becomes {'q', 'a'}.
    const auto put = [&](quint8 xKeycode, auto keysymOf) {
        for (const Layout *layout : groups)
            map[xKeycode].push_back(keysymOf(*layout));
    };
    put(49, [](const Layout &l) { return l.tlde; });
    put(51, [](const Layout &l) { return l.backslash; });
    for (quint8 i = 0; i < 12; ++i) {
        put(static_cast<quint8>(10 + i), [i](const Layout &l) { return l.digits[i]; });
        put(static_cast<quint8>(24 + i), [i](const Layout &l) { return l.top[i]; });
    }
    for (quint8 i = 0; i < 11; ++i)
        put(static_cast<quint8>(38 + i), [i](const Layout &l) { return l.home[i]; });
    for (quint8 i = 0; i < 10; ++i)
        put(static_cast<quint8>(52 + i), [i](const Layout &l) { return l.bottom[i]; });
    // Sized by the number of layouts, so these keys have as many groups as the rest. With no
    // layouts they get empty lists, while the row keys get no entry.
    for (const auto &[xKeycode, keysym] : commonKeys)
        map[xKeycode] = std::vector<quint32>(groups.size(), keysym);
    return map;
}

} // namespace parlo::keyboards
