// The program against a floor in a Wayland session (bench/run-wayland-road-bench.sh): headless
// sway with the seat's keyboard and pointer from wayvnc, mousepad as a native Wayland client
// with a selection, and the compositor's binding of Super+P running `PROGRAM --toggle`, as a
// user's binding would.
//
// The floor (bench_minimal_overlay) is the least a Qt program on the wayland platform does for
// the same: its --toggle asks the running instance over the session bus, which maps an
// output-sized transparent window and paints a disc at the pointer once the enter event says
// where it is. Starts of the two alternate. Each start measures the key press (handed to the
// VNC server) to the ring's first complete frame as the compositor shows it: the frames of the
// area around the pointer arrive from wayvnc as it captures them, and the first one that equals
// the settled picture is the complete frame (a ring that shows first at a fallback place and
// then moves is complete only at the pointer). A second press closes it again.
#include "Figures.h"
#include "RfbScreen.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QThread>

#include <cstdio>
#include <vector>

using namespace parlo::bench;
using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

namespace key {
constexpr quint32 super = 0xffeb, control = 0xffe3, shift = 0xffe1, home = 0xff50, end = 0xff57, down = 0xff54,
                  p = 0x70;
}

struct Options {
    QString parlo;
    QString floor;
    int runs = 5;
    int later = 8;
};

struct Subject {
    const char *name;
    QString program;
    QStringList arguments;
    QString busName;
    std::vector<double> first;
    std::vector<double> later;
    int failures = 0;
};

double milliseconds(Clock::duration duration)
{
    return std::chrono::duration<double, std::milli>(duration).count();
}

void pause(std::chrono::milliseconds length)
{
    QThread::msleep(static_cast<unsigned long>(length.count()));
}

// The screen around the pointer, followed frame by frame.
class Watch {
public:
    Watch(RfbScreen &screen, QRect area)
        : m_screen(screen)
    {
        m_ready = m_screen.watch(area);
        if (const auto update = m_ready ? m_screen.next(Clock::now() + 5s) : std::nullopt)
            m_current = update->area;
        m_ready = !m_current.isNull();
    }
    bool ready() const { return m_ready; }
    const QImage &current() const { return m_current; }

    // The frames that arrive until none came for `quiet`, or the limit.
    std::vector<RfbScreen::Update> until(std::chrono::milliseconds quiet, Clock::time_point limit)
    {
        std::vector<RfbScreen::Update> frames;
        while (Clock::now() < limit) {
            const auto update = m_screen.next(std::min(limit, Clock::now() + quiet));
            if (!update)
                break;
            m_current = update->area;
            frames.push_back(*update);
        }
        return frames;
    }

    // Waits until the area shows the picture, by the limit.
    bool showing(const QImage &picture, Clock::time_point limit)
    {
        while (m_current != picture) {
            const auto update = m_screen.next(limit);
            if (!update)
                return false;
            m_current = update->area;
        }
        return true;
    }

private:
    RfbScreen &m_screen;
    QImage m_current;
    bool m_ready = false;
};

bool run(const QString &program, const QStringList &arguments)
{
    QProcess process;
    process.start(program, arguments);
    return process.waitForFinished(10000) && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

bool registered(const QString &name, std::chrono::milliseconds limit)
{
    const Clock::time_point end = Clock::now() + limit;
    QDBusConnectionInterface *bus = QDBusConnection::sessionBus().interface();
    while (Clock::now() < end) {
        if (bus && bus->isServiceRegistered(name))
            return true;
        pause(50ms);
    }
    return false;
}

// One show: the time from the key press to the first frame that equals the settled picture,
// then the second press that closes it. Nothing when the ring never showed or never closed.
std::optional<double> measureShow(RfbScreen &screen, Watch &watch)
{
    const QImage before = watch.current();
    const auto pressed = screen.keys({key::super, key::p});
    if (!pressed)
        return std::nullopt;
    const std::vector<RfbScreen::Update> frames = watch.until(800ms, *pressed + 4s);
    std::optional<double> took;
    if (!frames.empty() && frames.back().area != before) {
        const QImage &settled = frames.back().area;
        for (const RfbScreen::Update &frame : frames) {
            if (frame.area == settled) {
                took = milliseconds(frame.seen - *pressed);
                break;
            }
        }
    }
    if (!screen.keys({key::super, key::p}) || !watch.showing(before, Clock::now() + 4s))
        return std::nullopt;
    // What the close leaves to finish (a fade of the desktop's, a last frame) settles.
    watch.until(300ms, Clock::now() + 2s);
    return took;
}

void measureStart(RfbScreen &screen, Subject &subject, const Options &options, QPoint spot)
{
    const QString binding = u"bindsym --no-warn Mod4+p exec '%1' --toggle"_s.arg(subject.program);
    if (!run(u"swaymsg"_s, {binding})) {
        std::fprintf(stderr, "%s: swaymsg refused the binding\n", subject.name);
        ++subject.failures;
        return;
    }
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.setStandardOutputFile(QProcess::nullDevice());
    process.start(subject.program, subject.arguments);
    if (!process.waitForStarted() || !registered(subject.busName, 15s)) {
        std::fprintf(stderr, "%s: did not start\n", subject.name);
        ++subject.failures;
        return;
    }
    // What the program prepares once it is idle after the start is ready.
    pause(1500ms);
    screen.move(spot);
    Watch watch(screen, QRect(spot - QPoint(180, 180), QSize(360, 360)));
    if (!watch.ready()) {
        ++subject.failures;
    } else {
        watch.until(300ms, Clock::now() + 2s);
        for (int show = 0; show <= options.later; ++show) {
            const std::optional<double> took = measureShow(screen, watch);
            if (!took) {
                std::fprintf(stderr, "%s: show %d was not seen complete and closed\n", subject.name, show);
                ++subject.failures;
                break;
            }
            (show == 0 ? subject.first : subject.later).push_back(*took);
        }
    }
    process.terminate();
    if (!process.waitForFinished(5000)) {
        process.kill();
        process.waitForFinished(2000);
    }
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addHelpOption();
    const QCommandLineOption parloOption(u"parlo"_s, u"The program."_s, u"path"_s);
    const QCommandLineOption floorOption(u"floor"_s, u"The floor program."_s, u"path"_s);
    const QCommandLineOption runsOption(u"runs"_s, u"Starts of each (default 5)."_s, u"n"_s, u"5"_s);
    const QCommandLineOption laterOption(u"later"_s, u"Later shows in each start (default 8)."_s, u"n"_s, u"8"_s);
    parser.addOptions({parloOption, floorOption, runsOption, laterOption});
    parser.process(app);
    Options options{parser.value(parloOption), parser.value(floorOption), parser.value(runsOption).toInt(),
                    parser.value(laterOption).toInt()};
    if (options.parlo.isEmpty() || options.floor.isEmpty() || options.runs < 1 || options.later < 0) {
        std::fprintf(stderr, "usage: bench_wayland_road --parlo PATH --floor PATH [--runs N] [--later N]\n");
        return 2;
    }

    RfbScreen screen;
    if (qEnvironmentVariableIsEmpty("SWAYSOCK") || !screen.connect(qEnvironmentVariable("PARLO_VNC_SOCKET"))) {
        std::fprintf(stderr, "bench_wayland_road: needs the Wayland session of tests/e2e/wayland-session.sh\n");
        return 2;
    }

    // The editor with a selection: the road's capture reads it at every show.
    QTemporaryDir dir;
    const QString note = dir.filePath(u"note.txt"_s);
    QFile file(note);
    if (!file.open(QIODevice::WriteOnly)
        || file.write("Dear Sam,\nThe shipment leaves on Monday and arrives by Thursday.\nBest, Ana\n") < 0)
        return 1;
    file.close();
    QProcess editor;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(u"GDK_BACKEND"_s, u"wayland"_s);
    editor.setProcessEnvironment(environment);
    editor.start(u"mousepad"_s, {u"--disable-server"_s, note});
    if (!editor.waitForStarted())
        return 1;
    pause(2s);
    for (const auto &keys : {std::initializer_list<quint32>{key::control, key::home}, {key::down}, {key::home},
                             {key::shift, key::end}}) {
        screen.keys(keys);
        pause(100ms);
    }

    Subject parlo{"parlo", options.parlo, {u"--tray"_s}, u"org.kestrin.Parlo"_s, {}, {}, 0};
    Subject floor{"floor", options.floor, {}, u"org.kestrin.ParloBenchFloor"_s, {}, {}, 0};
    const QPoint spot(800, 560);
    for (int i = 0; i < options.runs; ++i) {
        Subject &first = i % 2 ? floor : parlo;
        Subject &second = i % 2 ? parlo : floor;
        measureStart(screen, first, options, spot);
        measureStart(screen, second, options, spot);
    }
    editor.terminate();
    editor.waitForFinished(5000);

    std::printf("Wayland road benchmark, %s, %s, sway headless, %d starts of each (parlo against the floor, "
                "alternating)\n\n",
                qPrintable(QDateTime::currentDateTime().toString(u"yyyy-MM-dd"_s)),
                qPrintable(QSysInfo::prettyProductName()), options.runs);
    std::printf("| measure | n | parlo median | p90 | floor median | p90 | ratio | unit | goal |\n");
    std::printf("|---|---|---|---|---|---|---|---|---|\n");
    row("key press (compositor binding) → ring's first complete frame, first show", parlo.first, floor.first, "ms",
        std::nullopt);
    row("key press (compositor binding) → ring's first complete frame, later shows", parlo.later, floor.later, "ms",
        std::nullopt);
    if (parlo.failures || floor.failures)
        std::printf("\nfailed steps: parlo %d, floor %d\n", parlo.failures, floor.failures);
    return parlo.failures || floor.failures ? 1 : 0;
}
