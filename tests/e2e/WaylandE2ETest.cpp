// The whole program in a Wayland session (sway, headless): parlo on Qt's wayland platform,
// mousepad as a native Wayland client, the ring opened by the compositor's own binding of
// `parlo --toggle`. Keys and the pointer come from the seat's remote input (wayvnc), as a
// person's would; what parlo shows is read through its accessible tree.
#include "ParloSession.h"
#include "SampleNote.h"

#include <QLocalSocket>
#include <QtEndian>

#include <array>

using namespace parlo;
using namespace parlo::e2e;
using namespace parlo::e2e::sample;
using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

const QString refusedText = u"Select text in another app, or choose Use copied text."_s;

// X keysyms, as the remote frame buffer protocol names keys.
namespace key {
constexpr quint32 super = 0xffeb, control = 0xffe3, shift = 0xffe1, escape = 0xff1b, home = 0xff50, end = 0xff57,
                  down = 0xff54, a = 0x61, p = 0x70;
}

// The seat's keyboard and pointer, through wayvnc's socket: the client side of the remote
// frame buffer protocol (RFC 6143) as far as input goes.
class RemoteInput {
public:
    bool connect(const QString &socketPath)
    {
        m_socket.connectToServer(socketPath);
        if (!m_socket.waitForConnected(5000))
            return false;
        QByteArray version;
        if (!read(12, version) || !version.startsWith("RFB 003."))
            return false;
        m_socket.write("RFB 003.008\n");
        QByteArray count, types, result, size, format, nameLength, name;
        if (!read(1, count) || count[0] == 0 || !read(static_cast<uchar>(count[0]), types) || !types.contains('\1'))
            return false;
        m_socket.write(QByteArray(1, '\1')); // no authentication: the socket is the user's own
        if (!read(4, result) || qFromBigEndian<quint32>(result.constData()) != 0)
            return false;
        m_socket.write(QByteArray(1, '\1')); // shared
        if (!read(4, size) || !read(16, format) || !read(4, nameLength))
            return false;
        return read(static_cast<int>(qFromBigEndian<quint32>(nameLength.constData())), name);
    }

    // Presses the keys in order and lets them go in reverse: a combination.
    bool keys(std::initializer_list<quint32> keysyms)
    {
        for (const quint32 keysym : keysyms)
            keyEvent(true, keysym);
        for (auto it = std::rbegin(keysyms); it != std::rend(keysyms); ++it)
            keyEvent(false, *it);
        return flushed();
    }

    bool move(QPoint at)
    {
        m_at = at;
        pointerEvent(0);
        return flushed();
    }

    bool click(QPoint at)
    {
        move(at);
        probe::waitFor([] { return false; }, 50ms);
        pointerEvent(1);
        pointerEvent(0);
        return flushed();
    }

private:
    bool read(int length, QByteArray &into)
    {
        into.clear();
        while (into.size() < length) {
            if (m_socket.bytesAvailable() == 0 && !m_socket.waitForReadyRead(5000))
                return false;
            into += m_socket.read(length - into.size());
        }
        return true;
    }

    void keyEvent(bool down, quint32 keysym)
    {
        std::array<char, 8> message{4, down ? '\1' : '\0', 0, 0};
        qToBigEndian(keysym, message.data() + 4);
        m_socket.write(message.data(), message.size());
        // Each key a moment apart, as typed; the compositor handles them in order.
        m_socket.flush();
        probe::waitFor([] { return false; }, 20ms);
    }

    void pointerEvent(quint8 buttons)
    {
        std::array<char, 6> message{5, static_cast<char>(buttons)};
        qToBigEndian(static_cast<quint16>(m_at.x()), message.data() + 2);
        qToBigEndian(static_cast<quint16>(m_at.y()), message.data() + 4);
        m_socket.write(message.data(), message.size());
        m_socket.flush();
    }

    bool flushed() const { return m_socket.state() == QLocalSocket::ConnectedState; }

    QLocalSocket m_socket;
    QPoint m_at;
};

class WaylandUser : public ParloSession {
protected:
    void SetUp() override
    {
        ParloSession::SetUp();
        ASSERT_FALSE(qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")) << "not in a Wayland session";
        ASSERT_TRUE(input.connect(qEnvironmentVariable("PARLO_VNC_SOCKET"))) << "no remote input";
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
    // through the compositor: the editor has the keyboard again.
    bool startParlo()
    {
        return start({})
            && probe::waitFor([&] { return shown(settingsTitle); })
            && run(u"swaymsg"_s, {u"[title=\"^Kestrin Parlo$\"] kill"_s})
            && probe::waitFor([&] { return !shown(settingsTitle); }) && probe::waitUntilActive(target->pid());
    }

    // Selects the sentence of the note with the keyboard, as a user does.
    bool selectSentence()
    {
        return input.keys({key::control, key::home}) && input.keys({key::down}) && input.keys({key::home})
            && input.keys({key::shift, key::end})
            && probe::waitFor([&] { return probe::selection(editor.get()) == span(sentence); });
    }

    // Super+P, which the compositor binds to `parlo --toggle`, with the pointer at the spot;
    // true once the ring shows.
    bool openRingAt(QPoint at)
    {
        if (!input.move(at) || !input.keys({key::super, key::p}))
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

    RemoteInput input;
};

TEST_F(WaylandUser, ReplyThenInsertReplacesExactlyTheSelection)
{
    ASSERT_TRUE(openWaylandMousepad(note));
    ASSERT_TRUE(startParlo());
    // A first look at the ring, closed again with Escape: the editor gets its keys back.
    ASSERT_TRUE(openRingAt(ringSpot));
    ASSERT_TRUE(input.keys({key::escape}));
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

// Nothing selected, or a password field: the panel says why and nothing is sent.
TEST_F(WaylandUser, NoSelectionAndAPasswordAreRefused)
{
    ASSERT_TRUE(openWaylandMousepad(note));
    ASSERT_TRUE(startParlo());
    ASSERT_TRUE(input.keys({key::control, key::end}));
    ASSERT_TRUE(openRingAt(ringSpot));
    ASSERT_TRUE(clickOn(ringTitle, ATSPI_ROLE_PUSH_BUTTON, u"Reply"_s));
    EXPECT_TRUE(says(resultTitle, refusedText));
    step(u"no-selection"_s);
    ASSERT_TRUE(input.keys({key::escape}));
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
    ASSERT_TRUE(input.keys({key::control, key::a}));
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

} // namespace
