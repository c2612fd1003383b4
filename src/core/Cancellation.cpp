#include "Cancellation.h"

#include <QTimer>

#include <coroutine>

namespace parlo {

void Cancellation::cancel()
{
    if (m_cancelled)
        return;
    m_cancelled = true;
    Q_EMIT cancelled();
}

void Cancellation::follow(const std::shared_ptr<Cancellation> &parent)
{
    if (!parent)
        return;
    if (parent->isCancelled()) {
        cancel();
        return;
    }
    connect(parent.get(), &Cancellation::cancelled, this, &Cancellation::cancel);
}

namespace {

// Resumes the waiting coroutine when the time is up or, synchronously, when cancelled.
// QCoro's own signal awaiter resumes through a queued call, which would wake a task on a
// later turn of the event loop, after its owner may be gone. The compiler may copy an
// awaiter, so its state lives apart and every copy shares it.
class PauseAwaiter {
public:
    PauseAwaiter(std::chrono::milliseconds duration, Cancellation *cancellation)
        : m_state(std::make_shared<State>(duration, cancellation))
    {
    }

    bool await_ready() const noexcept { return m_state->cancellation->isCancelled(); }

    void await_suspend(std::coroutine_handle<> waiting) const
    {
        State *state = m_state.get();
        const auto wake = [state, waiting] {
            state->stop();
            waiting.resume();
        };
        state->timer = std::make_unique<QTimer>();
        state->timer->setSingleShot(true);
        state->elapsed = QObject::connect(state->timer.get(), &QTimer::timeout, wake);
        state->woken = QObject::connect(state->cancellation, &Cancellation::cancelled, wake);
        state->timer->start(state->duration);
    }

    bool await_resume() const noexcept { return !m_state->cancellation->isCancelled(); }

private:
    struct State {
        State(std::chrono::milliseconds d, Cancellation *c) : duration(d), cancellation(c) {}
        State(const State &) = delete;
        State &operator=(const State &) = delete;
        ~State()
        {
            stop();
            // The timer may be in the middle of emitting the timeout that resumed us.
            if (timer)
                timer.release()->deleteLater();
        }
        void stop()
        {
            QObject::disconnect(woken);
            QObject::disconnect(elapsed);
            if (timer)
                timer->stop();
        }

        std::chrono::milliseconds duration;
        Cancellation *cancellation;
        std::unique_ptr<QTimer> timer;
        QMetaObject::Connection woken;
        QMetaObject::Connection elapsed;
    };
    std::shared_ptr<State> m_state;
};

} // namespace

QCoro::Task<bool> pauseFor(std::chrono::milliseconds duration, CancellationPtr cancellation)
{
    co_return co_await PauseAwaiter(duration, cancellation.get());
}

Pause fixedPause(std::chrono::milliseconds actual)
{
    return [actual](std::chrono::milliseconds, CancellationPtr cancellation) {
        return pauseFor(actual, std::move(cancellation));
    };
}

namespace {

QCoro::Task<void> runGuarded(TaskBody body, CancellationPtr cancellation, UnhandledFailure onFailure)
{
    try {
        co_await body(cancellation);
    } catch (...) {
        if (!onFailure)
            std::terminate();
        onFailure(std::current_exception());
    }
}

} // namespace

TaskHandle launch(TaskBody body, UnhandledFailure onFailure, const CancellationPtr &parent)
{
    auto cancellation = std::make_shared<Cancellation>();
    cancellation->follow(parent);
    runGuarded(std::move(body), cancellation, std::move(onFailure));
    return TaskHandle(cancellation);
}

} // namespace parlo
