#include "KeyMapping.h"
#include "Shortcut.h"

#include <gtest/gtest.h>

#include <X11/keysym.h>

using namespace parlo;
using namespace Qt::StringLiterals;

namespace {

struct KeyRow {
    quint32 keyCode;
    quint32 keysym;
    int qtKey;
    QString text;
};

// One row per kind of key, with the stored codes of the preferences file.
const KeyRow keyRows[] = {
    {49, XK_space, Qt::Key_Space, {}},
    {0, XK_a, Qt::Key_A, u"A"_s},
    {15, XK_r, Qt::Key_R, u"R"_s},
    {6, XK_z, Qt::Key_Z, u"Z"_s},
    {18, XK_1, Qt::Key_1, u"1"_s},
    {23, XK_5, Qt::Key_5, u"5"_s},
    {22, XK_6, Qt::Key_6, u"6"_s},
    {29, XK_0, Qt::Key_0, u"0"_s},
    {24, XK_equal, Qt::Key_Equal, u"="_s},
    {33, XK_bracketleft, Qt::Key_BracketLeft, u"["_s},
    {42, XK_backslash, Qt::Key_Backslash, u"\\"_s},
    {50, XK_grave, Qt::Key_QuoteLeft, u"`"_s},
    {36, XK_Return, Qt::Key_Return, {}},
    {48, XK_Tab, Qt::Key_Tab, {}},
    {51, XK_BackSpace, Qt::Key_Backspace, {}},
    {53, XK_Escape, Qt::Key_Escape, {}},
    {117, XK_Delete, Qt::Key_Delete, {}},
    {122, XK_F1, Qt::Key_F1, {}},
    {96, XK_F5, Qt::Key_F5, {}},
    {111, XK_F12, Qt::Key_F12, {}},
    {123, XK_Left, Qt::Key_Left, {}},
    {126, XK_Up, Qt::Key_Up, {}},
    {116, XK_Prior, Qt::Key_PageUp, {}},
    {121, XK_Next, Qt::Key_PageDown, {}},
};

TEST(KeyMapping, MapsStoredKeyCodesToKeysymsQtKeysAndText)
{
    for (const KeyRow &row : keyRows) {
        SCOPED_TRACE(row.keyCode);
        EXPECT_EQ(KeyMapping::keysym(row.keyCode), row.keysym);
        EXPECT_EQ(KeyMapping::keyCode(row.qtKey), row.keyCode);
        EXPECT_EQ(KeyMapping::keyText(row.keyCode), row.text);
    }
}

TEST(KeyMapping, ShiftedSymbolsBelongToTheirUnshiftedKey)
{
    const std::pair<int, quint32> rows[] = {
        {Qt::Key_Exclam, 18},    {Qt::Key_At, 19},      {Qt::Key_ParenRight, 29}, {Qt::Key_Plus, 24},
        {Qt::Key_Underscore, 27}, {Qt::Key_Question, 44}, {Qt::Key_AsciiTilde, 50}, {Qt::Key_Backtab, 48},
        {Qt::Key_BraceLeft, 33}, {Qt::Key_Colon, 41},
    };
    for (const auto &[qtKey, keyCode] : rows)
        EXPECT_EQ(KeyMapping::keyCode(qtKey), keyCode) << qtKey;
}

TEST(KeyMapping, KeysOutsideTheTableHaveNoMapping)
{
    EXPECT_EQ(KeyMapping::keysym(10), std::nullopt); // no key of the table
    EXPECT_EQ(KeyMapping::keysym(200), std::nullopt);
    EXPECT_EQ(KeyMapping::keyCode(Qt::Key_Control), std::nullopt);
    EXPECT_EQ(KeyMapping::keyCode(Qt::Key_Alt), std::nullopt);
    EXPECT_EQ(KeyMapping::keyCode(0x0419), std::nullopt); // Cyrillic Й
    EXPECT_EQ(KeyMapping::keyText(200), QString());
}

TEST(KeyMapping, ModifierBitsBecomeXMasks)
{
    const KeyMapping::XModifierMasks usual;
    const KeyMapping::XModifierMasks moved{0x0020, 0x0080}; // Alt on Mod3, Super on Mod5
    struct Row {
        quint32 bits;
        quint16 usual;
        quint16 moved;
    };
    const Row rows[] = {
        {0, 0, 0},
        {Shortcut::option, 0x0008, 0x0020},
        {Shortcut::command, 0x0040, 0x0080},
        {Shortcut::control, 0x0004, 0x0004},
        {Shortcut::shift, 0x0001, 0x0001},
        {Shortcut::control | Shortcut::option, 0x000c, 0x0024},
        {Shortcut::control | Shortcut::option | Shortcut::shift | Shortcut::command, 0x004d, 0x00a5},
        {Shortcut::option | 0x1, 0x0008, 0x0020}, // unknown bits have no X counterpart
    };
    for (const Row &row : rows) {
        EXPECT_EQ(KeyMapping::xModifiers(row.bits, usual), row.usual) << row.bits;
        EXPECT_EQ(KeyMapping::xModifiers(row.bits, moved), row.moved) << row.bits;
    }
}

TEST(KeyMapping, QtModifiersBecomeStoredBits)
{
    EXPECT_EQ(KeyMapping::modifierBits(Qt::NoModifier), 0u);
    EXPECT_EQ(KeyMapping::modifierBits(Qt::MetaModifier), Shortcut::command);
    EXPECT_EQ(KeyMapping::modifierBits(Qt::AltModifier), Shortcut::option);
    EXPECT_EQ(KeyMapping::modifierBits(Qt::ControlModifier | Qt::AltModifier), 6144u);
    EXPECT_EQ(KeyMapping::modifierBits(Qt::MetaModifier | Qt::ShiftModifier | Qt::KeypadModifier), 768u);
}

} // namespace
