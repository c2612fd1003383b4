#include "AppShell.h"

#include "AppModel.h"
#include "DesktopShortcut.h"
#include "HotKeyManager.h"
#include "L10n.h"
#include "OverlayController.h"
#include "ParloPanel.h"
#include "ShortcutText.h"
#include "Symbols.h"

#include <QCoreApplication>
#include <QEvent>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QSystemTrayIcon>
#include <QTimer>

using namespace Qt::StringLiterals;

namespace parlo {

AppShell::AppShell(AppModel &model, OverlayController &overlays, HotKeyManager &hotKeys, QObject *parent)
    : QObject(parent)
    , m_model(model)
    , m_overlays(overlays)
    , m_hotKeys(hotKeys)
{
}

AppShell::~AppShell()
{
    // The tray menu is not the icon's child: it goes first, while the icon still shows it.
    if (m_tray)
        m_tray->setContextMenu(nullptr);
    delete m_statusMenu;
}

void AppShell::installCallbacks()
{
    // Each callback finds the shell through a weak pointer and does nothing once it is gone.
    const QPointer<AppShell> self(this);
    m_model.showSettings = [self] {
        if (AppShell *shell = self.data()) {
            shell->m_model.setSettingsTab(u"account"_s);
            shell->openSettings();
        }
    };
    m_model.showMenuSettings = [self] {
        if (AppShell *shell = self.data()) {
            shell->m_model.setSettingsTab(u"menu"_s);
            shell->openSettings();
        }
    };
    m_model.showWheel = [self] {
        if (AppShell *shell = self.data())
            shell->m_overlays.toggle();
    };
    m_model.registerShortcut = [self](const Shortcut &shortcut) -> std::optional<QString> {
        if (AppShell *shell = self.data())
            return shell->m_hotKeys.registerShortcut(shortcut);
        return std::nullopt;
    };
    m_hotKeys.onTrigger = [self](quint32 time) {
        // A key the desktop also holds would open the ring and close it again at once.
        if (AppShell *shell = self.data(); shell && !shell->desktopHoldsShortcut())
            shell->m_overlays.toggle(time);
    };
    // The grab let go while the desktop holds the shortcut leaves it working.
    connect(&m_hotKeys, &HotKeyManager::activeChanged, this,
            [this] { m_model.setShortcutActive(desktopHoldsShortcut() || m_hotKeys.isActive()); });
    connect(&m_model, &AppModel::shortcutActiveChanged, this, &AppShell::showShortcutState);
}

void AppShell::setDesktopShortcut(DesktopShortcut *shortcut, std::function<void(const QString &)> tokenHandler)
{
    if (m_desktopShortcut)
        m_desktopShortcut->disconnect(this);
    m_desktopShortcut = shortcut;
    m_tokenHandler = std::move(tokenHandler);
    if (!shortcut)
        return;
    connect(shortcut, &DesktopShortcut::activated, this, [this](const QString &token) {
        if (!token.isEmpty() && m_tokenHandler)
            m_tokenHandler(token);
        openWheel();
    });
    connect(shortcut, &DesktopShortcut::stateChanged, this, &AppShell::followDesktopShortcut);
}

bool AppShell::desktopHoldsShortcut() const
{
    if (!m_desktopShortcut)
        return false;
    const DesktopShortcut::State state = m_desktopShortcut->state();
    return state == DesktopShortcut::State::asking || state == DesktopShortcut::State::bound;
}

void AppShell::followDesktopShortcut()
{
    if (m_observing) {
        if (const std::pair<QString, QString> key = menuKey(); key != m_shownKey) {
            m_shownKey = key;
            makeMenus(key.first, key.second);
        }
    }
    if (desktopHoldsShortcut()) {
        // Taken over from the program's own grab (a portal that came back): its key is the
        // X applications' again.
        m_hotKeys.letGo();
        m_model.setShortcutActive(true);
        return;
    }
    // The desktop gives the ring no key: the program's own grab where it can take one, or the
    // card's help for binding --toggle.
    registerStoredShortcut();
}

void AppShell::registerStoredShortcut()
{
    if (desktopHoldsShortcut()) {
        m_model.setShortcutActive(true);
        return;
    }
    // Where no key can be taken at all, the shortcut card says so and how to bind the command;
    // a refusal that blames the shortcut would mislead.
    m_model.setShortcutGrabbable(m_hotKeys.canGrab());
    const std::optional<QString> refusal = m_hotKeys.registerShortcut(m_model.prefs().shortcut);
    if (refusal && m_hotKeys.canGrab())
        m_model.setMessage(*refusal);
    m_model.setShortcutActive(m_hotKeys.isActive());
    // Menus made before this know whether a key can be taken only now.
    showShortcutState();
}

void AppShell::retryShortcut()
{
    // A recording has let the keys go on purpose, and takes them back when it ends.
    if (m_model.recordingShortcut() || m_hotKeys.isActive() || desktopHoldsShortcut())
        return;
    const Shortcut &stored = m_model.prefs().shortcut;
    if (m_hotKeys.registerShortcut(stored))
        return;
    m_model.setShortcutActive(m_hotKeys.isActive());
    // The refusal in the status line is over.
    if (m_model.message() == HotKeyManager::refusalMessage(stored))
        m_model.setMessage(QString());
}

void AppShell::setSettingsWindow(QMainWindow *window)
{
    if (m_window)
        m_window->removeEventFilter(this);
    m_window = window;
    if (window)
        window->installEventFilter(this);
}

bool AppShell::eventFilter(QObject *watched, QEvent *event)
{
    // The type first: a window being destroyed still sends events (children leaving), and
    // comparing with the guarded pointer would read it as a window it no longer is.
    if (event->type() == QEvent::WindowActivate && watched == m_window)
        retryShortcut();
    return QObject::eventFilter(watched, event);
}

QString AppShell::shortcutText(const QString &language) const
{
    // The desktop's key where it holds the shortcut: the user may have chosen another there.
    if (m_desktopShortcut && m_desktopShortcut->state() == DesktopShortcut::State::bound)
        return ShortcutText::fromDesktop(m_desktopShortcut->trigger(), language);
    return ShortcutText::display(m_model.prefs().shortcut, language);
}

std::pair<QString, QString> AppShell::menuKey() const
{
    return {m_model.prefs().locale, shortcutText(m_model.prefs().locale)};
}

QList<ShellMenus::Entry> AppShell::statusEntries(const QString &language, const QString &shortcut) const
{
    // Where no program may take a key and the desktop holds none for us, its own binding of the
    // toggle command opens the ring, whatever key the user gave it: the stored one would be a guess.
    if (!m_model.shortcutGrabbable() && !desktopHoldsShortcut())
        return ShellMenus::statusMenu(language, QString());
    if (m_model.shortcutActive())
        return ShellMenus::statusMenu(language, shortcut);
    return ShellMenus::statusMenu(language, shortcut + u" ("_s + L10n::text(u"shortcutInactive", language) + u')');
}

void AppShell::showShortcutState()
{
    const auto [language, shortcut] = m_shownKey.value_or(menuKey());
    const QList<ShellMenus::Entry> status = statusEntries(language, shortcut);
    QList<QMenu *> menus{m_statusMenu.data()};
    if (m_window) {
        if (const QList<QAction *> bar = m_window->menuBar()->actions(); !bar.isEmpty())
            menus.append(bar.first()->menu());
    }
    for (QMenu *menu : menus) {
        if (!menu)
            continue;
        const QList<QAction *> actions = menu->actions();
        for (qsizetype i = 0; i < actions.size() && i < status.size(); ++i) {
            if (!status[i].isSeparator())
                actions[i]->setText(ShellMenus::literal(status[i].text));
        }
    }
}

void AppShell::makeMenus(std::optional<QString> locale, std::optional<QString> shortcut)
{
    ++m_menuBuilds;
    const QString language = locale.value_or(m_model.prefs().locale);
    const QString display = shortcut.value_or(shortcutText(language));
    const QList<ShellMenus::Entry> status = statusEntries(language, display);
    const auto run = [this](ShellMenus::Command command) { this->run(command); };

    // The tray's menu belongs to no window, so it is kept here and replaced whole.
    QMenu *statusMenu = ShellMenus::build(ShellMenus::applicationTitle(), status, run, nullptr);
    connect(statusMenu, &QMenu::aboutToShow, this, &AppShell::retryShortcut);
    if (!m_tray) {
        m_tray = new QSystemTrayIcon(Symbols::applicationIcon(), this);
        m_tray->setToolTip(ShellMenus::applicationTitle());
        // The menu opens on the context click by itself; the plain click brings the window, as
        // a click on a launcher would.
        connect(m_tray, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
            if (reason == QSystemTrayIcon::Trigger)
                openSettings();
        });
    }
    m_tray->setContextMenu(statusMenu);
    if (m_statusMenu)
        m_statusMenu->deleteLater();
    m_statusMenu = statusMenu;
    m_tray->show();

    if (!m_window)
        return;
    QMenuBar *bar = m_window->menuBar();
    const QList<QAction *> old = bar->actions();
    bar->clear();
    for (QAction *action : old) {
        if (QMenu *menu = action->menu())
            menu->deleteLater();
    }
    bar->addMenu(ShellMenus::build(ShellMenus::applicationTitle(), status, run, bar));
    bar->addMenu(ShellMenus::build(ShellMenus::editTitle(language), ShellMenus::editMenu(language), run, bar));
}

void AppShell::observePreferences()
{
    if (m_observing)
        return;
    m_observing = true;
    // The value at subscription is the one the menus were just built with.
    m_shownKey = menuKey();
    connect(&m_model, &AppModel::prefsChanged, this, [this] {
        const std::pair<QString, QString> key = menuKey();
        if (key == m_shownKey)
            return;
        m_shownKey = key;
        makeMenus(key.first, key.second);
    });
}

void AppShell::start(Request request)
{
    if (request == Request::showSettings) {
        openSettings();
        return;
    }
    m_model.startRefresh();
    // After the work queued so far at start (the selection service's preparation).
    QTimer::singleShot(0, this, [this, request] { handle(request); });
}

void AppShell::handle(Request request)
{
    switch (request) {
    case Request::showSettings:
        openSettings();
        return;
    case Request::toggleRing:
        openWheel();
        return;
    case Request::showSaved:
        openSaved();
        return;
    case Request::stayInTray:
        return;
    }
}

void AppShell::openSettings()
{
    // The overlay never stays open over the settings window.
    m_overlays.close();
    QMainWindow *window = m_window.data();
    // A window that comes into view refreshes the account itself, once it is painted.
    const bool refreshes = window && !window->isVisible();
    if (window) {
        if (window->isMinimized())
            window->showNormal();
        else
            window->show();
        window->raise();
        // Asked for with the server's time now: the request comes from the tray, a menu or a
        // second start, none of which gives this process the time of the user's action.
        ParloPanel::requestActivation(window, 0);
    }
    if (!refreshes)
        m_model.startRefresh();
}

void AppShell::openWheel()
{
    m_overlays.toggle();
}

void AppShell::openSaved()
{
    m_overlays.showSaved();
}

void AppShell::run(ShellMenus::Command command)
{
    using ShellMenus::Command;
    switch (command) {
    case Command::openWheel:
        openWheel();
        return;
    case Command::openSaved:
        openSaved();
        return;
    case Command::openSettings:
        openSettings();
        return;
    case Command::quit:
        QCoreApplication::quit();
        return;
    case Command::none:
        return;
    default:
        // The Edit menu acts on the text field that has the focus in the settings window.
        if (m_window)
            ShellMenus::edit(m_window->focusWidget(), command);
        return;
    }
}

} // namespace parlo
