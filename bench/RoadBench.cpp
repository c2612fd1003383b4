// The program against a floor, on the road a user takes, inside one headless session
// (bench/run-road-bench.sh): Xvfb, D-Bus, the accessibility bus, a keyring, Openbox, trayer as
// the system tray, mousepad with a selection, and parlo-service answering at once.
//
// The floor (bench_minimal_panel) is the least a Qt Widgets tray program does: a tray icon, a
// plain main window mapped at start, and a frameless window shown on Ctrl+Alt+Space. Starts of the
// two alternate, so that both see the same load and the ratios hold on a busy machine. Each
// start measures, in this order:
//   - process start to the tray icon docked: the tray host reparents the icon's window into
//     its own, seen as the ReparentNotify of the icon's window (the moment the icon is in the
//     tray, which is after the program's dock request);
//   - process start to the settings window viewable (its MapNotify, and its frame's);
//   - resident memory (VmRSS) 5 s after the start, before any show;
//   - the key press at the X server (XTEST) to the ring's first complete paint (DAMAGE over
//     its whole shaped outline): the first show, then later shows after Escape;
//   - in the first starts, the wake-ups of the idle program over 30 s with the ring closed:
//     the voluntary and involuntary context switches of all its threads.
// The last start of each goes on with 1,000 open/close cycles (Ctrl+Alt+Space, Escape) after a
// warm-up, for the growth of resident memory, and for the program the whole road: select in
// mousepad, Ctrl+Alt+Space, click Reply, wait for the draft, click Insert, until mousepad's text
// (read through AT-SPI) holds the draft. Every time is taken on this process's monotonic clock.
//
// With --model-roads N (default 10; --model-only for these alone) the program also runs N roads
// to a draft written by a language model: FakeChatModel answering after --model-delay ms
// (default 1500) behind parlo-service, once with the service answering at once as it did
// before (the client's fetch a second later brings the draft) and once with its default waits
// for the model. Each road times the model's answer, as the stand-in wrote it, to the draft
// shown in the result panel (its Insert button enabled), on the same monotonic clock.
//
// With --soak N the program runs alone for N cycles of open, Reply, draft shown, Escape after
// a warm-up, and its resident memory, open files and X resources (X-Resource extension) are
// sampled every 100 cycles.
#include "AtspiSelectionService.h"
#include "Figures.h"
#include "DesktopProbe.h"
#include "FakeChatModel.h"
#include "ParloAPI.h"
#include "PreferencesStore.h"
#include "ServiceProcess.h"
#include "XConnection.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QHash>
#include <QProcess>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <vector>

using namespace parlo;
using namespace parlo::bench;
using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

// ---- figures -------------------------------------------------------------------------------

double milliseconds(Clock::duration duration)
{
    return std::chrono::duration<double, std::milli>(duration).count();
}

// ---- the processes -------------------------------------------------------------------------

// A field of /proc/PID/status in kB or as a count; -1 when it cannot be read.
long long statusField(const QString &path, QByteArrayView name)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : file.readAll().split('\n')) {
        if (line.startsWith(name) && line.size() > name.size() && line.at(name.size()) == ':')
            return line.mid(name.size() + 1).trimmed().split(' ').value(0).toLongLong();
    }
    return -1;
}

// For finding where memory lies: with PARLO_BENCH_SMAPS_DIR set, the process's whole memory
// map is kept there under `name`.
void keepMemoryMap(qint64 pid, const QString &name)
{
    const QString dir = qEnvironmentVariable("PARLO_BENCH_SMAPS_DIR");
    if (dir.isEmpty())
        return;
    QFile map(u"/proc/%1/smaps"_s.arg(pid));
    QFile copy(u"%1/%2"_s.arg(dir, name));
    if (map.open(QIODevice::ReadOnly) && copy.open(QIODevice::WriteOnly))
        copy.write(map.readAll());
}

double residentMiB(qint64 pid)
{
    return static_cast<double>(statusField(u"/proc/%1/status"_s.arg(pid), "VmRSS")) / 1024.0;
}

// Context switches of each of the process's threads, by thread id: each is one wake-up.
QHash<QString, long long> contextSwitches(qint64 pid)
{
    QHash<QString, long long> counts;
    const QDir tasks(u"/proc/%1/task"_s.arg(pid));
    for (const QString &task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        const QString path = tasks.filePath(task + u"/status"_s);
        const long long voluntary = statusField(path, "voluntary_ctxt_switches");
        const long long involuntary = statusField(path, "nonvoluntary_ctxt_switches");
        if (voluntary >= 0 && involuntary >= 0)
            counts.insert(task, voluntary + involuntary);
    }
    return counts;
}

// The wake-ups of all the process's threads over the time: read often, so that a thread
// that ends meanwhile still counts with what it did up to its last reading, and one more
// for its end. Reading /proc does not wake the process.
long long openFiles(qint64 pid)
{
    const QDir fds(u"/proc/%1/fd"_s.arg(pid));
    return fds.exists() ? fds.entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System).size() : -1;
}

long long wakeUps(qint64 pid, std::chrono::milliseconds time, const std::function<void(std::chrono::milliseconds)> &wait)
{
    const Clock::time_point end = Clock::now() + time;
    QHash<QString, long long> last = contextSwitches(pid);
    long long total = 0;
    while (Clock::now() < end) {
        wait(std::min<std::chrono::milliseconds>(
            250ms, std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()) + 1ms));
        const QHash<QString, long long> now = contextSwitches(pid);
        for (auto it = now.cbegin(); it != now.cend(); ++it)
            total += it.value() - last.value(it.key(), 0);
        for (auto it = last.cbegin(); it != last.cend(); ++it) {
            if (!now.contains(it.key()))
                ++total;
        }
        last = now;
    }
    return total;
}

void idle(XConnection &x, std::chrono::milliseconds time)
{
    x.pump(Clock::now() + time, [](const xcb_generic_event_t *, Clock::time_point) { return false; });
}

// ---- accessibility -------------------------------------------------------------------------

// The first object below root with the role and the name, depth first.
atspi::Object<AtspiAccessible> findNamed(AtspiAccessible *root, AtspiRole role, const QString &name)
{
    const gint count = atspi_accessible_get_child_count(root, nullptr);
    for (gint i = 0; i < count; ++i) {
        atspi::Object<AtspiAccessible> child(atspi_accessible_get_child_at_index(root, i, nullptr));
        if (!child)
            continue;
        if (atspi_accessible_get_role(child.get(), nullptr) == role) {
            atspi::Buffer<gchar> text(atspi_accessible_get_name(child.get(), nullptr));
            if (text && QString::fromUtf8(text.get()) == name)
                return child;
        }
        if (atspi::Object<AtspiAccessible> found = findNamed(child.get(), role, name))
            return found;
    }
    return nullptr;
}

bool enabled(AtspiAccessible *accessible)
{
    atspi::Object<AtspiStateSet> states(atspi_accessible_get_state_set(accessible));
    return states && atspi_state_set_contains(states.get(), ATSPI_STATE_ENABLED)
        && atspi_state_set_contains(states.get(), ATSPI_STATE_SHOWING);
}

bool setText(AtspiAccessible *accessible, const QString &text)
{
    atspi::Object<AtspiEditableText> editable(atspi_accessible_get_editable_text_iface(accessible));
    return editable && atspi_editable_text_set_text_contents(editable.get(), text.toUtf8().constData(), nullptr);
}

// ---- what is measured ----------------------------------------------------------------------

struct Subject {
    Subject(QString name_, QString program_, QStringList arguments_, QString settingsTitle_, QString ringTitle_,
            QString resultTitle_)
        : name(std::move(name_))
        , program(std::move(program_))
        , arguments(std::move(arguments_))
        , settingsTitle(std::move(settingsTitle_))
        , ringTitle(std::move(ringTitle_))
        , resultTitle(std::move(resultTitle_))
    {
    }

    QString name;
    QString program;
    QStringList arguments;
    QString settingsTitle;
    QString ringTitle;
    QString resultTitle; // empty: no road
    std::vector<double> first, later, tray, settings, resident, wakeups;
    std::vector<double> residentWarm, residentCycled;
    std::vector<double> road, roadRing, roadDraft, roadInsert;
    int cycles = 0;
    int failures = 0;
};

struct Options {
    int runs = 10;
    int later = 8;
    int idleRuns = 3;
    std::chrono::seconds idleTime = 30s;
    int warmUp = 50;
    int cycles = 1000;
    int roads = 12;
    int soak = 0; // cycles of the soak run; 0: the comparison with the floor
    int modelRoads = 10; // roads to a language model's draft, before and after
    int modelDelay = 1500; // ms the stand-in model takes
    bool modelOnly = false; // those roads alone, without the comparison
};

// The program's footprint at one point of the soak run.
struct SoakSample {
    int cycle = 0;
    double resident = 0; // MiB
    long long files = -1; // open file descriptors
    XConnection::ClientResources x;
};

class Bench {
public:
    Bench(XConnection &x, const Options &options, qint64 editorPid, qint64 trayPid, AtspiAccessible *editor,
          QString document, int selectionAt, AtspiSelectionService &selection)
        : m_x(x)
        , m_options(options)
        , m_editorPid(editorPid)
        , m_trayPid(trayPid)
        , m_editor(editor)
        , m_document(std::move(document))
        , m_at(selectionAt)
        , m_selection(selection)
    {
    }

    void run(Subject &subject, int index)
    {
        const bool last = index >= m_options.runs - 1;
        const Clock::time_point started = Clock::now();
        probe::Program program(subject.program, subject.arguments);
        const qint64 pid = program.pid();
        if (!watchStart(subject, started, pid))
            return;
        xcb_window_t ring = XCB_WINDOW_NONE;
        if (!m_x.waitUntil([&] { return (ring = m_x.findWindow(subject.ringTitle, pid)) != XCB_WINDOW_NONE; }, 10s)) {
            fail(subject, "its ring window never appeared");
            return;
        }
        // The user turns to the editor while the program settles: once the window manager has
        // given the new window the focus, so that it does not take it back afterwards.
        m_x.waitUntil([&] { return m_x.activePid() == pid; }, 2s);
        if (!focusEditor()) {
            fail(subject, "the editor did not get the focus");
            return;
        }
        idle(m_x, std::chrono::duration_cast<std::chrono::milliseconds>(started + 5s - Clock::now()));
        subject.resident.push_back(residentMiB(pid));
        keepMemoryMap(pid, u"smaps-start-%1-%2"_s.arg(subject.name).arg(index));
        if (!m_x.shortcutTaken()) {
            fail(subject, "it holds no Ctrl+Alt+Space grab");
            return;
        }
        if (!shows(subject, ring))
            return;
        if (index < m_options.idleRuns && !idleWakeUps(subject, pid))
            return;
        if (!last)
            return;
        if (!subject.resultTitle.isEmpty())
            roads(subject, pid, ring);
        cycles(subject, pid, ring);
    }

    // Roads to a draft that a language model writes: open the ring, Reply, the draft shown, Escape.
    // Each time is from the model's answer to the Insert button enabled; the first road warms up.
    std::vector<double> modelDrafts(Subject &subject, FakeChatModel &model, int roads)
    {
        std::vector<double> times;
        const Clock::time_point started = Clock::now();
        probe::Program program(subject.program, subject.arguments);
        const qint64 pid = program.pid();
        if (!watchStart(subject, started, pid))
            return times;
        xcb_window_t ring = XCB_WINDOW_NONE;
        xcb_window_t result = XCB_WINDOW_NONE;
        if (!m_x.waitUntil([&] {
                ring = m_x.findWindow(subject.ringTitle, pid);
                result = m_x.findWindow(subject.resultTitle, pid);
                return ring != XCB_WINDOW_NONE && result != XCB_WINDOW_NONE;
            }, 10s)) {
            fail(subject, "its overlay windows never appeared");
            return times;
        }
        m_x.waitUntil([&] { return m_x.activePid() == pid; }, 2s);
        atspi::Object<AtspiAccessible> app = probe::application(pid);
        if (!app || !prepareEditor()) {
            fail(subject, "it is not on the accessibility bus, or the editor could not be prepared");
            return times;
        }
        atspi_accessible_set_cache_mask(app.get(), ATSPI_CACHE_NONE);
        // What starting set off (the account and the destination) settles first.
        idle(m_x, 2s);
        QPoint replyAt;
        atspi::Object<AtspiAccessible> insert;
        for (int road = 0; road <= roads; ++road) {
            if (!editorActive() && !focusEditor()) {
                fail(subject, "the editor did not get the focus back");
                break;
            }
            m_x.movePointer(QPoint(640, 420));
            if (!m_x.measureShow(ring)) {
                fail(subject, "the ring did not open");
                break;
            }
            m_x.waitUntil([&] { return m_x.activePid() == pid; }, 1s);
            const QRect ringFrame = m_x.rootGeometry(ring);
            if (replyAt.isNull()) {
                const atspi::Object<AtspiAccessible> reply = findNamed(app.get(), ATSPI_ROLE_PUSH_BUTTON, u"Reply"_s);
                if (!reply) {
                    fail(subject, "no Reply button");
                    break;
                }
                replyAt = probe::extents(reply.get()).center() - ringFrame.topLeft();
            }
            const int asked = model.requestCount();
            m_x.click(ringFrame.topLeft() + replyAt);
            // Once the model has the request, the click has cleared any earlier draft.
            if (!m_x.waitUntil([&] { return model.requestCount() > asked; }, 10s)) {
                fail(subject, "the model was never asked");
                break;
            }
            if (!insert)
                insert = findNamed(app.get(), ATSPI_ROLE_PUSH_BUTTON, u"Insert"_s);
            const bool drafted = insert && m_x.waitUntil([&] { return enabled(insert.get()); }, 20s);
            const Clock::time_point shown = Clock::now();
            const auto answered = model.lastAnswerAt();
            if (!drafted || !answered) {
                fail(subject, "no draft");
                break;
            }
            if (road > 0)
                times.push_back(milliseconds(shown - *answered));
            m_x.pressEscape();
            if (!m_x.waitUntil([&] { return !m_x.viewable(ring) && !m_x.viewable(result); }, 3s)) {
                fail(subject, "the overlay did not close");
                break;
            }
            idle(m_x, 300ms);
        }
        return times;
    }

    // The soak run: open the ring, choose Reply, wait for the draft, close with Escape, over
    // and over, with the program's footprint sampled after the warm-up and every 100 cycles.
    std::vector<SoakSample> soak(Subject &subject)
    {
        std::vector<SoakSample> samples;
        const Clock::time_point started = Clock::now();
        probe::Program program(subject.program, subject.arguments);
        const qint64 pid = program.pid();
        if (!watchStart(subject, started, pid))
            return samples;
        const xcb_window_t ring = m_x.findWindow(subject.ringTitle, pid);
        const xcb_window_t result = m_x.findWindow(subject.resultTitle, pid);
        if (ring == XCB_WINDOW_NONE || result == XCB_WINDOW_NONE) {
            fail(subject, "its overlay windows never appeared");
            return samples;
        }
        m_x.waitUntil([&] { return m_x.activePid() == pid; }, 2s);
        atspi::Object<AtspiAccessible> app = probe::application(pid);
        if (!app || !prepareEditor()) {
            fail(subject, "it is not on the accessibility bus, or the editor could not be prepared");
            return samples;
        }
        atspi_accessible_set_cache_mask(app.get(), ATSPI_CACHE_NONE);
        const QPoint home(640, 420);
        QPoint replyAt;
        atspi::Object<AtspiAccessible> insert;
        const auto sample = [&](int cycle) {
            idle(m_x, 500ms);
            samples.push_back({cycle, residentMiB(pid), openFiles(pid), m_x.clientResources(pid)});
            keepMemoryMap(pid, u"smaps-%1"_s.arg(cycle, 5, 10, QChar(u'0')));
        };
        int last = 0;
        for (int cycle = 1; cycle <= m_options.warmUp + m_options.soak; last = cycle++) {
            if (!editorActive() && !focusEditor()) {
                fail(subject, "the editor did not get the focus back");
                break;
            }
            m_x.movePointer(home);
            if (!m_x.measureShow(ring)) {
                fail(subject, "the ring did not open");
                break;
            }
            // As a person does: the click comes once the ring has the focus.
            m_x.waitUntil([&] { return m_x.activePid() == pid; }, 1s);
            const QRect ringFrame = m_x.rootGeometry(ring);
            if (replyAt.isNull()) {
                const atspi::Object<AtspiAccessible> reply =
                    findNamed(app.get(), ATSPI_ROLE_PUSH_BUTTON, u"Reply"_s);
                if (!reply) {
                    fail(subject, "no Reply button");
                    break;
                }
                replyAt = probe::extents(reply.get()).center() - ringFrame.topLeft();
            }
            m_x.click(ringFrame.topLeft() + replyAt);
            if (!m_x.waitUntil([&] { return m_x.viewable(result); }, 5s)) {
                fail(subject, "no result panel after the click");
                break;
            }
            if (!insert)
                insert = findNamed(app.get(), ATSPI_ROLE_PUSH_BUTTON, u"Insert"_s);
            // On a loaded machine a capture may find nothing in its time; the cycle is then
            // counted as failed and the run goes on.
            const bool drafted = insert && m_x.waitUntil([&] { return enabled(insert.get()); }, 10s);
            if (!drafted && (fail(subject, "no draft"), subject.failures > 20))
                break;
            m_x.pressEscape();
            if (!m_x.waitUntil([&] { return !m_x.viewable(ring) && !m_x.viewable(result); }, 3s)) {
                fail(subject, "the overlay did not close");
                break;
            }
            subject.cycles += drafted ? 1 : 0;
            if (cycle == m_options.warmUp || (cycle > m_options.warmUp && (cycle - m_options.warmUp) % 100 == 0))
                sample(cycle);
        }
        if (samples.empty() || samples.back().cycle != last)
            sample(last);
        return samples;
    }

private:
    bool fail(Subject &subject, const char *why)
    {
        ++subject.failures;
        std::fprintf(stderr, "%s: %s\n", qPrintable(subject.name), why);
        if (const QByteArray picture = qgetenv("PARLO_BENCH_FAILURE_PICTURE"); !picture.isEmpty())
            QProcess::execute(u"import"_s, {u"-window"_s, u"root"_s, QString::fromLocal8Bit(picture)});
        return false;
    }

    bool editorActive() { return m_x.activePid() == m_editorPid; }

    bool focusEditor()
    {
        if (editorActive())
            return true;
        const xcb_window_t window = m_x.findClient(QString(), m_editorPid);
        if (window == XCB_WINDOW_NONE)
            return false;
        m_x.activate(window);
        return m_x.waitUntil([this] { return editorActive(); }, 3s);
    }

    // From the process start to the tray icon docked and the settings window viewable. Every
    // new top-level window is watched for its own map and reparent events from its creation;
    // a window the host reparents into its own is the icon.
    bool watchStart(Subject &subject, Clock::time_point started, qint64 pid)
    {
        std::optional<Clock::duration> tray, settings;
        xcb_window_t settingsWindow = XCB_WINDOW_NONE;
        const xcb_window_t root = m_x.root();
        m_x.pump(started + 20s, [&](const xcb_generic_event_t *event, Clock::time_point seen) {
            switch (event->response_type & 0x7f) {
            case XCB_CREATE_NOTIFY: {
                const auto *created = reinterpret_cast<const xcb_create_notify_event_t *>(event);
                if (created->parent == root)
                    m_x.watchStructure(created->window);
                break;
            }
            case XCB_REPARENT_NOTIFY: {
                const auto *moved = reinterpret_cast<const xcb_reparent_notify_event_t *>(event);
                if (!tray && moved->event == moved->window && moved->parent != root
                    && m_x.windowPid(moved->window) == pid && m_x.insideProcess(moved->parent, m_trayPid))
                    tray = seen - started;
                break;
            }
            case XCB_MAP_NOTIFY: {
                const auto *mapped = reinterpret_cast<const xcb_map_notify_event_t *>(event);
                // The client is mapped inside its frame, and viewable once the frame is.
                if (settingsWindow == XCB_WINDOW_NONE && mapped->event == mapped->window
                    && m_x.windowPid(mapped->window) == pid && m_x.title(mapped->window) == subject.settingsTitle
                    && m_x.size(mapped->window).width() >= 300)
                    settingsWindow = mapped->window;
                if (!settings && settingsWindow != XCB_WINDOW_NONE && m_x.viewable(settingsWindow))
                    settings = seen - started;
                break;
            }
            default:
                break;
            }
            return tray && settings;
        });
        if (!tray)
            return fail(subject, "its tray icon was not docked");
        if (!settings)
            return fail(subject, "its settings window was not mapped");
        subject.tray.push_back(milliseconds(*tray));
        subject.settings.push_back(milliseconds(*settings));
        return true;
    }

    // Escape closes; a second press of the shortcut is the fallback.
    bool close(xcb_window_t window)
    {
        m_x.pressEscape();
        if (m_x.waitUntil([&] { return !m_x.viewable(window); }, 1s))
            return true;
        m_x.pressShortcut();
        return m_x.waitUntil([&] { return !m_x.viewable(window); }, 1s);
    }

    bool shows(Subject &subject, xcb_window_t ring)
    {
        for (int show = 0; show <= m_options.later; ++show) {
            if (!m_x.waitUntil([this] { return editorActive(); }, 3s))
                return fail(subject, "the editor did not get the focus back");
            const std::optional<Clock::duration> time = m_x.measureShow(ring);
            if (!time)
                return fail(subject, "no complete paint after the press");
            (show == 0 ? subject.first : subject.later).push_back(milliseconds(*time));
            idle(m_x, 100ms);
            if (!close(ring))
                return fail(subject, "it did not close");
            idle(m_x, 150ms);
        }
        return true;
    }

    bool idleWakeUps(Subject &subject, qint64 pid)
    {
        if (!m_x.waitUntil([this] { return editorActive(); }, 3s))
            return fail(subject, "the editor did not get the focus back");
        // What closing set off (a refresh, the window manager's focus changes) settles first.
        idle(m_x, 2s);
        const auto time = std::chrono::duration_cast<std::chrono::milliseconds>(m_options.idleTime);
        const long long count = wakeUps(pid, time, [this](std::chrono::milliseconds step) { idle(m_x, step); });
        subject.wakeups.push_back(static_cast<double>(count));
        return true;
    }

    // Open and close the ring through the keyboard; each cycle waits for the window to be
    // viewable and gone again.
    bool cycle(Subject &subject, qint64 pid, xcb_window_t ring)
    {
        if (!m_x.waitUntil([this] { return editorActive(); }, 3s) && !focusEditor())
            return fail(subject, "the editor did not get the focus back");
        m_x.pressShortcut();
        if (!m_x.waitUntil([&] { return m_x.viewable(ring); }, 3s))
            return fail(subject, "the ring did not open");
        // Escape goes where the focus is: to the ring once it has taken it, as a person
        // sees it; pressed earlier, it would reach the editor.
        m_x.waitUntil([&] { return m_x.activePid() == pid; }, 1s);
        if (!close(ring))
            return fail(subject, "the ring did not close");
        ++subject.cycles;
        return true;
    }

    void cycles(Subject &subject, qint64 pid, xcb_window_t ring)
    {
        for (int i = 0; i < m_options.warmUp; ++i) {
            if (!cycle(subject, pid, ring))
                return;
        }
        idle(m_x, 1s);
        const double warm = residentMiB(pid);
        subject.cycles = 0;
        for (int i = 0; i < m_options.cycles; ++i) {
            if (!cycle(subject, pid, ring))
                return;
        }
        idle(m_x, 1s);
        subject.residentWarm.push_back(warm);
        subject.residentCycled.push_back(residentMiB(pid));
    }

    // The editor back to the document with the phrase selected, and focused.
    bool prepareEditor()
    {
        if (probe::text(m_editor) != m_document && !setText(m_editor, m_document))
            return false;
        if (!probe::select(m_editor, m_at, m_at + 15))
            return false;
        if (!focusEditor())
            return false;
        return probe::waitFor([&] {
            const std::optional<SelectionContext> context = m_selection.capture();
            return context && context->text == u"quick brown fox"_s;
        }, 5s);
    }

    bool inserted()
    {
        const QString text = probe::text(m_editor);
        return text.startsWith(m_document.left(m_at)) && text.endsWith(m_document.mid(m_at + 15))
            && text.mid(m_at).startsWith(u"Reply from"_s);
    }

    // The whole road, the first time with the buttons looked up through the program's
    // accessibility tree, then with their places in their windows.
    void roads(Subject &subject, qint64 pid, xcb_window_t ring)
    {
        const xcb_window_t result = m_x.findWindow(subject.resultTitle, pid);
        if (result == XCB_WINDOW_NONE) {
            fail(subject, "no result panel");
            return;
        }
        atspi::Object<AtspiAccessible> app = probe::application(pid);
        if (!app) {
            fail(subject, "it is not on the accessibility bus");
            return;
        }
        // Every read goes to the program, so that no cached state stands in for the screen.
        atspi_accessible_set_cache_mask(app.get(), ATSPI_CACHE_NONE);
        const QPoint home(640, 420);
        QPoint replyAt, insertAt;
        atspi::Object<AtspiAccessible> insert;
        for (int road = 0; road <= m_options.roads; ++road) {
            const bool warmUp = road == 0;
            if (!prepareEditor()) {
                fail(subject, "the editor could not be prepared");
                return;
            }
            m_x.movePointer(home);
            idle(m_x, 200ms);
            const Clock::time_point start = Clock::now();
            const std::optional<Clock::duration> ringTime = m_x.measureShow(ring);
            if (!ringTime) {
                fail(subject, "the ring did not open");
                return;
            }
            const QRect ringFrame = m_x.rootGeometry(ring);
            if (warmUp) {
                const atspi::Object<AtspiAccessible> reply = findNamed(app.get(), ATSPI_ROLE_PUSH_BUTTON, u"Reply"_s);
                if (!reply) {
                    fail(subject, "no Reply button");
                    return;
                }
                replyAt = probe::extents(reply.get()).center() - ringFrame.topLeft();
            }
            const Clock::time_point clicked = Clock::now();
            m_x.click(ringFrame.topLeft() + replyAt);
            if (!m_x.waitUntil([&] { return m_x.viewable(result); }, 5s)) {
                fail(subject, "no result panel after the click");
                return;
            }
            if (warmUp) {
                insert = findNamed(app.get(), ATSPI_ROLE_PUSH_BUTTON, u"Insert"_s);
                if (!insert) {
                    fail(subject, "no Insert button");
                    return;
                }
            }
            if (!m_x.waitUntil([&] { return enabled(insert.get()); }, 10s)) {
                fail(subject, "no draft");
                return;
            }
            const Clock::time_point drafted = Clock::now();
            const QRect resultFrame = m_x.rootGeometry(result);
            if (warmUp)
                insertAt = probe::extents(insert.get()).center() - resultFrame.topLeft();
            const Clock::time_point inserting = Clock::now();
            m_x.click(resultFrame.topLeft() + insertAt);
            if (!m_x.waitUntil([&] { return inserted(); }, 5s)) {
                fail(subject, "the draft did not reach the editor");
                return;
            }
            const Clock::time_point done = Clock::now();
            if (!m_x.waitUntil([&] { return !m_x.viewable(ring); }, 3s)) {
                fail(subject, "the overlay stayed open");
                return;
            }
            if (warmUp)
                continue;
            subject.road.push_back(milliseconds(done - start));
            subject.roadRing.push_back(milliseconds(*ringTime));
            subject.roadDraft.push_back(milliseconds(drafted - clicked));
            subject.roadInsert.push_back(milliseconds(done - inserting));
        }
        prepareEditor();
    }

    XConnection &m_x;
    const Options &m_options;
    qint64 m_editorPid;
    qint64 m_trayPid;
    AtspiAccessible *m_editor;
    QString m_document;
    int m_at;
    AtspiSelectionService &m_selection;
};

QString document()
{
    QString text;
    for (int line = 0; line < 300; ++line)
        text += u"Line %1: the quick brown fox jumps over the lazy dog\n"_s.arg(line);
    return text;
}

// Signed in: the token in the session's keyring, under the key the program reads for this
// service, put there by the keyring's own command-line tool.
bool storeToken(const QUrl &base, const QString &token)
{
    const QString service = ParloAPI::vaultService(base);
    QProcess tool;
    tool.start(u"secret-tool"_s, {u"store"_s, u"--label=Kestrin Parlo"_s, u"service"_s, service, u"account"_s,
                                  u"device-session"_s});
    if (!tool.waitForStarted(5000))
        return false;
    tool.write(token.toUtf8());
    tool.closeWriteChannel();
    return tool.waitForFinished(10000) && tool.exitStatus() == QProcess::NormalExit && tool.exitCode() == 0;
}

// ---- the table -----------------------------------------------------------------------------

std::vector<double> growth(const Subject &subject)
{
    std::vector<double> values;
    for (std::size_t i = 0; i < subject.residentCycled.size(); ++i)
        values.push_back(subject.residentCycled[i] - subject.residentWarm[i]);
    return values;
}

void printTable(const Subject &parlo, const Subject &floor, const Options &options)
{
    std::printf("Road benchmark, %s, %s, %d starts of each (parlo against the floor, alternating)\n\n",
                qPrintable(QDateTime::currentDateTime().toString(u"yyyy-MM-dd"_s)),
                qPrintable(QSysInfo::prettyProductName()), options.runs);
    std::printf("| measure | n | parlo median | p90 | floor median | p90 | ratio | unit | goal |\n");
    std::printf("|---|---|---|---|---|---|---|---|---|\n");
    row("key press → ring painted, first show", parlo.first, floor.first, "ms",
        Goal{"≤ 1.5× floor", within(parlo.first, floor.first, 1.5)});
    row("key press → ring painted, later shows", parlo.later, floor.later, "ms",
        Goal{"≤ 1.3× floor", within(parlo.later, floor.later, 1.3)});
    row("start → tray icon docked", parlo.tray, floor.tray, "ms",
        Goal{"≤ 1.5× floor", within(parlo.tray, floor.tray, 1.5)});
    row("start → settings window mapped", parlo.settings, floor.settings, "ms",
        Goal{"≤ 1.5× floor", within(parlo.settings, floor.settings, 1.5)});
    row("resident memory, 5 s after start", parlo.resident, floor.resident, "MiB",
        Goal{"≤ 40 MiB", !parlo.resident.empty() && median(parlo.resident) <= 40});
    row("resident memory after warm-up", parlo.residentWarm, floor.residentWarm, "MiB", std::nullopt);
    const std::vector<double> grown = growth(parlo);
    const QByteArray cyclesLabel =
        "growth over " + QByteArray::number(options.cycles) + " open/close cycles";
    row(cyclesLabel.constData(), grown, growth(floor), "MiB",
        Goal{"< 1 MiB", !grown.empty() && parlo.cycles == options.cycles && median(grown) < 1});
    const QByteArray idleLabel = "wake-ups over " + QByteArray::number(options.idleTime.count()) + " s idle";
    row(idleLabel.constData(), parlo.wakeups, floor.wakeups, "switches",
        Goal{"≤ 1, as the floor", !parlo.wakeups.empty() && median(parlo.wakeups) <= 1});
    row("key press → draft inserted (whole road)", parlo.road, {}, "ms", std::nullopt);
    row("  of it: key press → ring painted", parlo.roadRing, {}, "ms", std::nullopt);
    row("  of it: Reply click → draft shown", parlo.roadDraft, {}, "ms", std::nullopt);
    row("  of it: Insert click → text in the editor", parlo.roadInsert, {}, "ms", std::nullopt);
    if (parlo.failures || floor.failures)
        std::printf("\nfailed steps: parlo %d, floor %d\n", parlo.failures, floor.failures);
}

void printSoak(const std::vector<SoakSample> &samples, const Subject &parlo, const Options &options)
{
    std::printf("Soak run, %s, %s: open the ring, Reply, draft shown, Escape; %d cycles after %d of warm-up\n\n",
                qPrintable(QDateTime::currentDateTime().toString(u"yyyy-MM-dd"_s)),
                qPrintable(QSysInfo::prettyProductName()), options.soak, options.warmUp);
    std::printf("| cycle | resident MiB | open files | X resources | X pixmap KiB |\n|---|---|---|---|---|\n");
    for (const SoakSample &sample : samples)
        std::printf("| %d | %.2f | %lld | %lld | %lld |\n", sample.cycle, sample.resident, sample.files,
                    sample.x.count, sample.x.pixmapBytes < 0 ? -1 : sample.x.pixmapBytes / 1024);
    if (samples.size() < 2) {
        std::printf("\nno samples after the warm-up (failed steps: %d)\n", parlo.failures);
        return;
    }
    const SoakSample &warm = samples.front();
    const SoakSample &end = samples.back();
    const double grown = end.resident - warm.resident;
    std::printf("\nresident memory grew by %.2f MiB (goal < 1 MiB: %s); open files %lld → %lld, X resources %lld → "
                "%lld (goal: no growth: %s); %d cycles with a draft, failed steps: %d\n",
                grown, grown < 1 ? "met" : "missed", warm.files, end.files, warm.x.count, end.x.count,
                end.files <= warm.files && end.x.count <= warm.x.count ? "met" : "missed", parlo.cycles,
                parlo.failures);
}

struct ModelDraftTimes {
    std::vector<double> before, after;
    int failures = 0;
};

// The program against parlo-service with a stand-in model, once with the service answering at
// once (as before it waited for the model) and once with its default waits.
ModelDraftTimes modelDraftTimes(Bench &bench, const Subject &parlo, Preferences prefs, const Options &options)
{
    ModelDraftTimes times;
    for (const bool waits : {false, true}) {
        FakeChatModel model;
        model.setScript({.content = u"Reply from the stand-in model."_s, .delayMs = options.modelDelay});
        QStringList arguments{u"--seed-token"_s, u"bench-token"_s, u"--allowance"_s, u"1000000"_s, u"--llm-url"_s,
                              model.baseUrl().toString(), u"--llm-model"_s, u"stand-in"_s};
        if (!waits)
            arguments << u"--answer-wait"_s << u"0"_s << u"--fetch-wait"_s << u"0"_s;
        ServiceProcess service(ServiceProcess::Options{arguments, false});
        const QString base = service.baseUrl().toString();
        // The consent holds for where this service sends the text.
        prefs.consent = true;
        prefs.consentDestination = u"127.0.0.1:%1"_s.arg(model.port());
        if (!service.isRunning() || !storeToken(ParloAPI::baseFromArguments({u"--test-server"_s, base}), u"bench-token"_s)
            || PreferencesStore().save(prefs)) {
            std::fprintf(stderr, "the service with a model could not be prepared\n");
            ++times.failures;
            continue;
        }
        Subject subject(u"parlo"_s, parlo.program, {u"--test-server"_s, base}, parlo.settingsTitle, parlo.ringTitle,
                        parlo.resultTitle);
        (waits ? times.after : times.before) = bench.modelDrafts(subject, model, options.modelRoads);
        times.failures += subject.failures;
    }
    return times;
}

void printModelRows(const ModelDraftTimes &times, const Options &options)
{
    std::printf("\nDraft from a language model (stand-in answering after %d ms), %s\n\n", options.modelDelay,
                qPrintable(QDateTime::currentDateTime().toString(u"yyyy-MM-dd"_s)));
    std::printf("| measure | n | parlo median | p90 | floor median | p90 | ratio | unit | goal |\n");
    std::printf("|---|---|---|---|---|---|---|---|---|\n");
    row("model answered → draft shown, service answering at once (before)", times.before, {}, "ms", std::nullopt);
    row("model answered → draft shown, service waiting for the model (after)", times.after, {}, "ms",
        Goal{"< 50 ms", !times.after.empty() && percentile90(times.after) < 50});
    if (times.failures)
        std::printf("\nfailed steps: %d\n", times.failures);
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(u"The program's road against a minimal tray program's."_s);
    parser.addHelpOption();
    const QCommandLineOption parloOption(u"parlo"_s, u"The program."_s, u"path"_s);
    const QCommandLineOption floorOption(u"floor"_s, u"The floor: the minimal tray program, or the same using the program's libraries once."_s, u"path"_s);
    const QCommandLineOption runsOption(u"runs"_s, u"Fresh starts of each program."_s, u"count"_s, u"10"_s);
    const QCommandLineOption laterOption(u"later"_s, u"Later shows in each start."_s, u"count"_s, u"8"_s);
    const QCommandLineOption idleRunsOption(u"idle-runs"_s, u"Starts that measure the idle wake-ups."_s,
                                            u"count"_s, u"3"_s);
    const QCommandLineOption idleOption(u"idle"_s, u"Seconds of idle for the wake-ups."_s, u"seconds"_s, u"30"_s);
    const QCommandLineOption cyclesOption(u"cycles"_s, u"Open/close cycles after the warm-up."_s, u"count"_s,
                                          u"1000"_s);
    const QCommandLineOption roadsOption(u"roads"_s, u"Timed roads to an inserted draft."_s, u"count"_s, u"12"_s);
    const QCommandLineOption soakOption(u"soak"_s,
                                        u"Instead of the comparison: a soak run of the program alone, this many "
                                        "cycles of open, Reply, draft, close, with its footprint sampled."_s,
                                        u"count"_s, u"0"_s);
    const QCommandLineOption modelRoadsOption(u"model-roads"_s,
                                              u"Roads to a language model's draft, before and after the service's waits."_s,
                                              u"count"_s, u"10"_s);
    const QCommandLineOption modelDelayOption(u"model-delay"_s, u"Milliseconds the stand-in model takes."_s, u"ms"_s,
                                              u"1500"_s);
    const QCommandLineOption modelOnlyOption(u"model-only"_s, u"Only the roads to a language model's draft."_s);
    parser.addOptions({parloOption, floorOption, runsOption, laterOption, idleRunsOption, idleOption, cyclesOption,
                       roadsOption, soakOption, modelRoadsOption, modelDelayOption, modelOnlyOption});
    parser.process(app);
    if (!parser.isSet(parloOption) || !parser.isSet(floorOption)) {
        std::fprintf(stderr, "both --parlo and --floor are needed\n");
        return 2;
    }
    Options options;
    options.runs = std::max(1, parser.value(runsOption).toInt());
    options.later = std::max(0, parser.value(laterOption).toInt());
    options.idleRuns = std::max(0, parser.value(idleRunsOption).toInt());
    options.idleTime = std::chrono::seconds(std::max(1, parser.value(idleOption).toInt()));
    options.cycles = std::max(0, parser.value(cyclesOption).toInt());
    options.warmUp = std::min(50, options.cycles);
    options.roads = std::max(0, parser.value(roadsOption).toInt());
    options.soak = std::max(0, parser.value(soakOption).toInt());
    options.modelRoads = std::max(0, parser.value(modelRoadsOption).toInt());
    options.modelDelay = std::max(0, parser.value(modelDelayOption).toInt());
    options.modelOnly = parser.isSet(modelOnlyOption);
    if (options.soak > 0)
        options.warmUp = 50;

    XConnection x;
    if (!x.ready()) {
        std::fprintf(stderr, "the X server lacks DAMAGE, SHAPE or XTEST\n");
        return 1;
    }
    if (x.shortcutTaken()) {
        std::fprintf(stderr, "Ctrl+Alt+Space is taken before the benchmark starts\n");
        return 1;
    }

    // The service answers at once; the program is signed in and has the user's consent.
    ServiceProcess service(ServiceProcess::Options{
        {u"--seed-token"_s, u"bench-token"_s, u"--job-outcome"_s, u"immediate"_s, u"--job-polls"_s, u"0"_s,
         u"--allowance"_s, u"1000000"_s},
        false});
    if (!service.isRunning()) {
        std::fprintf(stderr, "parlo-service: %s\n", qPrintable(service.errorString()));
        return 1;
    }
    const QString base = service.baseUrl().toString();
    if (!storeToken(ParloAPI::baseFromArguments({u"--test-server"_s, base}), u"bench-token"_s)) {
        std::fprintf(stderr, "the token could not be put into the keyring\n");
        return 1;
    }
    Preferences prefs;
    prefs.consent = true;
    if (PreferencesStore().save(prefs)) {
        std::fprintf(stderr, "the preferences could not be written\n");
        return 1;
    }

    // The system tray: an XEmbed host, as panels of many desktops are.
    probe::Program tray(u"trayer"_s, {u"--edge"_s, u"top"_s, u"--align"_s, u"right"_s, u"--widthtype"_s,
                                      u"pixel"_s, u"--width"_s, u"120"_s, u"--height"_s, u"28"_s});

    // Accessibility on before the editor starts, so that it registers on the bus.
    AtspiSelectionService selection;
    selection.requestPermission();
    QTemporaryDir dir;
    const QString text = document();
    const QString path = probe::writeFile(dir.path(), u"document.txt"_s, text);
    probe::Program mousepad(u"mousepad"_s, {u"--disable-server"_s, path});
    atspi::Object<AtspiAccessible> editor = probe::waitForObject(mousepad.pid(), ATSPI_ROLE_TEXT);
    if (!editor || !probe::waitUntilActive(mousepad.pid())
        || !probe::waitFor([&] { return probe::text(editor.get()) == text; })) {
        std::fprintf(stderr, "mousepad did not come up\n");
        return 1;
    }
    const int at = static_cast<int>(text.indexOf(u"quick brown fox"_s, text.indexOf(u"Line 5:"_s)));
    if (!probe::select(editor.get(), at, at + 15)
        || !probe::waitFor([&] {
               const std::optional<SelectionContext> context = selection.capture();
               return context && context->text == u"quick brown fox"_s;
           })) {
        std::fprintf(stderr, "the selection cannot be captured\n");
        return 1;
    }
    if (!x.waitUntil([&] { return x.selectionOwned("_NET_SYSTEM_TRAY_S0"); }, 10s)) {
        std::fprintf(stderr, "trayer did not come up\n");
        return 1;
    }

    Subject parlo(u"parlo"_s, parser.value(parloOption), {u"--test-server"_s, base}, u"Kestrin Parlo"_s,
                  u"Kestrin Parlo menu"_s, u"Kestrin Parlo draft"_s);
    // The service's address is the library floor's too; the minimal floor ignores it.
    Subject floor(u"floor"_s, parser.value(floorOption), {u"--test-server"_s, base}, u"Parlo floor settings"_s, u"Parlo floor panel"_s,
                  QString());
    Bench bench(x, options, mousepad.pid(), tray.pid(), editor.get(), text, at, selection);
    if (options.soak > 0) {
        const std::vector<SoakSample> samples = bench.soak(parlo);
        printSoak(samples, parlo, options);
        return parlo.cycles < options.warmUp + options.soak - 20 ? 1 : 0;
    }
    if (!options.modelOnly) {
        for (int run = 0; run < options.runs; ++run) {
            // Alternating, so that both see the same load.
            for (Subject *subject : run % 2 ? std::vector{&parlo, &floor} : std::vector{&floor, &parlo})
                bench.run(*subject, run);
        }
        printTable(parlo, floor, options);
    }
    if (options.modelRoads > 0) {
        const ModelDraftTimes times = modelDraftTimes(bench, parlo, prefs, options);
        printModelRows(times, options);
        if (times.before.empty() || times.after.empty())
            return 1;
    }
    return !options.modelOnly && (parlo.first.empty() || floor.first.empty()) ? 1 : 0;
}
