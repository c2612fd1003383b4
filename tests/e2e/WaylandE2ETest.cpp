// The whole program in a Wayland session (headless sway or mutter, as wayland-session.sh
// starts it): parlo on Qt's wayland platform, mousepad and a Qt 6 editor as native Wayland
// clients. In sway the ring opens by the compositor's own binding of `parlo --toggle`; a bare
// mutter binds no commands (GNOME's custom shortcuts are gnome-settings-daemon's), so the
// test runs `parlo --toggle` as that daemon would, but without an activation token: a bare
// mutter hands none to a program outside it. Keys and the pointer come from the seat's remote input (wayvnc in sway, mutter's remote desktop API),
// as a person's would; what parlo shows is read through its accessible tree.
#include "ParloSession.h"
#include "RemoteInput.h"
#include "SampleNote.h"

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

const WaylandEditor mousepad{"Mousepad", [](const QString &file) {
    return std::make_unique<probe::Program>(u"mousepad"_s, QStringList{u"--disable-server"_s, file},
                                            QStringList{u"GDK_BACKEND=wayland"_s});
}};
const WaylandEditor qtEditor{"Qt", [](const QString &file) {
    return std::make_unique<probe::Program>(
        u"" PARLO_QT_TARGET ""_s, QStringList{file},
        QStringList{u"QT_QPA_PLATFORM=wayland"_s, u"QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1"_s});
}};

class WaylandUser : public ParloSession {
protected:
    void SetUp() override
    {
        ParloSession::SetUp();
        ASSERT_FALSE(qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")) << "not in a Wayland session";
        input = remoteInput();
        ASSERT_TRUE(input) << "no remote input";
    }

    // The editor holding the text, with the keyboard.
    bool openEditor(const WaylandEditor &which, const QString &text)
    {
        target = which.start(probe::writeFile(dir.path(), u"note.txt"_s, text));
        editor = probe::waitForObject(target->pid(), ATSPI_ROLE_TEXT);
        return editor && probe::waitFor([&] { return probe::text(editor.get()) == text; })
            && probe::waitUntilActive(target->pid());
    }

    // parlo and its settings window, which every start shows, closed as the user closes it
    // through the compositor: the editor has the keyboard again.
    bool startParlo()
    {
        return start({}) && probe::waitFor([&] { return shown(settingsTitle); }) && closeSettings()
            && probe::waitFor([&] { return !shown(settingsTitle); }) && probe::waitUntilActive(target->pid());
    }

    bool closeSettings()
    {
        if (!inMutter())
            return run(u"swaymsg"_s, {u"[title=\"^Kestrin Parlo$\"] kill"_s});
        // mutter's own binding for closing the focused window, once the new window has it.
        return probe::waitFor([&] { return active(settingsTitle); }) && input->keys({key::alt, key::f4});
    }

    // `parlo --toggle` as the desktop runs it: the compositor's binding (Super+P) in sway;
    // in mutter the test runs it, as gnome-settings-daemon would run a custom shortcut's.
    bool toggle()
    {
        if (inMutter())
            return run(u"" PARLO_PROGRAM ""_s, {u"--toggle"_s});
        return input->keys({key::super, key::p});
    }

    // Selects the sentence of the note with the keyboard, as a user does.
    bool selectSentence()
    {
        return input->keys({key::control, key::home}) && input->keys({key::down}) && input->keys({key::home})
            && input->keys({key::shift, key::end})
            && probe::waitFor([&] { return probe::selection(editor.get()) == span(sentence); });
    }

    // The toggle with the pointer at the spot; true once the ring shows.
    bool openRingAt(QPoint at)
    {
        if (!input->move(at) || !toggle())
            return false;
        const bool open = waitFor(ringTitle, ATSPI_ROLE_PUSH_BUTTON, u"Reply"_s) != nullptr;
        step(u"ring"_s);
        return open;
    }

    bool clickOn(const QString &title, AtspiRole role, const QString &name)
    {
        const atspi::Object<AtspiAccessible> control = waitFor(title, role, name);
        if (!control) {
            ADD_FAILURE() << "no " << name.toStdString() << " in " << title.toStdString();
            return false;
        }
        return input->click(centre(control.get()));
    }

    std::unique_ptr<RemoteInput> input;
};

class WaylandEditing : public WaylandUser, public ::testing::WithParamInterface<WaylandEditor> {};

TEST_P(WaylandEditing, ReplyThenInsertReplacesExactlyTheSelection)
{
    ASSERT_TRUE(openEditor(GetParam(), note));
    ASSERT_TRUE(startParlo());
    // A first look at the ring, closed again with Escape: the editor gets its keys back.
    ASSERT_TRUE(openRingAt(ringSpot));
    ASSERT_TRUE(input->keys({key::escape}));
    ASSERT_TRUE(overlayClosed());
    ASSERT_TRUE(probe::waitUntilActive(target->pid()));
    ASSERT_TRUE(selectSentence());
    step(u"selected"_s);

    // At the pointer, wherever it rests.
    const QPoint spot(420, 520);
    ASSERT_TRUE(openRingAt(spot));
    // The pointer's place may come a moment after the ring shows at a fallback place.
    QPoint middle;
    EXPECT_TRUE(probe::waitFor([&] {
        const atspi::Object<AtspiAccessible> ring = window(ringTitle);
        middle = ring ? probe::extents(ring.get()).center() : QPoint();
        return (middle - spot).manhattanLength() <= 2;
    })) << middle.x() << ',' << middle.y();

    ASSERT_TRUE(clickOn(ringTitle, ATSPI_ROLE_PUSH_BUTTON, u"Reply"_s));
    ASSERT_TRUE(draftShown(replyDraft(sentence)));
    EXPECT_EQ(textOf(resultTitle, u"Selected text"_s), sentence);
    EXPECT_EQ(probe::text(editor.get()), note) << "nothing is written before Insert";

    ASSERT_TRUE(clickOn(resultTitle, ATSPI_ROLE_PUSH_BUTTON, u"Insert"_s));
    const QString expected = firstLine + u'\n' + replyDraft(sentence) + u'\n' + lastLine + u'\n';
    EXPECT_TRUE(probe::waitFor([&] { return probe::text(editor.get()) == expected; }))
        << probe::text(editor.get()).toStdString();
    EXPECT_TRUE(overlayClosed());
    step(u"inserted"_s);
    EXPECT_EQ(service->count(u"generate"_s), 1);
    EXPECT_EQ(service->stats()[u"last"_s][u"generate"_s][u"json"_s][u"text"_s].toString(), sentence);
}

INSTANTIATE_TEST_SUITE_P(Editors, WaylandEditing, ::testing::Values(mousepad, qtEditor),
                         [](const auto &param) { return std::string(param.param.name); });

// Nothing selected, or a password field: the panel says why and nothing is sent.
TEST_F(WaylandUser, NoSelectionAndAPasswordAreRefused)
{
    ASSERT_TRUE(openEditor(mousepad, note));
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
    ASSERT_TRUE(start({}) && probe::waitFor([&] { return shown(settingsTitle); }) && closeSettings()
                && probe::waitFor([&] { return !shown(settingsTitle); }));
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
        ASSERT_TRUE(waitFor(ringTitle, ATSPI_ROLE_PUSH_BUTTON, u"Reply"_s));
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
