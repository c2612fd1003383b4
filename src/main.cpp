// Kestrin Parlo: a writing assistant that waits in the background for one global shortcut.
// This is the one place where the concrete desktop classes are made and wired together:
// the model gets the selection service, the clipboard, the browser and the keyring through
// its seams; the overlay gets the model; the global shortcut opens the overlay.
#include "AppModel.h"
#include "AtspiSelectionService.h"
#include "HotKeyManager.h"
#include "OverlayController.h"
#include "ParloAPI.h"
#include "SecretServiceStore.h"
#include "SystemServices.h"
#include "XcbKeyGrabber.h"

#include <QApplication>
#include <QTimer>

#include <memory>

using namespace parlo;

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Kestrin Parlo"));
    QApplication::setApplicationVersion(QStringLiteral(PARLO_VERSION));
    QApplication::setDesktopFileName(QStringLiteral("kestrin-parlo"));
    // The program lives on while no window is open.
    QApplication::setQuitOnLastWindowClosed(false);

    AtspiSelectionService selection;
    SystemClipboard clipboard;
    SystemBrowser browser;

    AppModel::Dependencies dependencies;
    dependencies.base = ParloAPI::baseFromArguments(QApplication::arguments());
    dependencies.secrets = std::make_shared<SecretServiceStore>();
    dependencies.selection = &selection;
    dependencies.clipboard = &clipboard;
    dependencies.browser = &browser;
    dependencies.accessibility = &selection;
    AppModel model(std::move(dependencies));

    OverlayController overlay(model, &selection);
    HotKeyManager hotKeys(XcbKeyGrabber::forApplication());
    hotKeys.onTrigger = [&overlay](quint32 time) { overlay.toggle(time); };
    model.showWheel = [&overlay] { overlay.toggle(); };
    model.registerShortcut = [&hotKeys](const Shortcut &shortcut) { return hotKeys.registerShortcut(shortcut); };
    // A refused shortcut leaves the program running and says why.
    if (const std::optional<QString> refusal = hotKeys.registerShortcut(model.prefs().shortcut))
        model.setMessage(*refusal);

    model.startRefresh();
    QTimer::singleShot(0, &app, [&selection] { selection.prepare(); });
    return QApplication::exec();
}
