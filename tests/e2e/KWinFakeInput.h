#pragma once

// The keyboard and pointer of a KWin session whose virtual output has no devices: KWin's
// fake-input protocol, spoken by the helper parlo_kwin_input, which this class runs. The remote
// input of the other Wayland lanes: keys named as X keysyms, pressed as a US keyboard's evdev
// codes (linux/input-event-codes.h), which is what the protocol takes.
#include "RemoteInput.h"

#include <QPoint>
#include <QProcess>

#include <initializer_list>

namespace parlo::e2e {

class KWinFakeInput : public RemoteInput {
public:
    KWinFakeInput() = default;
    ~KWinFakeInput() override;
    KWinFakeInput(const KWinFakeInput &) = delete;
    KWinFakeInput &operator=(const KWinFakeInput &) = delete;

    // Starts the helper; true once KWin has given it a device.
    bool connect();
    // Presses the keys in order and lets them go in reverse: a combination. False for a key
    // without an evdev code here.
    bool keys(std::initializer_list<quint32> keysyms) override;
    bool move(QPoint at) override;
    // A left click at the point.
    bool click(QPoint at) override;

private:
    // One line to the helper; true once KWin has taken the event.
    bool send(const QByteArray &line);

    QProcess m_helper;
};

} // namespace parlo::e2e
