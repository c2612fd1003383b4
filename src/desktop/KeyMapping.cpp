#include "KeyMapping.h"

#include "Shortcut.h"

#include <X11/keysym.h>

#include <array>

namespace parlo::KeyMapping {
namespace {

struct Key {
    quint32 keyCode;
    quint32 keysym;
    int qtKey;
    char16_t text; // 0 when the key prints nothing
};

// clang-format off
constexpr std::array keys{
    Key{0, XK_a, Qt::Key_A, u'A'}, Key{11, XK_b, Qt::Key_B, u'B'}, Key{8, XK_c, Qt::Key_C, u'C'},
    Key{2, XK_d, Qt::Key_D, u'D'}, Key{14, XK_e, Qt::Key_E, u'E'}, Key{3, XK_f, Qt::Key_F, u'F'},
    Key{5, XK_g, Qt::Key_G, u'G'}, Key{4, XK_h, Qt::Key_H, u'H'}, Key{34, XK_i, Qt::Key_I, u'I'},
    Key{38, XK_j, Qt::Key_J, u'J'}, Key{40, XK_k, Qt::Key_K, u'K'}, Key{37, XK_l, Qt::Key_L, u'L'},
    Key{46, XK_m, Qt::Key_M, u'M'}, Key{45, XK_n, Qt::Key_N, u'N'}, Key{31, XK_o, Qt::Key_O, u'O'},
    Key{35, XK_p, Qt::Key_P, u'P'}, Key{12, XK_q, Qt::Key_Q, u'Q'}, Key{15, XK_r, Qt::Key_R, u'R'},
    Key{1, XK_s, Qt::Key_S, u'S'}, Key{17, XK_t, Qt::Key_T, u'T'}, Key{32, XK_u, Qt::Key_U, u'U'},
    Key{9, XK_v, Qt::Key_V, u'V'}, Key{13, XK_w, Qt::Key_W, u'W'}, Key{7, XK_x, Qt::Key_X, u'X'},
    Key{16, XK_y, Qt::Key_Y, u'Y'}, Key{6, XK_z, Qt::Key_Z, u'Z'},

    Key{29, XK_0, Qt::Key_0, u'0'}, Key{18, XK_1, Qt::Key_1, u'1'}, Key{19, XK_2, Qt::Key_2, u'2'},
    Key{20, XK_3, Qt::Key_3, u'3'}, Key{21, XK_4, Qt::Key_4, u'4'}, Key{23, XK_5, Qt::Key_5, u'5'},
    Key{22, XK_6, Qt::Key_6, u'6'}, Key{26, XK_7, Qt::Key_7, u'7'}, Key{28, XK_8, Qt::Key_8, u'8'},
    Key{25, XK_9, Qt::Key_9, u'9'},

    Key{24, XK_equal, Qt::Key_Equal, u'='}, Key{27, XK_minus, Qt::Key_Minus, u'-'},
    Key{30, XK_bracketright, Qt::Key_BracketRight, u']'}, Key{33, XK_bracketleft, Qt::Key_BracketLeft, u'['},
    Key{39, XK_apostrophe, Qt::Key_Apostrophe, u'\''}, Key{41, XK_semicolon, Qt::Key_Semicolon, u';'},
    Key{42, XK_backslash, Qt::Key_Backslash, u'\\'}, Key{43, XK_comma, Qt::Key_Comma, u','},
    Key{44, XK_slash, Qt::Key_Slash, u'/'}, Key{47, XK_period, Qt::Key_Period, u'.'},
    Key{50, XK_grave, Qt::Key_QuoteLeft, u'`'},

    Key{49, XK_space, Qt::Key_Space, 0}, Key{36, XK_Return, Qt::Key_Return, 0},
    Key{48, XK_Tab, Qt::Key_Tab, 0}, Key{51, XK_BackSpace, Qt::Key_Backspace, 0},
    Key{53, XK_Escape, Qt::Key_Escape, 0}, Key{117, XK_Delete, Qt::Key_Delete, 0},
    Key{115, XK_Home, Qt::Key_Home, 0}, Key{119, XK_End, Qt::Key_End, 0},
    Key{116, XK_Prior, Qt::Key_PageUp, 0}, Key{121, XK_Next, Qt::Key_PageDown, 0},
    Key{123, XK_Left, Qt::Key_Left, 0}, Key{124, XK_Right, Qt::Key_Right, 0},
    Key{125, XK_Down, Qt::Key_Down, 0}, Key{126, XK_Up, Qt::Key_Up, 0},

    Key{122, XK_F1, Qt::Key_F1, 0}, Key{120, XK_F2, Qt::Key_F2, 0}, Key{99, XK_F3, Qt::Key_F3, 0},
    Key{118, XK_F4, Qt::Key_F4, 0}, Key{96, XK_F5, Qt::Key_F5, 0}, Key{97, XK_F6, Qt::Key_F6, 0},
    Key{98, XK_F7, Qt::Key_F7, 0}, Key{100, XK_F8, Qt::Key_F8, 0}, Key{101, XK_F9, Qt::Key_F9, 0},
    Key{109, XK_F10, Qt::Key_F10, 0}, Key{103, XK_F11, Qt::Key_F11, 0}, Key{111, XK_F12, Qt::Key_F12, 0},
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

} // namespace

std::optional<quint32> keysym(quint32 keyCode)
{
    if (const Key *k = byCode(keyCode))
        return k->keysym;
    return std::nullopt;
}

std::optional<quint32> keyCode(int qtKey)
{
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

QString keyText(quint32 keyCode)
{
    const Key *k = byCode(keyCode);
    return k && k->text ? QString(QChar(k->text)) : QString();
}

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
