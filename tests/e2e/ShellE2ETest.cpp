#include "DesktopProbe.h"
#include "ServiceProcess.h"

#include <gtest/gtest.h>

#include <QProcess>
#include <QRect>

#include <xcb/xcb.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <memory>

#include <signal.h>

// The built program as a user meets it in a desktop session: its settings window, a second
// start, the command line that drives the running program, the tray icon when the desktop has
// a tray, and quitting through the status menu's quit item.

using namespace parlo;
using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

const QString program = QStringLiteral(PARLO_PROGRAM);
const QStringList settingsTitle{u"--name"_s, u"^Kestrin Parlo$"_s};
const QStringList ringTitle{u"--name"_s, u"^Kestrin Parlo menu$"_s};
// Every window of the program, menus included.
const QStringList ofParlo{u"--classname"_s, u"^parlo$"_s};

struct Ended {
    int exitCode = -1; // -1: it did not end normally
    QByteArray out, err;
};

// Runs a start of the program to its end; unset names environment variables it goes without.
Ended runParlo(const QStringList &arguments, const QStringList &unset = {})
{
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const QString &name : unset)
        env.remove(name);
    process.setProcessEnvironment(env);
    process.start(program, arguments);
    Ended ended;
    if (!process.waitForFinished(30000) || process.exitStatus() != QProcess::NormalExit) {
        process.kill();
        process.waitForFinished();
        return ended;
    }
    ended.exitCode = process.exitCode();
    ended.out = process.readAllStandardOutput();
    ended.err = process.readAllStandardError();
    return ended;
}

// The running program, with what it printed kept for the end.
class Running {
public:
    explicit Running(const QStringList &arguments) { m_process.start(program, arguments); }
    ~Running()
    {
        if (m_process.state() == QProcess::NotRunning)
            return;
        m_process.terminate();
        if (!m_process.waitForFinished(3000)) {
            m_process.kill();
            m_process.waitForFinished(3000);
        }
    }
    Running(const Running &) = delete;
    Running &operator=(const Running &) = delete;

    bool running() const { return m_process.state() == QProcess::Running; }
    qint64 pid() const { return m_process.processId(); }
    // Waits for the end; the exit code, or -1 when it did not end normally in time.
    int waitForEnd()
    {
        const bool ended = probe::waitFor([this] { return m_process.state() == QProcess::NotRunning; }, 20s);
        return ended && m_process.exitStatus() == QProcess::NormalExit ? m_process.exitCode() : -1;
    }
    QByteArray output() { return m_process.readAllStandardOutput() + m_process.readAllStandardError(); }

private:
    QProcess m_process;
};

quint32 activeWindow()
{
    QProcess query;
    query.start(u"xdotool"_s, {u"getactivewindow"_s});
    query.waitForFinished(10000);
    return query.readAllStandardOutput().trimmed().toUInt();
}

// The settings window when it is mapped (the tray icon and the tray menu share its title,
// but they are small); 0 when it is not.
quint32 settingsWindow()
{
    for (const quint32 window : probe::visibleWindows(settingsTitle)) {
        if (probe::windowGeometry(window).width() >= 590)
            return window;
    }
    return 0;
}

bool ringShown()
{
    return !probe::visibleWindows(ringTitle).isEmpty();
}

// Asks the window manager to close the window, as its close button does.
void sendClose(quint32 window)
{
    xcb_connection_t *c = xcb_connect(nullptr, nullptr);
    const char name[] = "_NET_CLOSE_WINDOW";
    xcb_intern_atom_reply_t *atom =
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, sizeof name - 1, name), nullptr);
    xcb_client_message_event_t event{};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = window;
    event.type = atom ? atom->atom : xcb_atom_t(XCB_ATOM_NONE);
    event.data.data32[0] = XCB_CURRENT_TIME;
    event.data.data32[1] = 2; // a pager's request, as for a user's action
    std::free(atom);
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    xcb_send_event(c, 0, root, XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT,
                   reinterpret_cast<const char *>(&event));
    xcb_flush(c);
    xcb_disconnect(c);
}

// Closes the window and reports whether it went. A request sent in the first moments after
// the window was mapped sometimes never reaches the program (it never sees a close), so one
// that has no effect is sent again, as a user clicks the close button again.
bool closeWindow(quint32 window)
{
    for (int attempt = 0; attempt < 10; ++attempt) {
        sendClose(window);
        if (probe::waitFor([window] { return settingsWindow() != window; }, 2s))
            return true;
    }
    return false;
}

// Opens a menu with the click and chooses its last item, the quit item, with a click near its
// bottom edge. A menu that has just been mapped may not take a click yet; the click is then
// repeated for as long as the menu stays open.
bool clickLastItem(const QStringList &click)
{
    const QList<quint32> before = probe::visibleWindows(ofParlo);
    if (!probe::xdotool(click))
        return false;
    quint32 menu = 0;
    const bool opened = probe::waitFor(
        [&] {
            for (const quint32 window : probe::visibleWindows(ofParlo)) {
                if (!before.contains(window))
                    menu = window;
            }
            return menu != 0;
        },
        10s);
    if (!opened)
        return false;
    const QRect frame = probe::windowGeometry(menu);
    const QStringList onQuit{u"mousemove"_s, QString::number(frame.center().x()), QString::number(frame.bottom() - 8),
                             u"click"_s, u"1"_s};
    const auto menuOpen = [menu] { return probe::visibleWindows(ofParlo).contains(menu); };
    for (int attempt = 0; attempt < 20 && menuOpen(); ++attempt) {
        if (!probe::xdotool(onQuit))
            return false;
        probe::waitFor([&] { return !menuOpen(); }, 1s);
    }
    return !menuOpen();
}

class ShellTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(service.isRunning()) << service.errorString().toStdString(); }
    QStringList withService(QStringList arguments = {}) const
    {
        return arguments + QStringList{u"--test-server"_s, service.baseUrl().toString()};
    }

    ServiceProcess service;
};

// Without a tray host the program is reached through its window and later starts: a second
// start brings the closed window back, --toggle and --show-saved open the ring, --settings
// closes it again, and the quit item of the window's menu bar ends the program.
TEST_F(ShellTest, WithoutATrayLaterStartsAndTheMenuBarCarryTheProgram)
{
    ASSERT_FALSE(probe::trayHostRuns());
    Running parlo(withService());
    ASSERT_TRUE(probe::waitFor([] { return settingsWindow() != 0; }, 20s)) << "the settings window is shown at start";
    const quint32 window = settingsWindow();
    EXPECT_TRUE(probe::waitFor([window] { return activeWindow() == window; }, 5s));

    ASSERT_TRUE(closeWindow(window));
    ASSERT_TRUE(probe::waitFor([] { return settingsWindow() == 0; }, 10s)) << "closing hides the window";
    EXPECT_TRUE(parlo.running()) << "closing the window does not quit";

    const Ended second = runParlo(withService());
    EXPECT_EQ(second.exitCode, 0);
    EXPECT_EQ(second.out + second.err, QByteArray()) << "a later start says nothing";
    ASSERT_TRUE(probe::waitFor([] { return settingsWindow() != 0; }, 10s)) << "the second start shows the window";
    EXPECT_EQ(settingsWindow(), window) << "the same window, kept while closed";
    EXPECT_TRUE(probe::waitFor([window] { return activeWindow() == window; }, 5s)) << "and brings it to the front";

    struct Step {
        const char *option;
        bool ring;
    };
    const Step steps[] = {{"--toggle", true}, {"--toggle", false}, {"--show-saved", true}, {"--settings", false}};
    for (const Step &step : steps) {
        SCOPED_TRACE(step.option);
        EXPECT_EQ(runParlo({QString::fromLatin1(step.option)}).exitCode, 0);
        EXPECT_TRUE(probe::waitFor([&step] { return ringShown() == step.ring; }, 10s));
    }
    ASSERT_TRUE(probe::waitFor([window] { return settingsWindow() == window && activeWindow() == window; }, 10s));

    // The first menu of the menu bar is the status menu; its last item quits.
    ASSERT_TRUE(clickLastItem({u"mousemove"_s, u"--window"_s, QString::number(window), u"30"_s, u"10"_s,
                               u"click"_s, u"1"_s}));
    EXPECT_EQ(parlo.waitForEnd(), 0);
    EXPECT_EQ(parlo.output(), QByteArray()) << "the program logs nothing";
}

// With a tray host the icon is there: started with --toggle the program shows the ring and
// keeps the window hidden, a click on the icon brings the window, and the icon's menu quits.
TEST_F(ShellTest, TheTrayIconOpensTheWindowAndItsMenuQuits)
{
    probe::Program tray(u"trayer"_s, {u"--edge"_s, u"top"_s, u"--align"_s, u"right"_s, u"--widthtype"_s,
                                      u"pixel"_s, u"--width"_s, u"120"_s, u"--height"_s, u"28"_s});
    ASSERT_TRUE(probe::waitFor(probe::trayHostRuns, 10s));
    Running parlo(withService({u"--toggle"_s}));
    ASSERT_TRUE(probe::waitFor(ringShown, 20s)) << "--toggle at start opens the ring";
    EXPECT_EQ(settingsWindow(), 0u) << "and leaves the window hidden";

    quint32 icon = 0;
    ASSERT_TRUE(probe::waitFor(
        [&icon] {
            for (const quint32 window : probe::visibleWindows(ofParlo)) {
                if (probe::windowGeometry(window).width() < 64)
                    icon = window;
            }
            return icon != 0;
        },
        10s)) << "the icon is in the tray";
    const QPoint centre = probe::windowGeometry(icon).center();
    const QStringList at{u"mousemove"_s, QString::number(centre.x()), QString::number(centre.y())};

    ASSERT_TRUE(probe::xdotool(at + QStringList{u"click"_s, u"1"_s}));
    EXPECT_TRUE(probe::waitFor([] { return settingsWindow() != 0 && activeWindow() == settingsWindow(); }, 10s))
        << "a click on the icon brings the window";
    EXPECT_TRUE(probe::waitFor([] { return !ringShown(); }, 10s)) << "and closes the ring";

    ASSERT_TRUE(clickLastItem(at + QStringList{u"click"_s, u"3"_s})) << "the context click opens the menu";
    EXPECT_EQ(parlo.waitForEnd(), 0);
    EXPECT_EQ(parlo.output(), QByteArray());
}

// The session's stop requests (logout's SIGTERM, a terminal's SIGINT or SIGHUP) end the
// program through its normal exit, with the ring open and its shortcut held: it ends with
// status 0, prints nothing, and the shortcut is free again for a program started after it.
TEST_F(ShellTest, StopSignalsEndItThroughItsNormalExit)
{
    for (const int number : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(strsignal(number));
        {
            Running parlo(withService({u"--toggle"_s}));
            ASSERT_TRUE(probe::waitFor(ringShown, 20s));
            ASSERT_EQ(::kill(static_cast<pid_t>(parlo.pid()), number), 0);
            EXPECT_EQ(parlo.waitForEnd(), 0);
            EXPECT_EQ(parlo.output(), QByteArray());
        }
        Running next(withService({u"--toggle"_s}));
        EXPECT_TRUE(probe::waitFor(ringShown, 20s)) << "a later start is the only instance and opens the ring";
    }
}

// Help and version answer anywhere; without a display the program says so in one line.
TEST(ShellCommandLineTest, AnswersWithoutADisplay)
{
    const QStringList noDisplay{u"DISPLAY"_s, u"WAYLAND_DISPLAY"_s, u"QT_QPA_PLATFORM"_s};
    struct Row {
        QStringList arguments;
        int exitCode;
        QByteArray out, err; // err exactly; out by its start
    };
    const Row rows[] = {
        {{}, 1, {},
         "parlo: no graphical display found; run it in a desktop session, or see tests/e2e for the headless demo\n"},
        {{u"--toggle"_s}, 1, {},
         "parlo: no graphical display found; run it in a desktop session, or see tests/e2e for the headless demo\n"},
        {{u"--version"_s}, 0, "Kestrin Parlo 0.2.0\n", {}},
        {{u"--help"_s}, 0, "Usage: parlo [options]\n", {}},
        {{u"--bogus"_s}, 2, {}, "parlo: Unknown option 'bogus'.\nTry 'parlo --help' for more information.\n"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.arguments.join(u' ').toStdString());
        const Ended ended = runParlo(row.arguments, noDisplay);
        EXPECT_EQ(ended.exitCode, row.exitCode);
        EXPECT_TRUE(ended.out.startsWith(row.out)) << ended.out.toStdString();
        EXPECT_EQ(row.out.isEmpty(), ended.out.isEmpty());
        EXPECT_EQ(ended.err, row.err);
    }
}

} // namespace
