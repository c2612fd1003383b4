#include "AppShell.h"
#include "DesktopShortcut.h"
#include "FakeKeyGrabber.h"
#include "HotKeyManager.h"
#include "L10n.h"
#include "ModelHarness.h"
#include "OverlayController.h"
#include "SettingsWindow.h"
#include "ShellMenus.h"
#include "ShortcutText.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QWindow>

#include <ostream>
#include <set>

using namespace parlo;
using namespace Qt::StringLiterals;
using ShellMenus::Command;

namespace parlo {
// Readable failure messages.
void PrintTo(const QString &text, std::ostream *out)
{
    *out << '"' << text.toStdString() << '"';
}
} // namespace parlo

namespace {

const Shortcut optionSpace{49, 2048, u"Space"_s};
const Shortcut controlOptionK{40, 6144, u"K"_s};

// A menu as a person reads it: one line an item, "---" for a separator, "(off)" after an
// item that cannot be chosen, the shortcut after a tab.
QStringList lines(const QMenu *menu)
{
    QStringList out;
    for (const QAction *action : menu->actions()) {
        if (action->isSeparator()) {
            out.append(u"---"_s);
            continue;
        }
        QString line = action->text();
        if (!action->shortcut().isEmpty())
            line += u'\t' + action->shortcut().toString(QKeySequence::PortableText);
        if (!action->isEnabled())
            line += u" (off)"_s;
        out.append(line);
    }
    return out;
}

QAction *item(const QMenu *menu, const QString &text)
{
    for (QAction *action : menu->actions()) {
        if (action->text() == text)
            return action;
    }
    ADD_FAILURE() << "no item " << text.toStdString();
    return nullptr;
}

QList<QMenu *> barMenus(QMainWindow &window)
{
    QList<QMenu *> menus;
    for (QAction *action : window.menuBar()->actions()) {
        if (action->menu())
            menus.append(action->menu());
    }
    return menus;
}

// The status menu in the four combinations of two languages and two shortcuts: the texts
// are checked exactly, with their middle dots, en dash and ellipsis.
TEST(ShellMenusTest, StatusMenuTextsFollowLanguageAndShortcut)
{
    struct Row {
        QString locale;
        Shortcut shortcut;
        QStringList expected;
    };
    const Row rows[] = {
        {u"en"_s, optionSpace,
         {u"Kestrin Parlo (off)"_s, u"Open menu \u00B7 Alt+Space"_s, u"Saved \u00B7 1\u20139 / 0"_s, u"---"_s,
          u"Settings\u2026\tCtrl+,"_s, u"Quit Kestrin Parlo\tCtrl+Q"_s}},
        {u"en"_s, controlOptionK,
         {u"Kestrin Parlo (off)"_s, u"Open menu \u00B7 Ctrl+Alt+K"_s, u"Saved \u00B7 1\u20139 / 0"_s, u"---"_s,
          u"Settings\u2026\tCtrl+,"_s, u"Quit Kestrin Parlo\tCtrl+Q"_s}},
        {u"es"_s, optionSpace,
         {u"Kestrin Parlo (off)"_s, u"Abrir men\u00FA \u00B7 Alt+Espacio"_s, u"Guardados \u00B7 1\u20139 / 0"_s,
          u"---"_s, u"Ajustes\u2026\tCtrl+,"_s, u"Salir de Kestrin Parlo\tCtrl+Q"_s}},
        {u"uk"_s, controlOptionK,
         {u"Kestrin Parlo (off)"_s, u"Відкрити меню \u00B7 Ctrl+Alt+K"_s, u"Збережене \u00B7 1\u20139 / 0"_s,
          u"---"_s, u"Налаштування\u2026\tCtrl+,"_s, u"Завершити Kestrin Parlo\tCtrl+Q"_s}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.locale.toStdString() + " " + row.shortcut.display().toStdString());
        const std::unique_ptr<QMenu> menu(ShellMenus::build(
            ShellMenus::applicationTitle(), ShellMenus::statusMenu(row.locale, ShortcutText::display(row.shortcut, row.locale)),
            [](Command) {}, nullptr));
        EXPECT_EQ(lines(menu.get()), row.expected);
    }
}

TEST(ShellMenusTest, EditMenuHasTheStandardCommandsInTheLanguage)
{
    struct Row {
        QString locale;
        QString title;
        QStringList expected;
    };
    const Row rows[] = {
        {u"en"_s, u"Edit"_s,
         {u"Undo\tCtrl+Z"_s, u"Redo\tCtrl+Shift+Z"_s, u"---"_s, u"Cut\tCtrl+X"_s, u"Copy\tCtrl+C"_s,
          u"Paste\tCtrl+V"_s, u"Select All\tCtrl+A"_s}},
        {u"ru"_s, u"Правка"_s,
         {u"Отменить\tCtrl+Z"_s, u"Повторить\tCtrl+Shift+Z"_s, u"---"_s, u"Вырезать\tCtrl+X"_s,
          u"Копировать\tCtrl+C"_s, u"Вставить\tCtrl+V"_s, u"Выделить всё\tCtrl+A"_s}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.locale.toStdString());
        const std::unique_ptr<QMenu> menu(ShellMenus::build(ShellMenus::editTitle(row.locale),
                                                            ShellMenus::editMenu(row.locale), [](Command) {}, nullptr));
        EXPECT_EQ(menu->title(), row.title);
        EXPECT_EQ(lines(menu.get()), row.expected);
    }
}

// An ampersand in a text is shown, not taken as the mark of a keyboard mnemonic.
TEST(ShellMenusTest, AnAmpersandIsShownAsItself)
{
    const std::unique_ptr<QMenu> menu(
        ShellMenus::build(u"A & B"_s, {{Command::openWheel, u"Plans & billing"_s, {}, true}}, [](Command) {}, nullptr));
    EXPECT_EQ(menu->title(), u"A && B"_s);
    EXPECT_EQ(menu->actions().constFirst()->text(), u"Plans && billing"_s);
}

// The edit commands act on a line or plain-text field as their keys would, and change
// nothing in a read-only one.
TEST(ShellMenusTest, EditCommandsActOnTheTextField)
{
    enum class Field { line, plain, button };
    struct Row {
        const char *name;
        Field field;
        bool readOnly;
        QList<Command> commands;
        QString text;      // the field's text afterwards
        QString clipboard; // the clipboard afterwards; it starts as "clip"
    };
    const Row rows[] = {
        {"cut", Field::line, false, {Command::selectAll, Command::cut}, u""_s, u"hello"_s},
        {"copy and paste", Field::line, false, {Command::selectAll, Command::copy, Command::paste, Command::paste},
         u"hellohello"_s, u"hello"_s},
        {"undo", Field::line, false, {Command::selectAll, Command::cut, Command::undo}, u"hello"_s, u"hello"_s},
        {"redo", Field::line, false, {Command::selectAll, Command::cut, Command::undo, Command::redo}, u""_s,
         u"hello"_s},
        {"paste over", Field::line, false, {Command::selectAll, Command::paste}, u"clip"_s, u"clip"_s},
        {"read-only cut", Field::line, true, {Command::selectAll, Command::cut}, u"hello"_s, u"clip"_s},
        {"read-only paste", Field::line, true, {Command::selectAll, Command::paste}, u"hello"_s, u"clip"_s},
        {"read-only copy", Field::line, true, {Command::selectAll, Command::copy}, u"hello"_s, u"hello"_s},
        {"plain cut", Field::plain, false, {Command::selectAll, Command::cut}, u""_s, u"hello"_s},
        {"plain undo", Field::plain, false, {Command::selectAll, Command::paste, Command::undo}, u"hello"_s,
         u"clip"_s},
        {"plain read-only paste", Field::plain, true, {Command::selectAll, Command::paste}, u"hello"_s, u"clip"_s},
        {"no text field", Field::button, false, {Command::selectAll, Command::paste}, u"hello"_s, u"clip"_s},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        QGuiApplication::clipboard()->setText(u"clip"_s);
        std::unique_ptr<QWidget> widget;
        std::function<QString()> text;
        if (row.field == Field::line) {
            auto *line = new QLineEdit(u"hello"_s);
            line->setReadOnly(row.readOnly);
            text = [line] { return line->text(); };
            widget.reset(line);
        } else if (row.field == Field::plain) {
            auto *plain = new QPlainTextEdit(u"hello"_s);
            plain->setReadOnly(row.readOnly);
            text = [plain] { return plain->toPlainText(); };
            widget.reset(plain);
        } else {
            auto *button = new QPushButton(u"hello"_s);
            text = [button] { return button->text(); };
            widget.reset(button);
        }
        for (const Command command : row.commands) {
            // Selecting and copying are all a read-only field allows.
            const bool acts = row.field != Field::button
                && (!row.readOnly || command == Command::selectAll || command == Command::copy);
            EXPECT_EQ(ShellMenus::edit(widget.get(), command), acts);
        }
        EXPECT_EQ(text(), row.text);
        EXPECT_EQ(QGuiApplication::clipboard()->text(), row.clipboard);
    }
}

TEST(SettingsWindowTest, OpensCentredAtItsSizeAndOnlyHidesWhenClosed)
{
    auto *window = new SettingsWindow;
    const QPointer<SettingsWindow> alive(window);
    window->menuBar()->addMenu(u"Kestrin Parlo"_s);
    QPointer<QWidget> first = window->content();
    auto *content = new QWidget;
    window->setContent(content);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(first) << "the replaced content is deleted";

    window->show();
    EXPECT_EQ(window->windowTitle(), u"Kestrin Parlo"_s);
    EXPECT_FALSE(window->windowIcon().isNull());
    EXPECT_EQ(content->size(), SettingsWindow::contentSize);
    const QRect area = window->screen()->availableGeometry();
    EXPECT_LE(std::abs(window->geometry().center().x() - area.center().x()), 1);
    EXPECT_LE(std::abs(window->geometry().center().y() - area.center().y()), 1);

    window->resize(100, 100);
    EXPECT_EQ(content->size(), SettingsWindow::minimumContentSize) << "the content keeps its minimum";

    // Placed once: shown again, it stays where it was left.
    window->move(area.topLeft() + QPoint(10, 20));
    const QRect left = window->geometry();
    window->close();
    EXPECT_FALSE(window->isVisible());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_TRUE(alive) << "closing keeps the window";
    window->show();
    EXPECT_EQ(window->geometry(), left);

    // Quitting closes every window and stops when one refuses: the window lets the program
    // close it, and only hides at the user's close.
    ASSERT_NE(window->windowHandle(), nullptr);
    EXPECT_TRUE(window->windowHandle()->close());
    EXPECT_FALSE(window->isVisible());
    delete window;
}

// The shell over a model with desktop fakes, the real overlay and a key grabber that refuses
// what the test says; without a grabber, a desktop that lets no program take a key.
struct ShellRig {
    explicit ShellRig(bool grabs = true)
    {
        model = &harness.make(QUrl(u"http://127.0.0.1:1/parlo/"_s), fixedPause(std::chrono::milliseconds(0)));
        overlay = std::make_unique<OverlayController>(*model, &harness.selection);
        auto owned = grabs ? std::make_unique<FakeKeyGrabber>() : nullptr;
        grabber = owned.get();
        hotKeys = std::make_unique<HotKeyManager>(std::move(owned));
        shell = std::make_unique<AppShell>(*model, *overlay, *hotKeys);
    }
    ~ShellRig()
    {
        shell.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // The start as the program makes it, up to the first request.
    void launch()
    {
        shell->installCallbacks();
        shell->registerStoredShortcut();
        shell->setSettingsWindow(&window);
        shell->makeMenus();
        shell->observePreferences();
    }
    QMenu *statusMenu() const { return shell->statusMenu(); }
    QMenu *barMenu(int index) { return barMenus(window).value(index); }

    ModelHarness harness;
    AppModel *model = nullptr;
    std::unique_ptr<OverlayController> overlay;
    FakeKeyGrabber *grabber = nullptr;
    std::unique_ptr<HotKeyManager> hotKeys;
    SettingsWindow window;
    std::unique_ptr<AppShell> shell;
};

// Both menus are built once at start and again only when what they show changes: the
// interface language or the shortcut, once per change.
TEST(AppShellTest, MenusAreRebuiltOnlyWhenLanguageOrShortcutChanges)
{
    struct Row {
        const char *name;
        std::function<void(AppModel &)> change;
        int rebuilds;
    };
    const Row rows[] = {
        {"language", [](AppModel &m) { m.updatePrefs([](Preferences &p) { p.locale = u"es"_s; }); }, 1},
        {"shortcut", [](AppModel &m) { m.updatePrefs([](Preferences &p) { p.shortcut = controlOptionK; }); }, 1},
        {"both at once",
         [](AppModel &m) {
             m.updatePrefs([](Preferences &p) {
                 p.locale = u"uk"_s;
                 p.shortcut = controlOptionK;
             });
         },
         1},
        {"language there and back",
         [](AppModel &m) {
             m.updatePrefs([](Preferences &p) { p.locale = u"ru"_s; });
             m.updatePrefs([](Preferences &p) { p.locale = u"en"_s; });
         },
         2},
        {"same language again", [](AppModel &m) { m.updatePrefs([](Preferences &p) { p.locale = u"en"_s; }); }, 0},
        {"ring only",
         [](AppModel &m) {
             m.updatePrefs([](Preferences &p) {
                 p.menu.accent = u"blue"_s;
                 p.menu.scale = 120;
             });
         },
         0},
        {"quick inserts",
         [](AppModel &m) {
             m.updatePrefs([](Preferences &p) {
                 p.snippets[0] = Snippet{u"Hi"_s, u"Hello there"_s};
                 p.snippetCount = 5;
             });
         },
         0},
        {"translation and consent",
         [](AppModel &m) {
             m.updatePrefs([](Preferences &p) {
                 p.translationTarget = u"Deutsch"_s;
                 p.consent = true;
             });
         },
         0},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        ShellRig fresh;
        fresh.launch();
        ASSERT_EQ(fresh.shell->menuBuilds(), 1);
        row.change(*fresh.model);
        EXPECT_EQ(fresh.shell->menuBuilds(), 1 + row.rebuilds);
    }
}

TEST(AppShellTest, ARebuildReplacesTheTrayMenuAndTheMenuBar)
{
    ShellRig t;
    t.launch();
    const QPointer<QMenu> oldStatus = t.statusMenu();
    const QPointer<QMenu> oldBar = t.barMenu(0);
    t.model->updatePrefs([](Preferences &p) {
        p.locale = u"es"_s;
        p.shortcut = controlOptionK;
    });
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(oldStatus) << "the old tray menu is gone";
    EXPECT_FALSE(oldBar) << "the old menu-bar menus are gone";

    ASSERT_NE(t.shell->trayIcon(), nullptr);
    EXPECT_EQ(t.shell->trayIcon()->contextMenu(), t.statusMenu());
    EXPECT_EQ(t.shell->trayIcon()->toolTip(), u"Kestrin Parlo"_s);
    EXPECT_FALSE(t.shell->trayIcon()->icon().isNull());
    EXPECT_EQ(t.statusMenu()->actions().value(1)->text(), u"Abrir men\u00FA \u00B7 Ctrl+Alt+K"_s);

    // The menu bar: a copy of the status menu, then Edit, both in the new language.
    ASSERT_EQ(barMenus(t.window).size(), 2);
    EXPECT_EQ(t.barMenu(0)->title(), u"Kestrin Parlo"_s);
    EXPECT_NE(t.barMenu(0), t.statusMenu()) << "a copy, not the tray's own menu";
    EXPECT_EQ(lines(t.barMenu(0)), lines(t.statusMenu()));
    EXPECT_EQ(t.barMenu(1)->title(), u"Edici\u00F3n"_s);
    EXPECT_EQ(lines(t.barMenu(1)).constFirst(), u"Deshacer\tCtrl+Z"_s);
}

TEST(AppShellTest, ARefusedShortcutAtStartIsReportedAndTheProgramGoesOn)
{
    ShellRig t;
    const Shortcut stored = t.model->prefs().shortcut;
    t.grabber->taken.insert({stored.keyCode, stored.modifiers});
    t.launch();
    EXPECT_EQ(t.model->message(), HotKeyManager::refusalMessage(stored));
    EXPECT_EQ(t.model->message(), u"Ctrl+Alt+Space is already used or unavailable. Choose another shortcut."_s);
    EXPECT_FALSE(t.model->shortcutActive());
    EXPECT_TRUE(t.model->shortcutGrabbable()) << "a refusal by another program is a fault to show";
    EXPECT_EQ(t.shell->menuBuilds(), 1);
    // The menus say that the shortcut does not work, instead of showing it as if it did.
    EXPECT_EQ(t.statusMenu()->actions().value(1)->text(), u"Open menu \u00B7 Ctrl+Alt+Space (not active)"_s);
    EXPECT_EQ(lines(t.barMenu(0)), lines(t.statusMenu()));

    // A shortcut the model registers later goes to the same grabber.
    ASSERT_TRUE(t.model->registerShortcut);
    EXPECT_EQ(t.model->registerShortcut(controlOptionK), std::nullopt);
    EXPECT_EQ(t.hotKeys->current(), controlOptionK);
}

// Where the desktop lets no program take a key (Wayland), the start blames no shortcut and the
// ring, opened from the user's binding of "parlo --toggle", says nothing is wrong; the shortcut
// card still tells how to bind the command.
TEST(AppShellTest, WhereNoKeyCanBeTakenNothingBlamesTheShortcut)
{
    ShellRig t(false);
    t.launch();
    EXPECT_EQ(t.model->message(), QString());
    EXPECT_FALSE(t.model->shortcutActive());
    EXPECT_FALSE(t.model->shortcutGrabbable());
    EXPECT_EQ(OverlayController::wheelState(*t.model).notice, QString());
    // The menus name no key: the one the user bound in the desktop is not known here. The
    // program makes its menus before it learns that no key can be taken.
    EXPECT_EQ(t.statusMenu()->actions().value(1)->text(), u"Open menu"_s);
    EXPECT_EQ(lines(t.barMenu(0)), lines(t.statusMenu()));
    ShellRig menusFirst(false);
    menusFirst.shell->installCallbacks();
    menusFirst.shell->setSettingsWindow(&menusFirst.window);
    menusFirst.shell->makeMenus();
    menusFirst.shell->registerStoredShortcut();
    EXPECT_EQ(menusFirst.statusMenu()->actions().value(1)->text(), u"Open menu"_s);
    EXPECT_EQ(lines(menusFirst.barMenu(0)), lines(menusFirst.statusMenu()));
}

// A key that another program let go works without a restart: the grab is tried again when the
// tray menu opens or the settings window is activated, and the menus follow in place.
TEST(AppShellTest, AShortcutThatIsNotActiveIsTriedAgainWhenTheMenuOrTheWindowOpens)
{
    struct Row {
        const char *name;
        std::function<void(ShellRig &)> open;
    };
    const Row rows[] = {
        {"the tray menu", [](ShellRig &t) { Q_EMIT t.statusMenu()->aboutToShow(); }},
        {"the settings window",
         [](ShellRig &t) {
             QEvent activate(QEvent::WindowActivate);
             QCoreApplication::sendEvent(&t.window, &activate);
         }},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        ShellRig t;
        const Shortcut stored = t.model->prefs().shortcut;
        t.grabber->taken.insert({stored.keyCode, stored.modifiers});
        t.launch();
        row.open(t);
        EXPECT_FALSE(t.model->shortcutActive()) << "still taken";

        t.grabber->taken.clear();
        const int builds = t.shell->menuBuilds();
        row.open(t);
        EXPECT_TRUE(t.model->shortcutActive());
        EXPECT_EQ(t.grabber->held, (std::set<FakeKeyGrabber::Combination>{{stored.keyCode, stored.modifiers}}));
        EXPECT_EQ(t.model->message(), QString()) << "the refusal is over";
        // An open menu is not replaced under the pointer: its text changes.
        EXPECT_EQ(t.shell->menuBuilds(), builds);
        EXPECT_EQ(t.statusMenu()->actions().value(1)->text(), u"Open menu \u00B7 Ctrl+Alt+Space"_s);
        EXPECT_EQ(lines(t.barMenu(0)), lines(t.statusMenu()));

        // While a recording holds the keys back nothing is grabbed behind its back.
        t.hotKeys->suspend();
        t.model->setRecordingShortcut(true);
        const QStringList calls = t.grabber->calls;
        row.open(t);
        EXPECT_EQ(t.grabber->calls, calls);
    }
}

// The model's window callbacks: each closes the overlay before the window comes forward;
// the two settings callbacks choose their page, the menu's Settings item keeps the current one.
TEST(AppShellTest, SettingsCallbacksChooseThePageAndCloseTheRing)
{
    struct Row {
        const char *name;
        std::function<void(ShellRig &)> open;
        QString tab;
    };
    const Row rows[] = {
        {"showSettings", [](ShellRig &t) { t.model->showSettings(); }, u"account"_s},
        {"showMenuSettings", [](ShellRig &t) { t.model->showMenuSettings(); }, u"menu"_s},
        {"tray Settings item",
         [](ShellRig &t) { item(t.statusMenu(), u"Settings\u2026"_s)->trigger(); }, u"snippets"_s},
        {"menu bar Settings item",
         [](ShellRig &t) { item(t.barMenu(0), u"Settings\u2026"_s)->trigger(); }, u"snippets"_s},
        {"tray icon click",
         [](ShellRig &t) { Q_EMIT t.shell->trayIcon()->activated(QSystemTrayIcon::Trigger); }, u"snippets"_s},
        {"a later start", [](ShellRig &t) { t.shell->handle(Request::showSettings); }, u"snippets"_s},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        ShellRig t;
        t.launch();
        t.model->setSettingsTab(u"snippets"_s);
        t.overlay->toggle();
        ASSERT_TRUE(t.overlay->isOpen());
        row.open(t);
        EXPECT_FALSE(t.overlay->isOpen());
        EXPECT_TRUE(t.window.isVisible());
        EXPECT_EQ(t.model->settingsTab(), row.tab);
    }
}

TEST(AppShellTest, RingItemsAndRequestsOpenTheRing)
{
    struct Row {
        const char *name;
        std::function<void(ShellRig &)> open;
        bool saved;
    };
    const Row rows[] = {
        {"tray Open menu", [](ShellRig &t) { t.statusMenu()->actions().value(1)->trigger(); }, false},
        {"tray Saved", [](ShellRig &t) { t.statusMenu()->actions().value(2)->trigger(); }, true},
        {"menu bar Saved", [](ShellRig &t) { t.barMenu(0)->actions().value(2)->trigger(); }, true},
        {"the model's showWheel", [](ShellRig &t) { t.model->showWheel(); }, false},
        {"the shortcut", [](ShellRig &t) { t.hotKeys->onTrigger(0); }, false},
        {"--toggle", [](ShellRig &t) { t.shell->handle(Request::toggleRing); }, false},
        {"--show-saved", [](ShellRig &t) { t.shell->handle(Request::showSaved); }, true},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        ShellRig t;
        t.launch();
        row.open(t);
        EXPECT_TRUE(t.overlay->isOpen());
        EXPECT_EQ(t.model->savedVisible, row.saved);
    }
}

// Started with --toggle or --show-saved, the program opens the ring once it runs and keeps
// the settings window hidden, which would otherwise close the ring; a plain start shows it.
TEST(AppShellTest, TheFirstRequestDecidesWhatTheStartShows)
{
    struct Row {
        Request request;
        bool window, ring;
    };
    const Row rows[] = {
        {Request::showSettings, true, false},
        {Request::toggleRing, false, true},
        {Request::showSaved, false, true},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(static_cast<int>(row.request));
        ShellRig t;
        t.launch();
        t.shell->start(row.request);
        QCoreApplication::processEvents();
        EXPECT_EQ(t.window.isVisible(), row.window);
        EXPECT_EQ(t.overlay->isOpen(), row.ring);
    }
}

TEST(AppShellTest, ClosingTheWindowKeepsItForTheNextOpening)
{
    ShellRig t;
    t.launch();
    t.shell->openSettings();
    ASSERT_TRUE(t.window.isVisible());
    t.window.close();
    EXPECT_FALSE(t.window.isVisible());
    t.shell->openSettings();
    EXPECT_TRUE(t.window.isVisible());
}

TEST(AppShellTest, TheMenuBarsEditMenuActsOnTheFocusedField)
{
    ShellRig t;
    auto *field = new QLineEdit(u"hello"_s);
    t.window.setContent(field);
    t.launch();
    t.shell->openSettings();
    field->setFocus();
    ASSERT_EQ(t.window.focusWidget(), field);
    QMenu *edit = t.barMenu(1);
    ASSERT_NE(edit, nullptr);
    item(edit, u"Select All"_s)->trigger();
    item(edit, u"Cut"_s)->trigger();
    EXPECT_EQ(field->text(), u""_s);
    item(edit, u"Undo"_s)->trigger();
    EXPECT_EQ(field->text(), u"hello"_s);
}

TEST(AppShellTest, TheQuitItemEndsTheEventLoop)
{
    ShellRig t;
    t.launch();
    // Also while the window, which only hides when the user closes it, is open.
    t.shell->openSettings();
    QTimer::singleShot(0, t.statusMenu(), [&t] { item(t.statusMenu(), u"Quit Kestrin Parlo"_s)->trigger(); });
    // Only a broken quit item reaches this guard.
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, [] { QCoreApplication::exit(1); });
    guard.start(std::chrono::seconds(60));
    EXPECT_EQ(QCoreApplication::exec(), 0);
}

// The callbacks hold the shell weakly: once it is gone they do nothing.
TEST(AppShellTest, CallbacksDoNothingOnceTheShellIsGone)
{
    ShellRig t;
    t.launch();
    t.shell.reset();
    t.model->showSettings();
    t.model->showMenuSettings();
    t.model->showWheel();
    t.hotKeys->onTrigger(0);
    EXPECT_EQ(t.model->registerShortcut(controlOptionK), std::nullopt);
    EXPECT_NE(t.hotKeys->current(), controlOptionK) << "nothing was registered";
    EXPECT_FALSE(t.window.isVisible());
    EXPECT_FALSE(t.overlay->isOpen());
    EXPECT_EQ(t.model->settingsTab(), u"account"_s);
}

} // namespace

namespace {

struct FakeDesktopShortcut : DesktopShortcut {
    State state() const override { return current; }
    QString trigger() const override { return key; }
    bool configure() override { return true; }
    void report(State state, const QString &trigger = {})
    {
        current = state;
        key = trigger;
        Q_EMIT stateChanged();
    }
    State current = State::asking;
    QString key;
};

} // namespace

// The desktop's shortcut opens the ring and closes it again as the X11 shortcut does, its token
// first. On XWayland the program has its X grab too: while the desktop is asked or holds the
// shortcut no key is grabbed, and a key held from before is let go (it would take its key from
// the X applications and open nothing). Where the desktop gives no key, refuses or is gone, the
// program's own grab stands in and its presses open and close the ring.
TEST(AppShellTest, TheDesktopsShortcutTogglesTheRingAndStandsInForTheKeyGrab)
{
    ShellRig t;
    FakeDesktopShortcut portal;
    QStringList tokens;
    t.shell->setDesktopShortcut(&portal, [&tokens](const QString &token) { tokens.append(token); });
    t.launch();
    const Shortcut stored = t.model->prefs().shortcut;
    const std::set<FakeKeyGrabber::Combination> storedHeld{{stored.keyCode, stored.modifiers}};
    // The stored key pressed in an X application: true when the grab took it from the window.
    const auto pressKey = [&] {
        const bool taken = t.grabber->intercept(stored.keyCode, stored.modifiers);
        // The grab's press reaches the shell through the event loop.
        QCoreApplication::processEvents();
        return taken;
    };
    EXPECT_TRUE(t.grabber->held.empty()) << "no key is taken while the desktop is asked";
    EXPECT_TRUE(t.model->shortcutActive());
    EXPECT_FALSE(pressKey());
    EXPECT_FALSE(t.overlay->isOpen());

    portal.report(DesktopShortcut::State::bound, u"Shift+Super+P"_s);
    EXPECT_EQ(t.statusMenu()->actions().value(1)->text(), u"Open menu \u00B7 Super+Shift+P"_s)
        << "the desktop's key, not the stored one";
    Q_EMIT portal.activated(u"token-1"_s);
    EXPECT_TRUE(t.overlay->isOpen());
    Q_EMIT portal.activated(QString());
    EXPECT_FALSE(t.overlay->isOpen());
    EXPECT_EQ(tokens, QStringList{u"token-1"_s}) << "an empty token is none";

    for (const DesktopShortcut::State without : {DesktopShortcut::State::unavailable, DesktopShortcut::State::unbound}) {
        SCOPED_TRACE(static_cast<int>(without));
        // The desktop gives the ring no key: the program's own, and its presses toggle the ring.
        portal.report(without);
        EXPECT_EQ(t.grabber->held, storedHeld);
        EXPECT_TRUE(t.model->shortcutActive());
        EXPECT_EQ(t.statusMenu()->actions().value(1)->text(), u"Open menu \u00B7 Ctrl+Alt+Space"_s);
        EXPECT_TRUE(pressKey());
        EXPECT_TRUE(t.overlay->isOpen());
        EXPECT_TRUE(pressKey());
        EXPECT_FALSE(t.overlay->isOpen());

        // A restarted portal is asked again and holds it: the grab goes, the shortcut still
        // works, and the key is the X applications' again.
        portal.report(DesktopShortcut::State::asking);
        EXPECT_TRUE(t.grabber->held.empty());
        EXPECT_TRUE(t.model->shortcutActive());
        portal.report(DesktopShortcut::State::bound, u"Ctrl+Alt+Space"_s);
        EXPECT_TRUE(t.grabber->held.empty());
        EXPECT_TRUE(t.model->shortcutActive());
        EXPECT_FALSE(pressKey());
        EXPECT_FALSE(t.overlay->isOpen());
        // Neither does the settings window's retry take it back.
        QEvent activate(QEvent::WindowActivate);
        QCoreApplication::sendEvent(&t.window, &activate);
        EXPECT_TRUE(t.grabber->held.empty());
        Q_EMIT portal.activated(QString());
        EXPECT_TRUE(t.overlay->isOpen());
        Q_EMIT portal.activated(QString());
        EXPECT_FALSE(t.overlay->isOpen());
    }
}

// On Qt's wayland platform no key can be taken: while the desktop holds no shortcut the menus
// name no key, and once a portal (one that came back) holds it, they name the desktop's.
TEST(AppShellTest, WithoutAGrabTheMenusNameTheDesktopsKeyOnceItHoldsOne)
{
    ShellRig t(false);
    FakeDesktopShortcut portal;
    t.shell->setDesktopShortcut(&portal);
    t.launch();
    portal.report(DesktopShortcut::State::unavailable);
    EXPECT_EQ(t.statusMenu()->actions().value(1)->text(), u"Open menu"_s);

    portal.report(DesktopShortcut::State::asking);
    portal.report(DesktopShortcut::State::bound, u"Shift+Super+P"_s);
    EXPECT_TRUE(t.model->shortcutActive());
    EXPECT_EQ(t.statusMenu()->actions().value(1)->text(), u"Open menu \u00B7 Super+Shift+P"_s);
    EXPECT_EQ(lines(t.barMenu(0)), lines(t.statusMenu()));
}
