// Where the overlay goes on desktops unlike the default one: two screens of different sizes,
// twice the pixels per point, and a window manager whose focus follows the mouse.
// Each group runs in a session of its own shape (see CMakeLists.txt).
#include "DesktopProbe.h"
#include "ParloSession.h"
#include "RingPreferences.h"

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QScreen>

#include <algorithm>

using namespace parlo;
using namespace parlo::e2e;
using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

const QString note = u"A short note to answer.\n"_s;

// The shown window of parlo with the title; 0 when there is none.
quint32 windowOf(const QString &title)
{
    const QList<quint32> windows = probe::visibleWindows({u"--name"_s, u"^%1$"_s.arg(title)});
    return windows.isEmpty() ? 0 : windows.first();
}

// The window of parlo with the title, in the X server's own pixels.
QRect nativeGeometry(const QString &title)
{
    const quint32 window = windowOf(title);
    return window ? probe::windowGeometry(window) : QRect();
}

QString describe(const QRect &r)
{
    return u"%1,%2 %3x%4"_s.arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
}

// The session's screen that holds the point, in the X server's pixels (this program runs at
// one pixel per point); empty between screens.
QRect screenHolding(QPoint point)
{
    for (const QScreen *screen : QGuiApplication::screens()) {
        if (screen->geometry().contains(point))
            return screen->geometry();
    }
    return {};
}

// The frame lies on the screen and keeps the overlay's margin from its edges (one pixel is
// left to the rounding of points to pixels).
::testing::AssertionResult keepsInside(const QRect &frame, const QRect &screen, int margin)
{
    if (!frame.isEmpty() && screen.adjusted(margin - 1, margin - 1, 1 - margin, 1 - margin).contains(frame))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << describe(frame).toStdString() << " is not inside "
                                         << describe(screen).toStdString() << " less " << margin;
}

// A shape cut in points and scaled by Qt has every edge on an even pixel at two pixels per
// point; one cut in the screen's pixels follows the drawn edge pixel by pixel.
bool hasOddEdges(const QRegion &shape)
{
    return std::any_of(shape.begin(), shape.end(), [](const QRect &r) {
        return r.x() % 2 != 0 || r.y() % 2 != 0 || r.width() % 2 != 0 || r.height() % 2 != 0;
    });
}

class ParloScreens : public ParloSession {
protected:
    // Clicks a control of parlo running at `ratio` pixels per point. Qt 6.4 gives AT-SPI its
    // objects' places in points, each screen scaled about its corner, not in the X server's
    // pixels that XTest clicks in.
    bool clickScaled(const QString &title, AtspiRole role, const QString &name, int ratio)
    {
        const atspi::Object<AtspiAccessible> control = waitFor(title, role, name);
        if (!control)
            return false;
        QPoint point = centre(control.get());
        for (const QScreen *screen : QGuiApplication::screens()) {
            const QRect pixels = screen->geometry();
            if (QRect(pixels.topLeft(), pixels.size() / ratio).contains(point)) {
                point = (point - pixels.topLeft()) * ratio + pixels.topLeft();
                break;
            }
        }
        const QRect window = nativeGeometry(title);
        if (!window.contains(point)) {
            ADD_FAILURE() << name.toStdString() << " at " << point.x() << "," << point.y() << " is not in "
                          << describe(window).toStdString();
            return false;
        }
        return probe::click(point);
    }

    // Opens the ring with the pointer at the spot, then the result panel and the quick-insert
    // editor beside it, each time with the ring opened afresh; every frame must lie on the
    // screen under the pointer. `ratio` is the program's pixels per point: its margins and
    // sizes are in points. Returns the frames seen: ring, result panel, ring with the slots,
    // editor.
    QList<QRect> overlayAt(QPoint spot, int ratio)
    {
        const QRect screen = screenHolding(spot);
        EXPECT_FALSE(screen.isEmpty());
        const int margin = 10 * ratio;
        QList<QRect> frames;
        if (!activate() || !openRing(u"ctrl+alt+space"_s, u"Reply"_s, spot)) {
            ADD_FAILURE() << "the ring did not open";
            return frames;
        }
        const QRect ring = nativeGeometry(ringTitle);
        EXPECT_TRUE(keepsInside(ring, screen, margin)) << "the ring";
        frames << ring;

        if (!clickScaled(ringTitle, ATSPI_ROLE_PUSH_BUTTON, u"Reply"_s, ratio)
            || !probe::waitFor([&] { return !nativeGeometry(resultTitle).isEmpty(); })) {
            ADD_FAILURE() << "no result panel";
            return frames;
        }
        step(u"result"_s);
        const QRect result = nativeGeometry(resultTitle);
        EXPECT_TRUE(keepsInside(result, screen, margin)) << "the result panel";
        EXPECT_FALSE(result.intersects(ring)) << describe(result).toStdString() << " covers the ring";
        frames << result;
        EXPECT_TRUE(probe::xdotool({u"key"_s, u"ctrl+alt+space"_s}));
        EXPECT_TRUE(overlayClosed());

        // The first slot is empty: its digit opens the editor beside the grown ring.
        if (!activate() || !openRing(u"ctrl+alt+space"_s, u"Reply"_s, spot) || !probe::xdotool({u"key"_s, u"1"_s})
            || !probe::waitFor([&] { return !nativeGeometry(editorTitle).isEmpty(); })) {
            ADD_FAILURE() << "no editor";
            return frames;
        }
        step(u"editor"_s);
        const QRect slots = nativeGeometry(ringTitle);
        const QRect editorFrame = nativeGeometry(editorTitle);
        EXPECT_TRUE(keepsInside(slots, screen, margin)) << "the ring with the slots";
        EXPECT_TRUE(keepsInside(editorFrame, screen, margin)) << "the editor";
        EXPECT_FALSE(editorFrame.intersects(slots)) << describe(editorFrame).toStdString() << " covers the ring";
        frames << slots << editorFrame;
        EXPECT_TRUE(probe::xdotool({u"key"_s, u"Escape"_s}));
        EXPECT_TRUE(probe::waitFor([&] { return !shown(editorTitle); }));
        EXPECT_TRUE(probe::xdotool({u"key"_s, u"ctrl+alt+space"_s}));
        EXPECT_TRUE(overlayClosed());
        return frames;
    }
};

// Two screens side by side, the primary one smaller: the ring opens on the screen under the
// pointer and every panel stays on that screen, also at its edges and at the corner where
// the screens meet, where the other screen or the space below the smaller one is a step away.
TEST_F(ParloScreens, TheOverlayStaysOnTheScreenUnderThePointer)
{
    ASSERT_EQ(QGuiApplication::screens().size(), 2) << "the session has two screens";
    ASSERT_TRUE(openMousepad(note));
    ASSERT_TRUE(start({}));
    const struct {
        const char *where;
        QPoint spot;
    } spots[] = {
        {"left screen, top-left corner", {4, 4}},
        {"left screen, at the right edge", {1275, 400}},
        {"left screen, at the corner where the screens meet", {1276, 796}},
        {"right screen, middle", {2240, 600}},
        {"right screen, at the corner where the screens meet", {1283, 4}},
        {"right screen, beside the space below the left screen", {1284, 1000}},
        {"right screen, bottom-right corner", {3195, 1195}},
    };
    for (const auto &s : spots) {
        SCOPED_TRACE(s.where);
        const QList<QRect> frames = overlayAt(s.spot, 1);
        if (QString::fromLatin1(s.where).endsWith(u"middle"_s) && !frames.isEmpty()) {
            EXPECT_LE((frames.first().center() - s.spot).manhattanLength(), 2) << describe(frames.first()).toStdString();
        }
    }
}

// At two pixels per point on two screens: the ring and the panels have their sizes in points
// times two, stay on the screen under the pointer, and are cut to their outlines in the
// screen's pixels.
TEST_F(ParloScreens, PanelsAndShapesInTheScreensPixelsAtDoubleScale)
{
    ASSERT_EQ(QGuiApplication::screens().size(), 2) << "the session has two screens";
    ASSERT_TRUE(openMousepad(note));
    ASSERT_TRUE(start({.environment = {u"QT_SCALE_FACTOR=2"_s}}));
    const struct {
        const char *where;
        QPoint spot;
    } spots[] = {
        {"left screen, bottom-left corner", {8, 1590}},
        {"right screen, at the corner where the screens meet", {2566, 6}},
        {"right screen, bottom-right corner", {4474, 1194}},
    };
    for (const auto &s : spots) {
        SCOPED_TRACE(s.where);
        const QList<QRect> frames = overlayAt(s.spot, 2);
        ASSERT_EQ(frames.size(), 4);
        // In points: the ring 196 × 238, the panel 360 × 430, the ring with slots 300 × 342,
        // the editor 310 × 310.
        EXPECT_EQ(frames.at(0).size(), QSize(392, 476));
        EXPECT_EQ(frames.at(1).size(), QSize(720, 860));
        EXPECT_EQ(frames.at(2).size(), QSize(600, 684));
        EXPECT_EQ(frames.at(3).size(), QSize(620, 620));
    }

    // The shapes, with the ring and the result panel open once more.
    ASSERT_TRUE(activate());
    ASSERT_TRUE(openRing(u"ctrl+alt+space"_s, u"Reply"_s, {1280, 800}));
    ASSERT_TRUE(clickScaled(ringTitle, ATSPI_ROLE_PUSH_BUTTON, u"Reply"_s, 2));
    ASSERT_TRUE(probe::waitFor([&] { return shown(resultTitle); }));
    for (const QString &title : {ringTitle, resultTitle}) {
        SCOPED_TRACE(title.toStdString());
        const QRect frame = nativeGeometry(title);
        const QRegion shape = probe::windowShape(windowOf(title));
        // As wide as the window in its pixels: neither half of it nor cut off.
        EXPECT_EQ(shape.boundingRect().width(), frame.width()) << describe(shape.boundingRect()).toStdString();
        EXPECT_GE(shape.boundingRect().height(), frame.height() - 4) << describe(shape.boundingRect()).toStdString();
        EXPECT_TRUE(hasOddEdges(shape)) << shape.rectCount() << " rectangles, all on even pixels";
    }
    step(u"shapes"_s);
}

// A ring placed at the selection on the second screen, at two pixels per point: the selection's
// place comes from the editor in the X server's pixels and must land on the same screen.
TEST_F(ParloScreens, RingBelowASelectionOnTheSecondScreenAtDoubleScale)
{
    ASSERT_TRUE(openMousepad(note));
    const QString window = probe::output(u"xdotool"_s, {u"getactivewindow"_s}).trimmed();
    ASSERT_TRUE(probe::xdotool({u"windowmove"_s, u"--sync"_s, window, u"2800"_s, u"200"_s}));
    RingPreferences menu;
    menu.position = u"selection"_s;
    QJsonObject preferences = consenting();
    preferences.insert(u"menu"_s, menu.encode());
    ASSERT_TRUE(start({.preferences = preferences, .environment = {u"QT_SCALE_FACTOR=2"_s}}));
    ASSERT_TRUE(activate());
    ASSERT_TRUE(selectLine(0));
    const QRect selection = probe::rangeExtents(editor.get(), 0, static_cast<int>(note.size()) - 1);
    ASSERT_FALSE(selection.isEmpty());
    ASSERT_TRUE(screenHolding(selection.center()).left() >= 2560) << describe(selection).toStdString();

    ASSERT_TRUE(openRing(u"ctrl+alt+space"_s, u"Reply"_s, {400, 400}));
    const QRect ring = nativeGeometry(ringTitle);
    // Centred below the selection with a gap of 10 points.
    EXPECT_LE(std::abs(ring.center().x() - selection.center().x()), 3)
        << describe(ring).toStdString() << " " << describe(selection).toStdString();
    EXPECT_LE(std::abs(ring.top() - (selection.bottom() + 1 + 20)), 3)
        << describe(ring).toStdString() << " " << describe(selection).toStdString();
}

// At twice the pixels per point the ring is still centred on the pointer, in the screen's
// pixels; the pictures of the steps show whether it is drawn sharp.
TEST_F(ParloScreens, RingIsCentredOnThePointerAtDoubleScale)
{
    ASSERT_TRUE(openMousepad(note));
    ASSERT_TRUE(start({.environment = {u"QT_SCALE_FACTOR=2"_s}}));
    ASSERT_TRUE(activate());
    const QPoint spot(1280, 840); // in the X server's pixels
    ASSERT_TRUE(openRing(u"ctrl+alt+space"_s, u"Reply"_s, spot));
    const QRect ring = nativeGeometry(ringTitle);
    const QPoint centre = ring.center();
    EXPECT_LE((centre - spot).manhattanLength(), 3) << describe(ring).toStdString();
}

class ParloFocusFollowsMouse : public ParloSession {};

// Passing over another window moves the focus there; the overlay stays until a click.
TEST_F(ParloFocusFollowsMouse, OverlayStaysWhenThePointerPassesOverAnotherWindow)
{
    ASSERT_TRUE(openMousepad(note));
    ASSERT_TRUE(start({}));
    ASSERT_TRUE(activate());
    const QRect editorWindow = probe::activeWindowGeometry();
    ASSERT_TRUE(openRing());
    const QRect ring = nativeGeometry(ringTitle);
    // A point of mousepad's window away from the ring.
    QPoint away(editorWindow.left() + 20, editorWindow.top() + 60);
    ASSERT_FALSE(ring.contains(away)) << describe(ring).toStdString() << " " << describe(editorWindow).toStdString();

    // Over mousepad, which takes the focus, and back over the overlay.
    const auto passBy = [&](QPoint back) {
        return probe::xdotool({u"mousemove"_s, QString::number(away.x()), QString::number(away.y())})
            && probe::waitUntilActive(target->pid(), 3s)
            && probe::xdotool({u"mousemove"_s, QString::number(back.x()), QString::number(back.y())});
    };
    ASSERT_TRUE(passBy(ringSpot));
    step(u"passed-by"_s);
    // Given time to close, it stays.
    EXPECT_FALSE(probe::waitFor([&] { return !shown(ringTitle); }, 1s));

    ASSERT_TRUE(click(ringTitle, ATSPI_ROLE_PUSH_BUTTON, u"Reply"_s));
    ASSERT_TRUE(probe::waitFor([&] { return shown(resultTitle); }));
    const QRect result = nativeGeometry(resultTitle);
    away = QPoint(editorWindow.left() + 20, editorWindow.top() + 60);
    if (result.contains(away) || ring.contains(away))
        away = QPoint(editorWindow.right() - 20, editorWindow.bottom() - 20);
    ASSERT_TRUE(passBy(result.center()));
    step(u"passed-by-result"_s);
    EXPECT_FALSE(probe::waitFor([&] { return !shown(resultTitle); }, 1s));

    // A click into mousepad still closes it.
    ASSERT_TRUE(probe::click(away));
    EXPECT_TRUE(overlayClosed());
    step(u"clicked-away"_s);
}

} // namespace
