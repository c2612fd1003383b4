#pragma once

// The whole program in a headless Wayland session (sway or mutter from wayland-session.sh, KWin
// from kwin-session.sh): parlo on Qt's wayland platform, the user's editor a native Wayland
// client, keys and the pointer from the seat's remote input as a person's, and what parlo shows
// read through its accessible tree.
#include "ParloSession.h"
#include "RemoteInput.h"

#include <functional>
#include <memory>

namespace parlo::e2e {

// Mousepad on the file, drawn through the GDK backend (wayland, or x11 for XWayland).
std::unique_ptr<probe::Program> waylandMousepad(const QString &file,
                                                const QString &gdkBackend = QStringLiteral("wayland"));

class WaylandSession : public ParloSession {
protected:
    // A Wayland session with its remote input, or a failure.
    void SetUp() override;

    // The seat's input of the lane's compositor; none when it cannot be reached.
    virtual std::unique_ptr<RemoteInput> connectInput() = 0;

    // The editor the function starts on the file of the text, once it holds the text and has
    // the keyboard.
    bool openEditor(const std::function<std::unique_ptr<probe::Program>(const QString &file)> &start,
                    const QString &text);
    // Mousepad, as above; unlike the X11 sessions' a Wayland client unless asked for XWayland.
    bool openMousepad(const QString &text, const QString &gdkBackend = QStringLiteral("wayland"));

    // parlo and its settings window, which every start shows, closed as the user closes it: the
    // editor (if any) has the keyboard again.
    bool startParlo();
    // The settings window closed through the compositor, and the editor's keyboard back.
    bool closeSettings();
    // `parlo --toggle` as the desktop runs it: the compositor's binding (Super+P) in sway, the
    // user's command shortcut (Meta+P) in KWin; in mutter the test runs it, as
    // gnome-settings-daemon would run a custom shortcut's.
    bool toggle();
    // The toggle with the pointer at the spot; true once the ring shows.
    bool openRingAt(QPoint at);
    bool ringShows();
    // Whether the ring shows centred on the point (within a pixel or two); the pointer's place
    // may come a moment after the ring shows at a fallback place.
    bool ringCentredOn(QPoint at);
    // Selects the sentence of the sample note with the keyboard, as a user does.
    bool selectSentence();
    // Clicks the middle of a control of parlo through the remote input, once it is on the screen.
    bool clickOn(const QString &title, AtspiRole role, const QString &name);

    // With the sentence of the sample note selected: the ring opens centred on the spot, Reply
    // drafts from the sentence, and Insert replaces exactly the selection with the draft.
    void replyThenInsertAt(QPoint spot);

    std::unique_ptr<RemoteInput> input;
};

} // namespace parlo::e2e
