/*
 * Drives parlo and a text editor inside a running Wayland session and reads the outcome back
 * through the accessible tree. SetUp has to succeed first, because the keys and clicks go through
 * the input it connects. Opening an editor fills target and editor, which the later steps use to
 * check focus, text and selection. The steps are chained with && and short waits, so no key or
 * click is sent after a step that failed. replyThenInsertAt joins them into one run and relies on
 * an open editor with the sentence already selected.
 */
#include "WaylandSession.h"

#include "SampleNote.h"

using namespace Qt::StringLiterals;
using namespace parlo::e2e::sample;

namespace parlo::e2e {

namespace {

// As the session's script names its compositor: sway, mutter or kwin.
bool inCompositor(const char *name)
{
    return qgetenv("PARLO_SESSION_COMPOSITOR") == name;
}

} // namespace

std::unique_ptr<probe::Program> waylandMousepad(const QString &file, const QString &gdkBackend)
{
    return std::make_unique<probe::Program>(u"mousepad"_s, QStringList{u"--disable-server"_s, file},
                                            QStringList{u"GDK_BACKEND="_s + gdkBackend});
}

void WaylandSession::SetUp()
{
    ParloSession::SetUp();
    ASSERT_FALSE(qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")) << "not in a Wayland session";
    input = connectInput();
    ASSERT_TRUE(input) << "no remote input";
}

bool WaylandSession::openEditor(const std::function<std::unique_ptr<probe::Program>(const QString &file)> &start,
                                const QString &text)
{
    // The program is kept in target because its pid finds the text widget here and lets
    // closeSettings wait for the editor's focus later.
    target = start(probe::writeFile(dir.path(), u"note.txt"_s, text));
    editor = probe::waitForObject(target->pid(), ATSPI_ROLE_TEXT);
    // The widget can exist before the file is loaded, so the text is compared before the focus is
    // awaited.
    return editor && probe::waitFor([&] { return probe::text(editor.get()) == text; })
        && probe::waitUntilActive(target->pid());
}

bool WaylandSession::openMousepad(const QString &text, const QString &gdkBackend)
{
    return openEditor([&](const QString &file) { return waylandMousepad(file, gdkBackend); }, text);
}

bool WaylandSession::startParlo()
{
    return start({}) && probe::waitFor([&] { return shown(settingsTitle); }) && closeSettings();
}

bool WaylandSession::closeSettings()
{
    // sway's own command; mutter and KWin close the focused window on Alt+F4, once the new
    // window has the focus.
    const bool closing = inCompositor("sway")
        ? run(u"swaymsg"_s, {u"[title=\"^Kestrin Parlo$\"] kill"_s})
        : probe::waitFor([&] { return active(settingsTitle); }) && input->keys({key::alt, key::f4});
    // With no editor opened there is no window to take the focus back, so that wait is skipped.
    return closing && probe::waitFor([&] { return !shown(settingsTitle); })
        && (!target || probe::waitUntilActive(target->pid()));
}

bool WaylandSession::toggle()
{
    if (inCompositor("mutter"))
        return run(u"" PARLO_PROGRAM ""_s, {u"--toggle"_s});
    return input->keys({key::super, key::p});
}

bool WaylandSession::openRingAt(QPoint at)
{
    if (!input->move(at) || !toggle())
        return false;
    // The answer is held in a variable so that the step runs whether or not the ring showed.
    const bool open = ringShows();
    step(u"ring"_s);
    return open;
}

bool WaylandSession::ringShows()
{
    return waitFor(ringTitle, ATSPI_ROLE_PUSH_BUTTON, u"Reply"_s) != nullptr;
}

bool WaylandSession::ringCentredOn(QPoint at)
{
    // Declared outside the lambda so that the failure text can give the last middle measured.
    QPoint middle;
    const bool centred = probe::waitFor([&] {
        const atspi::Object<AtspiAccessible> ring = window(ringTitle);
        middle = ring ? centre(ring.get()) : QPoint();
        // The two offsets are added: 1 across and 1 down gives 2 and passes, 2 across and 1 down
        // gives 3 and does not.
        return (middle - at).manhattanLength() <= 2;
    });
    if (!centred)
        ADD_FAILURE() << "the ring's middle is at " << middle.x() << ',' << middle.y() << ", the pointer at " << at.x()
                      << ',' << at.y();
    return centred;
}

bool WaylandSession::selectSentence()
{
    // Goes to the start of the text, down to the second line and selects it from its start to its
    // end. The keys take effect in another process, so the selection is polled for.
    return input->keys({key::control, key::home}) && input->keys({key::down}) && input->keys({key::home})
        && input->keys({key::shift, key::end})
        && probe::waitFor([&] { return probe::selection(editor.get()) == span(sentence); });
}

bool WaylandSession::clickOn(const QString &title, AtspiRole role, const QString &name)
{
    const atspi::Object<AtspiAccessible> control = waitFor(title, role, name);
    if (!control) {
        ADD_FAILURE() << "no " << name.toStdString() << " in " << title.toStdString();
        return false;
    }
    return input->click(centre(control.get()));
}

void WaylandSession::replyThenInsertAt(QPoint spot)
{
    ASSERT_TRUE(openRingAt(spot));
    EXPECT_TRUE(ringCentredOn(spot));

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
    // One request in total shows that Insert wrote the draft already on show and did not ask for
    // another.
    EXPECT_EQ(service->count(u"generate"_s), 1);
    EXPECT_EQ(service->stats()[u"last"_s][u"generate"_s][u"json"_s][u"text"_s].toString(), sentence);
}

} // namespace parlo::e2e
