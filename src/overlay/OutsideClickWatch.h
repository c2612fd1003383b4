#pragma once

#include <QObject>

namespace parlo {

// Tells the overlay that the user clicked into another application. The panels take focus
// when shown, so such a click moves activation to that application's window; clicks that
// move focus between this application's own windows (the ring and its companion panel)
// leave it active and are not reported.
class OutsideClickWatch : public QObject {
    Q_OBJECT
public:
    explicit OutsideClickWatch(QObject *parent = nullptr);

    // Reports from now on, until disarm.
    void arm() { m_armed = true; }
    void disarm() { m_armed = false; }
    bool armed() const { return m_armed; }

    // Connected to the application's state; public so that tests can feed it.
    void applicationStateChanged(Qt::ApplicationState state);

Q_SIGNALS:
    void outsideClick();

private:
    bool m_armed = false;
};

} // namespace parlo
