#pragma once

#include "KeyGrabber.h"

#include <QAbstractNativeEventFilter>
#include <QObject>

#include <memory>
#include <vector>

struct xcb_connection_t;

namespace parlo {

// Global keys through passive key grabs on the X root window. A combination is grabbed
// with every NumLock and CapsLock state so that those locks do not disable it; presses
// are read from Qt's own X connection through a native event filter. When the keyboard
// map changes (another layout set, a keyboard plugged in) every combination is grabbed
// again on the key codes of the new map.
class XcbKeyGrabber : public KeyGrabber, public QAbstractNativeEventFilter {
public:
    XcbKeyGrabber(xcb_connection_t *connection, quint32 root);
    ~XcbKeyGrabber() override;

    // The grabber on the application's X connection, or nothing when Qt does not run on X11.
    static std::unique_ptr<XcbKeyGrabber> forApplication();

    bool grab(quint32 keyCode, quint32 modifiers) override;
    void release(quint32 keyCode, quint32 modifiers) override;

    bool nativeEventFilter(const QByteArray &eventType, void *message, qintptr *result) override;

private:
    struct Grab {
        quint32 keyCode;
        quint32 modifiers;
        std::vector<quint8> keycodes; // X key codes of the physical key
        quint16 mask;                 // X modifier mask without lock variants
        quint16 lockMasks;            // NumLock | CapsLock on this server
    };

    void ungrab(const Grab &grab);
    void regrab();

    xcb_connection_t *m_connection;
    quint32 m_root;
    quint8 m_xkbEvent = 0;        // the XKB extension's event code, 0 without it
    bool m_regrabQueued = false;
    QObject m_queue;              // runs the queued regrab; goes with the grabber
    std::vector<Grab> m_grabs;
    quint8 m_held = 0;            // key code of a grabbed key that is down
    quint8 m_releasedKey = 0;     // last release, to spot auto-repeat pairs
    quint32 m_releasedTime = 0;
};

} // namespace parlo
