/*
 * Follows a key press until it is recorded as a shortcut, in three steps that each add more of the
 * program. The first tests call interpret alone, with a Qt key or with an X key code and a
 * keyboard map. RecorderTest then sends Qt key events while a recorder is tied to a model, whose
 * registerShortcut is replaced by a function that accepts or refuses. Desk puts a HotKeyManager
 * and a fake grabber behind the model, so a press is offered to the grab first, then to the
 * recorder, then to the application. Recording starts with begin, and the model's recording flag
 * decides whether presses are still taken.
 */
#include "FakeKeyGrabber.h"
#include "KeyboardMaps.h"
#include "ModelHarness.h"
#include "ShortcutRecorder.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QKeyEvent>
#include <QObject>

using namespace parlo;
using namespace Qt::StringLiterals;

namespace {

using Kind = ShortcutRecorder::Step::Kind;

// A shortcut holds a key code, modifier bits and a label. The bits are 256 for Meta, 512 for
// Shift, 2048 for Alt and 4096 for Control, so Control with Alt is 4096 + 2048 = 6144 and Meta
// with Shift is 256 + 512 = 768.
struct Row {
    const char *name;
    int key;
    Qt::KeyboardModifiers modifiers;
    Kind kind;
    Shortcut shortcut;
};

TEST(ShortcutRecorder, InterpretsKeyPresses)
{
    // Shift alone does not make a shortcut, while Escape cancels even with Control held. A key
    // that has a code but no text is labelled by its number, as F5 is with "Key 96".
    const Row rows[] = {
        {"control-option-space", Qt::Key_Space, Qt::ControlModifier | Qt::AltModifier, Kind::record,
         {49, 6144, u"Space"_s}},
        {"command-shift-r", Qt::Key_R, Qt::MetaModifier | Qt::ShiftModifier, Kind::record, {15, 768, u"R"_s}},
        {"option-k", Qt::Key_K, Qt::AltModifier, Kind::record, {40, 2048, u"K"_s}},
        {"control-shift-1 reported as '!'", Qt::Key_Exclam, Qt::ControlModifier | Qt::ShiftModifier,
         Kind::record, {18, 4096 | 512, u"1"_s}},
        {"option-slash", Qt::Key_Slash, Qt::AltModifier, Kind::record, {44, 2048, u"/"_s}},
        {"control-f5 has no text", Qt::Key_F5, Qt::ControlModifier, Kind::record, {96, 4096, u"Key 96"_s}},
        {"command-left", Qt::Key_Left, Qt::MetaModifier, Kind::record, {123, 256, u"Key 123"_s}},
        {"option-return", Qt::Key_Return, Qt::AltModifier, Kind::record, {36, 2048, u"Key 36"_s}},
        {"escape", Qt::Key_Escape, Qt::NoModifier, Kind::cancel, {}},
        {"control-escape", Qt::Key_Escape, Qt::ControlModifier, Kind::cancel, {}},
        {"shift-a alone", Qt::Key_A, Qt::ShiftModifier, Kind::ignore, {}},
        {"plain space", Qt::Key_Space, Qt::NoModifier, Kind::ignore, {}},
        {"the control key itself", Qt::Key_Control, Qt::ControlModifier, Kind::ignore, {}},
        {"a key without stored code", 0x0419, Qt::AltModifier, Kind::ignore, {}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        const ShortcutRecorder::Step step = ShortcutRecorder::interpret(row.key, row.modifiers);
        EXPECT_EQ(step.kind, row.kind);
        // A cancelled or ignored press carries no shortcut worth comparing, so those rows leave
        // theirs empty.
        if (row.kind == Kind::record) {
            EXPECT_EQ(step.shortcut, row.shortcut);
        }
    }
}

// Keys are read from the X key code through the keyboard map, so a Cyrillic letter or
// AZERTY's & gives the physical key, the one that the grab claims later.
TEST(ShortcutRecorder, InterpretsPhysicalKeysOnEveryLayout)
{
    using keyboards::keyboard;
    const KeyMapping::KeyboardMap us = keyboard({&keyboards::us});
    const KeyMapping::KeyboardMap ua = keyboard({&keyboards::ua});
    // Two layouts in one map: the Cyrillic letter is found in the second group, and the Latin
    // letter on the same key still names it.
    const KeyMapping::KeyboardMap usUa = keyboard({&keyboards::us, &keyboards::ua});
    const KeyMapping::KeyboardMap fr = keyboard({&keyboards::fr});
    const KeyMapping::KeyboardMap de = keyboard({&keyboards::de});
    // The US map with a few more keys added, so that their rows reach the fallback code instead of
    // being ignored as keys the map has nothing on.
    KeyMapping::KeyboardMap withOtherKeys = us;
    for (const auto &[xKeycode, keysym] : {std::pair<quint8, quint32>{107, XK_Print}, {118, XK_Insert}, {127, XK_Pause},
                                           {135, XK_Menu}, {191, XK_F13}, {77, XK_Num_Lock}})
        withOtherKeys[xKeycode] = {keysym};
    const int cyrillicKa = 0x041a; // Qt's key for к, on the R key
    const int cyrillicEl = 0x041b; // л, on the K key
    // The X key code says which key was pressed, qtKey what Qt made of it under the layout. Where
    // the layout types a Latin letter, that letter decides: X key code 24 is recorded as A under
    // fr, and 29 as Z under de.
    struct PhysicalRow {
        const char *name;
        // A reference, so the maps above must live as long as the rows.
        const KeyMapping::KeyboardMap &map;
        quint8 xKeycode;
        int qtKey;
        Qt::KeyboardModifiers modifiers;
        Kind kind;
        Shortcut shortcut;
    };
    // A key without a stored code gets 0x100 plus its X key code. Keypad 1 has X key code 87 and
    // becomes 256 + 87 = 343, which keeps it apart from the 1 key of the main block, code 18. The
    // sum lies above the stored codes in these rows, so the two kinds do not collide.
    const PhysicalRow rows[] = {
        {"ukrainian option-к", ua, 27, cyrillicKa, Qt::AltModifier, Kind::record, {15, 2048, u"R"_s}},
        {"ukrainian command-к", ua, 27, cyrillicKa, Qt::MetaModifier, Kind::record, {15, 256, u"R"_s}},
        {"ukrainian control-option-л", ua, 45, cyrillicEl, Qt::ControlModifier | Qt::AltModifier, Kind::record,
         {40, 6144, u"K"_s}},
        {"ukrainian control-option-space", ua, 65, Qt::Key_Space, Qt::ControlModifier | Qt::AltModifier,
         Kind::record, {49, 6144, u"Space"_s}},
        {"ukrainian control-shift-1 reported as '!'", ua, 10, Qt::Key_Exclam,
         Qt::ControlModifier | Qt::ShiftModifier, Kind::record, {18, 4096 | 512, u"1"_s}},
        {"ukrainian option-apostrophe left of 1", ua, 49, Qt::Key_Apostrophe, Qt::AltModifier, Kind::record,
         {50, 2048, u"`"_s}},
        {"us,ua option-к in the second group", usUa, 27, cyrillicKa, Qt::AltModifier, Kind::record,
         {15, 2048, u"R"_s}},
        {"azerty control-option-&", fr, 10, Qt::Key_Ampersand, Qt::ControlModifier | Qt::AltModifier,
         Kind::record, {18, 6144, u"1"_s}},
        {"azerty option-shift-1", fr, 10, Qt::Key_1, Qt::AltModifier | Qt::ShiftModifier, Kind::record,
         {18, 2048 | 512, u"1"_s}},
        {"azerty control-option-a", fr, 24, Qt::Key_A, Qt::ControlModifier | Qt::AltModifier, Kind::record,
         {0, 6144, u"A"_s}},
        {"qwertz control-option-z", de, 29, Qt::Key_Z, Qt::ControlModifier | Qt::AltModifier, Kind::record,
         {6, 6144, u"Z"_s}},
        {"ukrainian escape", ua, 9, Qt::Key_Escape, Qt::NoModifier, Kind::cancel, {}},
        {"ukrainian control-escape", ua, 9, Qt::Key_Escape, Qt::ControlModifier, Kind::cancel, {}},
        {"keypad 1 is not the 1 key", us, 87, Qt::Key_1, Qt::AltModifier | Qt::KeypadModifier, Kind::record,
         {0x100 + 87, 2048, u"Key 343"_s}},
        {"keypad enter", us, 104, Qt::Key_Enter, Qt::ControlModifier | Qt::KeypadModifier, Kind::record,
         {0x100 + 104, 4096, u"Key 360"_s}},
        {"print", withOtherKeys, 107, Qt::Key_Print, Qt::ControlModifier, Kind::record,
         {0x100 + 107, 4096, u"Key 363"_s}},
        {"insert", withOtherKeys, 118, Qt::Key_Insert, Qt::AltModifier, Kind::record,
         {0x100 + 118, 2048, u"Key 374"_s}},
        {"pause", withOtherKeys, 127, Qt::Key_Pause, Qt::MetaModifier, Kind::record, {0x100 + 127, 256, u"Key 383"_s}},
        {"menu", withOtherKeys, 135, Qt::Key_Menu, Qt::ControlModifier, Kind::record,
         {0x100 + 135, 4096, u"Key 391"_s}},
        {"f13", withOtherKeys, 191, Qt::Key_F13, Qt::ControlModifier | Qt::ShiftModifier, Kind::record,
         {0x100 + 191, 4096 | 512, u"Key 447"_s}},
        {"the extra key of iso keyboards", de, 94, Qt::Key_Less, Qt::AltModifier, Kind::record,
         {0x100 + 94, 2048, u"Key 350"_s}},
        {"the alt key pressed after control", us, 64, Qt::Key_Alt, Qt::ControlModifier | Qt::AltModifier,
         Kind::ignore, {}},
        {"the super key pressed after control", us, 133, Qt::Key_Super_L, Qt::ControlModifier | Qt::MetaModifier,
         Kind::ignore, {}},
        {"caps lock with control", us, 66, Qt::Key_CapsLock, Qt::ControlModifier, Kind::ignore, {}},
        {"num lock with control", withOtherKeys, 77, Qt::Key_NumLock, Qt::ControlModifier, Kind::ignore, {}},
        {"a key code the map has nothing on", us, 200, 0, Qt::ControlModifier, Kind::ignore, {}},
        {"ukrainian к alone", ua, 27, cyrillicKa, Qt::NoModifier, Kind::ignore, {}},
        {"ukrainian shift-к", ua, 27, cyrillicKa, Qt::ShiftModifier, Kind::ignore, {}},
        {"the control key itself", ua, 37, Qt::Key_Control, Qt::ControlModifier, Kind::ignore, {}},
    };
    for (const PhysicalRow &row : rows) {
        SCOPED_TRACE(row.name);
        // The overload with a map; the test above uses the one that has only the Qt key to go by.
        const ShortcutRecorder::Step step =
            ShortcutRecorder::interpret(row.map, row.xKeycode, row.qtKey, row.modifiers);
        EXPECT_EQ(step.kind, row.kind);
        if (row.kind == Kind::record) {
            EXPECT_EQ(step.shortcut, row.shortcut);
        }
    }
}

// A model with a private preferences file whose shortcut registration succeeds, or
// refuses with the hot-key manager's message for the combinations in `taken`.
struct RecorderTest : ::testing::Test {
    // The model belongs to the harness and is only referred to here, so harness has to be declared
    // before model.
    RecorderTest()
        : model(harness.make(QUrl(u"http://127.0.0.1:1/parlo/"_s), pauseFor))
    {
        model.registerShortcut = [this](const Shortcut &shortcut) -> std::optional<QString> {
            // Noted before the refusal is decided, so `registered` counts attempts and not
            // successes.
            registered.push_back(shortcut);
            if (taken.contains(shortcut.keyCode))
                return shortcut.display() + u" is already used or unavailable. Choose another shortcut."_s;
            // No value means that the registration succeeded; a text is the message to show.
            return std::nullopt;
        };
    }
    ModelHarness harness;
    AppModel &model;
    std::vector<Shortcut> registered;
    // Holds key codes only: a code listed here is refused with whatever modifiers it comes.
    QList<quint32> taken;
    // Declared last and so destroyed first, while the model it may still be recording for exists.
    ShortcutRecorder recorder;
};

// Sends a key press the way Qt delivers one: a shortcut override first, then the press;
// xKeycode is the X key code that the event carries on X11 (0 for none). Returns whether
// the press reached the receiver.
bool press(int key, Qt::KeyboardModifiers modifiers, quint8 xKeycode = 0)
{
    // An ordinary object that knows nothing of the recorder. If the press does not arrive here,
    // the recorder took it on the way.
    struct Receiver : QObject {
        bool got = false;
        bool event(QEvent *e) override
        {
            // Only the press counts. The shortcut override that comes before it may or may not
            // arrive without changing the result.
            if (e->type() == QEvent::KeyPress)
                got = true;
            return QObject::event(e);
        }
    } receiver;
    // The X key code travels as the native scan code. With 0 there the recorder has only the Qt
    // key to go by.
    QKeyEvent override(QEvent::ShortcutOverride, key, modifiers, xKeycode, 0, 0);
    QCoreApplication::sendEvent(&receiver, &override);
    QKeyEvent event(QEvent::KeyPress, key, modifiers, xKeycode, 0, 0);
    QCoreApplication::sendEvent(&receiver, &event);
    return receiver.got;
}

TEST_F(RecorderTest, RecordsTheFirstCombinationAndStops)
{
    recorder.begin(model);
    EXPECT_TRUE(model.recordingShortcut());

    EXPECT_FALSE(press(Qt::Key_A, Qt::ShiftModifier)); // swallowed, recording goes on
    EXPECT_TRUE(model.recordingShortcut());
    EXPECT_TRUE(registered.empty());

    EXPECT_FALSE(press(Qt::Key_Space, Qt::ControlModifier | Qt::AltModifier));
    const Shortcut recorded{49, 6144, u"Space"_s};
    // One registration although the press came as two events, so the combination is not taken
    // twice.
    EXPECT_EQ(registered, std::vector<Shortcut>{recorded});
    EXPECT_EQ(model.prefs().shortcut, recorded);
    EXPECT_FALSE(model.recordingShortcut());
    EXPECT_FALSE(recorder.isRecording());

    // With recording over, the same kind of press passes through to the receiver and registers
    // nothing.
    EXPECT_TRUE(press(Qt::Key_K, Qt::AltModifier)); // no longer taken
    EXPECT_EQ(registered.size(), 1u);
}

TEST_F(RecorderTest, ARefusedCombinationEndsRecordingWithTheMessage)
{
    // 40 is the code of the K key, the one pressed below.
    taken.append(40);
    recorder.begin(model);
    EXPECT_FALSE(press(Qt::Key_K, Qt::ControlModifier | Qt::AltModifier));
    EXPECT_EQ(model.message(), u"⌃⌥K is already used or unavailable. Choose another shortcut."_s);
    // The refused combination is not saved: the preference still equals the default shortcut.
    EXPECT_EQ(model.prefs().shortcut, Shortcut());
    EXPECT_FALSE(model.recordingShortcut());
}

TEST_F(RecorderTest, EscapeEndsRecordingWithoutAChange)
{
    recorder.begin(model);
    EXPECT_FALSE(press(Qt::Key_Escape, Qt::NoModifier));
    EXPECT_FALSE(model.recordingShortcut());
    // Escape is not even offered for registration, so the current shortcut is not disturbed.
    EXPECT_TRUE(registered.empty());
    EXPECT_EQ(model.prefs().shortcut, Shortcut());
}

TEST_F(RecorderTest, TakesThePhysicalKeyThroughTheKeyboardMap)
{
    int reads = 0;
    // Counts the reads, to show that the map is fetched when a key needs it and not when recording
    // begins.
    recorder.keyboardMap = [&reads] {
        ++reads;
        return keyboards::keyboard({&keyboards::ua});
    };
    recorder.begin(model);
    EXPECT_FALSE(press(Qt::Key_Shift, Qt::ShiftModifier, 50)); // no map needed for it
    EXPECT_EQ(reads, 0);
    // Two events and one read: the map is not fetched a second time for the same press.
    EXPECT_FALSE(press(0x041a, Qt::AltModifier, 27)); // Alt+К on a Ukrainian keyboard
    EXPECT_EQ(model.prefs().shortcut, (Shortcut{15, 2048, u"R"_s}));
    EXPECT_EQ(reads, 1);
}

TEST_F(RecorderTest, KeysPassWhenTheModelIsNotRecording)
{
    recorder.begin(model);
    // The recorder is not told to stop. It has to notice from the model's flag that the next press
    // is no longer its own.
    model.setRecordingShortcut(false); // the model ended it by itself
    EXPECT_TRUE(press(Qt::Key_K, Qt::AltModifier));
    EXPECT_TRUE(registered.empty());

    recorder.stop(model); // safe twice
    recorder.stop(model);
    EXPECT_FALSE(model.recordingShortcut());
}

// The whole desktop: a model whose shortcut registration goes to a hot-key manager, a
// key grabber that takes the presses of what it holds as the X server does, and a
// recorder that pauses the hot key while it records. The default, Ctrl+Alt+Space, is registered, as at
// start-up.
struct Desk {
    // Who got a press: the hot-key grab, the recorder, or the program's own object.
    enum class Delivery { grab, recorder, application };

    Desk()
        : model(harness.make(QUrl(u"http://127.0.0.1:1/parlo/"_s), pauseFor))
    {
        auto owned = std::make_unique<FakeKeyGrabber>();
        // Taken before the grabber is moved into the manager, which owns it from then on. The
        // pointer is good only as long as hotKeys is.
        grabber = owned.get();
        hotKeys = std::make_unique<HotKeyManager>(std::move(owned));
        // Looks hotKeys up at each call, so the model's registrations go through the same manager
        // that the recorder pauses.
        model.registerShortcut = [this](const Shortcut &shortcut) { return hotKeys->registerShortcut(shortcut); };
        hotKeys->registerShortcut(model.prefs().shortcut);
        recorder->setHotKeys(hotKeys.get());
    }

    // Follows the order of a real desktop: a grabbed combination goes to its holder before the
    // program's own event handling sees it.
    Delivery press(int key, Qt::KeyboardModifiers modifiers)
    {
        // A key without a stored code cannot match a grab here and goes straight on to the
        // recorder.
        const std::optional<quint32> keyCode = KeyMapping::keyCode(key);
        if (keyCode && grabber->intercept(*keyCode, KeyMapping::modifierBits(modifiers)))
            return Delivery::grab;
        // The :: picks the free function above; the bare name would mean this member. A press that
        // does not arrive at its receiver was taken by the recorder.
        return ::press(key, modifiers) ? Delivery::application : Delivery::recorder;
    }

    // The grabber knows key codes and modifier bits, not labels. Comparing with a set of one also
    // shows that nothing else is still held.
    std::set<FakeKeyGrabber::Combination> grabbed(const Shortcut &shortcut) const
    {
        return {{shortcut.keyCode, shortcut.modifiers}};
    }

    ModelHarness harness;
    AppModel &model;
    FakeKeyGrabber *grabber = nullptr;
    // Declared before recorder, so it is destroyed after it: the recorder was given a bare pointer
    // to this manager and may need it when it goes.
    std::unique_ptr<HotKeyManager> hotKeys;
    // Held by pointer so that a test can destroy the recorder in the middle of a recording.
    std::unique_ptr<ShortcutRecorder> recorder = std::make_unique<ShortcutRecorder>();
};

const Shortcut controlOptionSpace{49, 6144, u"Space"_s};
const Shortcut controlOptionK{40, 6144, u"K"_s};

TEST(ShortcutRecorderWithHotKeys, TheRegisteredShortcutCanBeRecordedAgain)
{
    Desk desk;
    ASSERT_EQ(desk.model.prefs().shortcut, controlOptionSpace);
    // The starting point: outside recording the registered combination goes to the grab, so the
    // recorder could never see it.
    EXPECT_EQ(desk.press(Qt::Key_Space, Qt::ControlModifier | Qt::AltModifier), Desk::Delivery::grab);

    desk.recorder->begin(desk.model);
    // begin has released the grab, so the same press now reaches the recorder.
    EXPECT_EQ(desk.press(Qt::Key_Space, Qt::ControlModifier | Qt::AltModifier), Desk::Delivery::recorder);
    EXPECT_FALSE(desk.model.recordingShortcut());
    EXPECT_EQ(desk.model.message(), desk.model.text(u"savedOK"_s));
    EXPECT_EQ(desk.model.prefs().shortcut, controlOptionSpace);
    // Choosing the combination that was already set must still end with it grabbed again.
    EXPECT_EQ(desk.press(Qt::Key_Space, Qt::ControlModifier | Qt::AltModifier), Desk::Delivery::grab);
}

// However recording ends, the shortcut that is current then is grabbed, and only it.
TEST(ShortcutRecorderWithHotKeys, EndingRecordingLeavesTheCurrentShortcutGrabbed)
{
    struct EndRow {
        const char *name;
        // Ends the recording in its own way; the loop has begun it already.
        std::function<void(Desk &)> end;
        // The shortcut that must be held afterwards, which is also the preference wherever the
        // model is still there.
        Shortcut grabbed;
        // False where the row destroys the model. Desk's reference to it is then dangling and must
        // not be used for the last checks.
        bool modelStays = true;
    };
    const EndRow rows[] = {
        {"escape", [](Desk &d) { d.press(Qt::Key_Escape, Qt::NoModifier); }, controlOptionSpace},
        {"an explicit stop", [](Desk &d) { d.recorder->stop(d.model); }, controlOptionSpace},
        {"the recorder destroyed", [](Desk &d) { d.recorder.reset(); }, controlOptionSpace},
        {"the model ends recording", [](Desk &d) { d.model.setRecordingShortcut(false); }, controlOptionSpace},
        {"the model goes", [](Desk &d) { d.harness.model.reset(); }, controlOptionSpace, false},
        {"a new shortcut", [](Desk &d) { d.press(Qt::Key_K, Qt::ControlModifier | Qt::AltModifier); },
         controlOptionK},
        {"a refused shortcut",
         [](Desk &d) {
             // Makes the grabber refuse Control+Alt+K (40, 6144) as if another program held it, so
             // the earlier shortcut has to be claimed again.
             d.grabber->taken.insert({40, 6144});
             d.press(Qt::Key_K, Qt::ControlModifier | Qt::AltModifier);
         },
         controlOptionSpace},
        {"a plain key, then escape",
         [](Desk &d) {
             // Space without modifiers is ignored and leaves recording on, so it is the Escape
             // after it that ends it.
             d.press(Qt::Key_Space, Qt::NoModifier);
             d.press(Qt::Key_Escape, Qt::NoModifier);
         },
         controlOptionSpace},
        {"recording begun again, then escape",
         [](Desk &d) {
             // A second begin during recording must not need a second end: one Escape has to bring
             // the grab back.
             d.recorder->begin(d.model);
             d.press(Qt::Key_Escape, Qt::NoModifier);
         },
         controlOptionSpace},
    };
    for (const EndRow &row : rows) {
        SCOPED_TRACE(row.name);
        Desk desk;
        desk.recorder->begin(desk.model);
        // While recording, no combination is held, so each one can reach the recorder.
        EXPECT_TRUE(desk.grabber->held.empty());
        row.end(desk);
        EXPECT_EQ(desk.grabber->held, desk.grabbed(row.grabbed));
        // The manager's own idea of the current shortcut must agree with what the grabber really
        // holds.
        EXPECT_EQ(desk.hotKeys->current(), row.grabbed);
        EXPECT_FALSE(desk.hotKeys->isSuspended());
        // Empty in the row that destroys the recorder.
        if (desk.recorder) {
            EXPECT_FALSE(desk.recorder->isRecording());
        }
        if (row.modelStays) {
            EXPECT_FALSE(desk.model.recordingShortcut());
            EXPECT_EQ(desk.model.prefs().shortcut, row.grabbed);
        }
    }
}

} // namespace
