// The whole program in a Wayland session (headless sway or mutter, as wayland-session.sh
// starts it): parlo on Qt's wayland platform, mousepad and a Qt 6 editor as native Wayland
// clients. In sway the ring opens by the compositor's own binding of `parlo --toggle`; a bare
// mutter binds no commands (GNOME's custom shortcuts are gnome-settings-daemon's), so the
// test runs `parlo --toggle` as that daemon would, but without an activation token: a bare
// mutter hands none to a program outside it. Keys and the pointer come from the seat's remote input (wayvnc in sway, mutter's remote desktop API),
// as a person's would; what parlo shows is read through its accessible tree.
#include "SampleNote.h"
#include "WaylandSession.h"

#include <QImage>
#include <QProcess>
#include <QTemporaryDir>

#include <functional>

using namespace parlo;
using namespace parlo::e2e;
using namespace parlo::e2e::sample;
using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

const QString refusedText = u"Select text in another app, or choose Use copied text."_s;

// An editor the user works in, a native Wayland client holding the text of the file.
struct WaylandEditor {
    const char *name;
    std::function<std::unique_ptr<probe::Program>(const QString &file)> start;
};

void PrintTo(const WaylandEditor &editor, std::ostream *out)
{
    *out << editor.name;
}

const WaylandEditor mousepad{"Mousepad", [](const QString &file) { return waylandMousepad(file); }};
const WaylandEditor qtEditor{"Qt", [](const QString &file) {
    return std::make_unique<probe::Program>(
        u"" PARLO_QT_TARGET ""_s, QStringList{file},
        QStringList{u"QT_QPA_PLATFORM=wayland"_s, u"QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1"_s});
}};

class WaylandUser : public WaylandSession {
protected:
    std::unique_ptr<RemoteInput> connectInput() override { return remoteInput(); }
};

class WaylandEditing : public WaylandUser, public ::testing::WithParamInterface<WaylandEditor> {};

TEST_P(WaylandEditing, ReplyThenInsertReplacesExactlyTheSelection)
{
    ASSERT_TRUE(openEditor(GetParam().start, note));
    ASSERT_TRUE(startParlo());
    // A first look at the ring, closed again with Escape: the editor gets its keys back.
    ASSERT_TRUE(openRingAt(ringSpot));
    ASSERT_TRUE(input->keys({key::escape}));
    ASSERT_TRUE(overlayClosed());
    ASSERT_TRUE(probe::waitUntilActive(target->pid()));
    ASSERT_TRUE(selectSentence());
    step(u"selected"_s);

    // At the pointer, wherever it rests.
    replyThenInsertAt(QPoint(420, 520));
}

INSTANTIATE_TEST_SUITE_P(Editors, WaylandEditing, ::testing::Values(mousepad, qtEditor),
                         [](const auto &param) { return std::string(param.param.name); });

// Nothing selected, or a password field: the panel says why and nothing is sent.
TEST_F(WaylandUser, NoSelectionAndAPasswordAreRefused)
{
    ASSERT_TRUE(openMousepad(note));
    ASSERT_TRUE(startParlo());
    ASSERT_TRUE(input->keys({key::control, key::end}));
    ASSERT_TRUE(openRingAt(ringSpot));
    ASSERT_TRUE(clickOn(ringTitle, ATSPI_ROLE_PUSH_BUTTON, u"Reply"_s));
    EXPECT_TRUE(says(resultTitle, refusedText));
    step(u"no-selection"_s);
    // Closed by mouse alone, as where the compositor keeps the keyboard from the overlay: a
    // click in a corner of the output, away from every panel.
    ASSERT_TRUE(input->click(QPoint(1240, 770)));
    ASSERT_TRUE(overlayClosed());
    EXPECT_EQ(probe::text(editor.get()), note);

    // The password field: GTK 3 on the wayland backend, everything in it selected.
    target = std::make_unique<probe::Program>(u"/usr/bin/python3"_s,
                                              QStringList{u"" PARLO_GTK_ENTRY ""_s, u"--password"_s},
                                              QStringList{u"GDK_BACKEND=wayland"_s});
    editor = probe::waitForObject(target->pid(), ATSPI_ROLE_PASSWORD_TEXT);
    ASSERT_TRUE(editor);
    ASSERT_TRUE(probe::waitUntilActive(target->pid()));
    const QString before = probe::text(editor.get());
    ASSERT_TRUE(input->keys({key::control, key::a}));
    step(u"password-selected"_s);
    ASSERT_TRUE(openRingAt(ringSpot));
    ASSERT_TRUE(clickOn(ringTitle, ATSPI_ROLE_PUSH_BUTTON, u"Reply"_s));
    EXPECT_TRUE(says(resultTitle, refusedText));
    EXPECT_EQ(textOf(resultTitle, u"Selected text"_s), QString()) << "the password was read";
    // A job would have been asked for at the click; give its request the time to arrive.
    probe::waitFor([] { return false; }, 1s);
    step(u"password-refused"_s);
    EXPECT_EQ(service->count(u"generate"_s), 0);
    EXPECT_EQ(service->count(u"jobs"_s), 0);
    EXPECT_EQ(probe::text(editor.get()), before);
}

// One output's picture, as the compositor shows it (without the pointer).
QImage outputPicture(int output)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(u"output.png"_s);
    QProcess grim;
    grim.start(u"grim"_s, {u"-o"_s, u"HEADLESS-%1"_s.arg(output), file});
    grim.waitForFinished(10000);
    return QImage(file).convertToFormat(QImage::Format_RGB32);
}

// The smallest rectangle that holds every pixel that differs between the pictures, within
// the area; empty when none does.
QRect changedArea(const QImage &before, const QImage &after, const QRect &within)
{
    QRect changed;
    const QRect area = within & before.rect() & after.rect();
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            if (before.pixel(x, y) != after.pixel(x, y))
                changed |= QRect(x, y, 1, 1);
        }
    }
    return changed;
}

// Two outputs side by side (sway): the ring opens on the output under the pointer, centred on
// it. A Wayland client does not know where its surface is on the desktop, and Qt's accessible
// places there are its own guess, so the ring is found in the outputs' pictures: what changed
// around the pointer when it opened, on a desktop with no window whose looks follow the focus.
// The ring's window is centred on the pointer; its disc fills the window's width from its top.
TEST_F(WaylandUser, TheRingOpensAtThePointerOnTheOutputUnderIt)
{
    if (qEnvironmentVariableIntValue("PARLO_SESSION_OUTPUTS") < 2 || inMutter())
        GTEST_SKIP() << "needs two outputs in sway (PARLO_SESSION_OUTPUTS=2)";
    ASSERT_TRUE(startParlo());
    const std::unique_ptr<RemoteInput> second = remoteInput(2);
    ASSERT_TRUE(second) << "no remote input on the second output";

    const QRect output(0, 0, 1280, 800);
    const struct {
        const char *name;
        RemoteInput *pointer;
        int output;
        QPoint at; // on the output
        bool nearEdge;
    } spots[] = {
        {"first", input.get(), 1, QPoint(420, 520), false},
        {"second", second.get(), 2, QPoint(900, 300), false},
        {"second-corner", second.get(), 2, QPoint(1250, 780), true},
    };
    for (const auto &spot : spots) {
        SCOPED_TRACE(spot.name);
        const int other = spot.output == 1 ? 2 : 1;
        const QRect around(spot.at - QPoint(300, 300), QSize(600, 600));
        ASSERT_TRUE(spot.pointer->move(spot.at));
        probe::waitFor([] { return false; }, 300ms);
        const QImage before = outputPicture(spot.output);
        const QImage otherBefore = outputPicture(other);
        ASSERT_TRUE(toggle());
        ASSERT_TRUE(ringShows());
        const atspi::Object<AtspiAccessible> panel = window(ringTitle);
        ASSERT_TRUE(panel);
        const QSize size = probe::extents(panel.get()).size();
        const QPoint corner = spot.at - QPoint(size.width() / 2, size.height() / 2);
        // The pointer's place may come a moment after the ring shows at a fallback place.
        QRect ring;
        probe::waitFor([&] {
            ring = changedArea(before, outputPicture(spot.output), around);
            return !ring.isEmpty() && (spot.nearEdge || (ring.topLeft() - corner).manhattanLength() <= 3);
        });
        step(u"ring-"_s + QString::fromLatin1(spot.name));
        EXPECT_FALSE(ring.isEmpty()) << "no ring on the pointer's output";
        EXPECT_TRUE(output.contains(ring));
        if (spot.nearEdge) {
            // Moved inside the output, as close to the corner as its margin allows.
            EXPECT_GE(ring.right(), output.right() - 40);
            EXPECT_GE(ring.bottom(), output.bottom() - 40);
        } else {
            EXPECT_EQ(ring.width(), size.width());
            EXPECT_LE((ring.topLeft() - corner).manhattanLength(), 3)
                << "the ring is at " << ring.x() << ',' << ring.y() << ' ' << ring.width() << 'x' << ring.height();
        }
        EXPECT_TRUE(changedArea(otherBefore, outputPicture(other), around).isEmpty())
            << "the ring shows on the other output too";
        ASSERT_TRUE(input->keys({key::escape}));
        ASSERT_TRUE(overlayClosed());
    }
}

} // namespace
