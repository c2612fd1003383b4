#pragma once

#include <QObject>
#include <QPointF>

class QScreen;

namespace parlo {

class ParloPanel;

// Where the overlay's panels are shown when they cannot be windows placed on the desktop by
// themselves (a Wayland session: a client may neither place its windows nor read the
// pointer). The stage holds the panels inside a surface of its own and learns from that
// surface where the pointer is. Without a stage each panel is a window of its own and the
// pointer is read at once.
class OverlayStage : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // From now on the panel lives inside the stage. Called once per panel, before it is shown.
    virtual void host(ParloPanel &panel) = 0;
    // Puts the stage on the screen; pointerAt follows once the pointer's place is known, or a
    // fallback place when it is not known in time.
    virtual void open() = 0;
    virtual void close() = 0;
    virtual bool isOpen() const = 0;

Q_SIGNALS:
    // Where the pointer is, in Qt's global coordinates, and on which screen. `exact` is false
    // for the fallback place; the first motion of the pointer then follows with true.
    void pointerAt(QPointF position, QScreen *screen, bool exact);
    // A click on the stage outside every panel.
    void outsideClick();
};

} // namespace parlo
