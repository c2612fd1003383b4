#pragma once

#include <QObject>
#include <QString>

namespace parlo {

// The global shortcut as the desktop itself holds it for the program (the GlobalShortcuts
// portal of Wayland desktops): the desktop owns the key, shows and changes it in its own
// settings, and tells the program when it is pressed. The shell opens the ring on each
// activation; the settings window shows the desktop's key and offers its settings. The
// desktop implements it; the model and the views see only this.
class DesktopShortcut : public QObject {
    Q_OBJECT
public:
    enum class State {
        asking,      // the desktop is being asked; nothing is known yet
        bound,       // the desktop holds the shortcut and gives it a key
        unbound,     // the desktop holds it without a key: nothing opens the ring
        unavailable, // no such service, it refused, or it did not answer
    };

    using QObject::QObject;

    virtual State state() const = 0;
    // The key as the desktop describes it ("Ctrl+Alt+Space", "<Super>period"); empty when it
    // names none. ShortcutText::fromDesktop makes the card's text of it.
    virtual QString trigger() const = 0;
    // Opens the desktop's own dialog or settings page for the shortcut; false when there is none
    // or it could not be opened.
    virtual bool configure() = 0;

Q_SIGNALS:
    void stateChanged();
    // The shortcut was pressed. The token, possibly empty, is the desktop's leave for the window
    // that opens in answer to take the focus.
    void activated(const QString &activationToken);
};

} // namespace parlo
