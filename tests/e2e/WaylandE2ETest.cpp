// The whole program in a Wayland session (headless sway or mutter, as wayland-session.sh
// starts it): parlo on Qt's wayland platform, mousepad and a Qt 6 editor as native Wayland
// clients. In sway the ring opens by the compositor's own binding of `parlo --toggle`; a bare
// mutter binds no commands (GNOME's custom shortcuts are gnome-settings-daemon's), so the
// test runs `parlo --toggle` as that daemon would, but without an activation token: a bare
// mutter hands none to a program outside it. Keys and the pointer come from the seat's remote input (wayvnc in sway, mutter's remote desktop API),
// as a person's would; what parlo shows is read through its accessible tree.
#include "ParloSession.h"
#include "SampleNote.h"

#include <QDBusInterface>
#include <QDBusReply>
#include <QLocalSocket>
#include <QtEndian>

#include <array>
#include <functional>

using namespace parlo;
using namespace parlo::e2e;
using namespace parlo::e2e::sample;
using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

const QString refusedText = u"Select text in another app, or choose Use copied text."_s;

// X keysyms, as both kinds of remote input name keys.
namespace key {
constexpr quint32 super = 0xffeb, control = 0xffe3, shift = 0xffe1, escape = 0xff1b, home = 0xff50, end = 0xff57,
                  down = 0xff54, alt = 0xffe9, f4 = 0xffc1, a = 0x61, p = 0x70;
}

// The seat's keyboard and pointer, driven from outside the compositor as a person's.
class RemoteInput {
public:
    virtual ~RemoteInput() = default;
    // Presses the keys in order and lets them go in reverse: a combination.
    virtual bool keys(std::initializer_list<quint32> keysyms) = 0;
    virtual bool move(QPoint at) = 0;
    virtual bool click(QPoint at) = 0;
};

// Through wayvnc's socket: the client side of the remote frame buffer protocol (RFC 6143)
// as far as input goes.
class VncInput : public RemoteInput {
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

    bool keys(std::initializer_list<quint32> keysyms) override
    {
        for (const quint32 keysym : keysyms)
            keyEvent(true, keysym);
        for (auto it = std::rbegin(keysyms); it != std::rend(keysyms); ++it)
            keyEvent(false, *it);
        return flushed();
    }

    bool move(QPoint at) override
    {
        m_at = at;
        pointerEvent(0);
        return flushed();
    }

    bool click(QPoint at) override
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

// Through mutter's remote desktop API on the session bus. Absolute pointer motion is given
// in the frame of a screen cast of the monitor, so the session records the primary monitor
// (at the desktop's origin), and nobody reads the cast.
class MutterInput : public RemoteInput {
public:
    ~MutterInput() override
    {
        if (m_session)
            m_session->call(u"Stop"_s);
    }

    bool connect()
    {
        const QString desktop = u"org.gnome.Mutter.RemoteDesktop"_s, cast = u"org.gnome.Mutter.ScreenCast"_s;
        QDBusConnection bus = QDBusConnection::sessionBus();
        QDBusInterface remote(desktop, u"/org/gnome/Mutter/RemoteDesktop"_s, desktop, bus);
        const QDBusReply<QDBusObjectPath> session = remote.call(u"CreateSession"_s);
        if (!session.isValid())
            return false;
        m_session = std::make_unique<QDBusInterface>(desktop, session.value().path(), desktop + u".Session"_s, bus);
        const QString id = m_session->property("SessionId").toString();
        QDBusInterface casts(cast, u"/org/gnome/Mutter/ScreenCast"_s, cast, bus);
        const QDBusReply<QDBusObjectPath> castSession =
            casts.call(u"CreateSession"_s, QVariantMap{{u"remote-desktop-session-id"_s, id}});
        if (id.isEmpty() || !castSession.isValid())
            return false;
        QDBusInterface recording(cast, castSession.value().path(), cast + u".Session"_s, bus);
        const QDBusReply<QDBusObjectPath> stream = recording.call(u"RecordMonitor"_s, QString(), QVariantMap{});
        if (!stream.isValid())
            return false;
        m_stream = stream.value().path();
        // The session's keyboard joins the seat with its first key: until then no window
        // has the keyboard, and GTK's never counts as active. Shift alone types nothing.
        return called(m_session->call(u"Start"_s)) && keys({key::shift});
    }

    bool keys(std::initializer_list<quint32> keysyms) override
    {
        bool sent = true;
        for (const quint32 keysym : keysyms)
            sent = key(keysym, true) && sent;
        for (auto it = std::rbegin(keysyms); it != std::rend(keysyms); ++it)
            sent = key(*it, false) && sent;
        return sent;
    }

    bool move(QPoint at) override
    {
        return called(m_session->call(u"NotifyPointerMotionAbsolute"_s, m_stream, double(at.x()), double(at.y())));
    }

    bool click(QPoint at) override
    {
        constexpr int leftButton = 0x110; // BTN_LEFT, as evdev numbers buttons
        if (!move(at))
            return false;
        probe::waitFor([] { return false; }, 50ms);
        return called(m_session->call(u"NotifyPointerButton"_s, leftButton, true))
            && called(m_session->call(u"NotifyPointerButton"_s, leftButton, false));
    }

private:
    static bool called(const QDBusMessage &reply) { return reply.type() == QDBusMessage::ReplyMessage; }

    bool key(quint32 keysym, bool down)
    {
        const bool sent = called(m_session->call(u"NotifyKeyboardKeysym"_s, keysym, down));
        // Each key a moment apart, as typed.
        probe::waitFor([] { return false; }, 20ms);
        return sent;
    }

    std::unique_ptr<QDBusInterface> m_session;
    QString m_stream;
};

bool inMutter()
{
    return qgetenv("PARLO_SESSION_COMPOSITOR") == "mutter";
}

// The session's remote input, as wayland-session.sh provides it; none when it cannot be reached.
std::unique_ptr<RemoteInput> remoteInput()
{
    if (inMutter()) {
        auto input = std::make_unique<MutterInput>();
        return input->connect() ? std::move(input) : nullptr;
    }
    auto input = std::make_unique<VncInput>();
    return input->connect(qEnvironmentVariable("PARLO_VNC_SOCKET")) ? std::move(input) : nullptr;
}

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

} // namespace
