/*
 * Drives a ParloPanel on a live X11 desktop with mousepad as the application behind it, and judges
 * the outcome mostly from outside, through xprop, xwininfo, xdotool and the accessibility bus.
 * SetUp leaves mousepad active with one word selected; a test then shows the panel, causes input
 * and reads back window properties, the editor's text and selection, or the `calls` log that the
 * callbacks fill. The compositor test needs two separate probes, because the X server and this
 * program can learn of a change at different moments.
 */
#include "AtspiSelectionService.h"
#include "CompositorWatch.h"
#include "DesktopProbe.h"
#include "MenuSurface.h"
#include "OutsideClickWatch.h"
#include "ParloPanel.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QGuiApplication>
#include <QLabel>
#include <QProcess>
#include <QTemporaryDir>
#include <QVBoxLayout>

#include <xcb/xcb.h>

#include <cstring>
#include <memory>

using namespace parlo;
using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

// The closing line break counts in the comparisons with the editor's text. "Hello " has six
// characters, so "world" spans the offsets 6 to 11, the end not included.
const QString original = u"Hello world, a line to rewrite\n"_s;

// Lower-case hex without leading zeros, the form in which xprop and xwininfo print ids, so the
// result can be searched for in their output: 20971527 becomes 0x1400007.
QString windowId(const ParloPanel &panel)
{
    return u"0x"_s + QString::number(panel.winId(), 16);
}

QString property(const ParloPanel &panel, const QString &name)
{
    return probe::output(u"xprop"_s, {u"-id"_s, windowId(panel), name});
}

// Asks the window manager to make the window full-screen, as a user's F11 would.
bool makeFullScreen(xcb_window_t window)
{
    auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    // Qt hands out no X11 interface when it runs on another platform, and then there is no
    // connection to send through.
    if (!x11 || window == XCB_WINDOW_NONE)
        return false;
    xcb_connection_t *c = x11->connection();
    // The 0 lets the server create an atom that does not exist yet, so XCB_ATOM_NONE comes back
    // only when the request itself failed. xcb replies are allocated with malloc, hence std::free
    // as the deleter.
    const auto atom = [c](const char *name) {
        std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> reply(
            xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, static_cast<quint16>(std::strlen(name)), name), nullptr),
            &std::free);
        return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    };
    // Zeroed as a whole, so data32[2], the optional second state to change, stays 0 for none.
    xcb_client_message_event_t event{};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = window;
    event.type = atom("_NET_WM_STATE");
    event.data.data32[0] = 1; // add
    event.data.data32[1] = atom("_NET_WM_STATE_FULLSCREEN");
    event.data.data32[3] = 1; // a normal application
    // The message goes to the root window although it speaks of `window`: the window manager
    // listens there, and the two event masks below are what deliver it to it.
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    xcb_send_event(c, 0, root, XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT,
                   reinterpret_cast<const char *>(&event));
    // xcb only queues requests; without the flush the message could still sit here while the
    // caller polls for its effect. True means sent, not obeyed, so the caller has to wait for the
    // state.
    xcb_flush(c);
    return true;
}

// Mousepad holds a selection; one panel with plain content floats over it.
class PanelTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        service.requestPermission();
        ASSERT_TRUE(dir.isValid());
        const QString file = probe::writeFile(dir.path(), u"note.txt"_s, original);
        ASSERT_FALSE(file.isEmpty());
        // Without the server mode mousepad does not hand the file to an instance that already
        // runs, so the process started here is the one that shows the text and its pid finds the
        // editor.
        mousepad = std::make_unique<probe::Program>(u"mousepad"_s, QStringList{u"--disable-server"_s, file});
        editor = probe::waitForObject(mousepad->pid(), ATSPI_ROLE_TEXT);
        ASSERT_TRUE(editor);
        ASSERT_TRUE(probe::waitUntilActive(mousepad->pid()));
        // The text object can be there before the file's content is, and a selection from 6 to 11
        // needs the content.
        ASSERT_TRUE(probe::waitFor([&] { return probe::text(editor.get()) == original; }));
        ASSERT_TRUE(probe::select(editor.get(), 6, 11)); // "world"
        ASSERT_TRUE(probe::waitFor([&] { return probe::selection(editor.get()) == std::pair{6, 11}; }));
        // The user was typing there a moment ago, so a window manager that prevents focus
        // stealing compares our activation against that.
        ASSERT_TRUE(probe::xdotool({u"key"_s, u"shift"_s}));

        auto *surface = new MenuSurface;
        auto *layout = new QVBoxLayout(surface);
        layout->addWidget(new QLabel(u"Plain content"_s));
        panel.setContent(surface);
        panel.acceptsDigits = true;
        // Logging comes before hiding, so a test that has seen the panel vanish can compare
        // `calls` at once.
        panel.escape = [this] { calls << u"escape"_s; panel.hide(); };
        // The index counts from zero: the key 1 reports 0, and the key 0, as the tenth, reports 9.
        panel.digit = [this](int i) { calls << u"digit %1"_s.arg(i); };
        QObject::connect(&watch, &OutsideClickWatch::outsideClick, [this] {
            calls << u"outside"_s;
            panel.hide();
        });
    }

    // Shows the panel and waits until it has the keyboard.
    bool present()
    {
        // The rectangle covers x 300 to 599 and y 200 to 439; the full-screen test relies on this
        // when it points at the centre.
        panel.present(QRect(300, 200, 300, 240));
        watch.arm();
        return probe::waitFor([&] { return panel.isActiveWindow(); }, 5s);
    }

    AtspiSelectionService service;
    // Members are destroyed in reverse order: the editor's reference is released first, then
    // mousepad's handle, and the folder with the open note goes last.
    QTemporaryDir dir;
    std::unique_ptr<probe::Program> mousepad;
    atspi::Object<AtspiAccessible> editor;
    ParloPanel panel{ParloPanel::wheelTitle()};
    OutsideClickWatch watch;
    QStringList calls;
};

TEST_F(PanelTest, FloatsOnEveryDesktopWithoutTaskbarEntry)
{
    ASSERT_TRUE(present());
    const QString states = property(panel, u"_NET_WM_STATE"_s);
    for (const char16_t *state : {u"_NET_WM_STATE_ABOVE", u"_NET_WM_STATE_SKIP_TASKBAR", u"_NET_WM_STATE_SKIP_PAGER"})
        EXPECT_TRUE(states.contains(QString::fromUtf16(state))) << states.toStdString();
    // On all desktops (Openbox keeps this, and drops the STICKY state it does not support).
    EXPECT_TRUE(property(panel, u"_NET_WM_DESKTOP"_s).contains(u"4294967295"_s));
    EXPECT_TRUE(property(panel, u"WM_NAME"_s).contains(u"Kestrin Parlo menu"_s));
    // Top of the window manager's stacking order.
    const QString stacking = probe::output(u"xprop"_s, {u"-root"_s, u"_NET_CLIENT_LIST_STACKING"_s});
    // The list runs from the bottom to the top, so the topmost window is the last id. The 0x in
    // front keeps the tail of a longer id from matching.
    EXPECT_TRUE(stacking.trimmed().endsWith(windowId(panel))) << stacking.toStdString();
}

TEST_F(PanelTest, FloatsAboveAFullScreenWindow)
{
    // SetUp left mousepad active, so this is its window. xdotool prints the id in decimal, which
    // is why toUInt below needs no base.
    const QString active = probe::output(u"xdotool"_s, {u"getactivewindow"_s}).trimmed();
    ASSERT_FALSE(active.isEmpty());
    ASSERT_TRUE(makeFullScreen(active.toUInt()));
    // The panel must open only after the window manager has recorded the state; otherwise the test
    // could pass over an ordinary window.
    ASSERT_TRUE(probe::waitFor([&] {
        return probe::output(u"xprop"_s, {u"-id"_s, active, u"_NET_WM_STATE"_s}).contains(u"FULLSCREEN"_s);
    }));
    ASSERT_TRUE(present());
    const QString stacking = probe::output(u"xprop"_s, {u"-root"_s, u"_NET_CLIENT_LIST_STACKING"_s});
    EXPECT_TRUE(stacking.trimmed().endsWith(windowId(panel))) << stacking.toStdString();
    // And the top-level window at the panel's centre is the panel's frame.
    const QString location = probe::output(u"xdotool"_s, {u"mousemove"_s, u"450"_s, u"320"_s, u"getmouselocation"_s});
    const QString under = location.section(u"window:"_s, 1).trimmed();
    ASSERT_FALSE(under.isEmpty()) << location.toStdString();
    const QString tree = probe::output(u"xwininfo"_s, {u"-children"_s, u"-id"_s, under});
    // A window manager that adds a frame makes the panel a child of the window found, and one that
    // does not leaves the panel itself there. The first is searched for as hex text, the second
    // compared as a number.
    EXPECT_TRUE(under.toULongLong() == panel.winId() || tree.contains(windowId(panel))) << tree.toStdString();
}

TEST_F(PanelTest, KeysArriveAtOnceAndTheSelectionStays)
{
    // Captured before the panel takes the keyboard; the same context is used for the insertion
    // after the panel has closed.
    const std::optional<SelectionContext> context = service.capture();
    ASSERT_TRUE(context);
    ASSERT_EQ(context->text, u"world"_s);
    ASSERT_TRUE(present());

    ASSERT_TRUE(probe::xdotool({u"key"_s, u"1"_s}));
    ASSERT_TRUE(probe::waitFor([&] { return calls.contains(u"digit 0"_s); }, 5s));
    ASSERT_TRUE(probe::xdotool({u"key"_s, u"KP_0"_s}));
    ASSERT_TRUE(probe::waitFor([&] { return calls.contains(u"digit 9"_s); }, 5s));
    // The selection outlives the panel's focus, and insertion still replaces it.
    EXPECT_EQ(probe::selection(editor.get()), (std::pair{6, 11}));
    EXPECT_EQ(probe::text(editor.get()), original);

    ASSERT_TRUE(probe::xdotool({u"key"_s, u"Escape"_s}));
    ASSERT_TRUE(probe::waitFor([&] { return !panel.isVisible(); }, 5s));
    // The whole list is compared, so a repeated digit or a stray outside click would fail here
    // too.
    EXPECT_EQ(calls, (QStringList{u"digit 0"_s, u"digit 9"_s, u"escape"_s}));
    EXPECT_EQ(probe::selection(editor.get()), (std::pair{6, 11}));
    EXPECT_EQ(service.insert(u"there"_s, *context), InsertResult::inserted);
    EXPECT_TRUE(probe::waitFor([&] { return probe::text(editor.get()) == u"Hello there, a line to rewrite\n"_s; }));
}

TEST_F(PanelTest, AClickIntoAnotherApplicationCloses)
{
    ASSERT_TRUE(present());
    const QRect area = probe::extents(editor.get());
    ASSERT_FALSE(area.isEmpty());
    // Beside the panel, in the editor.
    const QPoint spot(area.left() + 20, area.bottom() - 20);
    // If the editor's corner lay under the panel, the click would land inside it and the wait
    // below would run out for the wrong reason.
    ASSERT_FALSE(panel.geometry().contains(spot));
    ASSERT_TRUE(probe::xdotool({u"mousemove"_s, QString::number(spot.x()), QString::number(spot.y()),
                                u"click"_s, u"1"_s}));
    ASSERT_TRUE(probe::waitFor([&] { return !panel.isVisible(); }, 5s));
    EXPECT_EQ(calls, QStringList{u"outside"_s});
}

TEST_F(PanelTest, ShapedToItsOutlineWithoutACompositor)
{
    // A window manager has to be running; without the property xprop prints no "window id".
    ASSERT_TRUE(probe::output(u"xprop"_s, {u"-root"_s, u"_NET_SUPPORTING_WM_CHECK"_s}).contains(u"window id"_s));
    ASSERT_TRUE(present());
    // First the panel's own account, then below what the X server holds for the window.
    EXPECT_TRUE(panel.shaped());
    const QString shape = probe::output(u"xwininfo"_s, {u"-shape"_s, u"-id"_s, windowId(panel)});
    // An unshaped window reports no window shape; the card's outline gives it one.
    EXPECT_TRUE(shape.contains(u"Window shape extents"_s)) << shape.toStdString();
    EXPECT_FALSE(shape.contains(u"No window shape defined"_s)) << shape.toStdString();
}

// Whether a compositing manager owns the selection of the first screen.
bool compositorRuns()
{
    // A fresh connection for each call asks the server directly, whatever this program's event
    // queue still holds. xcb_connect returns an object even on failure, so the error is asked for
    // separately and the disconnect at the end happens in both cases.
    xcb_connection_t *c = xcb_connect(nullptr, nullptr);
    bool owned = false;
    if (!xcb_connection_has_error(c)) {
        // The name ends in the screen number, 0. `sizeof name - 1` leaves out the terminating zero
        // byte: 14 - 1 = 13 characters.
        const char name[] = "_NET_WM_CM_S0";
        std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> atom(
            xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, sizeof name - 1, name), nullptr), &std::free);
        if (atom) {
            std::unique_ptr<xcb_get_selection_owner_reply_t, decltype(&std::free)> owner(
                xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, atom->atom), nullptr), &std::free);
            owned = owner && owner->owner != XCB_WINDOW_NONE;
        }
    }
    xcb_disconnect(c);
    return owned;
}

// Whether the program has seen the compositor in the events of its own X connection, which
// it reads in order: a key press or click that comes after the change finds it known.
bool programSeesCompositor()
{
    auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    // This connection belongs to Qt, so unlike the one in compositorRuns() it is not closed here.
    xcb_connection_t *c = x11 ? x11->connection() : nullptr;
    if (!c)
        return false;
    const char name[] = "_NET_WM_CM_S0";
    std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> atom(
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, sizeof name - 1, name), nullptr), &std::free);
    return atom && CompositorWatch::of(c, atom->atom).runs();
}

bool viewable(const ParloPanel &panel)
{
    // IsViewable means the window and all its ancestors are mapped. It says nothing of the
    // keyboard focus, which present() of the fixture waits for.
    return probe::output(u"xwininfo"_s, {u"-id"_s, windowId(panel)}).contains(u"IsViewable"_s);
}

// A compositor can start and stop while the program runs: each opening looks again.
TEST_F(PanelTest, TranslucentUnderACompositorAndShapedAgainWithoutIt)
{
    // With another compositor already there, stopping xcompmgr could not bring the screen back to
    // the state the second half needs.
    ASSERT_FALSE(compositorRuns());
    auto compositor = std::make_unique<probe::Program>(u"xcompmgr"_s, QStringList{});
    ASSERT_TRUE(probe::waitFor([] { return compositorRuns(); }, 5s)) << "xcompmgr did not take the screen";
    // The server's answer alone is not enough: a panel opened before this program has noticed the
    // change could still be drawn for the old state.
    ASSERT_TRUE(probe::waitFor([] { return programSeesCompositor(); }, 5s));

    panel.present(QRect(300, 200, 300, 240));
    ASSERT_TRUE(probe::waitFor([&] { return viewable(panel); }, 5s));
    EXPECT_FALSE(panel.shaped());
    const QString window = probe::output(u"xwininfo"_s, {u"-shape"_s, u"-id"_s, windowId(panel)});
    // An alpha channel and no shape: the compositor blends the card's smooth edges.
    EXPECT_TRUE(window.contains(u"Depth: 32"_s)) << window.toStdString();
    EXPECT_TRUE(window.contains(u"No window shape defined"_s)) << window.toStdString();
    panel.hide();

    // Dropping the handle ends xcompmgr; both probes must then turn false before the second
    // opening, in the same order as above.
    compositor.reset();
    ASSERT_TRUE(probe::waitFor([] { return !compositorRuns(); }, 5s));
    ASSERT_TRUE(probe::waitFor([] { return !programSeesCompositor(); }, 5s));
    panel.present(QRect(300, 200, 300, 240));
    ASSERT_TRUE(probe::waitFor([&] { return viewable(panel); }, 5s));
    EXPECT_TRUE(panel.shaped());
    const QString shaped = probe::output(u"xwininfo"_s, {u"-shape"_s, u"-id"_s, windowId(panel)});
    EXPECT_TRUE(shaped.contains(u"Window shape extents"_s)) << shaped.toStdString();
}

} // namespace
