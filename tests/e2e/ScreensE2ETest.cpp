// Where the overlay goes on desktops unlike the default one: twice the pixels per point, and
// a window manager whose focus follows the mouse.
// Each group runs in a session of its own shape (see CMakeLists.txt).
#include "DesktopProbe.h"
#include "ParloSession.h"

#include <gtest/gtest.h>

using namespace parlo;
using namespace parlo::e2e;
using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

const QString note = u"A short note to answer.\n"_s;

// The window of parlo with the title, in the X server's own pixels.
QRect nativeGeometry(const QString &title)
{
    const QList<quint32> windows = probe::visibleWindows({u"--name"_s, u"^%1$"_s.arg(title)});
    return windows.isEmpty() ? QRect() : probe::windowGeometry(windows.first());
}

QString describe(const QRect &r)
{
    return u"%1,%2 %3x%4"_s.arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
}

class ParloScreens : public ParloSession {};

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
