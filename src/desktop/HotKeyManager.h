#pragma once

#include "KeyGrabber.h"
#include "Shortcut.h"

#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace parlo {

// Holds the one global shortcut that opens the ring. A change claims the new
// combination before it gives up the old one, so a refused change never leaves the
// user without a working shortcut.
class HotKeyManager : public QObject {
    Q_OBJECT
public:
    // Without a grabber (no X11 display) every registration is refused.
    explicit HotKeyManager(std::unique_ptr<KeyGrabber> grabber, QObject *parent = nullptr);
    ~HotKeyManager() override;

    // Nothing on success, otherwise the message to show. A combination without control,
    // option or command is refused: it would take a plain key from every application.
    std::optional<QString> registerShortcut(const Shortcut &shortcut);

    const std::optional<Shortcut> &current() const { return m_current; }
    // Whether the desktop lets this process take a key at all.
    bool canGrab() const { return m_grabber != nullptr; }
    // Whether the current shortcut works: grabbed, or let go only while it is recorded.
    bool isActive() const;

    // While the shortcut is being recorded its keys must reach this application, so the
    // grab of the current shortcut is let go. Registering during the pause claims the new
    // combination at once; resume claims whatever is current then. Resume answers the
    // message to show when the current shortcut could not be claimed again (another
    // application took it meanwhile); it stays current and a later registration of it
    // tries again.
    void suspend();
    std::optional<QString> resume();
    bool isSuspended() const { return m_suspended; }
    // Lets the current shortcut's keys go while the desktop holds the shortcut for the program:
    // a grab of ours would take its key from the X applications and open nothing. The shortcut
    // stays current; registering it again claims it.
    void letGo();

    // Called on the main thread, from the event loop, for each press of the shortcut.
    std::function<void(quint32 time)> onTrigger;

    static QString refusalMessage(const Shortcut &shortcut);

Q_SIGNALS:
    void activeChanged();

private:
    bool claim(const Shortcut &shortcut);
    // Announces a change of isActive() since `before`.
    void announce(bool before);

    std::unique_ptr<KeyGrabber> m_grabber;
    std::optional<Shortcut> m_current;
    bool m_held = false; // the current shortcut is grabbed
    bool m_suspended = false;
    bool m_heldWhenSuspended = false; // resume claims a shortcut that worked before
};

} // namespace parlo
