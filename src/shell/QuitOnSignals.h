#pragma once

#include <QObject>

class QSocketNotifier;

namespace parlo {

// Ends the event loop when the session asks the program to stop (SIGTERM at logout, SIGINT
// from a terminal, SIGHUP when the terminal goes), so that it leaves through the normal
// path: windows closed, the shortcut released, everything pending written. The signal
// handler only writes a byte to a socket; the quit happens on the event loop.
class QuitOnSignals : public QObject {
    Q_OBJECT
public:
    explicit QuitOnSignals(QObject *parent = nullptr);
    ~QuitOnSignals() override;
    QuitOnSignals(const QuitOnSignals &) = delete;
    QuitOnSignals &operator=(const QuitOnSignals &) = delete;

private:
    QSocketNotifier *m_notifier = nullptr;
};

} // namespace parlo
