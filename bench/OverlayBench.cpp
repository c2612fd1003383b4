// How long the ring takes to appear, measured inside a headless session
// (bench/run-overlay-bench.sh): mousepad holds a selection, Alt+Space goes to the X server
// through XTEST, and the clock stops when the X server has the window's first complete
// paint, seen as DAMAGE on the window that covers its whole (shaped) outline. Without a
// compositing manager those pixels are on the screen at that moment.
//
// Each sample run starts the program fresh, waits until it is idle, measures the first
// show, then closes with Escape and measures several later shows. The floor is a minimal
// Qt program that shows a plain window of the ring's size on the same key press; its runs
// alternate with the overlay's, so that both see the same load and the ratio holds on a
// noisy machine. The times are taken on this process's monotonic clock: from just before
// the key press is sent to the damage event that completes the paint.
#include "AtspiSelectionService.h"
#include "DesktopProbe.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QFile>
#include <QTemporaryDir>

#include <xcb/damage.h>
#include <xcb/shape.h>
#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>
#include <xcb/xtest.h>

#include <X11/keysym.h>

#include <poll.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

using namespace parlo;
using namespace Qt::StringLiterals;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

template <typename T>
using Owned = std::unique_ptr<T, decltype(&std::free)>;

template <typename T>
Owned<T> owned(T *pointer)
{
    return Owned<T>(pointer, &std::free);
}

// A connection of our own to the X server, read directly, so that no toolkit thread takes
// the damage events before we see them.
class XServer {
public:
    XServer()
        : m_connection(xcb_connect(nullptr, nullptr))
    {
        if (xcb_connection_has_error(m_connection))
            return;
        m_root = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data->root;
        const xcb_query_extension_reply_t *damage = xcb_get_extension_data(m_connection, &xcb_damage_id);
        const xcb_query_extension_reply_t *shape = xcb_get_extension_data(m_connection, &xcb_shape_id);
        const xcb_query_extension_reply_t *test = xcb_get_extension_data(m_connection, &xcb_test_id);
        if (!damage || !damage->present || !shape || !shape->present || !test || !test->present)
            return;
        m_damageEvent = static_cast<quint8>(damage->first_event + XCB_DAMAGE_NOTIFY);
        m_shapeEvent = static_cast<quint8>(shape->first_event + XCB_SHAPE_NOTIFY);
        // The extension answers nothing before the client has told it its version.
        free(xcb_damage_query_version_reply(m_connection, xcb_damage_query_version(m_connection, 1, 1), nullptr));
        xcb_key_symbols_t *symbols = xcb_key_symbols_alloc(m_connection);
        m_alt = keycode(symbols, XK_Alt_L);
        m_space = keycode(symbols, XK_space);
        m_escape = keycode(symbols, XK_Escape);
        xcb_key_symbols_free(symbols);
        m_netWmName = atom("_NET_WM_NAME");
        m_netWmPid = atom("_NET_WM_PID");
        m_activeWindow = atom("_NET_ACTIVE_WINDOW");
        m_utf8 = atom("UTF8_STRING");
        m_ready = m_alt && m_space && m_escape;
    }
    ~XServer() { xcb_disconnect(m_connection); }
    XServer(const XServer &) = delete;
    XServer &operator=(const XServer &) = delete;

    bool ready() const { return m_ready; }

    // The top-level window of the process with the title; it exists before it is shown.
    xcb_window_t findWindow(const QString &title, qint64 pid)
    {
        auto tree = owned(xcb_query_tree_reply(m_connection, xcb_query_tree(m_connection, m_root), nullptr));
        if (!tree)
            return XCB_WINDOW_NONE;
        const xcb_window_t *children = xcb_query_tree_children(tree.get());
        const int count = xcb_query_tree_children_length(tree.get());
        const QByteArray wanted = title.toUtf8();
        for (int i = 0; i < count; ++i) {
            if (windowPid(children[i]) == pid && property(children[i], m_netWmName, m_utf8) == wanted)
                return children[i];
        }
        return XCB_WINDOW_NONE;
    }

    bool viewable(xcb_window_t window)
    {
        auto attributes = owned(xcb_get_window_attributes_reply(
            m_connection, xcb_get_window_attributes(m_connection, window), nullptr));
        return attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
    }

    QSize size(xcb_window_t window)
    {
        auto geometry = owned(xcb_get_geometry_reply(m_connection, xcb_get_geometry(m_connection, window), nullptr));
        return geometry ? QSize(geometry->width, geometry->height) : QSize();
    }

    // The pid of the window the window manager calls active.
    qint64 activePid()
    {
        const QByteArray value = property(m_root, m_activeWindow, XCB_ATOM_WINDOW);
        if (value.size() < 4)
            return 0;
        xcb_window_t window = XCB_WINDOW_NONE;
        std::memcpy(&window, value.constData(), sizeof window);
        return windowPid(window);
    }

    // Whether some client holds the Alt+Space grab: ours is refused then.
    bool shortcutTaken()
    {
        xcb_void_cookie_t cookie = xcb_grab_key_checked(m_connection, 0, m_root, XCB_MOD_MASK_1, m_space,
                                                        XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC);
        if (auto error = owned(xcb_request_check(m_connection, cookie)))
            return true;
        xcb_ungrab_key(m_connection, m_space, m_root, XCB_MOD_MASK_1);
        xcb_flush(m_connection);
        return false;
    }

    void pressShortcut() { send({{XCB_KEY_PRESS, m_alt}, {XCB_KEY_PRESS, m_space}, {XCB_KEY_RELEASE, m_space}, {XCB_KEY_RELEASE, m_alt}}); }
    void pressEscape() { send({{XCB_KEY_PRESS, m_escape}, {XCB_KEY_RELEASE, m_escape}}); }

    // Presses the shortcut and waits for the window's first paint that covers its outline;
    // the time from the press to that paint, or nothing when it did not come in time.
    std::optional<Clock::duration> measureShow(xcb_window_t window, std::chrono::milliseconds limit = 3s)
    {
        const xcb_damage_damage_t damage = xcb_generate_id(m_connection);
        xcb_damage_create(m_connection, damage, window, XCB_DAMAGE_REPORT_LEVEL_RAW_RECTANGLES);
        // The outline is followed through shape events, so that reading the events costs no
        // round trip: a shaped window's paint arrives as one event per rectangle of its shape.
        xcb_shape_select_input(m_connection, window, 1);
        QRect visible = outline(window);
        // Nothing that happened before the press counts.
        free(xcb_get_input_focus_reply(m_connection, xcb_get_input_focus(m_connection), nullptr));
        while (xcb_generic_event_t *event = xcb_poll_for_event(m_connection))
            free(event);

        const Clock::time_point start = Clock::now();
        pressShortcut();
        const Clock::time_point deadline = start + limit;
        QRect painted;
        std::optional<Clock::duration> result;
        while (!result) {
            while (xcb_generic_event_t *raw = xcb_poll_for_event(m_connection)) {
                const Clock::time_point seen = Clock::now();
                auto event = owned(raw);
                if (result)
                    continue;
                if (event->response_type == m_shapeEvent) {
                    const auto *notify = reinterpret_cast<const xcb_shape_notify_event_t *>(raw);
                    if (notify->affected_window == window && notify->shape_kind == XCB_SHAPE_SK_BOUNDING)
                        visible = QRect(notify->extents_x, notify->extents_y, notify->extents_width,
                                        notify->extents_height);
                    continue;
                }
                if (event->response_type != m_damageEvent)
                    continue;
                const auto *notify = reinterpret_cast<const xcb_damage_notify_event_t *>(raw);
                if (notify->damage != damage)
                    continue;
                painted |= QRect(notify->area.x, notify->area.y, notify->area.width, notify->area.height);
                if (painted.contains(visible))
                    result = seen - start;
            }
            if (result)
                break;
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            if (left <= 0ms)
                break;
            pollfd descriptor{xcb_get_file_descriptor(m_connection), POLLIN, 0};
            poll(&descriptor, 1, static_cast<int>(left.count()) + 1);
        }
        xcb_damage_destroy(m_connection, damage);
        xcb_shape_select_input(m_connection, window, 0);
        xcb_flush(m_connection);
        return result;
    }

private:
    static xcb_keycode_t keycode(xcb_key_symbols_t *symbols, xcb_keysym_t symbol)
    {
        auto codes = owned(xcb_key_symbols_get_keycode(symbols, symbol));
        return codes ? *codes : 0;
    }

    xcb_atom_t atom(const char *name)
    {
        auto reply = owned(xcb_intern_atom_reply(
            m_connection, xcb_intern_atom(m_connection, 0, static_cast<quint16>(std::strlen(name)), name), nullptr));
        return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    }

    QByteArray property(xcb_window_t window, xcb_atom_t name, xcb_atom_t type)
    {
        auto reply = owned(xcb_get_property_reply(
            m_connection, xcb_get_property(m_connection, 0, window, name, type, 0, 256), nullptr));
        if (!reply)
            return {};
        return QByteArray(static_cast<const char *>(xcb_get_property_value(reply.get())),
                          xcb_get_property_value_length(reply.get()));
    }

    qint64 windowPid(xcb_window_t window)
    {
        const QByteArray value = property(window, m_netWmPid, XCB_ATOM_CARDINAL);
        if (value.size() < 4)
            return 0;
        quint32 pid = 0;
        std::memcpy(&pid, value.constData(), sizeof pid);
        return pid;
    }

    // The window's visible outline: the extents of its shape, or the whole window.
    QRect outline(xcb_window_t window)
    {
        auto extents = owned(xcb_shape_query_extents_reply(
            m_connection, xcb_shape_query_extents(m_connection, window), nullptr));
        if (!extents)
            return {};
        return QRect(extents->bounding_shape_extents_x, extents->bounding_shape_extents_y,
                     extents->bounding_shape_extents_width, extents->bounding_shape_extents_height);
    }

    void send(std::initializer_list<std::pair<quint8, xcb_keycode_t>> keys)
    {
        for (const auto &[type, code] : keys)
            xcb_test_fake_input(m_connection, type, code, XCB_CURRENT_TIME, m_root, 0, 0, 0);
        xcb_flush(m_connection);
    }

    xcb_connection_t *m_connection;
    xcb_window_t m_root = XCB_WINDOW_NONE;
    quint8 m_damageEvent = 0;
    quint8 m_shapeEvent = 0;
    xcb_keycode_t m_alt = 0;
    xcb_keycode_t m_space = 0;
    xcb_keycode_t m_escape = 0;
    xcb_atom_t m_netWmName = XCB_ATOM_NONE;
    xcb_atom_t m_netWmPid = XCB_ATOM_NONE;
    xcb_atom_t m_activeWindow = XCB_ATOM_NONE;
    xcb_atom_t m_utf8 = XCB_ATOM_NONE;
    bool m_ready = false;
};

// A program under measurement and what it showed.
struct Subject {
    QString name;
    QString program;
    QStringList arguments;
    QString title;
    std::vector<double> first; // milliseconds
    std::vector<double> later;
    QSize size;
    int failures = 0;
};

void idle(std::chrono::milliseconds time)
{
    probe::waitFor([] { return false; }, time);
}

double milliseconds(Clock::duration duration)
{
    return std::chrono::duration<double, std::milli>(duration).count();
}

double median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

double percentile90(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, values.size() * 9 / 10)];
}

class Bench {
public:
    Bench(XServer &x, qint64 editorPid, int laterShows)
        : m_x(x)
        , m_editorPid(editorPid)
        , m_laterShows(laterShows)
    {
    }

    // One fresh start of the subject: its first show and the later ones.
    bool run(Subject &subject)
    {
        probe::Program program(subject.program, subject.arguments);
        xcb_window_t window = XCB_WINDOW_NONE;
        if (!probe::waitFor([&] { return (window = m_x.findWindow(subject.title, program.pid())) != XCB_WINDOW_NONE; }))
            return fail(subject, "its window never appeared");
        // Start-up work of the program (the first refresh, the accessibility bus) is over by
        // the time a user reaches for the shortcut.
        idle(1500ms);
        if (!m_x.shortcutTaken())
            return fail(subject, "it holds no Alt+Space grab");
        for (int show = 0; show <= m_laterShows; ++show) {
            if (!editorActive())
                return fail(subject, "the editor did not get the focus back");
            const std::optional<Clock::duration> time = m_x.measureShow(window);
            if (!time)
                return fail(subject, "no complete paint after the press");
            (show == 0 ? subject.first : subject.later).push_back(milliseconds(*time));
            if (subject.size.isEmpty())
                subject.size = m_x.size(window);
            idle(100ms);
            if (!close(window))
                return fail(subject, "it did not close");
            idle(150ms);
        }
        return true;
    }

private:
    bool fail(Subject &subject, const char *why)
    {
        ++subject.failures;
        std::fprintf(stderr, "%s: %s\n", qPrintable(subject.name), why);
        return false;
    }

    bool editorActive()
    {
        return probe::waitFor([&] { return m_x.activePid() == m_editorPid; }, 3s);
    }

    // Escape closes; a second press of the shortcut is the fallback.
    bool close(xcb_window_t window)
    {
        m_x.pressEscape();
        if (probe::waitFor([&] { return !m_x.viewable(window); }, 1s))
            return true;
        m_x.pressShortcut();
        return probe::waitFor([&] { return !m_x.viewable(window); }, 1s);
    }

    XServer &m_x;
    qint64 m_editorPid;
    int m_laterShows;
};

QString document()
{
    QString text;
    for (int line = 0; line < 300; ++line)
        text += u"Line %1: the quick brown fox jumps over the lazy dog\n"_s.arg(line);
    return text;
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(u"Time from the shortcut's key press to the ring on screen."_s);
    parser.addHelpOption();
    const QCommandLineOption parloOption(u"parlo"_s, u"The program with the ring."_s, u"path"_s);
    const QCommandLineOption floorOption(u"floor"_s, u"The minimal panel program."_s, u"path"_s);
    const QCommandLineOption runsOption(u"runs"_s, u"Fresh starts of each program."_s, u"count"_s, u"12"_s);
    const QCommandLineOption laterOption(u"later"_s, u"Later shows in each start."_s, u"count"_s, u"8"_s);
    parser.addOptions({parloOption, floorOption, runsOption, laterOption});
    parser.process(app);
    if (!parser.isSet(parloOption) || !parser.isSet(floorOption)) {
        std::fprintf(stderr, "both --parlo and --floor are needed\n");
        return 2;
    }
    const int runs = std::max(1, parser.value(runsOption).toInt());
    const int later = std::max(0, parser.value(laterOption).toInt());

    XServer x;
    if (!x.ready()) {
        std::fprintf(stderr, "the X server lacks DAMAGE, SHAPE or XTEST\n");
        return 1;
    }
    if (x.shortcutTaken()) {
        std::fprintf(stderr, "Alt+Space is taken before the benchmark starts\n");
        return 1;
    }

    // Accessibility on before the editor starts, so that it registers on the bus.
    AtspiSelectionService service;
    service.requestPermission();
    QTemporaryDir dir;
    const QString path = dir.filePath(u"document.txt"_s);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return 1;
    file.write(document().toUtf8());
    file.close();
    probe::Program mousepad(u"mousepad"_s, {u"--disable-server"_s, path});
    atspi::Object<AtspiAccessible> editor = probe::waitForObject(mousepad.pid(), ATSPI_ROLE_TEXT);
    if (!editor || !probe::waitUntilActive(mousepad.pid())
        || !probe::waitFor([&] { return probe::text(editor.get()).size() > 1000; })) {
        std::fprintf(stderr, "mousepad did not come up\n");
        return 1;
    }
    const int at = static_cast<int>(document().indexOf(u"quick brown fox"_s, document().indexOf(u"Line 5:"_s)));
    if (!probe::select(editor.get(), at, at + 15)) {
        std::fprintf(stderr, "no selection in mousepad\n");
        return 1;
    }
    if (!probe::waitFor([&] {
            const std::optional<SelectionContext> context = service.capture();
            return context && context->text == u"quick brown fox"_s;
        })) {
        std::fprintf(stderr, "the selection cannot be captured\n");
        return 1;
    }

    // The service address is a closed local port: nothing leaves the machine.
    Subject parlo{u"parlo"_s, parser.value(parloOption),
                  {u"--test-server"_s, u"http://127.0.0.1:9/parlo/"_s}, u"Kestrin Parlo menu"_s, {}, {}, {}, 0};
    Subject floor{u"floor"_s, parser.value(floorOption), {}, u"Parlo floor panel"_s, {}, {}, {}, 0};
    Bench bench(x, mousepad.pid(), later);
    for (int run = 0; run < runs; ++run) {
        // Alternating, so that both see the same load.
        for (Subject *subject : run % 2 ? std::vector{&parlo, &floor} : std::vector{&floor, &parlo})
            bench.run(*subject);
    }
    // Still selected: the overlay left the editor's selection alone.
    const bool selected = service.capture().value_or(SelectionContext{}).text == u"quick brown fox"_s;

    std::printf("Shortcut press to the window's first complete paint (ms; median, 90th percentile)\n");
    std::printf("window sizes: parlo %dx%d, floor %dx%d; selection kept: %s\n", parlo.size.width(),
                parlo.size.height(), floor.size.width(), floor.size.height(), selected ? "yes" : "no");
    std::printf("%-12s %6s %16s %16s %7s %5s\n", "show", "n", "parlo", "floor", "ratio", "goal");
    const auto row = [](const char *name, const std::vector<double> &ours, const std::vector<double> &base,
                        double goal) {
        const double ratio = median(base) > 0 ? median(ours) / median(base) : 0;
        std::printf("%-12s %6zu %7.2f %7.2f  %7.2f %7.2f  %7.2f %5.1f %s\n", name, ours.size(), median(ours),
                    percentile90(ours), median(base), percentile90(base), ratio, goal,
                    ratio <= goal ? "met" : "missed");
    };
    row("first", parlo.first, floor.first, 1.5);
    row("later", parlo.later, floor.later, 1.3);
    if (parlo.failures || floor.failures)
        std::printf("failed runs: parlo %d, floor %d\n", parlo.failures, floor.failures);
    return parlo.first.empty() || floor.first.empty() ? 1 : 0;
}
