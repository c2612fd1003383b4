#pragma once

#include <QObject>

#include <QCoroTask>

#include <chrono>
#include <exception>
#include <functional>
#include <memory>

namespace parlo {

// QCoro cannot stop a running coroutine from outside, so a task is cancelled by
// cancelling what it waits for: this flag aborts the network reply the task awaits,
// wakes a pending pause, and makes the task's next cancellation check fail.
// Everything that waits on a cancellation wakes inside `cancel()`, before it returns, so
// an owner that cancels its tasks in its destructor sees them end while it is still whole.
class Cancellation : public QObject {
    Q_OBJECT
public:
    bool isCancelled() const { return m_cancelled; }
    void cancel();
    // Cancels this one too whenever `parent` is cancelled (at once when it already is).
    void follow(const std::shared_ptr<Cancellation> &parent);

Q_SIGNALS:
    void cancelled();

private:
    bool m_cancelled = false;
};

using CancellationPtr = std::shared_ptr<Cancellation>;

// The waiting time between polls. Injectable so tests run at full speed.
// Resolves to true when the full pause ran, false when cancelled first.
using Pause = std::function<QCoro::Task<bool>(std::chrono::milliseconds, CancellationPtr)>;

// A real pause on the event loop, woken early by cancellation: inside `cancel()` itself,
// never later from the event loop.
QCoro::Task<bool> pauseFor(std::chrono::milliseconds duration, CancellationPtr cancellation);

// A pause that ignores the requested duration and waits `actual` instead (zero in tests).
Pause fixedPause(std::chrono::milliseconds actual);

// The caller's handle on a running task: it can only cancel.
class TaskHandle {
public:
    TaskHandle() = default;
    explicit TaskHandle(CancellationPtr cancellation) : m_cancellation(std::move(cancellation)) {}

    void cancel() const
    {
        if (m_cancellation)
            m_cancellation->cancel();
    }
    bool isCancelled() const { return m_cancellation && m_cancellation->isCancelled(); }
    bool isSameTask(const TaskHandle &other) const { return m_cancellation == other.m_cancellation; }
    bool isValid() const { return bool(m_cancellation); }
    const CancellationPtr &cancellation() const { return m_cancellation; }

private:
    CancellationPtr m_cancellation;
};

// What happens to a failure that escapes a task nobody awaits: it reaches this handler
// instead of vanishing. Without a handler the program stops, loudly.
using UnhandledFailure = std::function<void(std::exception_ptr)>;

using TaskBody = std::function<QCoro::Task<void>(CancellationPtr)>;

// Starts body on the main thread with a fresh cancellation, which follows `parent` when
// one is given, and returns its handle. The body is kept alive until its task has finished.
TaskHandle launch(TaskBody body, UnhandledFailure onFailure = {}, const CancellationPtr &parent = {});

} // namespace parlo
