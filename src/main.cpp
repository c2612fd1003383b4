// Kestrin Parlo: a writing assistant that waits in the background for one global shortcut.
// This is the one place where the concrete desktop classes are made and wired together:
// the model gets the selection service, the clipboard, the browser and the keyring through
// its seams; the overlay gets the model; the global shortcut opens the overlay; the shell
// joins them to the tray icon and the settings window. A second start in the same session
// hands its request to the running program and ends.
#include "AppModel.h"
#include "AppShell.h"
#include "AtspiSelectionService.h"
#include "AutostartEntry.h"
#include "CommandLine.h"
#include "DesktopRecording.h"
#include "FullScreenStage.h"
#include "GnomeKeybinding.h"
#include "HotKeyManager.h"
#include "L10n.h"
#include "LocalService.h"
#include "QuitOnSignals.h"
#include "OverlayController.h"
#include "ParloAPI.h"
#include "PortalShortcuts.h"
#include "QtPasteClipboard.h"
#include "SecretServiceStore.h"
#include "SessionPlatform.h"
#include "SettingsPages.h"
#include "SettingsView.h"
#include "SettingsWindow.h"
#include "SingleInstance.h"
#include "SystemServices.h"
#include "X11StartupNotification.h"
#include "XTestPasteKeys.h"
#include "XcbKeyGrabber.h"
#include "XwaylandPointer.h"

#include <QApplication>
#include <QDBusConnection>
#include <QEvent>
#include <QThreadPool>
#include <QTimer>

#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

using namespace parlo;

namespace {

// Runs the work once, queued, after the widget's first paint.
class AfterFirstPaint : public QObject {
public:
    AfterFirstPaint(QWidget *widget, std::function<void()> work)
        : QObject(widget)
        , m_work(std::move(work))
    {
        widget->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint && m_work) {
            watched->removeEventFilter(this);
            QTimer::singleShot(0, this, std::exchange(m_work, nullptr));
        }
        return false;
    }

private:
    std::function<void()> m_work;
};

int print(std::FILE *stream, const QString &text, int status)
{
    std::fputs(qPrintable(text.endsWith(u'\n') ? text : text + u'\n'), stream);
    return status;
}

} // namespace

int main(int argc, char *argv[])
{
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments.append(QString::fromLocal8Bit(argv[i]));
    const CommandLine line = CommandLine::parse(arguments);
    switch (line.outcome) {
    case CommandLine::Outcome::help:
    case CommandLine::Outcome::version:
        return print(stdout, line.text, 0);
    case CommandLine::Outcome::error:
        return print(stderr, line.text, 2);
    case CommandLine::Outcome::run:
        break;
    }
    // Said plainly here rather than by Qt's failure to load a platform plugin.
    const QString display = qEnvironmentVariable("DISPLAY");
    const QString platform = qEnvironmentVariable("QT_QPA_PLATFORM");
    if (!hasDisplay(display, qEnvironmentVariable("WAYLAND_DISPLAY"), platform))
        return print(stderr, noDisplayMessage(), 1);
    // Decided once: Qt's wayland platform in a Wayland session, X11 in an X11 one, or the
    // user's choice (QT_QPA_PLATFORM=xcb keeps a Wayland session's program on XWayland).
    if (const QByteArray chosen = qtPlatformFor(SessionEnvironment::current()); !chosen.isEmpty())
        qputenv("QT_QPA_PLATFORM", chosen);

    // Qt takes the launch's startup id out of the environment as it connects to the display.
    const QByteArray startupId = qgetenv("DESKTOP_STARTUP_ID");
    // The desktop's leave to take the focus, handed on with a request to the running program.
    const QByteArray activationToken = qEnvironmentVariableIsEmpty("XDG_ACTIVATION_TOKEN")
                                           ? startupId
                                           : qgetenv("XDG_ACTIVATION_TOKEN");
    QApplication app(argc, argv);
    // A start that maps no window of its own ends the desktop's busy cursor itself.
    const auto completeStartup = [&app, &startupId] {
        if (auto *x11 = app.nativeInterface<QNativeInterface::QX11Application>())
            X11StartupNotification::complete(x11->connection(), startupId);
    };
    QApplication::setApplicationName(QStringLiteral("Kestrin Parlo"));
    QApplication::setApplicationVersion(QStringLiteral(PARLO_VERSION));
    QApplication::setDesktopFileName(QStringLiteral("kestrin-parlo"));
    // The program lives on while no window is open.
    QApplication::setQuitOnLastWindowClosed(false);
    // Qt's painter hands parts of large antialiased fills to the global thread pool. Its
    // threads would end 30 s after their last work, each end waking the idle program, and the
    // next paint would start them again: parked, they cost nothing.
    QThreadPool::globalInstance()->setExpiryTimeout(-1);

    SingleInstance instance(QDBusConnection::sessionBus());
    switch (instance.start(line.request, QString::fromLatin1(activationToken))) {
    case SingleInstance::Role::forwarded:
        completeStartup();
        return 0;
    case SingleInstance::Role::failed:
        return 1;
    case SingleInstance::Role::primary:
        break;
    }
    QuitOnSignals quitOnSignals;

    AtspiSelectionService selection;
    // A field that AT-SPI cannot write takes the draft as a paste, where keys can be sent.
    std::optional<XTestPasteKeys> pasteKeys = XTestPasteKeys::forApplication();
    QtPasteClipboard pasteClipboard;
    if (pasteKeys)
        selection.usePaste(&*pasteKeys, &pasteClipboard);
    SystemClipboard clipboard;
    SystemBrowser browser;

    AppModel::Dependencies dependencies;
    dependencies.base = ParloAPI::baseFromArguments(line.serviceArguments(), LocalService::expected());
    dependencies.secrets = std::make_shared<SecretServiceStore>();
    dependencies.selection = &selection;
    dependencies.clipboard = &clipboard;
    dependencies.browser = &browser;
    dependencies.accessibility = &selection;
    AppModel model(std::move(dependencies));

    // In a Wayland session the panels live in a full-screen surface that learns where the
    // pointer is; on X11 each is a window placed on the desktop.
    std::unique_ptr<FullScreenStage> stage;
    // GNOME animates the surface's map, and its enter event tells a place seen through the
    // animation: there GNOME's XWayland tells the pointer's place first.
    std::unique_ptr<XwaylandPointer> xwaylandPointer;
    if (runsOnWayland(QGuiApplication::platformName())) {
        const QString desktop = qEnvironmentVariable("XDG_CURRENT_DESKTOP");
        stage = std::make_unique<FullScreenStage>(FullScreenStage::coverFor(desktop));
        if (GnomeKeybinding::isGnome(desktop) && !display.isEmpty()) {
            xwaylandPointer = std::make_unique<XwaylandPointer>(display.toLocal8Bit());
            XwaylandPointer *pointer = xwaylandPointer.get();
            stage->setPointerProbe({[pointer](auto answer) { pointer->find(std::move(answer)); },
                                    [pointer] { pointer->cancel(); }});
        }
    }
    OverlayController overlay(model, &selection, stage.get());
    // In a Wayland session the desktop holds the shortcut through its GlobalShortcuts portal.
    // Where it holds none and the user keeps the program on XWayland (QT_QPA_PLATFORM=xcb), the
    // program's own X grab stands in: it sees keys only while an X application has the focus,
    // as such a user expects. Qt's wayland platform has no grab at all.
    const bool portalSession = usesShortcutPortal(SessionEnvironment::current());
    HotKeyManager hotKeys(XcbKeyGrabber::forApplication());
    std::unique_ptr<PortalShortcuts> portal;
    if (portalSession) {
        portal = std::make_unique<PortalShortcuts>(
            QDBusConnection::sessionBus(), model.prefs().shortcut,
            L10n::text(u"portalShortcut", model.prefs().locale), qEnvironmentVariable("XDG_CURRENT_DESKTOP"));
        portal->start();
    }
    // Qt's wayland platform activates the next window it is asked to with the token it finds
    // in the environment, once.
    std::function<void(const QString &)> useToken;
    if (stage)
        useToken = [](const QString &token) { qputenv("XDG_ACTIVATION_TOKEN", token.toLatin1()); };

    AppShell shell(model, overlay, hotKeys);
    shell.installCallbacks();
    shell.setDesktopShortcut(portal.get(), useToken);

    // The tray icon first: the tray host takes it on while the settings window is made.
    SettingsWindow window;
    shell.setSettingsWindow(&window);
    shell.makeMenus();
    // A refused shortcut leaves the program running and says why.
    shell.registerStoredShortcut();
    shell.observePreferences();

    // A start at login waits in the tray, as tray programs do, instead of opening the window.
    AutostartEntry startAtLogin(QCoreApplication::applicationFilePath(),
                                line.serviceArguments() + QStringList{QStringLiteral("--tray")});
    SettingsView::Seams seams;
    seams.pages = [&model](const QString &tab, QWidget *parent) { return makeSettingsPage(tab, model, parent); };
    // A shortcut is recorded only where the desktop lets the program take one.
    if (hotKeys.canGrab())
        seams.recorder = [&hotKeys] { return std::make_unique<DesktopRecording>(&hotKeys); };
    seams.startAtLogin = &startAtLogin;
    // Where no key can be taken, GNOME can still give the command a key of its own.
    std::optional<GnomeCommandBinding> gnomeBinding;
    if (!hotKeys.canGrab() && GnomeKeybinding::isGnome(qEnvironmentVariable("XDG_CURRENT_DESKTOP")))
        gnomeBinding.emplace(QCoreApplication::applicationFilePath());
    seams.commandBinding = gnomeBinding ? &*gnomeBinding : nullptr;
    seams.desktopShortcut = portal.get();
    auto *settings = new SettingsView(model, std::move(seams));
    window.setContent(settings);
    // Joining the accessibility bus and drawing the panels off screen wait until the settings
    // window is on the screen, when the start shows it; otherwise they come first.
    std::function<void()> prepare = [&selection, &overlay, &xwaylandPointer] {
        selection.prepare();
        overlay.prepare();
        if (xwaylandPointer)
            xwaylandPointer->connect();
    };
    if (line.request == Request::showSettings)
        new AfterFirstPaint(settings, std::move(prepare));
    else
        QTimer::singleShot(0, &app, std::move(prepare));
    shell.start(line.request);
    if (line.request == Request::stayInTray)
        completeStartup();
    instance.tokenHandler = useToken;
    instance.setHandler([&shell](Request request) { shell.handle(request); });
    return QApplication::exec();
}
