#include "Cancellation.h"

#include <QCoroSignal>
#include <QCoroTimer>

namespace parlo {

void Cancellation::cancel()
{
    if (m_cancelled)
        return;
    m_cancelled = true;
    Q_EMIT cancelled();
}

QCoro::Task<bool> pauseFor(std::chrono::milliseconds duration, CancellationPtr cancellation)
{
    if (cancellation->isCancelled())
        co_return false;
    // An empty result means the time ran out before the signal came.
    const auto woken = co_await qCoro(cancellation.get(), &Cancellation::cancelled, duration);
    co_return !woken.has_value() && !cancellation->isCancelled();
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

TaskHandle launch(TaskBody body, UnhandledFailure onFailure)
{
    auto cancellation = std::make_shared<Cancellation>();
    runGuarded(std::move(body), cancellation, std::move(onFailure));
    return TaskHandle(cancellation);
}

} // namespace parlo
