/*
 * Turns key combinations, pointer moves and clicks into text commands for a helper process and
 * checks its answer to each. The helper has to be started by connect() first, since send() refuses
 * to write unless the process runs. Keysyms are translated to evdev codes by a fixed table before
 * anything is sent, and one line is read back for each line written. Closing the helper's input
 * ends it.
 */
#include "KWinFakeInput.h"

#include "DesktopProbe.h"

#include <linux/input-event-codes.h>

#include <algorithm>
#include <iterator>
#include <optional>
#include <utility>
#include <vector>

using namespace std::chrono_literals;

namespace parlo::e2e {

namespace {

// Long enough for any answer of a compositor that is not stuck.
constexpr int answerLimitMs = 5000;

// A moment between events, as a person's: KWin and its clients see each on its own.
void pause(std::chrono::milliseconds length)
{
    // The condition never holds, so the wait runs for its full length.
    probe::waitFor([] { return false; }, length);
}

// The key of a US keyboard that types the keysym, for each key the tests press.
std::optional<quint32> evdevCode(quint32 keysym)
{
    // A keysym without a row here makes keys() fail, so a test that presses a new key needs one
    // added.
    static constexpr std::pair<quint32, quint32> codes[] = {
        {key::super, KEY_LEFTMETA}, {key::control, KEY_LEFTCTRL}, {key::shift, KEY_LEFTSHIFT},
        {key::alt, KEY_LEFTALT},    {key::escape, KEY_ESC},       {key::home, KEY_HOME},
        {key::end, KEY_END},        {key::down, KEY_DOWN},        {key::f4, KEY_F4},
        {key::space, KEY_SPACE},    {key::a, KEY_A},              {key::p, KEY_P},
    };
    const auto *found = std::find_if(std::begin(codes), std::end(codes),
                                     [&](const auto &code) { return code.first == keysym; });
    return found != std::end(codes) ? std::optional(found->second) : std::nullopt;
}

} // namespace

KWinFakeInput::~KWinFakeInput()
{
    if (m_helper.state() == QProcess::NotRunning)
        return;
    // Its end of input makes it let go of its device and leave.
    m_helper.closeWriteChannel();
    if (!m_helper.waitForFinished(2000)) {
        m_helper.kill();
        m_helper.waitForFinished(2000);
    }
}

bool KWinFakeInput::connect()
{
    // The helper's error messages go to the test's own stderr, which leaves its stdout to the
    // protocol answers.
    m_helper.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_helper.start(QStringLiteral(PARLO_KWIN_INPUT), {});
    if (!m_helper.waitForStarted(answerLimitMs))
        return false;
    // The limit applies to each wait for more bytes; a helper that exits early also ends the loop
    // with false.
    while (!m_helper.canReadLine())
        if (!m_helper.waitForReadyRead(answerLimitMs))
            return false;
    return m_helper.readLine().trimmed() == "ready";
}

bool KWinFakeInput::keys(std::initializer_list<quint32> keysyms)
{
    // All codes are resolved before the first press, so an unknown keysym returns with no key held
    // down.
    std::vector<quint32> codes;
    for (const quint32 keysym : keysyms) {
        const std::optional<quint32> code = evdevCode(keysym);
        if (!code)
            return false;
        codes.push_back(*code);
    }
    bool sent = true;
    for (const quint32 code : codes) {
        sent = sent && send("key " + QByteArray::number(code) + " 1");
        pause(20ms);
    }
    for (auto it = std::rbegin(codes); it != std::rend(codes); ++it) {
        // send() stands first so that a release is attempted even after an earlier failure.
        // Control, Alt, Space is let go as Space, Alt, Control.
        sent = send("key " + QByteArray::number(*it) + " 0") && sent;
        pause(20ms);
    }
    return sent;
}

bool KWinFakeInput::move(QPoint at)
{
    return send("move " + QByteArray::number(at.x()) + ' ' + QByteArray::number(at.y()));
}

bool KWinFakeInput::click(QPoint at)
{
    if (!move(at))
        return false;
    pause(50ms);
    const QByteArray button = QByteArray::number(BTN_LEFT);
    return send("button " + button + " 1") && send("button " + button + " 0");
}

bool KWinFakeInput::send(const QByteArray &line)
{
    if (m_helper.state() != QProcess::Running)
        return false;
    m_helper.write(line + '\n');
    while (!m_helper.canReadLine())
        if (!m_helper.waitForReadyRead(answerLimitMs))
            return false;
    return m_helper.readLine().trimmed() == "ok";
}

} // namespace parlo::e2e
