#pragma once

// The whole program as a user meets it: the real parlo against the reference service, with
// mousepad (or a GTK password field) holding the text. Everything is driven the way a person
// drives it, keys and clicks through XTest; what parlo shows is read back through its
// accessible tree, the editor's text through AT-SPI, and every step leaves a picture of the
// screen in the test's folder.
#include "DesktopProbe.h"
#include "ServiceProcess.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QJsonObject>
#include <QPoint>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <chrono>
#include <memory>
#include <optional>
#include <utility>

namespace parlo::e2e {

// The token the service knows as the demo account's from its start.
inline const QString seededToken = QStringLiteral("e2e-session-token");
inline const QString ringTitle = QStringLiteral("Kestrin Parlo menu");
inline const QString resultTitle = QStringLiteral("Kestrin Parlo draft");
inline const QString editorTitle = QStringLiteral("Kestrin Parlo Saved editor");
inline const QString settingsTitle = QStringLiteral("Kestrin Parlo");

// Where the pointer rests when the shortcut is pressed: over the editor, away from the
// screen's edges, so the ring is centred on it.
inline const QPoint ringSpot(640, 420);

// The preferences a user who has agreed to the AI processing has.
QJsonObject consenting();

// The middle of an object on the screen.
QPoint centre(AtspiAccessible *accessible);

// Runs a program of the session to its end with the input; true when it succeeded.
bool run(const QString &program, const QStringList &arguments, const QByteArray &input = {});

// One scenario: the service, the keyring and the preferences as the user left them, parlo
// started against them, and the application the user works in.
class ParloSession : public ::testing::Test {
protected:
    struct Start {
        bool signedIn = true;
        QJsonObject preferences = consenting();
        QStringList environment = {}; // more variables for parlo, "NAME=value"
    };

    void SetUp() override;
    void TearDown() override;

    // Saves a picture of the screen as it is now, numbered in the order of the steps.
    void step(const QString &what);

    // The service answers a job at its first poll; parlo starts with the keyring and the
    // preferences of `how` and is ready once it listens for the shortcut.
    bool start(const Start &how);
    // Starts parlo again, with the preferences and the keyring as it left them.
    bool restart();

    // The keyring's name for the items of this service, as parlo keys its session.
    QString vaultService() const;
    // The session token the keyring holds for this service, if any.
    std::optional<QString> storedToken() const;
    // Everything parlo printed, over all its starts.
    QByteArray parloOutput();

    // Mousepad with the text, in front and waiting for keys.
    bool openMousepad(const QString &text);
    // The GTK window with a password field holding "hunter2 secret", in front.
    bool openPasswordField();
    // Brings the user's application to the front, whatever window of parlo has the focus.
    bool activate();
    // Selects a whole line of the editor with the keyboard, as a user does.
    bool selectLine(int line);
    // The offsets of the needle in the editor, in code points as GTK counts them.
    std::pair<int, int> span(const QString &needle) const;

    // A window of parlo by its title, while it is on the screen.
    atspi::Object<AtspiAccessible> window(const QString &title);
    bool shown(const QString &title) { return window(title) != nullptr; }
    // Whether the window of parlo is on the screen and has the keyboard.
    bool active(const QString &title);
    // An object on the screen in a window of parlo, once it is there.
    atspi::Object<AtspiAccessible> waitFor(const QString &title, AtspiRole role, const QString &name,
                                           std::chrono::milliseconds limit = std::chrono::seconds(10));
    // An object on the screen in any window of parlo (a menu, a pop-up list), once it is there.
    atspi::Object<AtspiAccessible> waitForAnywhere(AtspiRole role, const QString &name,
                                                   std::chrono::milliseconds limit = std::chrono::seconds(10));
    // Clicks the middle of a control of parlo, once it is on the screen.
    bool click(const QString &title, AtspiRole role, const QString &name);
    bool clickAnywhere(AtspiRole role, const QString &name);
    // Quits parlo with the quit item of the settings window's menu bar, as a user without a
    // tray does; true once it has ended by itself.
    bool quitFromMenuBar();
    // The text of a text control of parlo, once it is shown; empty when it is not.
    QString textOf(const QString &title, const QString &name);
    // Whether a control of parlo is on the screen now.
    bool showsNow(const QString &title, AtspiRole role, const QString &name);
    // Whether a label with the text comes on the screen in the window.
    bool says(const QString &title, const QString &text,
              std::chrono::milliseconds limit = std::chrono::seconds(10));

    // Presses the keys (an xdotool key argument) with the pointer at the ring's spot; true
    // once the ring is on the screen with the caption.
    bool openRing(const QString &keys = QStringLiteral("ctrl+alt+space"), const QString &caption = QStringLiteral("Reply"),
                  QPoint at = ringSpot);
    // Opens the ring and picks an action on it; true once the result panel shows.
    bool choose(const QString &action);
    // Waits until the result panel shows the draft.
    bool draftShown(const QString &draft);
    bool overlayClosed();

    static QString clipboard();

    QTemporaryDir dir;
    QString steps;
    int stepCount = 0;
    std::unique_ptr<ServiceProcess> service;
    std::unique_ptr<probe::Program> parlo;
    std::unique_ptr<probe::Program> target;
    atspi::Object<AtspiAccessible> editor;

private:
    bool launch();

    QStringList m_environment;
    QByteArray m_earlierOutput; // of the starts of parlo that have ended
};

} // namespace parlo::e2e
