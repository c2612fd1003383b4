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

    // Nothing on success, otherwise the message to show.
    std::optional<QString> registerShortcut(const Shortcut &shortcut);

    const std::optional<Shortcut> &current() const { return m_current; }

    // Called on the main thread, from the event loop, for each press of the shortcut.
    std::function<void()> onTrigger;

    static QString refusalMessage(const Shortcut &shortcut);

private:
    std::unique_ptr<KeyGrabber> m_grabber;
    std::optional<Shortcut> m_current;
};

} // namespace parlo
