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

struct Row {
    const char *name;
    int key;
    Qt::KeyboardModifiers modifiers;
    Kind kind;
    Shortcut shortcut;
};

TEST(ShortcutRecorder, InterpretsKeyPresses)
{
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
        if (row.kind == Kind::record) {
            EXPECT_EQ(step.shortcut, row.shortcut);
        }
    }
}

// A model with a private preferences file whose shortcut registration succeeds, or
// refuses with the hot-key manager's message for the combinations in `taken`.
struct RecorderTest : ::testing::Test {
    RecorderTest()
        : model(harness.make(QUrl(u"http://127.0.0.1:1/parlo/"_s), pauseFor))
    {
        model.registerShortcut = [this](const Shortcut &shortcut) -> std::optional<QString> {
            registered.push_back(shortcut);
            if (taken.contains(shortcut.keyCode))
                return shortcut.display() + u" is already used or unavailable. Choose another shortcut."_s;
            return std::nullopt;
        };
    }
    ModelHarness harness;
    AppModel &model;
    std::vector<Shortcut> registered;
    QList<quint32> taken;
    ShortcutRecorder recorder;
};

// Sends a key press the way Qt delivers one: a shortcut override first, then the press.
// Returns whether the press reached the receiver.
bool press(int key, Qt::KeyboardModifiers modifiers)
{
    struct Receiver : QObject {
        bool got = false;
        bool event(QEvent *e) override
        {
            if (e->type() == QEvent::KeyPress)
                got = true;
            return QObject::event(e);
        }
    } receiver;
    QKeyEvent override(QEvent::ShortcutOverride, key, modifiers);
    QCoreApplication::sendEvent(&receiver, &override);
    QKeyEvent event(QEvent::KeyPress, key, modifiers);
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
    EXPECT_EQ(registered, std::vector<Shortcut>{recorded});
    EXPECT_EQ(model.prefs().shortcut, recorded);
    EXPECT_FALSE(model.recordingShortcut());
    EXPECT_FALSE(recorder.isRecording());

    EXPECT_TRUE(press(Qt::Key_K, Qt::AltModifier)); // no longer taken
    EXPECT_EQ(registered.size(), 1u);
}

TEST_F(RecorderTest, ARefusedCombinationEndsRecordingWithTheMessage)
{
    taken.append(40);
    recorder.begin(model);
    EXPECT_FALSE(press(Qt::Key_K, Qt::ControlModifier | Qt::AltModifier));
    EXPECT_EQ(model.message(), u"⌃⌥K is already used or unavailable. Choose another shortcut."_s);
    EXPECT_EQ(model.prefs().shortcut, Shortcut());
    EXPECT_FALSE(model.recordingShortcut());
}

TEST_F(RecorderTest, EscapeEndsRecordingWithoutAChange)
{
    recorder.begin(model);
    EXPECT_FALSE(press(Qt::Key_Escape, Qt::NoModifier));
    EXPECT_FALSE(model.recordingShortcut());
    EXPECT_TRUE(registered.empty());
    EXPECT_EQ(model.prefs().shortcut, Shortcut());
}

TEST_F(RecorderTest, KeysPassWhenTheModelIsNotRecording)
{
    recorder.begin(model);
    model.setRecordingShortcut(false); // the model ended it by itself
    EXPECT_TRUE(press(Qt::Key_K, Qt::AltModifier));
    EXPECT_TRUE(registered.empty());

    recorder.stop(model); // safe twice
    recorder.stop(model);
    EXPECT_FALSE(model.recordingShortcut());
}

} // namespace
