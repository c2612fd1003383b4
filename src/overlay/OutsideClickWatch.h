#pragma once

#include <QObject>

#include <functional>
#include <memory>

class QWindow;

namespace parlo {

// Tells the overlay that the user clicked into another application. The panels take focus
// when shown, so such a click moves activation to that application's window; clicks that
// move focus between this application's own windows (the ring and its companion panel)
// leave it active and are not reported. Only a loss of activation after one of our windows
// has taken the focus counts: Qt reports that the application lost the focus a moment
// after the fact, so a loss from before the panel was shown (the user left the settings
// window and pressed the shortcut at once) may arrive after arming.
//
// Under a window manager whose focus follows the mouse, activation also moves when the
// pointer merely passes over another window, and a click there afterwards moves nothing.
// On X11 the watch therefore also sees every button press on the screen (XInput 2 raw
// events) while armed: a press outside our windows is the click, and a loss of activation
// with the pointer resting over another window and no button down is the pointer passing by.
class OutsideClickWatch : public QObject {
    Q_OBJECT
public:
    explicit OutsideClickWatch(QObject *parent = nullptr);
    ~OutsideClickWatch() override;

    // Where the pointer is and whether a button is down, at the moment it is asked.
    struct Pointer {
        bool overOurs = true;
        bool buttonDown = false;
    };

    // Opens the press watch's own X connection, once: called while the program is idle, so
    // that showing the ring never waits for it. arm() does it when nothing did before.
    void prepare();
    // Reports from now on, until disarm, once one of our windows has the focus.
    void arm();
    void disarm();
    bool armed() const { return m_armed; }

    // Connected to the application's state and focus window; public so that tests can feed them.
    void applicationStateChanged(Qt::ApplicationState state);
    void focusWindowChanged(QWindow *window);
    // A button pressed anywhere on the screen, seen by the press watch.
    void buttonPressed(const Pointer &at);

    // Set when presses are watched (the X11 watch, or a test standing in for it): then a
    // loss of activation is only a click when the pointer says so.
    std::function<Pointer()> pointer;

Q_SIGNALS:
    void outsideClick();

private:
    bool m_armed = false;
    bool m_focusTaken = false;
    bool m_prepared = false; // the press watch was tried, whether or not it could be had
    struct PressWatch;
    std::unique_ptr<PressWatch> m_presses;
};

} // namespace parlo
