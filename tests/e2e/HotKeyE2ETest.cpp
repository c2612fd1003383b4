#include "DesktopProbe.h"
#include "HotKeyManager.h"
#include "ModelHarness.h"
#include "ShortcutRecorder.h"
#include "XcbKeyGrabber.h"

#include <gtest/gtest.h>

#include <QProcess>
#include <QWidget>

#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>

#include <X11/keysym.h>

#include <atomic>
#include <cstdlib>
#include <thread>

using namespace parlo;

namespace parlo {
// Readable failure messages for shortcuts.
void PrintTo(const Shortcut &shortcut, std::ostream *out)
{
    *out << shortcut.keyCode << '/' << shortcut.modifiers << ' ' << shortcut.key.toStdString();
}
} // namespace parlo
using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

const Shortcut optionSpace{49, 2048, u"Space"_s};
const Shortcut controlOptionK{40, 6144, u"K"_s};
const Shortcut controlOptionJ{38, 6144, u"J"_s};

// The first key code that carries the keysym on the connection's keyboard; 0 for none.
xcb_keycode_t keycodeOf(xcb_connection_t *connection, xcb_keysym_t keysym)
{
    xcb_key_symbols_t *symbols = xcb_key_symbols_alloc(connection);
    xcb_keycode_t *codes = xcb_key_symbols_get_keycode(symbols, keysym);
    const xcb_keycode_t code = codes ? codes[0] : 0;
    std::free(codes);
    xcb_key_symbols_free(symbols);
    return code;
}

class HotKeyTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::unique_ptr<XcbKeyGrabber> grabber = XcbKeyGrabber::forApplication();
        ASSERT_TRUE(grabber);
        manager = std::make_unique<HotKeyManager>(std::move(grabber));
        manager->onTrigger = [this](quint32) { ++triggers; };
    }

    // Presses the keys and waits until the trigger count reaches expected.
    bool press(const QString &keys, int expected)
    {
        return probe::xdotool({u"key"_s, keys}) && probe::waitFor([&] { return triggers >= expected; }, 5s);
    }

    std::unique_ptr<HotKeyManager> manager;
    int triggers = 0;
};

TEST_F(HotKeyTest, ThePressedShortcutTriggers)
{
    ASSERT_EQ(manager->registerShortcut(optionSpace), std::nullopt);
    ASSERT_TRUE(press(u"alt+space"_s, 1));
    ASSERT_TRUE(press(u"alt+space"_s, 2));
    EXPECT_EQ(triggers, 2);
}

TEST_F(HotKeyTest, WorksWithNumLockOn)
{
    ASSERT_EQ(manager->registerShortcut(optionSpace), std::nullopt);
    ASSERT_TRUE(probe::xdotool({u"key"_s, u"Num_Lock"_s}));
    const bool fired = press(u"alt+space"_s, 1);
    probe::xdotool({u"key"_s, u"Num_Lock"_s});
    EXPECT_TRUE(fired);
}

TEST_F(HotKeyTest, AChangeReleasesTheOldShortcut)
{
    ASSERT_EQ(manager->registerShortcut(optionSpace), std::nullopt);
    ASSERT_EQ(manager->registerShortcut(controlOptionJ), std::nullopt);
    // Events arrive in order: had Alt+Space still fired, it would be counted first.
    ASSERT_TRUE(probe::xdotool({u"key"_s, u"alt+space"_s}));
    ASSERT_TRUE(press(u"ctrl+alt+j"_s, 1));
    EXPECT_EQ(triggers, 1);
}

TEST_F(HotKeyTest, ACombinationHeldByAnotherClientIsRefused)
{
    // Another X client takes Ctrl+Alt+K (with every lock variant).
    xcb_connection_t *other = xcb_connect(nullptr, nullptr);
    ASSERT_FALSE(xcb_connection_has_error(other));
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(other)).data->root;
    const xcb_keycode_t k = keycodeOf(other, XK_k);
    ASSERT_NE(k, 0);
    for (const quint16 lock : {0, 0x2, 0x10, 0x12})
        xcb_grab_key(other, 0, root, static_cast<quint16>(0x4 | 0x8 | lock), k, XCB_GRAB_MODE_ASYNC,
                     XCB_GRAB_MODE_ASYNC);
    // A round trip, so the grabs are in place before we try.
    std::free(xcb_get_input_focus_reply(other, xcb_get_input_focus(other), nullptr));

    ASSERT_EQ(manager->registerShortcut(optionSpace), std::nullopt);
    EXPECT_EQ(manager->registerShortcut(controlOptionK),
              u"Ctrl+Alt+K is already used or unavailable. Choose another shortcut."_s);
    EXPECT_EQ(manager->current(), optionSpace);
    EXPECT_TRUE(press(u"alt+space"_s, 1));
    xcb_disconnect(other);
}

// A change of keyboard (another layout; the first key of a newly used device, such as the first
// XTest key of a session) moves the grab without letting it go in between: a press at that
// moment would go to the focused window. Another client tries to take the combination all the
// while; it must never get it.
TEST_F(HotKeyTest, AKeyboardChangeNeverLetsTheShortcutGo)
{
    ASSERT_EQ(manager->registerShortcut(optionSpace), std::nullopt);
    xcb_connection_t *other = xcb_connect(nullptr, nullptr);
    ASSERT_FALSE(xcb_connection_has_error(other));
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(other)).data->root;
    const xcb_keycode_t space = keycodeOf(other, XK_space);
    ASSERT_NE(space, 0);

    std::atomic<bool> stop = false;
    std::atomic<int> taken = 0;
    std::thread thief([&] {
        while (!stop) {
            xcb_generic_error_t *error = xcb_request_check(
                other, xcb_grab_key_checked(other, 0, root, XCB_MOD_MASK_1, space, XCB_GRAB_MODE_ASYNC,
                                            XCB_GRAB_MODE_ASYNC));
            if (error) {
                std::free(error);
                continue;
            }
            ++taken;
            xcb_ungrab_key(other, space, root, XCB_MOD_MASK_1);
            xcb_flush(other);
        }
    });
    for (int i = 0; i < 12; ++i) {
        QProcess::execute(u"setxkbmap"_s, i % 2 ? QStringList{u"us"_s} : QStringList{u"us"_s, u"dvorak"_s});
        // The grab follows from the event loop.
        probe::waitFor([] { return false; }, 150ms);
    }
    stop = true;
    thief.join();
    xcb_disconnect(other);
    QProcess::execute(u"setxkbmap"_s, {u"us"_s});
    EXPECT_EQ(taken, 0) << "another client took the shortcut while the keyboard changed";
    EXPECT_TRUE(manager->isActive());
    EXPECT_TRUE(press(u"alt+space"_s, 1));
}

// Recording in a window of ours, with the model's registration going to the real grab,
// as the application wires it. The keyboard layout is set per test and reset to us.
class RecordingTest : public HotKeyTest {
protected:
    void SetUp() override
    {
        HotKeyTest::SetUp();
        model = &harness.make(QUrl(u"http://127.0.0.1:1/parlo/"_s), pauseFor);
        model->registerShortcut = [this](const Shortcut &shortcut) { return manager->registerShortcut(shortcut); };
        recorder.setHotKeys(manager.get());
        window.resize(300, 200);
        window.show();
        window.activateWindow();
        ASSERT_TRUE(probe::waitFor([&] { return window.isActiveWindow(); }, 5s));
    }
    void TearDown() override { setLayout(u"us"_s); }

    static bool setLayout(const QString &layout) { return QProcess::execute(u"setxkbmap"_s, {layout}) == 0; }

    // Records the keys (an xdotool key argument) and waits until recording has ended.
    bool record(const QString &keys)
    {
        recorder.begin(*model);
        return probe::xdotool({u"key"_s, keys})
            && probe::waitFor([&] { return !model->recordingShortcut(); }, 5s);
    }

    ModelHarness harness;
    AppModel *model = nullptr;
    ShortcutRecorder recorder;
    QWidget window;
};

// The recorded key is the physical key, and the grab claims that same key, whether or
// not the layout has the Latin keysym: Alt+К on a Ukrainian keyboard is Alt+K.
TEST_F(RecordingTest, RecordsAndGrabsThePhysicalKeyOnEveryLayout)
{
    struct Row {
        const char *layout;
        const char *keys;
        Shortcut recorded;
    };
    const Row rows[] = {
        {"ua", "ctrl+alt+Cyrillic_ka", {15, 6144, u"R"_s}},
        {"ru", "super+Cyrillic_ka", {15, 256, u"R"_s}},
        {"ua", "alt+Cyrillic_el", {40, 2048, u"K"_s}},
        {"fr", "ctrl+alt+ampersand", {18, 6144, u"1"_s}},
        {"de", "ctrl+alt+z", {6, 6144, u"Z"_s}},
        {"us", "ctrl+alt+j", controlOptionJ},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.layout);
        ASSERT_TRUE(setLayout(QString::fromLatin1(row.layout)));
        const int before = triggers;
        ASSERT_TRUE(record(QString::fromLatin1(row.keys)));
        EXPECT_EQ(model->prefs().shortcut, row.recorded);
        EXPECT_EQ(manager->current(), row.recorded);
        EXPECT_TRUE(press(QString::fromLatin1(row.keys), before + 1));
    }
}


// A new keyboard map (another layout set, a keyboard plugged in) moves the grab to the key
// codes of the new map: on Dvorak, K sits where V is on a US keyboard.
TEST_F(RecordingTest, TheGrabFollowsTheKeyboardMap)
{
    ASSERT_EQ(manager->registerShortcut(controlOptionK), std::nullopt);
    ASSERT_TRUE(press(u"ctrl+alt+k"_s, 1));
    ASSERT_EQ(QProcess::execute(u"setxkbmap"_s, {u"us"_s, u"dvorak"_s}), 0);
    EXPECT_TRUE(probe::waitFor([] { return probe::grabbedElsewhere(XK_k, XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1); }, 5s))
        << "Ctrl+Alt+K is not grabbed on the new map";
    EXPECT_TRUE(press(u"ctrl+alt+k"_s, 2));
    EXPECT_TRUE(manager->isActive());
}

// The grab would take the registered combination before it reached the recorder.
TEST_F(RecordingTest, TheRegisteredShortcutIsRecordedAgain)
{
    ASSERT_EQ(manager->registerShortcut(optionSpace), std::nullopt);
    ASSERT_TRUE(record(u"alt+space"_s));
    EXPECT_EQ(triggers, 0);
    EXPECT_EQ(model->message(), model->text(u"savedOK"_s));
    EXPECT_EQ(model->prefs().shortcut, optionSpace);
    EXPECT_TRUE(press(u"alt+space"_s, 1));
}

} // namespace
