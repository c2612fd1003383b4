// Desktop timings, measured inside a headless session (bench/run-desktop-bench.sh):
// capturing a selection from real editors over AT-SPI, and the round trip from a key
// press at the X server to the hot-key trigger on our main thread.
#include "AtspiSelectionService.h"
#include "DesktopProbe.h"
#include "HotKeyManager.h"
#include "ToolkitText.h"
#include "XcbKeyGrabber.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QFile>
#include <QGuiApplication>
#include <QTemporaryDir>
#include <QElapsedTimer>
#include <QThread>
#include <QtGui/qguiapplication_platform.h>

#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>
#include <xcb/xtest.h>

#include <X11/keysym.h>

#include <cstdlib>

using namespace parlo;
using namespace Qt::StringLiterals;

namespace {

// A typical document: a few hundred lines, with the selection on a visible line.
QString document()
{
    QString text;
    for (int line = 0; line < 300; ++line)
        text += u"Line %1: the quick brown fox jumps over the lazy dog — привет, café 😀\n"_s.arg(line);
    return text;
}

void captureFrom(benchmark::State &state, std::unique_ptr<probe::Program> program, ToolkitText::Units units)
{
    AtspiSelectionService service;
    service.requestPermission();
    atspi::Object<AtspiAccessible> editor = probe::waitForObject(program->pid(), ATSPI_ROLE_TEXT);
    if (!editor || !probe::waitUntilActive(program->pid())
        || !probe::waitFor([&] { return probe::text(editor.get()).size() > 1000; })) {
        state.SkipWithError("editor did not come up");
        return;
    }
    const QString text = document();
    const qsizetype at = text.indexOf(u"quick brown fox"_s, text.indexOf(u"Line 5:"_s));
    const auto start = static_cast<int>(ToolkitText::length(QStringView(text).left(at), units));
    probe::select(editor.get(), start, start + 15);
    if (!probe::waitFor([&] {
            const auto context = service.capture();
            return context && context->text == u"quick brown fox"_s;
        })) {
        state.SkipWithError("no capture");
        return;
    }
    for (auto _ : state) {
        std::optional<SelectionContext> context = service.capture();
        benchmark::DoNotOptimize(context);
    }
}

QString writeDocument(QTemporaryDir &dir)
{
    const QString path = dir.filePath(u"document.txt"_s);
    QFile file(path);
    if (file.open(QIODevice::WriteOnly))
        file.write(document().toUtf8());
    return path;
}

void BM_CaptureMousepad(benchmark::State &state)
{
    QTemporaryDir dir;
    captureFrom(state, std::make_unique<probe::Program>(
                           u"mousepad"_s, QStringList{u"--disable-server"_s, writeDocument(dir)}),
                ToolkitText::Units::codePoints);
}
BENCHMARK(BM_CaptureMousepad)->UseRealTime()->Unit(benchmark::kMillisecond)->MinTime(1.0);

void BM_CaptureQt(benchmark::State &state)
{
    QTemporaryDir dir;
    captureFrom(state, std::make_unique<probe::Program>(u"" PARLO_QT_TARGET ""_s, QStringList{writeDocument(dir)},
                                                        QStringList{u"QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1"_s}),
                ToolkitText::Units::utf16);
}
BENCHMARK(BM_CaptureQt)->UseRealTime()->Unit(benchmark::kMillisecond)->MinTime(1.0);

// Alt+Space through XTEST, as a keyboard would send it, until onTrigger has run.
void BM_HotKeyRoundTrip(benchmark::State &state)
{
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
        state.SkipWithError("Alt+Space is taken");
        return;
    }
    xcb_key_symbols_t *symbols = xcb_key_symbols_alloc(connection);
    xcb_keycode_t *alt = xcb_key_symbols_get_keycode(symbols, XK_Alt_L);
    xcb_keycode_t *space = xcb_key_symbols_get_keycode(symbols, XK_space);
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
    const auto key = [&](quint8 type, xcb_keycode_t code) {
        xcb_test_fake_input(connection, type, code, XCB_CURRENT_TIME, root, 0, 0, 0);
    };
    for (auto _ : state) {
        // A press in the same millisecond as the last release reads as auto-repeat.
        state.PauseTiming();
        QThread::msleep(2);
        state.ResumeTiming();
        triggered = false;
        key(XCB_KEY_PRESS, *alt);
        key(XCB_KEY_PRESS, *space);
        key(XCB_KEY_RELEASE, *space);
        key(XCB_KEY_RELEASE, *alt);
        xcb_flush(connection);
        QElapsedTimer guard;
        guard.start();
        while (!triggered && guard.elapsed() < 2000)
            QCoreApplication::processEvents(QEventLoop::AllEvents);
        if (!triggered) {
            state.SkipWithError("the shortcut did not fire");
            break;
        }
    }
    std::free(alt);
    std::free(space);
    xcb_key_symbols_free(symbols);
}
BENCHMARK(BM_HotKeyRoundTrip)->UseRealTime()->Unit(benchmark::kMicrosecond)->MinTime(1.0);

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
