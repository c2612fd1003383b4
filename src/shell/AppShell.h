#pragma once

#include "CommandLine.h"
#include "ShellMenus.h"

#include <QMenu>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <optional>
#include <utility>

class QMainWindow;
class QSystemTrayIcon;

namespace parlo {

class AppModel;
class DesktopShortcut;
class HotKeyManager;
class OverlayController;

// The program as a tray application: it joins the model, the overlay and the global shortcut
// through the model's callbacks, keeps the tray icon and the settings window's menu bar in
// the interface language and with the current shortcut, and brings the settings window
// forward when asked. It has no logic of its own beyond this wiring. main() makes the parts
// and calls the steps of the start in order.
class AppShell : public QObject {
    Q_OBJECT
public:
    AppShell(AppModel &model, OverlayController &overlays, HotKeyManager &hotKeys, QObject *parent = nullptr);
    ~AppShell() override;

    // The steps of the start, in the order main() calls them.
    // The model's window callbacks and the shortcut's trigger; each holds the shell weakly.
    void installCallbacks();
    // The desktop's own hold of the shortcut, where the session has one (the GlobalShortcuts
    // portal): each activation opens or closes the ring as the X11 shortcut does, its token
    // going to tokenHandler first as a --toggle's does. While the desktop is asked or holds the
    // shortcut no key is grabbed here; when it has none, the program's own ways stand. Set
    // before registerStoredShortcut; null for none.
    void setDesktopShortcut(DesktopShortcut *shortcut, std::function<void(const QString &)> tokenHandler = {});
    // Registers the stored shortcut; a refusal becomes the model's message.
    void registerStoredShortcut();
    // Tries the stored shortcut again when it is not active (another program may have let it
    // go); done whenever the settings window is activated or the tray menu opens.
    void retryShortcut();
    // The settings window, made by main(); the shell fills its menu bar.
    void setSettingsWindow(QMainWindow *window);
    // Builds the tray icon's menu and the menu bar from scratch; an absent argument is read
    // from the preferences.
    void makeMenus(std::optional<QString> locale = std::nullopt, std::optional<QString> shortcut = std::nullopt);
    // From now on the menus are rebuilt whenever the interface language or the shortcut's
    // display text changes, and only then.
    void observePreferences();
    // The first request: a plain start shows the settings window (which refreshes the
    // account); --toggle and --show-saved leave it hidden, so that it does not close the ring
    // at once, refresh the account and act once the event loop runs.
    void start(Request request);

    // A request of a later start of the program.
    void handle(Request request);

    void openSettings();
    void openWheel();
    void openSaved();

    QSystemTrayIcon *trayIcon() const { return m_tray; }
    QMenu *statusMenu() const { return m_statusMenu; }
    // How often the menus were built.
    int menuBuilds() const { return m_menuBuilds; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void run(ShellMenus::Command command);
    // The shortcut as the menus show it.
    QString shortcutText(const QString &language) const;
    std::pair<QString, QString> menuKey() const;
    // The status menu's entries, saying so when the shortcut is not active.
    QList<ShellMenus::Entry> statusEntries(const QString &language, const QString &shortcut) const;
    // Follows the shortcut's state in the menus as they are: one may be open right now.
    void showShortcutState();
    // Whether the desktop holds the shortcut or is being asked for it.
    bool desktopHoldsShortcut() const;
    void followDesktopShortcut();

    AppModel &m_model;
    OverlayController &m_overlays;
    HotKeyManager &m_hotKeys;
    DesktopShortcut *m_desktopShortcut = nullptr;
    std::function<void(const QString &)> m_tokenHandler;
    QPointer<QMainWindow> m_window;
    QSystemTrayIcon *m_tray = nullptr;
    QPointer<QMenu> m_statusMenu;
    std::optional<std::pair<QString, QString>> m_shownKey; // language and shortcut of the menus
    bool m_observing = false;
    int m_menuBuilds = 0;
};

} // namespace parlo
