/*
 * Checks the conversions between the key codes stored in preferences, Qt keys, X keysyms and the X
 * key codes of a given keyboard. Recording turns a pressed X key code into a stored one, and
 * grabbing turns the stored one back into the X key codes to claim; one test runs both in sequence
 * over several layouts. Where the result depends on the layout, the keyboard map is passed in as
 * an argument, so the tests need no X server. Modifiers are converted separately, from Qt flags to
 * stored bits and from stored bits to X masks.
 */
#include "KeyMapping.h"
#include "KeyboardMaps.h"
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
    // Empty where keyText gives no character, which includes Space as well as Return, the arrows
    // and the function keys.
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
    // keysym and keyText start from the stored code while keyCode leads back to it from the Qt
    // key, so a row checks both directions.
    for (const KeyRow &row : keyRows) {
        SCOPED_TRACE(row.keyCode);
        EXPECT_EQ(KeyMapping::keysym(row.keyCode), row.keysym);
        EXPECT_EQ(KeyMapping::keyCode(row.qtKey), row.keyCode);
        EXPECT_EQ(KeyMapping::keyText(row.keyCode), row.text);
    }
}

TEST(KeyMapping, ShiftedSymbolsBelongToTheirUnshiftedKey)
{
    // Qt reports Shift+1 on a US layout as Key_Exclam. Shift is stored in the modifier bits, so
    // the key code has to be that of the plain key, here 18 as for 1. Backtab is Shift+Tab in the
    // same way and gives 48.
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
    // Modifier keys alone have no stored code; they appear in a shortcut only as bits.
    EXPECT_EQ(KeyMapping::keyCode(Qt::Key_Control), std::nullopt);
    EXPECT_EQ(KeyMapping::keyCode(Qt::Key_Alt), std::nullopt);
    // keyCode knows no layout, so it cannot place a Cyrillic letter. physicalKeyCode can, because
    // it starts from the X key code.
    EXPECT_EQ(KeyMapping::keyCode(0x0419), std::nullopt); // Cyrillic Й
    EXPECT_EQ(KeyMapping::keyText(200), QString());
}

using keyboards::keyboard;

TEST(KeyMapping, LatinGroupsAreTheLayoutsWithLatinLetters)
{
    using Groups = std::vector<bool>;
    // The result has one flag per layout group, in the order of the groups, and none for an empty
    // map.
    EXPECT_EQ(KeyMapping::latinGroups(keyboard({&keyboards::us})), Groups{true});
    EXPECT_EQ(KeyMapping::latinGroups(keyboard({&keyboards::ua})), Groups{false});
    EXPECT_EQ(KeyMapping::latinGroups(keyboard({&keyboards::ua, &keyboards::us})), (Groups{false, true}));
    EXPECT_EQ(KeyMapping::latinGroups(keyboard({&keyboards::fr, &keyboards::ua})), (Groups{true, false}));
    EXPECT_EQ(KeyMapping::latinGroups(keyboard({&keyboards::de})), Groups{true});
    EXPECT_EQ(KeyMapping::latinGroups({}), Groups{});
}

// The stored key of a pressed X key code: what a Latin layout prints on it, else its
// place on a US keyboard, so a Cyrillic letter or AZERTY's & still makes a shortcut.
TEST(KeyMapping, PhysicalKeysBecomeStoredKeyCodes)
{
    // The order of the groups is part of the name: uaUs has the Ukrainian layout first and the US
    // one second.
    const KeyMapping::KeyboardMap us = keyboard({&keyboards::us});
    const KeyMapping::KeyboardMap ua = keyboard({&keyboards::ua});
    const KeyMapping::KeyboardMap usUa = keyboard({&keyboards::us, &keyboards::ua});
    const KeyMapping::KeyboardMap uaUs = keyboard({&keyboards::ua, &keyboards::us});
    const KeyMapping::KeyboardMap fr = keyboard({&keyboards::fr});
    const KeyMapping::KeyboardMap de = keyboard({&keyboards::de});
    struct Row {
        const char *name;
        // A reference, so that rows share one map. A row that gives {} binds to a temporary, which
        // lives as long as the array because the row is initialised with braces.
        const KeyMapping::KeyboardMap &map;
        quint8 xKeycode;
        std::optional<quint32> keyCode;
    };
    // On AZERTY, X key 24 prints a, so it is stored as 0 although a US keyboard has q there,
    // stored as 12. With the Ukrainian layout alone, key 61 prints a period, but that layout is
    // not Latin, so its place decides: slash, 44. With a US group added, key 60 becomes period,
    // 47, from that group. Two keys may share a code: QWERTZ stores both ß (20) and minus (61) as
    // 27.
    const Row rows[] = {
        {"us k", us, 45, 40},
        {"us space", us, 65, 49},
        {"us 1", us, 10, 18},
        {"us slash", us, 61, 44},
        {"us grave", us, 49, 50},
        {"ua ka is r", ua, 27, 15},
        {"ua el is k", ua, 45, 40},
        {"ua period sits where us has slash", ua, 61, 44},
        {"ua apostrophe sits where us has grave", ua, 49, 50},
        {"ua ghe with upturn", ua, 51, 42},
        {"ua yu", ua, 60, 47},
        {"ua space", ua, 65, 49},
        {"ua escape", ua, 9, 53},
        {"ua f5", ua, 71, 96},
        {"us,ua k", usUa, 45, 40},
        {"us,ua r", usUa, 27, 15},
        {"ua,us k from the second group", uaUs, 45, 40},
        {"ua,us slash from the second group", uaUs, 61, 44},
        {"ua,us period", uaUs, 60, 47},
        {"ua,us grave, not the ukrainian apostrophe", uaUs, 49, 50},
        {"azerty & is the 1 key", fr, 10, 18},
        {"azerty è is the 7 key", fr, 16, 26},
        {"azerty a", fr, 24, 0},
        {"azerty q", fr, 38, 12},
        {"azerty apostrophe", fr, 13, 39},
        {"azerty comma", fr, 58, 43},
        {"azerty ! sits where us has slash", fr, 61, 44},
        {"qwertz z", de, 29, 6},
        {"qwertz y", de, 52, 16},
        {"qwertz ß sits where us has minus", de, 20, 27},
        {"qwertz minus", de, 61, 27},
        {"keypad", us, 87, std::nullopt},
        {"iso extra key", ua, 94, std::nullopt},
        {"control itself", ua, 37, std::nullopt},
        {"a key the map lacks counts at its us place", {}, 45, 40},
        {"a key nowhere", us, 200, std::nullopt},
    };
    for (const Row &row : rows)
        EXPECT_EQ(KeyMapping::physicalKeyCode(row.map, row.xKeycode), row.keyCode) << row.name;
}

// The grab claims every X key code that records as the stored key code, so the key the
// user pressed is the key that is grabbed, whether or not the layout has its keysym.
TEST(KeyMapping, StoredKeyCodesBecomeTheKeysToGrab)
{
    const KeyMapping::KeyboardMap us = keyboard({&keyboards::us});
    const KeyMapping::KeyboardMap ua = keyboard({&keyboards::ua});
    const KeyMapping::KeyboardMap uaUs = keyboard({&keyboards::ua, &keyboards::us});
    const KeyMapping::KeyboardMap fr = keyboard({&keyboards::fr});
    const KeyMapping::KeyboardMap de = keyboard({&keyboards::de});
    using Codes = std::vector<quint8>;
    struct Row {
        const char *name;
        const KeyMapping::KeyboardMap &map;
        quint32 keyCode;
        // May hold several keys or none. The vectors are compared whole, so the order counts too,
        // ascending as in {15, 20}.
        Codes xKeycodes;
    };
    // Code 27 on AZERTY claims key 15, which prints minus, and key 20, which sits where a US
    // keyboard has minus, since both record as 27. Codes from 0x100 up name a place: 0x100 + 107
    // is X key 107 on whatever layout. X key codes run from 8 to 255, so the places 3 and 300 give
    // nothing to grab.
    const Row rows[] = {
        {"us k", us, 40, {45}},
        {"us space", us, 49, {65}},
        {"k on a keyboard without k", ua, 40, {45}},
        {"r on a keyboard without r", ua, 15, {27}},
        {"slash on a keyboard without slash", ua, 44, {61}},
        {"period, which ua has on the slash key", ua, 47, {60}},
        {"apostrophe, which ua has left of 1", ua, 39, {48}},
        {"ua,us period", uaUs, 47, {60}},
        {"azerty 1", fr, 18, {10}},
        {"azerty a", fr, 0, {24}},
        {"azerty q", fr, 12, {38}},
        {"azerty minus and the key at the us minus place", fr, 27, {15, 20}},
        {"qwertz z", de, 6, {29}},
        {"an empty map grabs the us place", {}, 40, {45}},
        {"a code without a key", us, 10, {}},
        {"print, by its place", us, 0x100 + 107, {107}},
        {"keypad 1, by its place whatever the layout", ua, 0x100 + 87, {87}},
        {"a place below the key codes", us, 0x100 + 3, {}},
        {"a place above the key codes", us, 0x100 + 300, {}},
    };
    for (const Row &row : rows)
        EXPECT_EQ(KeyMapping::xKeycodes(row.map, row.keyCode), row.xKeycodes) << row.name;
}

TEST(KeyMapping, EveryRecordedKeyIsTheGrabbedKeyOnEveryLayout)
{
    using keyboards::Layout;
    // The same layouts appear in both orders because the order of the groups can change which
    // keysym a key yields first.
    const std::vector<std::vector<const Layout *>> keyboardsOfUsers = {
        {&keyboards::us}, {&keyboards::ua}, {&keyboards::us, &keyboards::ua}, {&keyboards::ua, &keyboards::us},
        {&keyboards::fr}, {&keyboards::de}, {&keyboards::ua, &keyboards::de},
    };
    for (const auto &groups : keyboardsOfUsers) {
        const KeyMapping::KeyboardMap map = keyboard(groups);
        for (const auto &[xKeycode, keysyms] : map) {
            // The order of the two calls matters: a code from the key table is preferred, and
            // otherKeyCode is asked just for the keys that have none.
            std::optional<quint32> keyCode = KeyMapping::physicalKeyCode(map, xKeycode);
            if (!keyCode)
                keyCode = KeyMapping::otherKeyCode(map, xKeycode);
            // A key that neither function can name cannot be recorded, so there is no grab to
            // compare it with.
            if (!keyCode)
                continue;
            const std::vector<quint8> grabbed = KeyMapping::xKeycodes(map, *keyCode);
            // Looks for the key among the results instead of expecting it alone, because one
            // stored code can claim several keys. The cast in the message makes the key print as a
            // number; a quint8 would be streamed as a character.
            EXPECT_NE(std::find(grabbed.begin(), grabbed.end(), xKeycode), grabbed.end())
                << "key " << static_cast<int>(xKeycode) << " of " << groups.size() << " groups";
        }
    }
}

TEST(KeyMapping, ModifierBitsBecomeXMasks)
{
    // The default masks have Alt on Mod1 (0x0008) and Super on Mod4 (0x0040).
    const KeyMapping::XModifierMasks usual;
    const KeyMapping::XModifierMasks moved{0x0020, 0x0080}; // Alt on Mod3, Super on Mod5
    struct Row {
        quint32 bits;
        quint16 usual;
        quint16 moved;
    };
    // Control and Shift have fixed masks in X, so their columns agree, while Option and Command
    // follow the keyboard's masks. With all four set, the usual mask is 0x04 + 0x08 + 0x01 + 0x40
    // = 0x4d and the moved one 0x04 + 0x20 + 0x01 + 0x80 = 0xa5.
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
    // Control is 4096 and Option 2048, together 6144.
    EXPECT_EQ(KeyMapping::modifierBits(Qt::ControlModifier | Qt::AltModifier), 6144u);
    // Command is 256 and Shift 512, together 768. The keypad flag adds no bit, so it cannot make
    // two otherwise equal shortcuts differ.
    EXPECT_EQ(KeyMapping::modifierBits(Qt::MetaModifier | Qt::ShiftModifier | Qt::KeypadModifier), 768u);
}

} // namespace
