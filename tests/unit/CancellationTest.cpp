#include "MemorySecretStore.h"
#include "ParloAPI.h"
#include "ServiceRecords.h"

#include <gtest/gtest.h>

#include <QCoroTimer>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

using namespace parlo;
using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

// Runs the event loop until done() holds or a generous limit passes.
template <typename Done>
bool spinUntil(Done done)
{
    QElapsedTimer clock;
    clock.start();
    while (!done() && clock.elapsed() < 10000)
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20);
    return done();
}

// A loopback server that accepts connections and never answers, unless told to.
class SilentServer {
public:
    SilentServer()
    {
        m_server.listen(QHostAddress::LocalHost);
        QObject::connect(&m_server, &QTcpServer::newConnection, [this] {
            while (QTcpSocket *socket = m_server.nextPendingConnection())
                m_sockets.append(socket);
        });
    }
    QUrl base() const { return QUrl(u"http://127.0.0.1:%1/parlo/"_s.arg(m_server.serverPort())); }
    bool hasConnection() const { return !m_sockets.isEmpty(); }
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

TEST(Cancellation, CancelWakesAPendingPause)
{
    auto cancellation = std::make_shared<Cancellation>();
    std::optional<bool> ranFully;
    auto body = [&]() -> QCoro::Task<void> { ranFully = co_await pauseFor(60s, cancellation); };
    body();
    QTimer::singleShot(10ms, [&] { cancellation->cancel(); });
    ASSERT_TRUE(spinUntil([&] { return ranFully.has_value(); }));
    EXPECT_FALSE(*ranFully);

    // Already cancelled: no wait at all.
    std::optional<bool> again;
    auto second = [&]() -> QCoro::Task<void> { again = co_await pauseFor(60s, cancellation); };
    second();
    EXPECT_EQ(again, false);
}

TEST(Cancellation, FullPauseReportsTrue)
{
    std::optional<bool> ranFully;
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
    launch(
        [](CancellationPtr c) -> QCoro::Task<void> {
            co_await pauseFor(0ms, c);
            throw std::runtime_error("boom");
        },
        [&](std::exception_ptr error) {
            try {
                std::rethrow_exception(error);
            } catch (const std::exception &e) {
                failure = QString::fromUtf8(e.what());
            }
        });
    ASSERT_TRUE(spinUntil([&] { return failure.has_value(); }));
    EXPECT_EQ(*failure, u"boom"_s);
}

} // namespace
