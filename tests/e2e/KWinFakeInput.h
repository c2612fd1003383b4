#pragma once

// The keyboard and pointer of a KWin session whose virtual output has no devices: KWin's
// fake-input protocol, spoken by the helper parlo_kwin_input, which this class runs. The same
// shape as the sway lane's remote input, with keys as evdev codes (linux/input-event-codes.h).
#include <QPoint>
#include <QProcess>

#include <initializer_list>

namespace parlo::e2e {

class KWinFakeInput {
public:
    KWinFakeInput() = default;
    ~KWinFakeInput();
    KWinFakeInput(const KWinFakeInput &) = delete;
    KWinFakeInput &operator=(const KWinFakeInput &) = delete;

    // Starts the helper; true once KWin has given it a device.
    bool connect();
    // Presses the keys in order and lets them go in reverse: a combination.
    bool keys(std::initializer_list<quint32> codes);
    bool move(QPoint at);
    // A left click at the point.
    bool click(QPoint at);

private:
    // One line to the helper; true once KWin has taken the event.
    bool send(const QByteArray &line);

    QProcess m_helper;
};

} // namespace parlo::e2e
