/*
 * Checks how cancelled, timed-out, cut-short and oversized requests end, and how pauses and
 * launched tasks react to a cancellation. A test typically starts a coroutine that stores its
 * outcome in an optional. It then either reads the optional at once, which proves that the
 * coroutine resumed inside the call just made, or turns the event loop with spinUntil until the
 * value is there. The loopback servers live on the same thread and loop, so they accept and answer
 * only while a test turns it. The test shares one Cancellation with the request or pause and
 * cancels it from outside.
 */
#include "MemorySecretStore.h"
#include "ParloAPI.h"
#include "ServiceRecords.h"

#include <gtest/gtest.h>

#include <QCoroTimer>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QHash>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

using namespace parlo;
using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

// Runs the event loop until done() holds or a generous limit passes.
template <typename Done>
bool spinUntil(Done done, qint64 limitMs = 10000)
{
    QElapsedTimer clock;
    clock.start();
    // The time limit turns a condition that never comes true into a failed assertion instead of a
    // test that hangs.
    while (!done() && clock.elapsed() < limitMs)
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20);
    // Asked once more, so a condition that came true during the last turn still counts even if the
    // limit has passed by then.
    return done();
}

// A loopback server that accepts connections and never answers, unless told to.
class SilentServer {
public:
    SilentServer()
    {
        // With no port given the system picks a free one, so servers never compete for a fixed
        // port; base() reads the chosen port back.
        m_server.listen(QHostAddress::LocalHost);
        QObject::connect(&m_server, &QTcpServer::newConnection, [this] {
            // One newConnection signal may stand for several waiting connections, so the queue is
            // drained until it yields null. The sockets stay children of m_server and are deleted
            // with it.
            while (QTcpSocket *socket = m_server.nextPendingConnection())
                m_sockets.append(socket);
        });
    }
    QUrl base() const { return QUrl(u"http://127.0.0.1:%1/parlo/"_s.arg(m_server.serverPort())); }
    bool hasConnection() const { return !m_sockets.isEmpty(); }
    // Writes a complete reply to each accepted socket without looking at what the client has sent,
    // so the test alone decides when the answer comes.
    void answerAll(const QByteArray &json)
    {
        for (QTcpSocket *socket : m_sockets) {
            socket->write("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: "
                          + QByteArray::number(json.size()) + "\r\n\r\n" + json);
        }
    }

private:
    QTcpServer m_server;
    QList<QTcpSocket *> m_sockets;
};

// A loopback server that answers every request with a script: the bytes to send once the
// request has arrived, then either silence, a close, or more bytes at an interval.
class ScriptedServer {
public:
    // With no second value a script stalls: the bytes go out and the connection stays open, so
    // only the client can end the request.
    struct Script {
        QByteArray answer;
        enum class Then { stall, close, trickle } then = Then::stall;
    };

    explicit ScriptedServer(Script script) : m_script(std::move(script))
    {
        m_server.listen(QHostAddress::LocalHost);
        QObject::connect(&m_server, &QTcpServer::newConnection, [this] {
            while (QTcpSocket *socket = m_server.nextPendingConnection())
                serve(socket);
        });
        // Feeds one byte to each answered socket per tick. The timer stays idle until serve()
        // starts it for a trickle script.
        QObject::connect(&m_trickle, &QTimer::timeout, [this] {
            for (QTcpSocket *socket : std::as_const(m_answered))
                socket->write("x");
        });
    }
    QUrl base() const { return QUrl(u"http://127.0.0.1:%1/parlo/"_s.arg(m_server.serverPort())); }
    bool answered() const { return !m_answered.isEmpty(); }

private:
    void serve(QTcpSocket *socket)
    {
        QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
            // A request may arrive in pieces, so the bytes are gathered per socket before looking
            // for the blank line that ends its head.
            m_received[socket] += socket->readAll();
            // Each socket is answered once; whatever arrives after that is only collected.
            if (m_answered.contains(socket) || !m_received[socket].contains("\r\n\r\n"))
                return;
            m_answered.append(socket);
            socket->write(m_script.answer);
            socket->flush();
            // disconnectFromHost() sends the bytes still waiting before it closes, so the client
            // gets the whole scripted part and then the end of the connection.
            if (m_script.then == Script::Then::close)
                socket->disconnectFromHost();
            else if (m_script.then == Script::Then::trickle)
                m_trickle.start(20);
        });
    }

    Script m_script;
    QTcpServer m_server;
    QTimer m_trickle;
    QHash<QTcpSocket *, QByteArray> m_received;
    QList<QTcpSocket *> m_answered;
};

// Whatever the status line said, a reply whose body never completes must end as a transport
// failure, and only the caller's own cancel may set the cancelled flag.
TEST(Cancellation, AReplyCutShortAfterItsHeadersIsATransportFailure)
{
    using Then = ScriptedServer::Script::Then;
    // Promises 40 bytes and delivers 6, so the body stays 34 short. A trickle of one byte per 20
    // ms would need about 680 ms to fill it, well past the 300 ms limit of that case.
    const QByteArray head200 = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 40\r\n\r\n{\"ok\":";
    const QByteArray head401 = "HTTP/1.1 401 Unauthorized\r\nContent-Type: application/json\r\nContent-Length: 40\r\n\r\n{\"er";
    // One byte over the limit, and only declared: the case sends a single body byte, so the
    // refusal has to come from the header. The streaming case declares no length and has to be
    // caught by counting what arrives.
    const QByteArray huge = QByteArray::number(ParloAPI::maximumBodySize + 1);
    const struct {
        const char *name;
        ScriptedServer::Script script;
        bool cancel;                // the caller cancels once the answer has begun
        // The first value limits silence and the second the whole request. Each timeout case makes
        // one short and leaves the other far away, so it is clear which one fired.
        ParloAPI::Timeouts timeouts;
        bool cancelled;             // the failure is the caller's own cancellation
        const char16_t *text;       // the expected description, or null for any
    } cases[] = {
        {"cancelled after a success's headers", {head200, Then::stall}, true, {}, true, u"Operation canceled"},
        {"cancelled after an error's headers", {head401, Then::stall}, true, {}, true, u"Operation canceled"},
        {"closed in the middle of a success", {head200, Then::close}, false, {}, false, nullptr},
        {"closed in the middle of an error", {head401, Then::close}, false, {}, false, nullptr},
        {"silent after the headers", {head200, Then::stall}, false, {200ms, 60s}, false, u"The request timed out."},
        {"trickling past the whole limit", {head200, Then::trickle}, false, {20s, 300ms}, false,
         u"The request timed out."},
        {"declares a body over the limit",
         {"HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " + huge + "\r\n\r\n{", Then::stall},
         false, {}, false, u"The answer of Kestrin Parlo is too large."},
        {"streams a body over the limit",
         {"HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n\r\n" + QByteArray(ParloAPI::maximumBodySize + 4096, ' '),
          Then::stall},
         false, {}, false, u"The answer of Kestrin Parlo is too large."},
    };
    for (const auto &c : cases) {
        ScriptedServer server(c.script);
        ParloAPI api(server.base(), std::make_shared<MemorySecretStore>());
        api.setTimeouts(c.timeouts);
        auto cancellation = std::make_shared<Cancellation>();
        std::optional<Response<OK>> result;
        // The captures live in this lambda object and not in the coroutine's frame, so it has to
        // stay in scope until the coroutine has finished.
        auto body = [&]() -> QCoro::Task<void> {
            ParloAPI::Options options;
            options.cancellation = cancellation;
            result = co_await api.request<OK>(u"auth/logout"_s, options);
        };
        // The task starts running at once and carries on after the returned object is dropped; the
        // loop below watches result instead of awaiting it.
        body();
        if (c.cancel) {
            // answered() only says that the server has written its bytes. The client still needs
            // some turns of the loop to read them, hence the fixed wait before cancelling.
            ASSERT_TRUE(spinUntil([&] { return server.answered(); })) << c.name;
            spinUntil([&] { return false; }, 50); // let the headers arrive
            cancellation->cancel();
        }
        ASSERT_TRUE(spinUntil([&] { return result.has_value(); })) << c.name;
        ASSERT_FALSE(*result) << c.name;
        const RequestFailure &failure = result->error();
        EXPECT_EQ(failure.kind, RequestFailure::Kind::transport) << c.name << ": " << failure.text.toStdString();
        EXPECT_EQ(failure.cancelled, c.cancelled) << c.name;
        if (c.text)
            EXPECT_EQ(failure.text.toStdString(), QString::fromUtf16(c.text).toStdString()) << c.name;
        else
            EXPECT_FALSE(failure.text.isEmpty()) << c.name;
    }
}

// The 60 s pause is far longer than spinUntil's 10 s limit, so the test can pass only if cancel()
// ends the pause.
TEST(Cancellation, CancelWakesAPendingPause)
{
    auto cancellation = std::make_shared<Cancellation>();
    std::optional<bool> ranFully;
    auto body = [&]() -> QCoro::Task<void> { ranFully = co_await pauseFor(60s, cancellation); };
    body();
    bool endedInsideCancel = false;
    // Cancelling from a timer makes sure the pause is already waiting in the event loop. The flag
    // is read directly after cancel() returns, before any other event can run.
    QTimer::singleShot(10ms, [&] {
        cancellation->cancel();
        endedInsideCancel = ranFully.has_value();
    });
    ASSERT_TRUE(spinUntil([&] { return ranFully.has_value(); }));
    EXPECT_FALSE(*ranFully);
    // A later turn of the event loop may find the task's owner gone.
    EXPECT_TRUE(endedInsideCancel) << "the pause must end inside cancel()";

    // Already cancelled: no wait at all.
    std::optional<bool> again;
    auto second = [&]() -> QCoro::Task<void> { again = co_await pauseFor(60s, cancellation); };
    // No event loop turn follows this call, so the value must be set by the time it returns.
    second();
    EXPECT_EQ(again, false);
}

TEST(Cancellation, AFollowerIsCancelledWithItsParent)
{
    auto parent = std::make_shared<Cancellation>();
    std::optional<bool> ranFully;
    // The task pauses on the token that launch hands it, while the test cancels only the parent.
    // The event loop is not turned in between, so the cancellation must pass to the child and wake
    // it inside parent->cancel().
    TaskHandle child = launch([&](CancellationPtr c) -> QCoro::Task<void> { ranFully = co_await pauseFor(60s, c); },
                              {}, parent);
    parent->cancel();
    EXPECT_TRUE(child.isCancelled());
    EXPECT_EQ(ranFully, false);

    // Launched under a parent that is already cancelled: cancelled from the start.
    TaskHandle late = launch([](CancellationPtr) -> QCoro::Task<void> { co_return; }, {}, parent);
    EXPECT_TRUE(late.isCancelled());
}

TEST(Cancellation, FullPauseReportsTrue)
{
    std::optional<bool> ranFully;
    // fixedPause returns a function called like pauseFor. Only the result is checked, not how long
    // the pause took; nobody cancels, so it must be true.
    auto body = [&]() -> QCoro::Task<void> { ranFully = co_await fixedPause(0ms)(2s, std::make_shared<Cancellation>()); };
    body();
    ASSERT_TRUE(spinUntil([&] { return ranFully.has_value(); }));
    EXPECT_TRUE(*ranFully);
}

TEST(Cancellation, CancelAbortsTheRequestInFlightAndALateAnswerChangesNothing)
{
    SilentServer server;
    ParloAPI api(server.base(), std::make_shared<MemorySecretStore>());
    auto cancellation = std::make_shared<Cancellation>();
    std::optional<Response<OK>> result;
    // Counts how often the coroutine gets past its co_await, so a second resumption by the late
    // answer would show as 2.
    int resumed = 0;
    auto body = [&]() -> QCoro::Task<void> {
        ParloAPI::Options options;
        options.method = u"POST"_s;
        options.body = QJsonObject{};
        options.cancellation = cancellation;
        result = co_await api.request<OK>(u"auth/logout"_s, options);
        ++resumed;
    };
    body();
    // Waits for the connection, so that cancel() hits a request already under way and not one
    // still to be started.
    ASSERT_TRUE(spinUntil([&] { return server.hasConnection(); }));
    cancellation->cancel();
    ASSERT_TRUE(result.has_value()) << "abort resumes the waiting task at once";
    ASSERT_FALSE(*result);
    EXPECT_TRUE(result->error().cancelled);
    EXPECT_EQ(result->error().kind, RequestFailure::Kind::transport);
    EXPECT_FALSE(result->error().description().isEmpty());

    server.answerAll(R"({"ok":true})");
    QElapsedTimer clock;
    clock.start();
    // Turns the loop for the full 200 ms, because the point is that nothing happens and there is
    // no condition to wait for.
    while (clock.elapsed() < 200) // let any late bytes arrive
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_EQ(resumed, 1);
    EXPECT_TRUE(result->error().cancelled);
}

TEST(Cancellation, RequestAfterCancellationIsNotSent)
{
    SilentServer server;
    ParloAPI api(server.base(), std::make_shared<MemorySecretStore>());
    auto cancellation = std::make_shared<Cancellation>();
    cancellation->cancel();
    std::optional<Response<OK>> result;
    auto body = [&]() -> QCoro::Task<void> {
        ParloAPI::Options options;
        options.cancellation = cancellation;
        result = co_await api.request<OK>(u"me"_s, options);
    };
    // The result must be there without a single turn of the event loop. The turn further down then
    // gives a connection, had one been opened, the chance to show up at the server.
    body();
    ASSERT_TRUE(result.has_value());
    EXPECT_TRUE(result->error().cancelled);
    QCoreApplication::processEvents();
    EXPECT_FALSE(server.hasConnection());
}

TEST(Cancellation, LaunchedTaskCanBeCancelledAndItsFailuresAreNotLost)
{
    bool sawCancel = false;
    TaskHandle handle = launch([&](CancellationPtr c) -> QCoro::Task<void> {
        co_await pauseFor(60s, c);
        sawCancel = c->isCancelled();
    });
    EXPECT_TRUE(handle.isValid());
    handle.cancel();
    ASSERT_TRUE(spinUntil([&] { return sawCancel; }));
    EXPECT_TRUE(handle.isCancelled());

    std::optional<QString> failure;
    // The handle is dropped, yet the task goes on and its exception still reaches the handler
    // given as second argument.
    launch(
        [](CancellationPtr c) -> QCoro::Task<void> {
            co_await pauseFor(0ms, c);
            throw std::runtime_error("boom");
        },
        [&](std::exception_ptr error) {
            try {
                // An exception_ptr can't be read directly; rethrowing it is the way to get at the
                // message.
                std::rethrow_exception(error);
            } catch (const std::exception &e) {
                failure = QString::fromUtf8(e.what());
            }
        });
    ASSERT_TRUE(spinUntil([&] { return failure.has_value(); }));
    EXPECT_EQ(*failure, u"boom"_s);
}

} // namespace
