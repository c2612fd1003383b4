#pragma once

#include <QObject>

class QWindow;

namespace parlo {

// Tells the overlay that the user clicked into another application. The panels take focus
// when shown, so such a click moves activation to that application's window; clicks that
// move focus between this application's own windows (the ring and its companion panel)
// leave it active and are not reported. Only a loss of activation after one of our windows
// has taken the focus counts: Qt reports that the application lost the focus a moment
// after the fact, so a loss from before the panel was shown (the user left the settings
// window and pressed the shortcut at once) may arrive after arming.
class OutsideClickWatch : public QObject {
    Q_OBJECT
public:
    explicit OutsideClickWatch(QObject *parent = nullptr);

    // Reports from now on, until disarm, once one of our windows has the focus.
    void arm()
    {
        m_armed = true;
        m_focusTaken = false;
    }
    void disarm() { m_armed = false; }
    bool armed() const { return m_armed; }

    // Connected to the application's state and focus window; public so that tests can feed them.
    void applicationStateChanged(Qt::ApplicationState state);
    void focusWindowChanged(QWindow *window);

Q_SIGNALS:
    void outsideClick();

private:
    bool m_armed = false;
    bool m_focusTaken = false;
};

} // namespace parlo
