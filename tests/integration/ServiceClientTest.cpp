/*
 * Drives the real ParloAPI client against a reference service and checks both sides of each
 * exchange: what the caller gets back and what the service recorded. Each test builds its client
 * on the service's address with an in-memory secret store, arranges a token or a scripted fault,
 * sends a request, and then reads the typed result or its RequestFailure. A fault has to be set
 * before the request it should affect, and the service's record is read after the request has
 * ended. Two tests build further clients of their own, for another host name and for a port where
 * nobody listens.
 */
#include "MemorySecretStore.h"
#include "ParloAPI.h"
#include "ServiceTest.h"
#include "ServiceRecords.h"
#include "Spin.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QTcpServer>

using namespace parlo;
using namespace Qt::StringLiterals;

namespace {

// The client against the reference service on a free port.
class ServiceClientTest : public ServiceTest {
protected:
    void SetUp() override
    {
        // The base class goes first, because the next line already asks s_service for its address.
        ServiceTest::SetUp();
        m_api = std::make_unique<ParloAPI>(s_service->baseUrl(), m_secrets);
    }

    // Waits for the request and flattens the two layers of the result: await gives nothing on a
    // timeout, which becomes a transport failure here, so tests handle a single Response.
    template <typename T>
    Response<T> call(const QString &path, ParloAPI::Options options = {})
    {
        auto result = await(m_api->request<T>(path, std::move(options)));
        if (!result)
            return RequestFailure::transportFailure(u"test timed out"_s, false);
        return std::move(*result);
    }
    // An endpoint without a record gives an empty object, whose fields then read as false or as
    // empty strings.
    QJsonObject last(const QString &endpoint) { return s_service->stats()[u"last"_s].toObject()[endpoint].toObject(); }
    // Returns void because gtest's ASSERT macros need that.
    void fault(const QJsonObject &f) { ASSERT_TRUE(s_service->control({{u"faults"_s, QJsonArray{f}}})); }

    // gtest builds a new fixture for every test, so each one starts with an empty store.
    std::shared_ptr<MemorySecretStore> m_secrets = std::make_shared<MemorySecretStore>();
    std::unique_ptr<ParloAPI> m_api;
};

TEST_F(ServiceClientTest, AuthenticatedGetCarriesTheStoredTokenAndNoBody)
{
    // save returns an error or nothing, so false means the token was stored.
    ASSERT_FALSE(m_api->vault().save(s_service->issueToken()));
    const auto state = call<AccountState>(u"me"_s);
    ASSERT_TRUE(state) << state.error().description().toStdString();
    EXPECT_FALSE(state->profiles.isEmpty());

    const QJsonObject request = last(u"me"_s);
    EXPECT_EQ(request[u"method"_s].toString(), u"GET"_s);
    // Compared as a whole: a new version number in the client has to be changed here too.
    EXPECT_EQ(request[u"userAgent"_s].toString(), u"KestrinParloMac/0.1.2"_s);
    // Uncompressed: Qt inflates slowly, and the body limit counts the bytes received.
    EXPECT_EQ(request[u"acceptEncoding"_s].toString(), u"identity"_s);
    EXPECT_TRUE(request[u"authorization"_s].toBool());
    // A header that was not sent may show up as null or as a missing key; both count.
    EXPECT_TRUE(request[u"contentType"_s].isNull() || request[u"contentType"_s].isUndefined());
    EXPECT_TRUE(request[u"body"_s].toString().isEmpty());
}

TEST_F(ServiceClientTest, GivenTokenWinsAndAnonymousSendsNone)
{
    // The stored token is not one the service issued, so the request below depends on the one in
    // the options.
    ASSERT_FALSE(m_api->vault().save(u"not-a-valid-token"_s));
    ParloAPI::Options withToken;
    withToken.token = s_service->issueToken();
    EXPECT_TRUE(call<AccountState>(u"me"_s, withToken));

    ParloAPI::Options anonymous;
    anonymous.method = u"POST"_s;
    anonymous.anonymous = true;
    anonymous.body = QJsonObject{{u"challenge"_s, ParloAPI::digest(ParloAPI::verifier())}, {u"locale"_s, u"en"_s}};
    const auto started = call<DesktopStart>(u"auth/desktop/start"_s, anonymous);
    ASSERT_TRUE(started) << started.error().description().toStdString();
    const QJsonObject request = last(u"auth/desktop/start"_s);
    // The vault still holds a token at this point, so this shows that anonymous holds it back.
    EXPECT_FALSE(request[u"authorization"_s].toBool());
    EXPECT_EQ(request[u"contentType"_s].toString(), u"application/json"_s);
    EXPECT_TRUE(m_api->trustedVerificationURL(started->verificationUrl)) << started->verificationUrl.toStdString();
}

TEST_F(ServiceClientTest, SignInStartsOnEitherLoopbackName)
{
    for (const QString &host : {u"127.0.0.1"_s, u"localhost"_s}) {
        QUrl base = s_service->baseUrl();
        base.setHost(host);
        ParloAPI api(base, m_secrets);
        ParloAPI::Options start;
        start.method = u"POST"_s;
        start.anonymous = true;
        start.body = QJsonObject{{u"challenge"_s, ParloAPI::digest(ParloAPI::verifier())}, {u"locale"_s, u"en"_s}};
        auto started = await(api.request<DesktopStart>(u"auth/desktop/start"_s, start));
        // The outer check is for a timeout, the inner one for a failed request.
        ASSERT_TRUE(started && *started) << host.toStdString();
        EXPECT_TRUE(api.trustedVerificationURL((*started)->verificationUrl))
            << host.toStdString() << ": " << (*started)->verificationUrl.toStdString();
    }
}

TEST_F(ServiceClientTest, NoTokenMeansNoAuthorizationHeader)
{
    const auto state = call<AccountState>(u"me"_s);
    ASSERT_FALSE(state);
    EXPECT_TRUE(state.error().isAPIError(u"sign_in_required"));
    EXPECT_FALSE(state.error().description().isEmpty());
    EXPECT_FALSE(last(u"me"_s)[u"authorization"_s].toBool());
}

TEST_F(ServiceClientTest, ErrorBodiesBecomeAPIErrors)
{
    // Code and message fall back separately. With "message":404 the code not_found is kept and
    // only the text becomes the default; with "error":7 the code becomes server_error and "Bad
    // things" is kept.
    struct Case {
        QJsonObject fault;
        QString code, message;
    } cases[] = {
        {{{u"endpoint"_s, u"me"_s}, {u"status"_s, 401}, {u"error"_s, u"sign_in_required"_s},
          {u"message"_s, u"Please sign in again."_s}},
         u"sign_in_required"_s, u"Please sign in again."_s},
        {{{u"endpoint"_s, u"me"_s}, {u"status"_s, 500}, {u"body"_s, u"html"_s}}, u"server_error"_s,
         u"Please try again."_s},
        {{{u"endpoint"_s, u"me"_s}, {u"status"_s, 404}, {u"body"_s, u"raw"_s},
          {u"text"_s, uR"({"error":"not_found","message":404})"_s}},
         u"not_found"_s, u"Please try again."_s},
        {{{u"endpoint"_s, u"me"_s}, {u"status"_s, 503}, {u"body"_s, u"empty"_s}}, u"server_error"_s,
         u"Please try again."_s},
        {{{u"endpoint"_s, u"me"_s}, {u"status"_s, 400}, {u"body"_s, u"raw"_s},
          {u"text"_s, uR"({"error":7,"message":"Bad things"})"_s}},
         u"server_error"_s, u"Bad things"_s},
    };
    ASSERT_FALSE(m_api->vault().save(s_service->issueToken()));
    for (const auto &c : cases) {
        ASSERT_TRUE(s_service->reset());
        fault(c.fault);
        const auto state = call<AccountState>(u"me"_s);
        ASSERT_FALSE(state);
        EXPECT_EQ(state.error().kind, RequestFailure::Kind::api);
        EXPECT_EQ(state.error().code, c.code);
        EXPECT_EQ(state.error().description(), c.message);
    }
}

TEST_F(ServiceClientTest, UndecodableSuccessNamesTheKey)
{
    ASSERT_FALSE(m_api->vault().save(s_service->issueToken()));
    // Valid JSON with status 200, but account has no id, so decoding fails at account.id.
    fault({{u"endpoint"_s, u"me"_s}, {u"status"_s, 200}, {u"body"_s, u"raw"_s}, {u"text"_s, u"{\"account\":{}}"_s}});
    const auto state = call<AccountState>(u"me"_s);
    ASSERT_FALSE(state);
    EXPECT_EQ(state.error().kind, RequestFailure::Kind::decoding);
    EXPECT_TRUE(state.error().description().contains(u"account.id"_s)) << state.error().description().toStdString();
}

TEST_F(ServiceClientTest, TransportFailuresPassThrough)
{
    fault({{u"endpoint"_s, u"me"_s}, {u"drop"_s, true}});
    const auto dropped = call<AccountState>(u"me"_s);
    ASSERT_FALSE(dropped);
    EXPECT_EQ(dropped.error().kind, RequestFailure::Kind::transport);
    EXPECT_FALSE(dropped.error().description().isEmpty());

    // Borrows a free port from the system and closes it again, so that connecting is refused. The
    // port is read before close, since serverPort gives 0 afterwards.
    QTcpServer closed;
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost));
    const QUrl refusedBase(u"http://127.0.0.1:%1/parlo/"_s.arg(closed.serverPort()));
    closed.close();
    ParloAPI refused(refusedBase, m_secrets);
    auto result = await(refused.request<AccountState>(u"me"_s, {}));
    ASSERT_TRUE(result);
    ASSERT_FALSE(*result);
    EXPECT_EQ(result->error().kind, RequestFailure::Kind::transport);
    EXPECT_EQ(result->error().description(), u"Connection refused"_s);
}

TEST_F(ServiceClientTest, CancellationAbortsASlowRequest)
{
    ASSERT_FALSE(m_api->vault().save(s_service->issueToken()));
    // The delay keeps the request open long enough to be cancelled.
    fault({{u"endpoint"_s, u"me"_s}, {u"delayMs"_s, 3000}});
    auto cancellation = std::make_shared<Cancellation>();
    ParloAPI::Options options;
    options.cancellation = cancellation;
    std::optional<Response<AccountState>> result;
    // The lambda needs a name: its captures live in the closure object, which must outlast the
    // suspended coroutine.
    auto body = [&]() -> QCoro::Task<void> { result = co_await m_api->request<AccountState>(u"me"_s, options); };
    body();
    // Cancelling only after the service has counted the request makes sure it is in flight.
    ASSERT_TRUE(spinUntil([&] { return s_service->count(u"me"_s) == 1; }));
    cancellation->cancel();
    // No event loop runs in between, so cancel itself must resume the coroutine and fill the
    // result.
    ASSERT_TRUE(result);
    ASSERT_FALSE(*result);
    EXPECT_TRUE(result->error().cancelled);
}

TEST_F(ServiceClientTest, PathsArePercentEncoded)
{
    ASSERT_FALSE(m_api->vault().save(s_service->issueToken()));
    // The whole id reaches the service as one path segment, not as a query or fragment.
    const auto job = call<Job>(u"jobs/no such?job#x"_s);
    ASSERT_FALSE(job);
    EXPECT_EQ(job.error().kind, RequestFailure::Kind::api);
    // Unencoded, the path would have ended at the question mark, as "jobs/no such".
    EXPECT_EQ(s_service->count(u"jobs"_s), 1);
}

} // namespace
