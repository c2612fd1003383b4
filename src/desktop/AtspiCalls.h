#pragma once

#include "AtspiBatch.h"
#include "AtspiHandles.h"

#include <QDeadlineTimer>
#include <QString>

#include <algorithm>
#include <chrono>
#include <optional>
#include <vector>

// The calls to other applications' accessible objects that capture and insertion share.
namespace parlo {

// A hung application must not freeze the ring for libatspi's default of 15 s. The same
// limit holds for an application that has just started (libatspi would grant it more),
// so that a call either answers within it or is known to have timed out.
inline constexpr int callTimeoutMs = 1000;

// The time that AT-SPI calls may wait. With a total, each call may wait only for what
// is left of it, so an application that does not answer costs the rest of the total and
// no more; without one, each call may wait callTimeoutMs. libatspi's timeout is one
// setting for the process, so it is set before every call and put back afterwards. Its
// wait for a reply can take up to twice the timeout (it looks at the clock only after a
// full wait), so a call is given half of what is left.
class Budget {
public:
    explicit Budget(std::optional<std::chrono::milliseconds> total = std::nullopt, int perCallMs = callTimeoutMs)
        : m_deadline(total ? QDeadlineTimer(*total, Qt::PreciseTimer) : QDeadlineTimer(QDeadlineTimer::Forever))
        , m_perCallMs(perCallMs)
    {
    }
    ~Budget() { atspi_set_timeout(callTimeoutMs, callTimeoutMs); }
    Budget(const Budget &) = delete;
    Budget &operator=(const Budget &) = delete;

    // Lets the next call wait for what is left; false when nothing is.
    bool next() const
    {
        if (m_deadline.isForever()) {
            atspi_set_timeout(m_perCallMs, m_perCallMs);
            return true;
        }
        const qint64 left = m_deadline.remainingTime();
        if (left <= 0)
            return false;
        const auto ms = static_cast<int>(std::min<qint64>((left + 1) / 2, m_perCallMs));
        atspi_set_timeout(ms, ms);
        return true;
    }
    int left() const
    {
        if (m_deadline.isForever())
            return m_perCallMs;
        return static_cast<int>(std::clamp<qint64>(m_deadline.remainingTime(), 0, m_perCallMs));
    }
    bool spent() const { return m_deadline.hasExpired(); }
    void restart(std::chrono::milliseconds total) { m_deadline.setRemainingTime(total, Qt::PreciseTimer); }

private:
    QDeadlineTimer m_deadline;
    int m_perCallMs;
};

// Each call below waits at most for what the budget grants it and gives the empty answer
// (false, 0, nothing) once it is spent or when the object does not answer.
bool hasState(AtspiAccessible *accessible, AtspiStateType state, const Budget &budget);
// True also when the role cannot be read: what may be a password is neither read nor written.
bool mayBePassword(AtspiAccessible *accessible, const Budget &budget);
// As the bus reports it, without asking the application.
qint32 processId(AtspiAccessible *accessible, const Budget &budget);
std::vector<atspi::Object<AtspiAccessible>> children(AtspiAccessible *accessible, const Budget &budget);
std::optional<QString> textBetween(AtspiText *text, gint start, gint end, const Budget &budget);
std::optional<gint> characterCount(AtspiText *text, const Budget &budget);

struct Selection {
    gint start = 0;
    gint end = 0;
    QString text;
};

// The first selected range of the element and its text.
std::optional<Selection> readSelection(AtspiText *text, const Budget &budget);
// Makes start…end the element's selection again.
void select(AtspiText *text, gint start, gint end, const Budget &budget);

// The answers of calls sent with atspi::PendingCall; nothing for a missing or malformed one.
std::optional<dbus_uint32_t> uintAnswer(const atspi::Message &answer);
std::optional<bool> stateAnswerHas(const atspi::Message &answer, AtspiStateType state);

} // namespace parlo
