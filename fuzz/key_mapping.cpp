// The shortcut recorder's reading of a key press, from what the X server and Qt hand it:
// whatever the keyboard map, the key and the modifiers, a recorded shortcut names a key of
// the stored table with a modifier the hot key accepts, survives the preferences file,
// and is grabbed on the very key that was pressed.
//
// Input: the pressed X key code, a modifier byte, Qt's key (4 bytes, little-endian), a
// stored key code to grab, then the keyboard map as entries of an X key code, a group
// count (0…4) and 4 bytes a keysym.
#include "FuzzCheck.h"

#include "HotKeyManager.h"
#include "KeyMapping.h"
#include "ShortcutRecorder.h"

#include <algorithm>
#include <cstring>

using namespace parlo;

namespace {

class AcceptingGrabber : public KeyGrabber {
public:
    bool grab(quint32, quint32) override { return true; }
    void release(quint32, quint32) override {}
};

quint32 readU32(const uint8_t *p)
{
    return quint32(p[0]) | quint32(p[1]) << 8 | quint32(p[2]) << 16 | quint32(p[3]) << 24;
}

Qt::KeyboardModifiers modifiersOf(uint8_t byte)
{
    Qt::KeyboardModifiers modifiers;
    const Qt::KeyboardModifier bits[] = {Qt::ShiftModifier,  Qt::ControlModifier, Qt::AltModifier,
                                         Qt::MetaModifier,   Qt::KeypadModifier,  Qt::GroupSwitchModifier};
    for (std::size_t i = 0; i < std::size(bits); ++i) {
        if (byte & (1u << i))
            modifiers |= bits[i];
    }
    return modifiers;
}

constexpr quint32 storedModifiers = Shortcut::command | Shortcut::shift | Shortcut::option | Shortcut::control;

// What every recorded shortcut must be, however the key was read.
void checkRecorded(const ShortcutRecorder::Step &step, int qtKey)
{
    FUZZ_CHECK(step.kind != ShortcutRecorder::Step::Kind::record || qtKey != Qt::Key_Escape);
    if (step.kind != ShortcutRecorder::Step::Kind::record)
        return;
    const Shortcut &shortcut = step.shortcut;
    // A key of the table, or a key outside it by its X key code.
    FUZZ_CHECK(KeyMapping::keysym(shortcut.keyCode).has_value() || shortcut.keyCode >= Shortcut::firstXKeycode);
    FUZZ_CHECK((shortcut.modifiers & ~storedModifiers) == 0);
    FUZZ_CHECK(!shortcut.key.isEmpty());
    // A key that prints a character is named by it.
    const QString text = KeyMapping::keyText(shortcut.keyCode);
    FUZZ_CHECK(text.isEmpty() || shortcut.key == text);
    FUZZ_CHECK(Shortcut::decode(shortcut.encode()).hasValue() && *Shortcut::decode(shortcut.encode()) == shortcut);
    HotKeyManager hotKeys(std::make_unique<AcceptingGrabber>());
    FUZZ_CHECK(!hotKeys.registerShortcut(shortcut).has_value());
    // On a keyboard the map does not describe, the key still has a place to grab.
    FUZZ_CHECK(!KeyMapping::xKeycodes({}, shortcut.keyCode).empty());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 7)
        return 0;
    const quint8 pressed = data[0];
    const Qt::KeyboardModifiers modifiers = modifiersOf(data[1]);
    const int qtKey = int(readU32(data + 2));

    KeyMapping::KeyboardMap map;
    const quint32 storedKey = data[6];
    std::size_t at = 7;
    while (at + 2 <= size) {
        const quint8 xKeycode = data[at];
        const std::size_t groups = data[at + 1] % 5;
        at += 2;
        std::vector<quint32> keysyms;
        for (std::size_t g = 0; g < groups && at + 4 <= size; ++g, at += 4)
            keysyms.push_back(readU32(data + at));
        map[xKeycode] = std::move(keysyms);
    }

    fuzz::noThrow("interpreting", [&] {
        const ShortcutRecorder::Step fromMap = ShortcutRecorder::interpret(map, pressed, qtKey, modifiers);
        checkRecorded(fromMap, qtKey);
        if (fromMap.kind == ShortcutRecorder::Step::Kind::record) {
            // What was recorded is what the grab claims: the pressed key is among its keys.
            const std::vector<quint8> grabbed = KeyMapping::xKeycodes(map, fromMap.shortcut.keyCode);
            FUZZ_CHECK(std::binary_search(grabbed.begin(), grabbed.end(), pressed));
        }
        checkRecorded(ShortcutRecorder::interpret(qtKey, modifiers), qtKey);
    });

    // A stored key is grabbed on keys, in ascending order, that each read back as it.
    const std::vector<bool> latin = KeyMapping::latinGroups(map);
    for (const auto &[xKeycode, keysyms] : map)
        FUZZ_CHECK(latin.size() >= keysyms.size());
    const std::vector<quint8> grabbed = KeyMapping::xKeycodes(map, storedKey);
    FUZZ_CHECK(std::adjacent_find(grabbed.begin(), grabbed.end(), std::greater_equal<>()) == grabbed.end());
    FUZZ_CHECK(grabbed.empty() || KeyMapping::keysym(storedKey).has_value());
    for (quint8 xKeycode : grabbed) {
        const auto it = map.find(xKeycode);
        FUZZ_CHECK((it == map.end() ? KeyMapping::usKeyCode(xKeycode)
                                    : KeyMapping::physicalKeyCode(xKeycode, it->second, latin)) == storedKey);
    }
    const QString text = KeyMapping::keyText(storedKey);
    FUZZ_CHECK(text.size() <= 1 && text == text.toUpper());

    // Stored modifier bits become exactly the masks they name, whatever masks the server
    // reports (the bytes of Qt's key stand in for both).
    const quint32 bits = readU32(data + 2);
    const KeyMapping::XModifierMasks masks{quint16(data[2]), quint16(data[3])};
    quint16 expected = 0;
    expected |= bits & Shortcut::shift ? KeyMapping::xShiftMask : 0;
    expected |= bits & Shortcut::control ? KeyMapping::xControlMask : 0;
    expected |= bits & Shortcut::option ? masks.alt : 0;
    expected |= bits & Shortcut::command ? masks.super : 0;
    FUZZ_CHECK(KeyMapping::xModifiers(bits, masks) == expected);
    return 0;
}
