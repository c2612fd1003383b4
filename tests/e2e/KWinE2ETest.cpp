// The whole program in a KDE Wayland session (KWin, headless): parlo on Qt's wayland platform,
// mousepad as a native Wayland client, the ring opened by the user's own command shortcut for
// `parlo --toggle`, both by its keys and by kglobalaccel's invokeShortcut, which fires a
// shortcut without keys. Keys and the pointer come through KWin's fake input; what parlo shows
// is read through its accessible tree.
#include "KWinFakeInput.h"
#include "SampleNote.h"
#include "WaylandSession.h"

#include <QDBusConnection>
#include <QDBusMessage>

using namespace parlo;
using namespace parlo::e2e;
using namespace parlo::e2e::sample;
using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

class KWinUser : public WaylandSession {
protected:
    std::unique_ptr<RemoteInput> connectInput() override
    {
        auto fake = std::make_unique<KWinFakeInput>();
        return fake->connect() ? std::move(fake) : nullptr;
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
        return closeSettings();
    }
};

// Fires a shortcut through kglobalaccel, as the desktop's own tools (and the GlobalShortcuts
// portal's backend) do: no keys at all.
bool invokeShortcut(const QString &component, const QString &shortcut)
{
    QDBusMessage call = QDBusMessage::createMethodCall(u"org.kde.kglobalaccel"_s, u"/component/"_s + component,
                                                       u"org.kde.kglobalaccel.Component"_s, u"invokeShortcut"_s);
    call << shortcut;
    const QDBusMessage reply = QDBusConnection::sessionBus().call(call, QDBus::Block, 5000);
    if (reply.type() != QDBusMessage::ReplyMessage)
        ADD_FAILURE() << reply.errorMessage().toStdString();
    return reply.type() == QDBusMessage::ReplyMessage;
}

// The user's command shortcut: kglobalaccel names the component after the desktop entry
// kwin-session.sh writes (parlo-toggle.desktop).
bool invokeToggleShortcut()
{
    return invokeShortcut(u"parlo_toggle_desktop"_s, u"_launch"_s);
}

// The shortcut the program registered through the GlobalShortcuts portal, as KDE's portal
// backend keeps it: a kglobalaccel component named after the program's session.
bool invokePortalShortcut()
{
    return invokeShortcut(u"kestrin_parlo"_s, u"open-ring"_s);
}

TEST_F(KWinUser, TheShortcutsKeysOpenTheRingAtThePointerAndReplyThenInsertReplacesExactlyTheSelection)
{
    ASSERT_TRUE(openMousepad(note));
    ASSERT_TRUE(startParlo());
    ASSERT_TRUE(selectSentence());
    step(u"selected"_s);

    // At the pointer, wherever it rests.
    replyThenInsertAt(QPoint(420, 520));
}

// The shortcut fired without keys opens the ring too; Escape and a click beside the ring each
// close it, and the editor has its keys again.
TEST_F(KWinUser, TheShortcutInvokedWithoutKeysOpensTheRingAndItClosesAgain)
{
    ASSERT_TRUE(openMousepad(note));
    ASSERT_TRUE(startParlo());

    ASSERT_TRUE(input->move(ringSpot));
    ASSERT_TRUE(invokeToggleShortcut());
    ASSERT_TRUE(ringShows());
    step(u"invoked"_s);
    EXPECT_TRUE(ringCentredOn(ringSpot));
    ASSERT_TRUE(input->keys({key::escape}));
    EXPECT_TRUE(overlayClosed());
    EXPECT_TRUE(probe::waitUntilActive(target->pid()));
    step(u"escaped"_s);

    const QPoint spot(900, 300);
    ASSERT_TRUE(input->move(spot));
    ASSERT_TRUE(invokeToggleShortcut());
    ASSERT_TRUE(ringShows());
    EXPECT_TRUE(ringCentredOn(spot));
    step(u"invoked-again"_s);
    // Well away from the ring and its panels' places.
    ASSERT_TRUE(input->click(QPoint(120, 700)));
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
    ASSERT_TRUE(openMousepad(note));
    for (const bool again : {false, true}) {
        SCOPED_TRACE(again ? "second run" : "first run");
        ASSERT_TRUE(startParloWithTheDesktopsShortcut(again));
        ASSERT_TRUE(selectSentence());

        const QPoint spot = again ? QPoint(860, 360) : QPoint(420, 520);
        ASSERT_TRUE(input->move(spot));
        ASSERT_TRUE(input->keys({key::control, key::alt, key::space}));
        ASSERT_TRUE(ringShows()) << "the key press opened no ring";
        step(u"ring"_s);
        EXPECT_TRUE(ringCentredOn(spot));
        ASSERT_TRUE(clickOn(ringTitle, ATSPI_ROLE_PUSH_BUTTON, u"Reply"_s));
        ASSERT_TRUE(draftShown(replyDraft(sentence)));
        EXPECT_EQ(textOf(resultTitle, u"Selected text"_s), sentence);
        ASSERT_TRUE(input->keys({key::escape}));
        ASSERT_TRUE(overlayClosed());
        ASSERT_TRUE(probe::waitUntilActive(target->pid()));

        // Without keys, as the desktop's own tools fire it; the second activation closes.
        ASSERT_TRUE(input->move(spot));
        ASSERT_TRUE(invokePortalShortcut());
        ASSERT_TRUE(ringShows()) << "invokeShortcut opened no ring";
        EXPECT_TRUE(ringCentredOn(spot));
        step(u"invoked"_s);
        ASSERT_TRUE(invokePortalShortcut());
        EXPECT_TRUE(overlayClosed());
        EXPECT_TRUE(probe::waitUntilActive(target->pid()));
    }
    EXPECT_EQ(probe::text(editor.get()), note);
}

} // namespace
