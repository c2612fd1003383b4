// The whole program in a KDE Wayland session (KWin, headless): parlo on Qt's wayland platform,
// mousepad as a native Wayland client, the ring opened by the user's own command shortcut for
// `parlo --toggle`, both by its keys and by kglobalaccel's invokeShortcut, which fires a
// shortcut without keys. Keys and the pointer come through KWin's fake input; what parlo shows
// is read through its accessible tree.
#include "KWinFakeInput.h"
#include "ParloSession.h"
#include "SampleNote.h"

#include <QDBusConnection>
#include <QDBusMessage>

#include <linux/input-event-codes.h>

using namespace parlo;
using namespace parlo::e2e;
using namespace parlo::e2e::sample;
using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

class KWinUser : public ParloSession {
protected:
    void SetUp() override
    {
        ParloSession::SetUp();
        ASSERT_FALSE(qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")) << "not in a Wayland session";
        ASSERT_TRUE(input.connect()) << "no fake input";
    }

    // Mousepad as a native Wayland client, holding the text and with the keyboard.
    bool openWaylandMousepad(const QString &text)
    {
        const QString file = probe::writeFile(dir.path(), u"note.txt"_s, text);
        target = std::make_unique<probe::Program>(u"mousepad"_s, QStringList{u"--disable-server"_s, file},
                                                  QStringList{u"GDK_BACKEND=wayland"_s});
        editor = probe::waitForObject(target->pid(), ATSPI_ROLE_TEXT);
        return editor && probe::waitFor([&] { return probe::text(editor.get()) == text; })
            && probe::waitUntilActive(target->pid());
    }

    // parlo and its settings window, which every start shows, closed as the user closes it
    // (Alt+F4, KWin's own key): the editor has the keyboard again.
    bool startParlo()
    {
        return start({}) && probe::waitFor([&] { return active(settingsTitle); })
            && input.keys({KEY_LEFTALT, KEY_F4}) && probe::waitFor([&] { return !shown(settingsTitle); })
            && probe::waitUntilActive(target->pid());
    }

    // parlo (started, or started again with the same configuration) with its shortcut held by
    // the desktop through the GlobalShortcuts portal, as the settings window shows; the window
    // is closed again and the editor has the keyboard.
    bool startParloWithTheDesktopsShortcut(bool again)
    {
        if (!(again ? restart() : start({})) || !probe::waitFor([&] { return active(settingsTitle); })
            || !says(settingsTitle, u"Set by your desktop, which keeps it in its own shortcut settings."_s, 20s)
            || !says(settingsTitle, u"Ctrl+Alt+Space"_s))
            return false;
        step(again ? u"card-again"_s : u"card"_s);
        return input.keys({KEY_LEFTALT, KEY_F4}) && probe::waitFor([&] { return !shown(settingsTitle); })
            && probe::waitUntilActive(target->pid());
    }

    // Selects the sentence of the note with the keyboard, as a user does.
    bool selectSentence()
    {
        return input.keys({KEY_LEFTCTRL, KEY_HOME}) && input.keys({KEY_DOWN}) && input.keys({KEY_HOME})
            && input.keys({KEY_LEFTSHIFT, KEY_END})
            && probe::waitFor([&] { return probe::selection(editor.get()) == span(sentence); });
    }

    // Whether the ring shows, centred on the point (within a pixel or two); the pointer's
    // place may come a moment after the ring shows at a fallback place.
    bool ringCentredOn(QPoint at)
    {
        QPoint middle;
        const bool centred = probe::waitFor([&] {
            const atspi::Object<AtspiAccessible> ring = window(ringTitle);
            middle = ring ? probe::extents(ring.get()).center() : QPoint();
            return (middle - at).manhattanLength() <= 2;
        });
        if (!centred)
            ADD_FAILURE() << "the ring's middle is at " << middle.x() << ',' << middle.y() << ", the pointer at "
                          << at.x() << ',' << at.y();
        return centred;
    }

    // Meta+P, the user's shortcut for `parlo --toggle`, with the pointer at the spot; true
    // once the ring shows.
    bool openRingAt(QPoint at)
    {
        if (!input.move(at) || !input.keys({KEY_LEFTMETA, KEY_P}))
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
        return input.click(centre(control.get()));
    }

    KWinFakeInput input;
};

// Fires the user's command shortcut through kglobalaccel, as the desktop's own tools (and the
// GlobalShortcuts portal's backend) do: no keys at all. kglobalaccel names the component after
// the desktop entry kwin-session.sh writes (parlo-toggle.desktop).
bool invokeToggleShortcut()
{
    QDBusMessage call = QDBusMessage::createMethodCall(u"org.kde.kglobalaccel"_s, u"/component/parlo_toggle_desktop"_s,
                                                       u"org.kde.kglobalaccel.Component"_s, u"invokeShortcut"_s);
    call << u"_launch"_s;
    const QDBusMessage reply = QDBusConnection::sessionBus().call(call, QDBus::Block, 5000);
    if (reply.type() != QDBusMessage::ReplyMessage)
        ADD_FAILURE() << reply.errorMessage().toStdString();
    return reply.type() == QDBusMessage::ReplyMessage;
}

// Fires the shortcut the program registered through the GlobalShortcuts portal, as KDE's
// portal backend keeps it: a kglobalaccel component named after the program's session.
bool invokePortalShortcut()
{
    QDBusMessage call = QDBusMessage::createMethodCall(u"org.kde.kglobalaccel"_s, u"/component/kestrin_parlo"_s,
                                                       u"org.kde.kglobalaccel.Component"_s, u"invokeShortcut"_s);
    call << u"open-ring"_s;
    const QDBusMessage reply = QDBusConnection::sessionBus().call(call, QDBus::Block, 5000);
    if (reply.type() != QDBusMessage::ReplyMessage)
        ADD_FAILURE() << reply.errorMessage().toStdString();
    return reply.type() == QDBusMessage::ReplyMessage;
}

TEST_F(KWinUser, TheShortcutsKeysOpenTheRingAtThePointerAndReplyThenInsertReplacesExactlyTheSelection)
{
    ASSERT_TRUE(openWaylandMousepad(note));
    ASSERT_TRUE(startParlo());
    ASSERT_TRUE(selectSentence());
    step(u"selected"_s);

    // At the pointer, wherever it rests.
    const QPoint spot(420, 520);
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
    EXPECT_EQ(service->count(u"generate"_s), 1);
    EXPECT_EQ(service->stats()[u"last"_s][u"generate"_s][u"json"_s][u"text"_s].toString(), sentence);
}

// The shortcut fired without keys opens the ring too; Escape and a click beside the ring each
// close it, and the editor has its keys again.
TEST_F(KWinUser, TheShortcutInvokedWithoutKeysOpensTheRingAndItClosesAgain)
{
    ASSERT_TRUE(openWaylandMousepad(note));
    ASSERT_TRUE(startParlo());

    ASSERT_TRUE(input.move(ringSpot));
    ASSERT_TRUE(invokeToggleShortcut());
    ASSERT_TRUE(waitFor(ringTitle, ATSPI_ROLE_PUSH_BUTTON, u"Reply"_s));
    step(u"invoked"_s);
    EXPECT_TRUE(ringCentredOn(ringSpot));
    ASSERT_TRUE(input.keys({KEY_ESC}));
    EXPECT_TRUE(overlayClosed());
    EXPECT_TRUE(probe::waitUntilActive(target->pid()));
    step(u"escaped"_s);

    const QPoint spot(900, 300);
    ASSERT_TRUE(input.move(spot));
    ASSERT_TRUE(invokeToggleShortcut());
    ASSERT_TRUE(waitFor(ringTitle, ATSPI_ROLE_PUSH_BUTTON, u"Reply"_s));
    EXPECT_TRUE(ringCentredOn(spot));
    step(u"invoked-again"_s);
    // Well away from the ring and its panels' places.
    ASSERT_TRUE(input.click(QPoint(120, 700)));
    EXPECT_TRUE(overlayClosed());
    EXPECT_TRUE(probe::waitUntilActive(target->pid()));
    step(u"clicked-beside"_s);
    EXPECT_EQ(probe::text(editor.get()), note);
}

// The program's own shortcut, registered with KDE's GlobalShortcuts portal: its keys (a real
// press through fake input) and kglobalaccel's invokeShortcut open the ring at the pointer with
// the editor's selection, and a second activation closes it; the same on the next start with
// the same configuration, which finds the shortcut bound already.
TEST_F(KWinUser, TheShortcutHeldByTheDesktopsPortalOpensTheRingOnTheFirstRunAndTheNext)
{
    ASSERT_TRUE(openWaylandMousepad(note));
    for (const bool again : {false, true}) {
        SCOPED_TRACE(again ? "second run" : "first run");
        ASSERT_TRUE(startParloWithTheDesktopsShortcut(again));
        ASSERT_TRUE(selectSentence());

        const QPoint spot = again ? QPoint(860, 360) : QPoint(420, 520);
        ASSERT_TRUE(input.move(spot));
        ASSERT_TRUE(input.keys({KEY_LEFTCTRL, KEY_LEFTALT, KEY_SPACE}));
        ASSERT_TRUE(waitFor(ringTitle, ATSPI_ROLE_PUSH_BUTTON, u"Reply"_s)) << "the key press opened no ring";
        step(u"ring"_s);
        EXPECT_TRUE(ringCentredOn(spot));
        ASSERT_TRUE(clickOn(ringTitle, ATSPI_ROLE_PUSH_BUTTON, u"Reply"_s));
        ASSERT_TRUE(draftShown(replyDraft(sentence)));
        EXPECT_EQ(textOf(resultTitle, u"Selected text"_s), sentence);
        ASSERT_TRUE(input.keys({KEY_ESC}));
        ASSERT_TRUE(overlayClosed());
        ASSERT_TRUE(probe::waitUntilActive(target->pid()));

        // Without keys, as the desktop's own tools fire it; the second activation closes.
        ASSERT_TRUE(input.move(spot));
        ASSERT_TRUE(invokePortalShortcut());
        ASSERT_TRUE(waitFor(ringTitle, ATSPI_ROLE_PUSH_BUTTON, u"Reply"_s)) << "invokeShortcut opened no ring";
        EXPECT_TRUE(ringCentredOn(spot));
        step(u"invoked"_s);
        ASSERT_TRUE(invokePortalShortcut());
        EXPECT_TRUE(overlayClosed());
        EXPECT_TRUE(probe::waitUntilActive(target->pid()));
    }
    EXPECT_EQ(probe::text(editor.get()), note);
}

} // namespace
