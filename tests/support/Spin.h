#pragma once

#include <QCoreApplication>
#include <QElapsedTimer>

#include <QCoroTask>

#include <optional>

namespace parlo {

// Runs the event loop until done() holds or the limit passes; returns done().
template <typename Done>
bool spinUntil(Done done, int limitMs = 15000)
{
    QElapsedTimer clock;
    clock.start();
    while (!done() && clock.elapsed() < limitMs)
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20);
    return done();
}

// Runs the event loop for a while, e.g. to let late answers arrive.
inline void spinFor(int ms)
{
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 10);
}

// Drives a task to completion from a test body that is not a coroutine.
template <typename T>
std::optional<T> await(QCoro::Task<T> task, int limitMs = 15000)
{
    std::optional<T> result;
    bool done = false;
    auto wrapper = [&]() -> QCoro::Task<void> {
        result.emplace(co_await std::move(task));
        done = true;
    };
    wrapper();
    spinUntil([&] { return done; }, limitMs);
    return result;
}

inline bool await(QCoro::Task<void> task, int limitMs = 15000)
{
    bool done = false;
    auto wrapper = [&]() -> QCoro::Task<void> {
        co_await std::move(task);
        done = true;
    };
    wrapper();
    return spinUntil([&] { return done; }, limitMs);
}

} // namespace parlo
