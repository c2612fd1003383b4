// Desktop timings, measured inside a headless session (bench/run-desktop-bench.sh):
// capturing a selection from real editors over AT-SPI, both from the object that focus
// events named and by searching the frontmost application, capturing beside an application
// that answers nothing, and the round trip from a key press at the X server to the
// hot-key trigger on our main thread.
//
// What a benchmark needs (an editor with a selection, the grabbed shortcut) is set up
// once, on its first run, and kept for all its runs and repetitions; a setup that failed
// fails every repetition the same way. Something that goes wrong during a run (a capture
// that returns nothing, a key press that never arrives) is counted in the "missed"
// column and the run goes on: the benchmark library of this system (1.7) crashes when it
// aggregates repetitions of which some, but not all, ended with an error.
#include "AtspiSelectionService.h"
#include "DesktopProbe.h"
#include "HotKeyManager.h"
#include "ToolkitText.h"
#include "XcbKeyGrabber.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QThread>
#include <QtGui/qguiapplication_platform.h>

#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>
#include <xcb/xtest.h>

#include <X11/keysym.h>

#include <csignal>
#include <cstdlib>

using namespace parlo;
using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

// A first start on a fresh machine builds font and icon caches.
constexpr auto startLimit = 30s;

// A typical document: a few hundred lines, with the selection on a visible line.
QString document()
{
    QString text;
    for (int line = 0; line < 300; ++line)
        text += u"Line %1: the quick brown fox jumps over the lazy dog — привет, café 😀\n"_s.arg(line);
    return text;
}

const QString selected = u"quick brown fox"_s;

// The programs of one benchmark, kept up between its runs; `error` says why they are not
// ready, for every run alike.
struct Scene {
    std::vector<std::unique_ptr<probe::Program>> programs;
    std::optional<qint64> stopped; // a program that was sent SIGSTOP
    QString error;

    Scene() = default;
    Scene(const Scene &) = delete;
    Scene &operator=(const Scene &) = delete;
    ~Scene()
    {
        if (stopped)
            ::kill(static_cast<pid_t>(*stopped), SIGCONT);
    }
};

// Owns what the benchmarks share. One scene is up at a time, so that its window is the
// active one; a scene is started again only when another benchmark ran in between.
class Desktop {
public:
    Desktop() { m_service.requestPermission(); }

    AtspiSelectionService &service() { return m_service; }
    // Searches the frontmost application at every capture.
    AtspiSelectionService &searchingService() { return m_searching; }

    const Scene &scene(const char *name, const std::function<void(Scene &)> &setUp)
    {
        if (m_name != name) {
            m_scene.reset();
            m_scene = std::make_unique<Scene>();
            m_name = name;
            setUp(*m_scene);
        }
        return *m_scene;
    }

    QString documentPath()
    {
        const QString path = m_dir.filePath(u"document.txt"_s);
        if (!QFile::exists(path)) {
            QFile file(path);
            if (file.open(QIODevice::WriteOnly))
                file.write(document().toUtf8());
        }
        return path;
    }

private:
    AtspiSelectionService m_service;
    AtspiSelectionService m_searching{X11ActiveWindow::forApplication(), AtspiSelectionService::FocusCache::off};
    QTemporaryDir m_dir;
    std::unique_ptr<Scene> m_scene;
    const char *m_name = nullptr;
};

Desktop *desktop = nullptr;

// Starts the editor and selects `selected` on a visible line, until capture sees it.
void openEditor(Scene &scene, std::unique_ptr<probe::Program> program, ToolkitText::Units units)
{
    const qint64 pid = program->pid();
    scene.programs.push_back(std::move(program));
    atspi::Object<AtspiAccessible> editor = probe::waitForObject(pid, ATSPI_ROLE_TEXT, startLimit);
    if (!editor || !probe::waitUntilActive(pid, startLimit)
        || !probe::waitFor([&] { return probe::text(editor.get()).size() > 1000; }, startLimit)) {
        scene.error = u"the editor did not come up"_s;
        return;
    }
    const QString text = document();
    const qsizetype at = text.indexOf(selected, text.indexOf(u"Line 5:"_s));
    const auto start = static_cast<int>(ToolkitText::length(QStringView(text).left(at), units));
    probe::select(editor.get(), start, start + static_cast<int>(selected.size()));
    if (!probe::waitFor([&] {
            const std::optional<SelectionContext> context = desktop->service().capture();
            return context && context->text == selected;
        }, startLimit))
        scene.error = u"the selection was not captured"_s;
}

void captureSelection(benchmark::State &state, const Scene &scene, AtspiSelectionService &service)
{
    if (!scene.error.isEmpty()) {
        state.SkipWithError(scene.error.toUtf8().constData());
        return;
    }
    qint64 missed = 0;
    for (auto _ : state) {
        std::optional<SelectionContext> context = service.capture();
        if (!context || context->text != selected)
            ++missed;
        benchmark::DoNotOptimize(context);
    }
    state.counters["missed"] = benchmark::Counter(static_cast<double>(missed), benchmark::Counter::kAvgIterations);
}

const Scene &mousepadScene()
{
    return desktop->scene("mousepad", [](Scene &scene) {
        openEditor(scene,
                   std::make_unique<probe::Program>(u"mousepad"_s,
                                                    QStringList{u"--disable-server"_s, desktop->documentPath()}),
                   ToolkitText::Units::codePoints);
    });
}

const Scene &qtScene()
{
    return desktop->scene("qt", [](Scene &scene) {
        openEditor(scene,
                   std::make_unique<probe::Program>(u"" PARLO_QT_TARGET ""_s, QStringList{desktop->documentPath()},
                                                    QStringList{u"QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1"_s}),
                   ToolkitText::Units::utf16);
    });
}

// From the focused object kept from focus events, as the application captures.
void BM_CaptureMousepad(benchmark::State &state)
{
    captureSelection(state, mousepadScene(), desktop->service());
}
BENCHMARK(BM_CaptureMousepad)->UseRealTime()->Unit(benchmark::kMillisecond)->MinTime(1.0);

// Searching the frontmost application for its focused object at every capture.
void BM_CaptureMousepadSearch(benchmark::State &state)
{
    captureSelection(state, mousepadScene(), desktop->searchingService());
}
BENCHMARK(BM_CaptureMousepadSearch)->UseRealTime()->Unit(benchmark::kMillisecond)->MinTime(1.0);

void BM_CaptureQt(benchmark::State &state)
{
    captureSelection(state, qtScene(), desktop->service());
}
BENCHMARK(BM_CaptureQt)->UseRealTime()->Unit(benchmark::kMillisecond)->MinTime(1.0);

void BM_CaptureQtSearch(benchmark::State &state)
{
    captureSelection(state, qtScene(), desktop->searchingService());
}
BENCHMARK(BM_CaptureQtSearch)->UseRealTime()->Unit(benchmark::kMillisecond)->MinTime(1.0);

// The worst case of a capture: the active window belongs to no application on the
// accessibility bus, and a stopped editor, whose frame still reads as active from
// libatspi's cache, answers nothing. Every capture finds nothing and must end within its
// budget rather than wait for the stopped editor.
void BM_CaptureBesideStoppedEditor(benchmark::State &state)
{
    const Scene &scene = desktop->scene("stopped", [](Scene &set) {
        set.programs.push_back(std::make_unique<probe::Program>(
            u"mousepad"_s, QStringList{u"--disable-server"_s, desktop->documentPath()}));
        const qint64 editor = set.programs.back()->pid();
        if (!probe::waitForObject(editor, ATSPI_ROLE_TEXT, startLimit) || !probe::waitUntilActive(editor, startLimit)) {
            set.error = u"the editor did not come up"_s;
            return;
        }
        ::kill(static_cast<pid_t>(editor), SIGSTOP);
        set.stopped = editor;
        // A GTK window kept off the accessibility bus.
        set.programs.push_back(std::make_unique<probe::Program>(
            u"/usr/bin/python3"_s, QStringList{u"" PARLO_GTK_ENTRY ""_s, u"--text"_s, selected},
            QStringList{u"NO_AT_BRIDGE=1"_s}));
        const QStringList activate{u"search"_s,         u"--onlyvisible"_s,  u"--name"_s,
                                   u"Parlo GTK entry"_s, u"windowactivate"_s, u"--sync"_s};
        if (!probe::waitFor([&] { return probe::xdotool(activate); }, startLimit))
            set.error = u"the window off the bus did not come up"_s;
    });
    if (!scene.error.isEmpty()) {
        state.SkipWithError(scene.error.toUtf8().constData());
        return;
    }
    qint64 captured = 0;
    for (auto _ : state) {
        std::optional<SelectionContext> context = desktop->service().capture();
        captured += context.has_value();
        benchmark::DoNotOptimize(context);
    }
    state.counters["captured"] =
        benchmark::Counter(static_cast<double>(captured), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_CaptureBesideStoppedEditor)->UseRealTime()->Unit(benchmark::kMillisecond)->MinTime(1.0);

// Ctrl+Alt+Space, the default, through XTEST, as a keyboard would send it, until onTrigger
// has run. A press that has not arrived after 2 s counts as missed and is sent again; the
// time is that of the press that arrived.
void BM_HotKeyRoundTrip(benchmark::State &state)
{
    // Nothing of a capture scene may hold the keyboard or the focus.
    desktop->scene("hot key", [](Scene &) {});
    auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    xcb_connection_t *connection = x11 ? x11->connection() : nullptr;
    std::unique_ptr<XcbKeyGrabber> grabber = XcbKeyGrabber::forApplication();
    if (!connection || !grabber) {
        state.SkipWithError("no X11");
        return;
    }
    HotKeyManager manager(std::move(grabber));
    bool triggered = false;
    manager.onTrigger = [&](quint32) { triggered = true; };
    if (manager.registerShortcut(Shortcut{})) {
        state.SkipWithError("Ctrl+Alt+Space is taken");
        return;
    }
    xcb_key_symbols_t *symbols = xcb_key_symbols_alloc(connection);
    xcb_keycode_t *alt = xcb_key_symbols_get_keycode(symbols, XK_Alt_L);
    xcb_keycode_t *control = xcb_key_symbols_get_keycode(symbols, XK_Control_L);
    xcb_keycode_t *space = xcb_key_symbols_get_keycode(symbols, XK_space);
    const auto release = qScopeGuard([&] {
        std::free(alt);
        std::free(control);
        std::free(space);
        xcb_key_symbols_free(symbols);
    });
    if (!alt || !control || !space) {
        state.SkipWithError("no Ctrl, Alt or Space key");
        return;
    }
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
    const auto key = [&](quint8 type, xcb_keycode_t code) {
        xcb_test_fake_input(connection, type, code, XCB_CURRENT_TIME, root, 0, 0, 0);
    };
    qint64 missed = 0;
    for (auto _ : state) {
        QElapsedTimer round;
        for (int attempt = 0; attempt < 3; ++attempt) {
            // A press in the same millisecond as the last release reads as auto-repeat.
            QThread::msleep(2);
            triggered = false;
            round.start();
            key(XCB_KEY_PRESS, *control);
            key(XCB_KEY_PRESS, *alt);
            key(XCB_KEY_PRESS, *space);
            key(XCB_KEY_RELEASE, *space);
            key(XCB_KEY_RELEASE, *alt);
            key(XCB_KEY_RELEASE, *control);
            xcb_flush(connection);
            while (!triggered && round.elapsed() < 2000)
                QCoreApplication::processEvents(QEventLoop::AllEvents);
            if (triggered)
                break;
            ++missed;
        }
        state.SetIterationTime(static_cast<double>(round.nsecsElapsed()) / 1e9);
    }
    state.counters["missed"] = benchmark::Counter(static_cast<double>(missed), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_HotKeyRoundTrip)->UseManualTime()->Unit(benchmark::kMicrosecond)->MinTime(1.0);

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    {
        Desktop shared; // its programs end before the application does
        desktop = &shared;
        benchmark::RunSpecifiedBenchmarks();
        desktop = nullptr;
    }
    benchmark::Shutdown();
    return 0;
}
