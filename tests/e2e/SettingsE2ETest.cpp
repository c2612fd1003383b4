// The settings a user changes in the settings window, the interface language and the global
// shortcut, as they show everywhere else: in the tray icon's menu, on the ring and in which
// keys open it, and again after the program has been quit and started anew. The session has
// no tray host of its own; the test starts one (trayer), so the menu read is the tray's.
#include "DesktopProbe.h"
#include "ParloSession.h"

#include <gtest/gtest.h>

#include <QStringList>

#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>

#include <X11/keysym.h>

#include <cstdlib>
#include <memory>

using namespace parlo;
using namespace parlo::e2e;
using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

const QString ukrainian = u"Українська"_s;
const QString newShortcut = u"Ctrl+Alt+K"_s;
const QString changeShortcut = u"Змінити комбінацію"_s;

// The tray menu and the ring's buttons (its six actions, then Close and the menu settings), as
// a Ukrainian user reads them.
const QStringList trayMenuInUkrainian{u"Kestrin Parlo"_s, u"Відкрити меню · Ctrl+Alt+K"_s, u"Збережене · 1–9 / 0"_s,
                                      u"Налаштування…"_s, u"Завершити Kestrin Parlo"_s};
const QStringList ringButtonsInUkrainian{u"Відповісти"_s,  u"Перекласти"_s,          u"Переписати"_s,
                                         u"Підсумувати"_s, u"Виправити розкладку"_s, u"Збережене"_s,
                                         u"Закрити"_s,     u"Меню"_s};

class SettingsChange : public ParloSession {
protected:
    void TearDown() override
    {
        ParloSession::TearDown();
        tray.reset();
    }

    bool startTray()
    {
        tray = std::make_unique<probe::Program>(u"trayer"_s,
                                                QStringList{u"--edge"_s, u"top"_s, u"--align"_s, u"right"_s,
                                                            u"--widthtype"_s, u"pixel"_s, u"--width"_s, u"120"_s,
                                                            u"--height"_s, u"28"_s});
        return probe::waitFor(probe::trayHostRuns);
    }

    // The middle of parlo's icon in the tray, once it is there.
    QPoint trayIcon()
    {
        QPoint icon;
        probe::waitFor([&icon] {
            for (const quint32 window : probe::visibleWindows({u"--classname"_s, u"^parlo$"_s})) {
                const QRect frame = probe::windowGeometry(window);
                if (frame.width() < 64)
                    icon = frame.center();
            }
            return !icon.isNull();
        });
        return icon;
    }

    // Opens the icon's menu with the context click and moves into it with the keyboard, as a
    // screen reader user does; the menu, as the focus events name it (a pop-up menu without a
    // parent window is not in the application's tree).
    atspi::Object<AtspiAccessible> openTrayMenu()
    {
        probe::FocusWatch focus(parlo->pid());
        const QPoint icon = trayIcon();
        if (icon.isNull()) {
            ADD_FAILURE() << "no icon in the tray";
            return nullptr;
        }
        const QStringList ofParlo{u"--classname"_s, u"^parlo$"_s};
        const QList<quint32> before = probe::visibleWindows(ofParlo);
        if (!probe::xdotool({u"mousemove"_s, QString::number(icon.x()), QString::number(icon.y()), u"click"_s,
                             u"3"_s})
            || !probe::waitFor([&] { return probe::visibleWindows(ofParlo).size() > before.size(); })) {
            ADD_FAILURE() << "the tray menu did not open";
            return nullptr;
        }
        // The keys go to the menu once it is mapped; the first may come before it took the
        // keyboard, and is pressed again until an item of the menu has the focus.
        atspi::Object<AtspiAccessible> menu;
        for (int attempt = 0; attempt < 10 && !menu; ++attempt) {
            probe::xdotool({u"key"_s, u"Down"_s});
            probe::waitFor(
                [&] {
                    const atspi::Object<AtspiAccessible> item = focus.last();
                    if (item && atspi_accessible_get_role(item.get(), nullptr) == ATSPI_ROLE_MENU_ITEM)
                        menu.reset(atspi_accessible_get_parent(item.get(), nullptr));
                    return menu != nullptr;
                },
                1s);
        }
        step(u"tray-menu"_s);
        return menu;
    }

    // The ring's buttons, with the ring opened by the keys over the user's editor.
    QStringList ringButtons(const QString &keys, const QString &firstButton)
    {
        if (!activate() || !openRing(keys, firstButton))
            return {};
        const atspi::Object<AtspiAccessible> ring = window(ringTitle);
        const QStringList buttons = ring ? probe::showingNames(ring.get(), ATSPI_ROLE_PUSH_BUTTON) : QStringList();
        probe::xdotool({u"key"_s, u"Escape"_s});
        EXPECT_TRUE(overlayClosed());
        return buttons;
    }

    // Ukrainian and Ctrl+Alt+K wherever they show: the tray menu, the ring and its keys.
    void expectInEffect()
    {
        {
            const atspi::Object<AtspiAccessible> menu = openTrayMenu();
            ASSERT_TRUE(menu) << "the tray menu did not open";
            EXPECT_EQ(probe::showingNames(menu.get(), ATSPI_ROLE_MENU_ITEM), trayMenuInUkrainian);
            probe::xdotool({u"key"_s, u"Escape"_s});
        }
        EXPECT_EQ(ringButtons(u"ctrl+alt+k"_s, ringButtonsInUkrainian.first()), ringButtonsInUkrainian);

        // Ctrl+Alt+Space, the default, is free again: it opens nothing, and nobody holds it any more.
        ASSERT_TRUE(activate());
        ASSERT_TRUE(probe::xdotool({u"key"_s, u"ctrl+alt+space"_s}));
        // Had the key still opened the ring, it would be up by now.
        probe::waitFor([] { return false; }, 1s);
        step(u"ctrl-alt-space"_s);
        EXPECT_FALSE(shown(ringTitle)) << "Ctrl+Alt+Space still opens the ring";
        EXPECT_FALSE(probe::grabbedElsewhere(XK_space, XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1))
            << "Ctrl+Alt+Space is still grabbed";
        EXPECT_TRUE(probe::grabbedElsewhere(XK_k, XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1)) << "Ctrl+Alt+K is not grabbed";
    }

    std::unique_ptr<probe::Program> tray;
};

TEST_F(SettingsChange, LanguageAndShortcutHoldEverywhereAndAfterARestart)
{
    ASSERT_TRUE(startTray());
    ASSERT_TRUE(openMousepad(u"A note.\n"_s));
    ASSERT_TRUE(start({}));
    ASSERT_TRUE(probe::waitFor([&] { return active(settingsTitle); })) << "the settings window is not in front";

    // The language pop-up, known by the label a screen reader gives it, and its Ukrainian.
    atspi::Object<AtspiAccessible> frame = window(settingsTitle);
    ASSERT_TRUE(frame);
    const atspi::Object<AtspiAccessible> language =
        probe::findShowingLabelled(frame.get(), ATSPI_ROLE_COMBO_BOX, u"Interface language"_s);
    ASSERT_TRUE(language) << "no pop-up labelled Interface language";
    EXPECT_EQ(probe::name(language.get()), u"English"_s);
    ASSERT_TRUE(probe::click(centre(language.get())));
    step(u"languages"_s);
    ASSERT_TRUE(click(settingsTitle, ATSPI_ROLE_LIST_ITEM, ukrainian));
    EXPECT_TRUE(waitFor(settingsTitle, ATSPI_ROLE_COMBO_BOX, ukrainian));
    ASSERT_TRUE(waitFor(settingsTitle, ATSPI_ROLE_PUSH_BUTTON, changeShortcut)) << "the page is not in Ukrainian";
    step(u"ukrainian"_s);

    // The shortcut recorder takes the next combination pressed.
    ASSERT_TRUE(click(settingsTitle, ATSPI_ROLE_PUSH_BUTTON, changeShortcut));
    ASSERT_TRUE(waitFor(settingsTitle, ATSPI_ROLE_PUSH_BUTTON, u"Натисни комбінацію… Esc — скасувати"_s));
    step(u"recording"_s);
    ASSERT_TRUE(probe::xdotool({u"key"_s, u"ctrl+alt+k"_s}));
    EXPECT_TRUE(says(settingsTitle, newShortcut));
    EXPECT_TRUE(waitFor(settingsTitle, ATSPI_ROLE_PUSH_BUTTON, changeShortcut)) << "still recording";
    EXPECT_TRUE(says(settingsTitle, u"Збережено"_s));
    step(u"recorded"_s);

    {
        SCOPED_TRACE("changed");
        expectInEffect();
    }

    // Quit from the tray menu, then start again: both settings are still in effect.
    {
        const atspi::Object<AtspiAccessible> menu = openTrayMenu();
        ASSERT_TRUE(menu);
        const atspi::Object<AtspiAccessible> quit =
            probe::findShowing(menu.get(), ATSPI_ROLE_MENU_ITEM, u"Завершити Kestrin Parlo"_s);
        ASSERT_TRUE(quit);
        ASSERT_TRUE(probe::click(centre(quit.get())));
    }
    ASSERT_EQ(parlo->waitForEnd(), 0) << "parlo did not quit";
    step(u"quit"_s);
    ASSERT_TRUE(restart());
    ASSERT_TRUE(probe::waitFor([&] { return active(settingsTitle); })) << "the settings window is not in front";
    EXPECT_TRUE(waitFor(settingsTitle, ATSPI_ROLE_COMBO_BOX, ukrainian));
    EXPECT_TRUE(says(settingsTitle, newShortcut));
    EXPECT_TRUE(waitFor(settingsTitle, ATSPI_ROLE_PUSH_BUTTON, changeShortcut));
    {
        SCOPED_TRACE("restarted");
        expectInEffect();
    }
}

} // namespace
