// The reference service's own contract, checked over HTTP against the running program:
// what the client and the model tests rely on when they use it as their peer.

#include "FaultBodies.h"
#include "MemorySecretStore.h"
#include "ParloAPI.h"
#include "ServiceProcess.h"
#include "ServiceRecords.h"

#include <httplib.h>

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QUrlQuery>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <thread>

using namespace Qt::StringLiterals;
using namespace parlo;

namespace {

// The shared service gets these two tokens on its command line, so both are valid from its start
// and still valid after the reset before each test. A request with demoToken acts as the account
// "demo", one with otherToken as the account "other".
const QString demoToken = u"demo-token"_s;
const QString otherToken = u"other-token"_s;

// What a test keeps of one HTTP exchange. If no response arrives, error says why, status stays 0
// and the other fields stay empty, so a comparison with an expected status fails cleanly instead
// of reading a missing response.
struct Answer {
    httplib::Error error = httplib::Error::Unknown;
    int status = 0;
    std::string contentType;
    QByteArray body;

    // Text that is not JSON, an empty body and a JSON array all come out as an empty object here.
    // A test that must know whether the body really was JSON has to parse it itself, as the fault
    // tests do.
    QJsonObject json() const { return QJsonDocument::fromJson(body).object(); }
    // Empty when the answer carries no error code, which lets tables compare a successful row with
    // QString().
    QString errorCode() const { return json().value(u"error"_s).toString(); }
};

// One service process serves all tests of a suite, because starting one for each test would be
// slow; SetUp() resets it so that no test sees the jobs, switches or sessions of another. SignIn
// and Jobs inherit the suite functions, and GoogleTest runs them for each suite, so each derived
// fixture gets a process of its own through the same static pointer. Tests send requests with
// send(), get() and post(), and steer the service with setSwitches().
class ServiceContract : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // With two job polls, a new job answers "running" when created and at its first two
        // fetches, and ends at the third. Tests that count fetches depend on this number.
        service = new ServiceProcess(ServiceProcess::Options{
            {u"--seed-token"_s, demoToken, u"--seed-token-other"_s, otherToken, u"--job-polls"_s, u"2"_s}});
    }
    static void TearDownTestSuite()
    {
        delete service;
        // The pointer is shared with the derived fixtures, whose suites assign their own process
        // to it later, so it must not keep pointing at the deleted one.
        service = nullptr;
    }
    void SetUp() override
    {
        // A fatal failure in SetUp() makes GoogleTest skip the test body. The process is checked
        // before the reset, since the reset needs a running service, and its error text explains a
        // failed start better than a failed reset would.
        ASSERT_TRUE(service->isRunning()) << service->errorString().toStdString();
        ASSERT_TRUE(service->reset()) << service->errorString().toStdString();
    }

    void setSwitches(const QJsonObject &order)
    {
        // ASSERT leaves this helper, not the test that called it: a refused order is recorded as a
        // failure, but the test goes on with the old switches. Later failures in the same test may
        // then be mere consequences.
        ASSERT_TRUE(service->control(order)) << service->errorString().toStdString();
    }

    // One request below the base path; `path` is relative to it ("api/me", "?request=…").
    static Answer send(const std::string &method, const QString &path, const std::optional<QString> &token = {},
                       const std::optional<QByteArray> &body = {},
                       const std::string &contentType = "application/json", int readTimeoutSeconds = 20,
                       const httplib::Headers &extraHeaders = {})
    {
        // Each request has its own client, so a connection broken by a drop or cut fault cannot
        // carry over to the next request.
        httplib::Client client("127.0.0.1", service->port());
        client.set_read_timeout(readTimeoutSeconds);
        httplib::Headers headers{{"User-Agent", "ServiceContractTest"}};
        // The header map allows a name more than once, so insert() adds and does not replace. The
        // host test relies on this to send two Host headers in one request.
        headers.insert(extraHeaders.begin(), extraHeaders.end());
        // No token means no Authorization header at all, while an empty string would still send
        // "Bearer " with nothing behind it. The service is tested for both, so the two must stay
        // distinct.
        if (token)
            headers.emplace("Authorization", "Bearer " + token->toStdString());
        // The base path ends with a slash, so `path` must not begin with one. An empty path
        // addresses the base page itself: "/parlo/" with "api/me" gives "/parlo/api/me".
        const std::string target = QString(service->basePath() + path).toStdString();
        const std::string payload = body ? body->toStdString() : std::string();
        // Any method other than GET and PUT is sent as POST. For GET the body and the content type
        // are ignored, which is why callers may pass empty ones.
        httplib::Result result = method == "GET" ? client.Get(target, headers)
            : method == "PUT"                    ? client.Put(target, headers, payload, contentType)
                                                 : client.Post(target, headers, payload, contentType);
        Answer answer;
        answer.error = result.error();
        // The result holds no response after a failed exchange and must not be dereferenced then.
        // This also covers an answer cut half way: its partial body is not passed on, and tests
        // ask the service through writtenFor() how far it got.
        if (result) {
            answer.status = result->status;
            answer.contentType = result->get_header_value("Content-Type");
            answer.body = QByteArray::fromStdString(result->body);
        }
        return answer;
    }
    static Answer get(const QString &path, const std::optional<QString> &token = {})
    {
        return send("GET", path, token);
    }
    static Answer post(const QString &path, const QJsonObject &body, const std::optional<QString> &token = {},
                       const httplib::Headers &extraHeaders = {})
    {
        return send("POST", path, token, QJsonDocument(body).toJson(QJsonDocument::Compact), "application/json", 20,
                    extraHeaders);
    }
    // "NAME:PORT" with the service's port.
    static std::string authority(const QString &name) { return u"%1:%2"_s.arg(name).arg(service->port()).toStdString(); }

    // A body that api/generate accepts, with all six keys it requires. Each call makes a new
    // request id, because a repeated id is answered with the job it first created. A test that
    // wants the same job twice must therefore keep one body and send it again.
    static QJsonObject generateBody(const QString &action = u"reply"_s, const QString &text = u"Hello there"_s,
                                    const QString &profileId = u"bakery"_s)
    {
        return {{u"action"_s, action},
                {u"text"_s, text},
                {u"profileId"_s, profileId},
                {u"translationTarget"_s, u"Deutsch"_s},
                {u"interfaceLanguage"_s, u"en"_s},
                {u"requestId"_s, QUuid::createUuid().toString(QUuid::WithoutBraces)}};
    }

    // Uses EXPECT because ASSERT cannot be used in a function that returns a value. After a failed
    // request or decoding it records the failure and returns an empty state, so the comparisons
    // that follow in the caller fail too.
    static AccountState account(const QString &token)
    {
        const Answer answer = get(u"api/me"_s, token);
        EXPECT_EQ(answer.status, 200);
        auto decoded = AccountState::decode(answer.json());
        EXPECT_TRUE(decoded.hasValue());
        return decoded ? *decoded : AccountState{};
    }

    // What the service wrote of the last garbage or cut answer of an endpoint; it notes that
    // once the connection is done, which may be just after the client has its answer.
    static QJsonObject writtenFor(const QString &endpoint)
    {
        // Asks up to 500 times with 10 ms between, so it waits about 5 seconds at the least before
        // giving up. The empty object it then returns reads as 0 bytes and not complete, which
        // fails a caller that expects a byte count.
        for (int attempt = 0; attempt < 500; ++attempt) {
            const QJsonValue written = service->stats()[u"written"_s][endpoint];
            if (written.isObject())
                return written.toObject();
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return {};
    }

    static ServiceProcess *service;
};

ServiceProcess *ServiceContract::service = nullptr;

// --- Account and session ---------------------------------------------------------------

TEST_F(ServiceContract, meAnswersTheSeededDemoAccountAsAnAccountState)
{
    const AccountState state = account(demoToken);
    EXPECT_EQ(state.account.email, u"demo@kestrin.example"_s);
    // Nothing has been used right after a reset, so the whole allowance remains. The plans page
    // test sees the same state as 100 of 100.
    EXPECT_EQ(state.entitlement.remaining, state.entitlement.actions);
    ASSERT_EQ(state.profiles.size(), 2);
    for (const BusinessProfile &profile : state.profiles)
        EXPECT_FALSE(profile.prices.isEmpty()) << profile.id.toStdString();
    EXPECT_EQ(account(otherToken).account.id, u"other"_s);
}

TEST_F(ServiceContract, missingUnknownOrMalformedCredentialsAreRefusedWithSignInRequired)
{
    // These requests bypass send(), which can only write the "Bearer" scheme. The last row carries
    // a valid token under another scheme, so nothing but the scheme can be the reason for its
    // refusal; the optional keeps a missing header apart from an empty bearer.
    const struct {
        const char *name;
        std::optional<std::string> authorization;
    } cases[] = {
        {"no header", std::nullopt},
        {"unknown token", "Bearer nobody"},
        {"empty bearer", "Bearer "},
        {"other scheme", "Basic demo-token"},
    };
    for (const auto &c : cases) {
        httplib::Client client("127.0.0.1", service->port());
        httplib::Headers headers;
        if (c.authorization)
            headers.emplace("Authorization", *c.authorization);
        const auto result = client.Get(QString(service->basePath() + u"api/me"_s).toStdString(), headers);
        ASSERT_TRUE(result) << c.name;
        EXPECT_EQ(result->status, 401) << c.name;
        const QJsonObject body = QJsonDocument::fromJson(QByteArray::fromStdString(result->body)).object();
        EXPECT_EQ(body.value(u"error"_s).toString(), u"sign_in_required"_s) << c.name;
        EXPECT_TRUE(body.value(u"message"_s).isString()) << c.name;
    }
}

TEST_F(ServiceContract, logoutRevokesOnlyTheBearerToken)
{
    // Both tokens belong to the same account. That shows logout ends a single session: if it
    // signed out the whole account, the second token would fail at the end of the test.
    const QString first = service->issueToken();
    const QString second = service->issueToken();
    ASSERT_FALSE(first.isEmpty());

    const Answer out = post(u"api/auth/logout"_s, {}, first);
    EXPECT_EQ(out.status, 200);
    EXPECT_EQ(out.json(), QJsonObject({{u"ok"_s, true}}));

    // There is no job called "anything". A 401 instead of a 404 shows that the token is checked
    // before the job is looked up, so a signed-out client learns nothing about which jobs exist.
    for (const QString &path : {u"api/me"_s, u"api/jobs/anything"_s}) {
        const Answer refused = get(path, first);
        EXPECT_EQ(refused.status, 401) << path.toStdString();
        EXPECT_EQ(refused.errorCode(), u"sign_in_required"_s);
    }
    EXPECT_EQ(post(u"api/generate"_s, generateBody(), first).errorCode(), u"sign_in_required"_s);
    // A second logout with the same token is refused like any other request, since the token no
    // longer stands for a session.
    EXPECT_EQ(post(u"api/auth/logout"_s, {}, first).status, 401);
    EXPECT_EQ(get(u"api/me"_s, second).status, 200);
}

// The "Plans & billing" link ends at the base path: the signed-in accounts' plans, in the
// browser's language.
TEST_F(ServiceContract, theBasePathShowsThePlansOfTheSignedInAccounts)
{
    // German comes first here, but the page is expected in English, the next language in the list,
    // even with its lower weight.
    const Answer english = send("GET", u""_s, {}, {}, "application/json", 20, {{"Accept-Language", "de,en;q=0.5"}});
    EXPECT_EQ(english.status, 200);
    EXPECT_EQ(english.contentType, "text/html; charset=utf-8");
    const QString page = QString::fromUtf8(english.body);
    EXPECT_TRUE(page.contains(u"<h1>Plans &amp; billing</h1>"_s)) << english.body.toStdString();
    // Both seeded accounts are signed in: the demo plan with its count, the other one too.
    EXPECT_TRUE(page.contains(u"demo@kestrin.example"_s));
    EXPECT_TRUE(page.contains(u"other@kestrin.example"_s));
    // The expected text begins inside a tag, at the ">" that closes the first span's opening, so
    // the attributes of that span are left open while both numbers and the words after them are
    // fixed.
    EXPECT_TRUE(page.contains(u">100</span>/<span class=\"digits\">100</span> AI actions remaining"_s));

    // A finished job counts down; the page says so in Ukrainian.
    const Answer created = post(u"api/generate"_s, generateBody(), demoToken);
    ASSERT_EQ(created.status, 200);
    // The first two fetches still find the job running and the third completes it. The action is
    // counted on completion, so the page goes from 100 to 99; with one fetch fewer it would still
    // show 100.
    for (int i = 0; i < 3; ++i)
        get(u"api/jobs/"_s + created.json().value(u"id"_s).toString(), demoToken);
    // The browser names a regional form first, "uk-UA", and must still get the Ukrainian page.
    const Answer ukrainian = send("GET", u""_s, {}, {}, "application/json", 20, {{"Accept-Language", "uk-UA,uk"}});
    EXPECT_TRUE(QString::fromUtf8(ukrainian.body).contains(u">99</span>/<span class=\"digits\">100</span> дій ШІ залишилося"_s))
        << ukrainian.body.toStdString();
}

// --- Browser sign-in ---------------------------------------------------------------------

class SignIn : public ServiceContract {
protected:
    // The two halves of a sign-in: what the service answered to the start, and the verifier whose
    // digest went to it. A poll needs the id from the first and the verifier itself.
    struct Started {
        DesktopStart start;
        QString verifier;
    };

    // Sends only the digest of a fresh verifier as the challenge. The verifier stays with the
    // caller and is first shown to the service at the poll, where it proves that the poll comes
    // from whoever started the sign-in.
    Started start(const httplib::Headers &extraHeaders = {}, const QString &locale = u"en"_s)
    {
        const QString verifier = ParloAPI::verifier();
        const Answer answer = post(u"api/auth/desktop/start"_s,
                                   {{u"challenge"_s, ParloAPI::digest(verifier)}, {u"locale"_s, locale}}, {},
                                   extraHeaders);
        EXPECT_EQ(answer.status, 200);
        auto decoded = DesktopStart::decode(answer.json());
        EXPECT_TRUE(decoded.hasValue()) << answer.body.toStdString();
        return {decoded ? *decoded : DesktopStart{}, verifier};
    }

    // Sent without a bearer token: the client has none yet, and the verifier takes its place.
    static Answer poll(const QString &id, const QString &verifier)
    {
        return post(u"api/auth/desktop/poll"_s, {{u"id"_s, id}, {u"verifier"_s, verifier}});
    }
};

TEST_F(SignIn, issuesATokenOnlyAfterConfirmationAndOnlyForTheRightVerifier)
{
    const Started s = start();
    // \A and \z tie the pattern to the whole string; "$" would also accept a line break after the
    // sixth digit.
    EXPECT_TRUE(QRegularExpression(u"\\A[0-9]{6}\\z"_s).match(s.start.confirmation).hasMatch());
    EXPECT_GT(s.start.expiresIn, 1);

    // The client opens only a page at its own base: scheme, host, port and path.
    ParloAPI client(service->baseUrl(), std::make_shared<MemorySecretStore>());
    EXPECT_TRUE(client.trustedVerificationURL(s.start.verificationUrl).has_value()) << s.start.verificationUrl.toStdString();

    // The page the browser opens shows the same number and a form that posts back.
    const QUrl page(s.start.verificationUrl);
    // Only the query of the page's address is used, because get() puts the service's own base path
    // in front of it.
    const Answer shown = get(u"?"_s + page.query());
    EXPECT_EQ(shown.status, 200);
    // rfind() with position 0 tests for a prefix, so a charset after the media type is accepted.
    EXPECT_EQ(shown.contentType.rfind("text/html", 0), 0u);
    EXPECT_TRUE(shown.body.contains(s.start.confirmation.toUtf8()));
    EXPECT_TRUE(shown.body.contains("<form method=\"post\""));

    const Answer pending = poll(s.start.id, s.verifier);
    EXPECT_EQ(pending.status, 200);
    // Compares the whole object, so a pending answer may contain nothing beyond its status, and in
    // particular no token.
    EXPECT_EQ(pending.json(), QJsonObject({{u"status"_s, u"pending"_s}}));

    // Confirmed before the wrong verifiers are tried, so that a token is ready to be handed out
    // while they are refused. Trying them on a pending request would not show that the verifier
    // guards the token.
    ASSERT_TRUE(service->confirm(s.start.id, s.start.confirmation));

    const QString wrongVerifier = ParloAPI::verifier();
    const QString upperCase = s.verifier.toUpper();
    // Three near misses: a well-formed verifier of another sign-in, the digest that was sent
    // openly as the challenge, and the right verifier in capitals. The second shows that knowing
    // the start request is not enough, the third that the comparison respects case.
    for (const QString &verifier : {wrongVerifier, ParloAPI::digest(s.verifier), upperCase}) {
        const Answer refused = poll(s.start.id, verifier);
        EXPECT_EQ(refused.status, 400);
        EXPECT_EQ(refused.errorCode(), u"invalid_verifier"_s);
    }

    // The right verifier still connects after three refusals, so a wrong poll neither uses up nor
    // cancels the request.
    const Answer connected = poll(s.start.id, s.verifier);
    ASSERT_EQ(connected.status, 200);
    const auto decoded = DesktopPoll::decode(connected.json());
    ASSERT_TRUE(decoded.hasValue());
    EXPECT_EQ(decoded->status, u"connected"_s);
    ASSERT_TRUE(decoded->token.has_value());
    EXPECT_EQ(account(*decoded->token).account.id, u"demo"_s);

    // The token is handed out once.
    const Answer again = poll(s.start.id, s.verifier);
    // Which refusal comes is left open here; what matters is that the repeated poll is not a
    // success and carries no token.
    EXPECT_NE(again.status, 200);
    EXPECT_FALSE(again.json().contains(u"token"_s));
}

TEST_F(SignIn, thePageIsOfferedAtTheLoopbackNameTheClientUsed)
{
    // Both names reach the same service, but the client compares the host of the page with that of
    // its own base. The service therefore has to build the page's address from the Host header of
    // the start request: a fixed name would fail one of the two rounds.
    for (const QString &name : {u"127.0.0.1"_s, u"localhost"_s}) {
        const std::string host = authority(name);
        const Started s = start({{"Host", host}});
        // A client whose base names this host opens the page.
        const QUrl base(u"http://%1%2"_s.arg(QString::fromStdString(host), service->basePath()));
        ParloAPI client(base, std::make_shared<MemorySecretStore>());
        EXPECT_TRUE(client.trustedVerificationURL(s.start.verificationUrl).has_value())
            << s.start.verificationUrl.toStdString();

        const Answer shown = send("GET", u"?"_s + QUrl(s.start.verificationUrl).query(), {}, {}, {}, 20, {{"Host", host}});
        EXPECT_EQ(shown.status, 200) << host;
        EXPECT_TRUE(shown.body.contains(s.start.confirmation.toUtf8())) << host;
    }
}

// The page speaks the language the start request carried and names the account the Confirm
// button signs in, before and after the confirmation.
TEST_F(SignIn, thePageSpeaksTheStartsLanguageAndNamesTheAccount)
{
    // Each row gives the locale and account to set, then the language, button label and address
    // the page must show. French, which the page does not offer, falls back to English.
    const struct {
        QString locale;
        QString account;
        std::string language;
        std::string button;
        std::string email;
    } cases[] = {
        {u"uk"_s, u"other"_s, "uk", "Підтвердити", "other@kestrin.example"},
        {u"es"_s, u"demo"_s, "es", "Confirmar", "demo@kestrin.example"},
        {u"ru"_s, u"demo"_s, "ru", "Подтвердить", "demo@kestrin.example"},
        {u"fr"_s, u"other"_s, "en", "Confirm", "other@kestrin.example"},
    };
    for (const auto &c : cases) {
        // Set before the sign-in starts, so that the page, the confirmation and the token can all
        // be checked against the same account.
        setSwitches({{u"signInAccount"_s, c.account}});
        const Started s = start({}, c.locale);
        const Answer shown = get(u"?"_s + QUrl(s.start.verificationUrl).query());
        EXPECT_EQ(shown.status, 200) << c.language;
        EXPECT_TRUE(shown.body.contains("<html lang=\"" + c.language + "\">")) << shown.body.toStdString();
        EXPECT_TRUE(shown.body.contains(">" + c.button + "</button>")) << shown.body.toStdString();
        EXPECT_TRUE(shown.body.contains("<strong>" + c.email + "</strong>")) << shown.body.toStdString();

        // Posts the form as the browser would, to the base path, instead of calling
        // service->confirm(), because the page that answers the form is checked too.
        QUrlQuery form;
        form.addQueryItem(u"request"_s, s.start.id);
        form.addQueryItem(u"confirmation"_s, s.start.confirmation);
        const Answer confirmed =
            send("POST", QString(), {}, form.toString(QUrl::FullyEncoded).toUtf8(), "application/x-www-form-urlencoded");
        EXPECT_EQ(confirmed.status, 200) << c.language;
        EXPECT_TRUE(confirmed.body.contains("<html lang=\"" + c.language + "\">")) << confirmed.body.toStdString();
        EXPECT_TRUE(confirmed.body.contains("<strong>" + c.email + "</strong>")) << confirmed.body.toStdString();
        const auto connected = DesktopPoll::decode(poll(s.start.id, s.verifier).json());
        ASSERT_TRUE(connected.hasValue() && connected->token) << c.language;
        // The token must lead to the account the page named; otherwise the user would have agreed
        // to one account and been signed in to another.
        EXPECT_EQ(account(*connected->token).account.email, QString::fromStdString(c.email));
    }
}

TEST_F(SignIn, aConfirmationWithAnotherNumberConfirmsNothing)
{
    const Started s = start();
    // Picks a number that is certain to be wrong: "000000", or "000001" in the rare case that
    // "000000" is the right one.
    const QString wrong = s.start.confirmation == u"000000"_s ? u"000001"_s : u"000000"_s;
    EXPECT_FALSE(service->confirm(s.start.id, wrong));
    EXPECT_EQ(poll(s.start.id, s.verifier).json().value(u"status"_s).toString(), u"pending"_s);
}

TEST_F(SignIn, anExpiredOrUnknownRequestIsRefused)
{
    // A lifetime of 0 seconds makes the request expire as soon as it is created, so the test need
    // not wait.
    setSwitches({{u"signInTtl"_s, 0}});
    const Started s = start();
    EXPECT_EQ(s.start.expiresIn, 0);
    const Answer expired = poll(s.start.id, s.verifier);
    EXPECT_EQ(expired.status, 410);
    EXPECT_EQ(expired.errorCode(), u"expired"_s);
    // The right number does not help once the request has expired. The expired request answers 410
    // on both the poll and the page, while an id that was never issued gets 404, so a client can
    // tell the two apart.
    EXPECT_FALSE(service->confirm(s.start.id, s.start.confirmation));
    EXPECT_EQ(get(u"?request="_s + s.start.id).status, 410);

    const Answer unknown = poll(u"no-such-request"_s, s.verifier);
    EXPECT_EQ(unknown.status, 404);
    EXPECT_EQ(unknown.errorCode(), u"not_found"_s);
}

TEST_F(SignIn, autoConfirmConnectsAtTheFirstPollWithTheChosenAccount)
{
    // With this switch the test needs no confirmation step. Naming "other" shows that the account
    // comes from the switch, since the sign-in test without it connects to "demo".
    setSwitches({{u"autoConfirm"_s, true}, {u"signInAccount"_s, u"other"_s}});
    const Started s = start();
    const auto answer = DesktopPoll::decode(poll(s.start.id, s.verifier).json());
    ASSERT_TRUE(answer.hasValue());
    // Fatal, because the token is dereferenced next and a pending answer has none.
    ASSERT_EQ(answer->status, u"connected"_s);
    EXPECT_EQ(account(*answer->token).account.id, u"other"_s);
}

TEST_F(SignIn, startRefusesBodiesThatAreNotAValidChallenge)
{
    // The digest of any text is a well-formed challenge, so each row starts from a valid body and
    // breaks one thing. The last row has a fully valid body under the wrong content type and gets
    // 415 rather than 400.
    const QString digest = ParloAPI::digest(u"x"_s);
    const struct {
        const char *name;
        QByteArray body;
        std::string contentType;
        int status;
    } cases[] = {
        {"upper-case challenge", QJsonDocument(QJsonObject{{u"challenge"_s, digest.toUpper()}, {u"locale"_s, u"en"_s}}).toJson(), "application/json", 400},
        {"short challenge", R"({"challenge":"abc","locale":"en"})", "application/json", 400},
        {"no locale", QJsonDocument(QJsonObject{{u"challenge"_s, digest}}).toJson(), "application/json", 400},
        {"not JSON", "challenge=abc", "application/json", 400},
        {"form content type", QJsonDocument(QJsonObject{{u"challenge"_s, digest}, {u"locale"_s, u"en"_s}}).toJson(), "application/x-www-form-urlencoded", 415},
    };
    for (const auto &c : cases)
        EXPECT_EQ(send("POST", u"api/auth/desktop/start"_s, {}, c.body, c.contentType).status, c.status) << c.name;
}

TEST_F(SignIn, thePageEscapesWhatTheAddressCarries)
{
    // The request id decodes to a script tag. No such request exists, hence the 404, and the page
    // that says so must not carry the tag as live markup.
    const Answer answer = get(u"?request=%3Cscript%3Ealert(1)%3C%2Fscript%3E"_s);
    EXPECT_EQ(answer.status, 404);
    EXPECT_FALSE(answer.body.contains("<script>"));
}

// --- Jobs --------------------------------------------------------------------------------

class Jobs : public ServiceContract {
protected:
    // For answers that should be a job: anything but a 200 that decodes is recorded as a failure
    // and gives an empty Job. Tests that expect a refusal use get() or post() directly instead of
    // create() and fetch().
    static Job decodeJob(const Answer &answer)
    {
        EXPECT_EQ(answer.status, 200) << answer.body.toStdString();
        auto job = Job::decode(answer.json());
        EXPECT_TRUE(job.hasValue()) << answer.body.toStdString();
        return job ? *job : Job{};
    }
    static Job create(const QJsonObject &body, const QString &token = demoToken)
    {
        return decodeJob(post(u"api/generate"_s, body, token));
    }
    static Job fetch(const QString &id, const QString &token = demoToken)
    {
        return decodeJob(get(u"api/jobs/"_s + id, token));
    }
};

TEST_F(Jobs, aJobRunsForTheConfiguredPollsThenCompletesWithADeterministicDraft)
{
    const Job created = create(generateBody(u"reply"_s, u"Do you deliver on Sunday?"_s));
    EXPECT_EQ(created.status, u"running"_s);
    EXPECT_EQ(fetch(created.id).status, u"running"_s);
    EXPECT_EQ(fetch(created.id).status, u"running"_s);
    // Requests are counted by endpoint, so the two fetches count as "jobs" and the creating
    // request does not.
    EXPECT_EQ(service->count(u"jobs"_s), 2);

    const Job done = fetch(created.id);
    EXPECT_EQ(done.id, created.id);
    ASSERT_EQ(done.status, u"complete"_s);
    ASSERT_TRUE(done.result.has_value());
    // The draft names the profile and repeats the given text unchanged, which lets the test
    // compare the whole string.
    EXPECT_EQ(done.result->reply,
              u"Reply from Kestrin Bakery (warm and friendly, English):\nDo you deliver on Sunday?"_s);
    EXPECT_FALSE(done.result->translation.has_value());
    ASSERT_TRUE(done.entitlement.has_value());
    EXPECT_EQ(done.entitlement->used, 1);
    EXPECT_EQ(done.entitlement->remaining, done.entitlement->actions - 1);
    // The entitlement sent with the finished job and the one from api/me must agree, as a client
    // may show either. One action has been used, so 1 is used and the allowance less 1 remains.
    EXPECT_EQ(account(demoToken).entitlement, *done.entitlement);

    // Fetching a finished job again neither changes it nor counts it twice.
    EXPECT_EQ(fetch(created.id), done);
    EXPECT_EQ(account(demoToken).entitlement.used, 1);

    // The same input gives the same draft.
    setSwitches({{u"jobOutcome"_s, u"immediate"_s}});
    // With "immediate" the answer to the creating request already holds the result. generateBody()
    // makes a new request id, so this is a second job and not a look at the first.
    EXPECT_EQ(create(generateBody(u"reply"_s, u"Do you deliver on Sunday?"_s)).result, done.result);
}

TEST_F(Jobs, translateAlsoReturnsATranslation)
{
    // Finishes the job in the creating request, so no fetches are needed here. The target
    // "Deutsch" and the back translation's "en" both come from the defaults of generateBody().
    setSwitches({{u"jobOutcome"_s, u"immediate"_s}});
    const Job job = create(generateBody(u"translate"_s, u"Guten Tag"_s, u"studio"_s));
    ASSERT_TRUE(job.result.has_value());
    EXPECT_EQ(job.result->reply, u"Translation into Deutsch for Kestrin Studio (clear and professional):\nGuten Tag"_s);
    EXPECT_EQ(job.result->translation, u"Back translation (en):\nGuten Tag"_s);
}

TEST_F(Jobs, aJobBelongsToItsAccountOnly)
{
    const Job created = create(generateBody());
    const Answer foreign = get(u"api/jobs/"_s + created.id, otherToken);
    // Another account's job gets the same 404 as a job that does not exist, so the answer does not
    // reveal that the id is in use.
    EXPECT_EQ(foreign.status, 404);
    EXPECT_EQ(foreign.errorCode(), u"not_found"_s);
    EXPECT_EQ(get(u"api/jobs/job_unknown"_s, demoToken).status, 404);
    // The refused look did not advance the job.
    EXPECT_EQ(fetch(created.id).status, u"running"_s);
}

TEST_F(Jobs, generateValidatesItsSixKeys)
{
    // Takes a valid body and changes or removes a single key, so each row has one possible reason
    // for its refusal. Undefined stands for removing the key, which keeps a missing key apart from
    // one sent as null.
    const auto with = [](const QString &key, const QJsonValue &value) {
        QJsonObject body = generateBody();
        if (value.isUndefined())
            body.remove(key);
        else
            body.insert(key, value);
        return body;
    };
    // 16,000 user-perceived characters of two code points each are accepted; one more is not.
    const QString accent = u"e\u0301"_s;
    const struct {
        const char *name;
        QJsonObject body;
        int status;
        QString error;
    } cases[] = {
        {"no text", with(u"text"_s, QJsonValue::Undefined), 400, u"invalid_request"_s},
        {"numeric profile id", with(u"profileId"_s, 7), 400, u"invalid_request"_s},
        {"no request id", with(u"requestId"_s, QJsonValue::Undefined), 400, u"invalid_request"_s},
        {"null interface language", with(u"interfaceLanguage"_s, QJsonValue::Null), 400, u"invalid_request"_s},
        {"fix layout is local", with(u"action"_s, u"fixLayout"_s), 400, u"invalid_action"_s},
        {"capitalised action", with(u"action"_s, u"Reply"_s), 400, u"invalid_action"_s},
        {"request id in capitals", with(u"requestId"_s, QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper()), 400, u"invalid_request_id"_s},
        {"request id in braces", with(u"requestId"_s, QUuid::createUuid().toString()), 400, u"invalid_request_id"_s},
        {"another account's profile", with(u"profileId"_s, u"workshop"_s), 404, u"profile_not_found"_s},
        {"blank text", with(u"text"_s, u" \n\t "_s), 400, u"empty_text"_s},
        {"16,001 characters", with(u"text"_s, accent.repeated(16001)), 400, u"text_too_long"_s},
        {"16,000 characters", with(u"text"_s, accent.repeated(16000)), 200, QString()},
    };
    for (const auto &c : cases) {
        const Answer answer = post(u"api/generate"_s, c.body, demoToken);
        EXPECT_EQ(answer.status, c.status) << c.name;
        // The accepted row expects an empty code, which is what errorCode() gives for a job
        // without an error.
        EXPECT_EQ(answer.errorCode(), c.error) << c.name;
    }
}

TEST_F(Jobs, theSwitchesDecideHowJobsEnd)
{
    // Zero polls let a job end at its first fetch, so three fetches are enough for each row. The
    // last row keeps the job running for five polls but reports it as "complete", which gives a
    // client a finished job without a result.
    const struct {
        const char *name;
        QJsonObject switches;
        QString status;
        std::optional<JobError> error;
    } cases[] = {
        {"fail", {{u"jobOutcome"_s, u"fail"_s}, {u"jobPolls"_s, 0}, {u"jobError"_s, QJsonObject{{u"code"_s, u"busy"_s}, {u"message"_s, u"Too busy."_s}}}},
         u"failed"_s, JobError{u"busy"_s, u"Too busy."_s}},
        {"fail without error", {{u"jobOutcome"_s, u"fail-without-error"_s}, {u"jobPolls"_s, 0}}, u"failed"_s, std::nullopt},
        {"never", {{u"jobOutcome"_s, u"never"_s}, {u"jobPolls"_s, 0}}, u"running"_s, std::nullopt},
        {"complete without result while running", {{u"runningStatus"_s, u"complete"_s}, {u"jobPolls"_s, 5}}, u"complete"_s, std::nullopt},
    };
    for (const auto &c : cases) {
        // The switches of one row would otherwise still apply in the next, for instance its job
        // error or number of polls.
        ASSERT_TRUE(service->reset());
        setSwitches(c.switches);
        const Job created = create(generateBody());
        Job last = created;
        for (int i = 0; i < 3; ++i)
            last = fetch(created.id);
        EXPECT_EQ(last.status, c.status) << c.name;
        EXPECT_EQ(last.error, c.error) << c.name;
        EXPECT_FALSE(last.result.has_value()) << c.name;
        // An action is counted only when a job delivers a result, so none of these endings may use
        // any of the allowance.
        EXPECT_EQ(account(demoToken).entitlement.used, 0) << c.name;
    }
}

TEST_F(Jobs, anExhaustedPlanRefusesNewJobs)
{
    // "immediate" completes the first job within the creating request, so the single allowed
    // action is already used when the second request arrives.
    setSwitches({{u"allowance"_s, QJsonObject{{u"demo"_s, 1}}}, {u"jobOutcome"_s, u"immediate"_s}});
    const Job first = create(generateBody());
    ASSERT_TRUE(first.entitlement.has_value());
    EXPECT_EQ(first.entitlement->remaining, 0);
    const Answer refused = post(u"api/generate"_s, generateBody(), demoToken);
    EXPECT_EQ(refused.status, 402);
    EXPECT_EQ(refused.errorCode(), u"limit_reached"_s);
}

TEST_F(Jobs, aRepeatedRequestIdIsTheSameJob)
{
    const QJsonObject body = generateBody();
    const Job first = create(body);
    // The same body carries the same request id, so a client that repeats a request after a lost
    // answer gets its first job back. The last line differs from it in nothing but the id and gets
    // another job, so the id alone decides.
    EXPECT_EQ(create(body).id, first.id);
    EXPECT_NE(create(generateBody()).id, first.id);
}

// --- Profiles ----------------------------------------------------------------------------

TEST_F(ServiceContract, aSavedProfileIsAnsweredAndKept)
{
    // The second profile of the demo account is "studio", the id used in the address below; the
    // two have to match for the save to be accepted.
    BusinessProfile edited = account(demoToken).profiles.at(1);
    edited.tone = u"short"_s;
    // An emptied price list must be stored as empty, not taken as "unchanged" and filled with the
    // old prices.
    edited.prices.clear();
    edited.translationLanguage = u"Polski"_s;
    const Answer saved = send("PUT", u"api/profiles/studio"_s, demoToken,
                              QJsonDocument(edited.encode()).toJson(QJsonDocument::Compact));
    ASSERT_EQ(saved.status, 200) << saved.body.toStdString();
    const auto decoded = Saved::decode(saved.json());
    ASSERT_TRUE(decoded.hasValue());
    EXPECT_EQ(decoded->profile, edited);
    // Read back through api/me, so the test does not rely on the answer to the save alone.
    EXPECT_EQ(account(demoToken).profiles.at(1), edited);
}

TEST_F(ServiceContract, aProfileSaveIsRefusedWhenItDoesNotFit)
{
    // The valid profile that most rows start from, and also the state that must still be there at
    // the end.
    const QJsonObject studio = account(demoToken).profiles.at(1).encode();
    // The amount is the text "12" instead of a number. It must be refused, not converted.
    QJsonObject stringAmount = studio;
    stringAmount.insert(u"prices"_s, QJsonArray{QJsonObject{{u"label"_s, u"x"_s}, {u"amount"_s, u"12"_s},
                                                            {u"unit"_s, u"h"_s}, {u"currency"_s, u"EUR"_s}}});
    QJsonObject noName = studio;
    noName.remove(u"name"_s);
    // Read with the other account's token, so this is a complete and valid profile. Its refusal
    // can then only come from its belonging to another account.
    QJsonObject workshop = account(otherToken).profiles.at(0).encode();
    const struct {
        const char *name;
        QString path;
        QJsonObject body;
        QString token;
        int status;
        QString error;
    } cases[] = {
        {"id differs from the address", u"bakery"_s, studio, demoToken, 400, u"id_mismatch"_s},
        {"amount as text", u"studio"_s, stringAmount, demoToken, 400, u"invalid_profile"_s},
        {"missing name", u"studio"_s, noName, demoToken, 400, u"invalid_profile"_s},
        {"another account's profile", u"workshop"_s, workshop, demoToken, 404, u"profile_not_found"_s},
        {"revoked session", u"studio"_s, studio, u"gone"_s, 401, u"sign_in_required"_s},
    };
    for (const auto &c : cases) {
        const Answer answer = send("PUT", u"api/profiles/"_s + c.path, c.token,
                                   QJsonDocument(c.body).toJson(QJsonDocument::Compact));
        EXPECT_EQ(answer.status, c.status) << c.name;
        EXPECT_EQ(answer.errorCode(), c.error) << c.name;
    }
    // Checked once after all rows: not one of the refused saves may have changed the stored
    // profile, not even in part.
    EXPECT_EQ(account(demoToken).profiles.at(1).encode(), studio);
}

// --- Host --------------------------------------------------------------------------------

// A web page that rebinds its own name to 127.0.0.1 sends that name as the Host: nothing may
// answer it, neither the interface nor the browser page, its form or the control endpoints.
TEST_F(SignIn, aRequestForAnyOtherHostIsRefusedAndChangesNothing)
{
    // A genuine sign-in is under way, so the forged confirmation below has a real request and the
    // right number to work with.
    const Started s = start();
    QUrlQuery form;
    form.addQueryItem(u"request"_s, s.start.id);
    form.addQueryItem(u"confirmation"_s, s.start.confirmation);
    const QByteArray formBody = form.toString(QUrl::FullyEncoded).toUtf8();
    const QByteArray issue = R"({"issueToken":"demo"})";
    // Valid, like the other bodies here, so that nothing except the Host can be the reason for a
    // refusal.
    const QByteArray challenge =
        QJsonDocument(QJsonObject{{u"challenge"_s, ParloAPI::digest(s.verifier)}, {u"locale"_s, u"en"_s}}).toJson();

    const struct {
        const char *name;
        std::string method;
        QString path;
        std::optional<QByteArray> body;
        std::string contentType;
    } requests[] = {
        {"me", "GET", u"api/me"_s, std::nullopt, {}},
        {"start", "POST", u"api/auth/desktop/start"_s, challenge, "application/json"},
        {"page", "GET", u"?request="_s + s.start.id, std::nullopt, {}},
        {"confirm", "POST", QString(), formBody, "application/x-www-form-urlencoded"},
        {"issue a token", "POST", u"_control"_s, issue, "application/json"},
        {"stats", "GET", u"_control/stats"_s, std::nullopt, {}},
        {"nothing here", "GET", u"nowhere"_s, std::nullopt, {}},
    };
    // Variants that a loose check would let through: a name that merely begins with the loopback
    // address, the right name with the next port or with none, the IPv6 form, and an allowed name
    // sent beside a foreign one.
    const struct {
        const char *name;
        httplib::Headers headers;
    } hosts[] = {
        {"another name", {{"Host", authority(u"rebound.example"_s)}}},
        {"a loopback name under another name", {{"Host", authority(u"127.0.0.1.nip.io"_s)}}},
        {"another port", {{"Host", u"127.0.0.1:%1"_s.arg(service->port() + 1).toStdString()}}},
        {"no port", {{"Host", "localhost"}}},
        {"IPv6 loopback", {{"Host", authority(u"[::1]"_s)}}},
        {"two names", {{"Host", authority(u"localhost"_s)}, {"Host", authority(u"rebound.example"_s)}}},
    };
    for (const auto &host : hosts) {
        for (const auto &r : requests) {
            // Carries the valid demo token, so a request that got past the host check would be
            // answered with the account's data.
            const Answer answer = send(r.method, r.path, demoToken, r.body, r.contentType, 20, host.headers);
            // Even the path that does not exist gets 421 and not 404, which shows that the host is
            // checked before the path.
            EXPECT_EQ(answer.status, 421) << host.name << ", " << r.name;
            EXPECT_EQ(answer.contentType, "application/json") << host.name << ", " << r.name;
            EXPECT_EQ(answer.errorCode(), u"invalid_host"_s) << host.name << ", " << r.name;
            EXPECT_FALSE(answer.json().value(u"message"_s).toString().isEmpty()) << host.name << ", " << r.name;
        }
    }
    // Refused requests are not counted, nor are the test's own control and statistics calls, so
    // the one genuine start from the top of the test is all that remains.
    EXPECT_EQ(service->stats().value(u"total"_s).toInt(), 1) << "only the genuine start was served";
    // The confirmations sent under foreign hosts had the right number. The request is still
    // pending, so none of them took effect.
    EXPECT_EQ(poll(s.start.id, s.verifier).json(), QJsonObject({{u"status"_s, u"pending"_s}}));
}

// --- Switches and statistics -------------------------------------------------------------

TEST_F(ServiceContract, aFaultAnswersTheChosenStatusAndBody)
{
    // Fetched before any fault is set, because the last two rows expect this answer in a damaged
    // form.
    const QByteArray real = get(u"api/me"_s, demoToken).body;
    ASSERT_TRUE(QJsonDocument::fromJson(real).isObject());
    // The second row gives only a status, and the service adds the usual code and message for it.
    // The raw row sends its text untouched, with a number where a message should be, so that
    // clients can be tested on JSON of the wrong shape.
    const struct {
        const char *name;
        QJsonObject fault;
        int status;
        std::string contentType;
        QByteArray body; // empty: check only that the body is empty or JSON as below
    } cases[] = {
        {"json", {{u"status"_s, 500}, {u"error"_s, u"overloaded"_s}, {u"message"_s, u"Busy."_s}}, 500,
         "application/json", R"({"error":"overloaded","message":"Busy."})"},
        {"json 401 default", {{u"status"_s, 401}}, 401, "application/json",
         R"({"error":"sign_in_required","message":"Please sign in to Kestrin Parlo again."})"},
        {"raw", {{u"status"_s, 404}, {u"body"_s, u"raw"_s}, {u"text"_s, uR"({"error":"gone","message":5})"_s}}, 404,
         "application/json", R"({"error":"gone","message":5})"},
        {"empty", {{u"status"_s, 502}, {u"body"_s, u"empty"_s}}, 502, "", ""},
        {"garbage", {{u"status"_s, 200}, {u"body"_s, u"garbage"_s}, {u"size"_s, 100000}}, 200, "application/json",
         FaultBodies::garbage(0, 100000)},
        {"garbage-stream", {{u"status"_s, 200}, {u"body"_s, u"garbage-stream"_s}, {u"size"_s, 100000}}, 200,
         "application/json", FaultBodies::garbage(0, 100000)},
        {"bad-utf8", {{u"status"_s, 200}, {u"body"_s, u"bad-utf8"_s}}, 200, "application/json",
         FaultBodies::withBadUtf8(real)},
        {"huge-number", {{u"status"_s, 200}, {u"body"_s, u"huge-number"_s}}, 200, "application/json",
         FaultBodies::withHugeNumber(real)},
    };
    for (const auto &c : cases) {
        QJsonObject fault = c.fault;
        fault.insert(u"endpoint"_s, u"me"_s);
        // Each row sends a new faults list for the same endpoint and must get its own answer, not
        // that of the row before it.
        setSwitches({{u"faults"_s, QJsonArray{fault}}});
        const Answer answer = get(u"api/me"_s, demoToken);
        EXPECT_EQ(answer.status, c.status) << c.name;
        EXPECT_EQ(answer.contentType, c.contentType) << c.name;
        // Compared byte for byte. The expected garbage and the damaged bodies come from
        // FaultBodies, so any difference in content or length shows.
        EXPECT_EQ(answer.body, c.body) << c.name;
    }

    // "all" reaches api/generate as well, though it is not named. The HTML body is there for
    // clients that expect JSON, so it must not parse as JSON.
    setSwitches({{u"faults"_s, QJsonArray{QJsonObject{{u"endpoint"_s, u"all"_s}, {u"status"_s, 500}, {u"body"_s, u"html"_s}}}}});
    const Answer html = post(u"api/generate"_s, generateBody(), demoToken);
    EXPECT_EQ(html.status, 500);
    EXPECT_EQ(html.contentType.rfind("text/html", 0), 0u);
    EXPECT_TRUE(QJsonDocument::fromJson(html.body).isNull());
}

TEST_F(ServiceContract, aFaultForOneEndpointLeavesTheOthersAndEndsAfterItsTimes)
{
    // The fault is used up by one request: the first look at the job gets 503, the second the
    // normal 404 for a job that does not exist.
    setSwitches({{u"faults"_s, QJsonArray{QJsonObject{{u"endpoint"_s, u"jobs"_s}, {u"status"_s, 503}, {u"times"_s, 1}}}}});
    EXPECT_EQ(get(u"api/me"_s, demoToken).status, 200);
    EXPECT_EQ(get(u"api/jobs/x"_s, demoToken).status, 503);
    EXPECT_EQ(get(u"api/jobs/x"_s, demoToken).status, 404);
}

// A Range header changes no answer: each is one whole JSON object, errors included.
TEST_F(ServiceContract, aRangeHeaderCutsNoAnswer)
{
    // Without a token the answer is the 401 error, with one it is the account, so both an error
    // and a success are tried against each range.
    for (const std::optional<QString> &token : {std::optional<QString>(), std::optional<QString>(demoToken)}) {
        const Answer whole = get(u"api/me"_s, token);
        // One range, several ranges and a range beyond the end. A server that honoured them would
        // answer 206, 206 with a multipart content type, and 416, so the status, the type and the
        // body are all compared with the whole answer.
        for (const char *range : {"bytes=0-9", "bytes=0-9,20-29", "bytes=100000-"}) {
            const Answer asked = send("GET", u"api/me"_s, token, {}, "application/json", 20, {{"Range", range}});
            EXPECT_EQ(asked.status, whole.status) << range;
            EXPECT_EQ(asked.contentType, "application/json") << range;
            EXPECT_EQ(asked.body, whole.body) << range;
        }
    }
}

// A Host header with a NUL byte after the loopback name is another name: the check reads the
// whole value. The HTTP client cuts such a value itself, so the request goes over a raw socket.
TEST_F(ServiceContract, aHostWithANulByteIsAnotherHost)
{
    const int connection = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(connection, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(quint16(service->port()));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::connect(connection, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
    // Written by hand for the default base path "/parlo/". The Host value begins with exactly what
    // the service accepts, its loopback address and port.
    QByteArray request = "GET /parlo/api/me HTTP/1.1\r\nHost: 127.0.0.1:" + QByteArray::number(service->port());
    // Added as a single character, because a NUL inside a string literal would end the text there
    // and the rest would be lost.
    request += '\0';
    // "Connection: close" makes the service close after its answer, which is what ends the reading
    // loop below.
    request += ".rebound.example\r\nAuthorization: Bearer " + demoToken.toUtf8() + "\r\nConnection: close\r\n\r\n";
    // MSG_NOSIGNAL turns a connection closed too early into an error here; without it SIGPIPE
    // would end the whole test program.
    ASSERT_EQ(::send(connection, request.constData(), size_t(request.size()), MSG_NOSIGNAL), ssize_t(request.size()));
    QByteArray answer;
    char buffer[4096];
    // recv() gives 0 when the peer has closed and a negative number on an error, and both end the
    // loop. The answer may arrive in several pieces, so they are collected first and checked
    // afterwards.
    for (ssize_t n; (n = ::recv(connection, buffer, sizeof buffer, 0)) > 0;)
        answer.append(buffer, qsizetype(n));
    ::close(connection);
    EXPECT_TRUE(answer.startsWith("HTTP/1.1 421")) << answer.toStdString();
    EXPECT_TRUE(answer.contains("invalid_host")) << answer.toStdString();
    EXPECT_FALSE(answer.contains("demo@kestrin.example")) << "the account went to another name";
}

TEST_F(ServiceContract, aDroppedConnectionGetsNoAnswer)
{
    setSwitches({{u"faults"_s, QJsonArray{QJsonObject{{u"endpoint"_s, u"me"_s}, {u"drop"_s, true}}}}});
    const Answer answer = get(u"api/me"_s, demoToken);
    EXPECT_NE(answer.error, httplib::Error::Success);
    // A status of 0 means that not even a status line arrived, unlike a fault that answers with an
    // error status.
    EXPECT_EQ(answer.status, 0);
}

TEST_F(ServiceContract, garbageIsMadeOnlyAsFastAsItIsRead)
{
    // Both the declared and the streamed form say how much the connection took.
    for (const QString &body : {u"garbage"_s, u"garbage-stream"_s}) {
        // The statistics are cleared along with the new fault. Otherwise writtenFor() would find
        // the note of the first round and return it at once in the second.
        setSwitches({{u"resetStats"_s, true}, {u"faults"_s, QJsonArray{QJsonObject{{u"endpoint"_s, u"me"_s}, {u"status"_s, 200},
                                                          {u"body"_s, body}, {u"size"_s, 300000}}}}});
        EXPECT_EQ(get(u"api/me"_s, demoToken).body.size(), 300000) << body.toStdString();
        const QJsonObject written = writtenFor(u"me"_s);
        EXPECT_EQ(written[u"bytes"_s].toInteger(), 300000) << body.toStdString();
        EXPECT_TRUE(written[u"complete"_s].toBool()) << body.toStdString();
    }
}

TEST_F(ServiceContract, aCutAnswerStopsHalfWayWithAReset)
{
    // Gives the full length to compare with. This plain request leaves no note of its own, as the
    // service notes only garbage and cut answers.
    const QByteArray real = get(u"api/me"_s, demoToken).body;
    setSwitches({{u"faults"_s, QJsonArray{QJsonObject{{u"endpoint"_s, u"me"_s}, {u"cut"_s, true}}}}});
    const Answer answer = get(u"api/me"_s, demoToken);
    EXPECT_NE(answer.error, httplib::Error::Success);
    const QJsonObject written = writtenFor(u"me"_s);
    // Integer division, so an answer of 301 bytes would be cut after 150.
    EXPECT_EQ(written[u"bytes"_s].toInteger(), real.size() / 2);
    EXPECT_FALSE(written[u"complete"_s].toBool());
}

TEST_F(ServiceContract, aDelayedAnswerComesAfterTheDelay)
{
    using Clock = std::chrono::steady_clock;
    setSwitches({{u"faults"_s, QJsonArray{QJsonObject{{u"endpoint"_s, u"me"_s}, {u"delayMs"_s, 400}}}}});
    // Taken after the switches are set, so that the time of the control request does not count
    // towards the delay. The steady clock is not affected when the system time is changed.
    const auto started = Clock::now();
    const Answer answer = get(u"api/me"_s, demoToken);
    EXPECT_GE(Clock::now() - started, std::chrono::milliseconds(400));
    EXPECT_EQ(answer.status, 200);

    // A client that gives up earlier sees a time-out.
    setSwitches({{u"faults"_s, QJsonArray{QJsonObject{{u"endpoint"_s, u"me"_s}, {u"delayMs"_s, 2500}}}}});
    // The client waits 1 second for an answer that takes 2.5, so reading fails while the
    // connection itself had worked.
    EXPECT_EQ(send("GET", u"api/me"_s, demoToken, {}, {}, 1).error, httplib::Error::Read);
}

TEST_F(ServiceContract, statisticsCountRequestsAndKeepTheirHeadersButNoSecrets)
{
    get(u"api/me"_s, demoToken);
    get(u"api/me"_s);
    // This poll is refused, as no such sign-in exists, but it is counted and its body is kept all
    // the same.
    post(u"api/auth/desktop/poll"_s, {{u"id"_s, u"x"_s}, {u"verifier"_s, u"secret-verifier"_s}});

    // Taken once and checked to the end of the test. The counts are compared as a whole object, so
    // a control or statistics request that was counted would show up as an extra entry.
    const QJsonObject stats = service->stats();
    EXPECT_EQ(stats.value(u"counts"_s).toObject(),
              QJsonObject({{u"me"_s, 2}, {u"auth/desktop/poll"_s, 1}}));
    const QJsonObject me = stats.value(u"last"_s).toObject().value(u"me"_s).toObject();
    EXPECT_EQ(me.value(u"userAgent"_s).toString(), u"ServiceContractTest"_s);
    // "last" keeps the newest request of each endpoint, here the one without a token. The header
    // is noted just as present or not, so that a token does not end up in the statistics.
    EXPECT_EQ(me.value(u"authorization"_s), QJsonValue(false));
    EXPECT_TRUE(me.value(u"contentType"_s).isNull());
    EXPECT_TRUE(me.value(u"body"_s).isNull());
    // "latest" is the newest request to any endpoint. The verifier is replaced in the recorded
    // body, while the harmless id beside it stays readable.
    const QJsonObject poll = stats.value(u"latest"_s).toObject();
    EXPECT_EQ(poll.value(u"contentType"_s).toString(), u"application/json"_s);
    EXPECT_EQ(poll.value(u"json"_s).toObject(),
              QJsonObject({{u"id"_s, u"x"_s}, {u"verifier"_s, u"(hidden)"_s}}));

    // Other bodies are kept exactly as sent.
    const QByteArray sent = R"({"tone":"x",  "id":"studio"})";
    send("PUT", u"api/profiles/studio"_s, demoToken, sent);
    const QJsonObject put = service->stats().value(u"latest"_s).toObject();
    EXPECT_EQ(put.value(u"body"_s).toString().toUtf8(), sent);
    // QJsonObject lists its keys in sorted order, so "id" comes before "tone" although it was sent
    // second.
    EXPECT_EQ(put.value(u"json"_s).toObject().keys(), QStringList({u"id"_s, u"tone"_s}));
    // Searches the whole first snapshot, in case the verifier was kept in some field the test does
    // not name.
    EXPECT_FALSE(QJsonDocument(stats).toJson().contains("secret-verifier"));
}

TEST_F(ServiceContract, aBadControlOrderIsRefusedAndChangesNothing)
{
    // An empty order changes nothing and answers the current switches, which gives a state to
    // compare with before and after.
    const QJsonObject before = *service->control({});
    // A value out of range, a misspelt key, a good value beside a bad one, and a misspelt
    // endpoint. The third row shows that an order is taken whole or not at all: its 0 polls are
    // valid, but would show in the final comparison if they were applied.
    for (const QJsonObject &order : {QJsonObject{{u"jobPolls"_s, -1}},
                                     QJsonObject{{u"jobPols"_s, 1}},
                                     QJsonObject{{u"jobPolls"_s, 0}, {u"signInAccount"_s, u"nobody"_s}},
                                     QJsonObject{{u"faults"_s, QJsonArray{QJsonObject{{u"endpoint"_s, u"mee"_s}, {u"status"_s, 500}}}}}}) {
        EXPECT_FALSE(service->control(order).has_value()) << QJsonDocument(order).toJson().toStdString();
    }
    EXPECT_EQ(*service->control({}), before);
}

// --- Sessions across a restart ------------------------------------------------------------

// A service of the test's own, signed in to and restarted on the same data folder, as the
// user's login starts it again.
class Restart : public ::testing::Test {
protected:
    // GoogleTest makes a new fixture object for each test, so each test has its own process and
    // data folder, and a restart or a damaged file cannot disturb the shared service. Sign-ins
    // confirm themselves, and a job stays running for one fetch.
    ServiceProcess service{ServiceProcess::Options{
        {u"--auto-confirm"_s, u"--job-polls"_s, u"1"_s, u"--seed-token"_s, demoToken}}};

    void SetUp() override { ASSERT_TRUE(service.isRunning()) << service.errorString().toStdString(); }

    // Does the same work as send() for this fixture's own service. The port is read again for each
    // call, so nothing here relies on it staying the same across a restart.
    Answer call(const std::string &method, const QString &path, const std::optional<QString> &token = {},
                const QJsonObject &body = {})
    {
        httplib::Client client("127.0.0.1", service.port());
        client.set_read_timeout(20);
        httplib::Headers headers;
        if (token)
            headers.emplace("Authorization", "Bearer " + token->toStdString());
        const std::string target = QString(service.basePath() + path).toStdString();
        httplib::Result result = method == "GET"
            ? client.Get(target, headers)
            : client.Post(target, headers, QJsonDocument(body).toJson(QJsonDocument::Compact).toStdString(),
                          "application/json");
        Answer answer;
        answer.error = result.error();
        if (result) {
            answer.status = result->status;
            answer.body = QByteArray::fromStdString(result->body);
        }
        return answer;
    }

    // The browser-less sign-in: start, then the first poll connects.
    QString signIn()
    {
        // The digest goes to the start and the verifier to the poll. If the sign-in does not
        // connect, the failure is recorded and the returned token is empty.
        const QString verifier = ParloAPI::verifier();
        const Answer started = call("POST", u"api/auth/desktop/start"_s, {},
                                    {{u"challenge"_s, ParloAPI::digest(verifier)}, {u"locale"_s, u"en"_s}});
        const Answer polled = call("POST", u"api/auth/desktop/poll"_s, {},
                                   {{u"id"_s, started.json().value(u"id"_s)}, {u"verifier"_s, verifier}});
        EXPECT_EQ(polled.json().value(u"status"_s).toString(), u"connected"_s) << polled.body.toStdString();
        return polled.json().value(u"token"_s).toString();
    }

    // Gives the account's id or, if the token is refused, the error code. One comparison can thus
    // expect either "demo" or "sign_in_required".
    QString accountOf(const QString &token)
    {
        const Answer me = call("GET", u"api/me"_s, token);
        if (me.status != 200)
            return me.errorCode();
        return me.json()[u"account"_s][u"id"_s].toString();
    }

    // A job from its creation to its end, polled as the client does.
    Job runJob(const QString &token)
    {
        QJsonObject body{{u"action"_s, u"reply"_s},
                         {u"text"_s, u"Is the shop open on Monday?"_s},
                         {u"profileId"_s, u"bakery"_s},
                         {u"translationTarget"_s, u"Deutsch"_s},
                         {u"interfaceLanguage"_s, u"en"_s},
                         {u"requestId"_s, QUuid::createUuid().toString(QUuid::WithoutBraces)}};
        const Answer created = call("POST", u"api/generate"_s, token, body);
        EXPECT_EQ(created.status, 200) << created.body.toStdString();
        auto job = Job::decode(created.json());
        // With one poll configured, the job is running when created and at the first fetch, and
        // complete at the second. The limit of 10 keeps a job that does not end from hanging the
        // test, and an answer that does not decode ends the loop as well.
        for (int fetch = 0; fetch < 10 && job && job->status == u"running"_s; ++fetch) {
            const Answer fetched = call("GET", u"api/jobs/"_s + job->id, token);
            EXPECT_EQ(fetched.status, 200) << fetched.body.toStdString();
            job = Job::decode(fetched.json());
        }
        EXPECT_TRUE(job.hasValue());
        return job ? *job : Job{};
    }

    void restart() { ASSERT_TRUE(service.restart()) << service.errorString().toStdString(); }

    QString sessionsFile() const
    {
        return service.dataHome() + u"/kestrin-parlo/parlo-service-sessions.json"_s;
    }
};

TEST_F(Restart, aSignedInSessionRunsAJobAfterARestartWithoutSigningInAgain)
{
    const QString signedIn = signIn();
    // A second session, made through the control interface for another account, so that the file
    // holds two different accounts and each token must lead back to its own.
    const QString issued = service.issueToken(u"other"_s);
    ASSERT_FALSE(signedIn.isEmpty());
    ASSERT_FALSE(issued.isEmpty());

    // The sessions went to the test's own data folder, as hashes.
    QFile file(sessionsFile());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << sessionsFile().toStdString();
    const QByteArray kept = file.readAll();
    for (const QString &token : {signedIn, issued}) {
        EXPECT_FALSE(kept.contains(token.toUtf8()));
        // The tokens themselves must not be in the file, but their digests must. The digest is
        // enough for the service to recognise a token that a client shows it later.
        EXPECT_TRUE(kept.contains(ParloAPI::digest(token).toUtf8()));
    }

    restart();
    EXPECT_EQ(accountOf(signedIn), u"demo"_s);
    EXPECT_EQ(accountOf(issued), u"other"_s);
    const Job job = runJob(signedIn);
    EXPECT_EQ(job.status, u"complete"_s);
    ASSERT_TRUE(job.result.has_value());
    EXPECT_EQ(job.result->reply, u"Reply from Kestrin Bakery (warm and friendly, English):\nIs the shop open on Monday?"_s);
    // The sign-in at the top of the test was counted before the restart, and the statistics begin
    // again with the new process, so 0 covers just what happened since.
    EXPECT_EQ(service.count(u"auth/desktop/start"_s), 0) << "no new sign-in after the restart";

    // And again: reading the file at start does not use it up.
    restart();
    EXPECT_EQ(accountOf(signedIn), u"demo"_s);
}

TEST_F(Restart, aSignedOutSessionStaysSignedOutAndAResetSignsEveryoneOut)
{
    const QString leaving = signIn();
    const QString staying = service.issueToken();
    // Signed out before the restart, while the other session stays. If the logout changed only the
    // memory of the running service, this token would work again after the restart.
    const Answer out = call("POST", u"api/auth/logout"_s, leaving);
    EXPECT_EQ(out.status, 200) << out.body.toStdString();

    restart();
    EXPECT_EQ(accountOf(leaving), u"sign_in_required"_s);
    EXPECT_EQ(accountOf(staying), u"demo"_s);

    ASSERT_TRUE(service.reset()) << service.errorString().toStdString();
    EXPECT_EQ(accountOf(staying), u"sign_in_required"_s);
    // The second restart shows that the reset also cleared the file. Otherwise the session would
    // come back from it here.
    restart();
    EXPECT_EQ(accountOf(staying), u"sign_in_required"_s);
    // The seeded token comes with the switches, not from the file.
    EXPECT_EQ(accountOf(demoToken), u"demo"_s);
}

// The service reads the file only when it starts, so it is damaged while the service runs.
TEST_F(Restart, aDamagedSessionsFileStartsSignedOutAndIsReplaced)
{
    // `replaced` says whether the next sign-in can be kept again. A file with broken JSON can be
    // written over, but a folder in its place cannot, and there a new session lasts only as long
    // as the process.
    const struct {
        const char *name;
        std::function<bool(const QString &)> damage;
        bool replaced;
    } cases[] = {
        {"not JSON",
         [](const QString &path) {
             QFile file(path);
             // Opening with Truncate discards the old sessions, and the text stops inside an
             // array. The file object closes at the end of the lambda, so the damage is on disk
             // before the restart.
             return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write("{\"sessions\": [") > 0;
         },
         true},
        {"a folder", [](const QString &path) { return QFile::remove(path) && QDir().mkpath(path); }, false},
    };
    for (const auto &c : cases) {
        // Adds the row's name to each failure below, including those recorded inside signIn() and
        // restart(), which do not know the row.
        SCOPED_TRACE(c.name);
        // Signing in first makes sure that the sessions file exists, as the second row has to
        // remove it, and provides a token that must be lost with it.
        const QString before = signIn();
        ASSERT_TRUE(c.damage(sessionsFile()));
        restart();
        EXPECT_EQ(accountOf(before), u"sign_in_required"_s);

        const QString after = signIn();
        // A damaged file must not stop the service from starting or from signing someone in, even
        // where it cannot store the new session.
        EXPECT_EQ(accountOf(after), u"demo"_s);
        restart();
        EXPECT_EQ(accountOf(after), c.replaced ? u"demo"_s : u"sign_in_required"_s);
    }
}

// --- Start-up ----------------------------------------------------------------------------

TEST(ServiceStartUp, servesBelowTheChosenBasePathAndHidesControlUnlessAsked)
{
    // The base path is given without slashes at either end, and the service adds both, as the next
    // check of the address shows. The final `false` starts the service without its control
    // interface.
    ServiceProcess custom(ServiceProcess::Options{{u"--base-path"_s, u"kestrin/v2"_s, u"--seed-token"_s, u"t"_s}, false});
    ASSERT_TRUE(custom.isRunning()) << custom.errorString().toStdString();
    EXPECT_EQ(custom.baseUrl().toString(), u"http://127.0.0.1:%1/kestrin/v2/"_s.arg(custom.port()));

    httplib::Client client("127.0.0.1", custom.port());
    const auto me = client.Get("/kestrin/v2/api/me", {{"Authorization", "Bearer t"}});
    ASSERT_TRUE(me);
    EXPECT_EQ(me->status, 200);
    // The default base path must not answer beside the chosen one, even with a valid token.
    EXPECT_EQ(client.Get("/parlo/api/me", {{"Authorization", "Bearer t"}})->status, 404);
    EXPECT_EQ(client.Get("/kestrin/v2/_control/stats")->status, 404);
    // Without the control interface an order cannot succeed, so the helper returns no value.
    EXPECT_FALSE(custom.control({}).has_value());
}

// Where the selected text goes, as the service answers it without credentials and as its
// sign-in page says it in the start's language: nowhere without a model, else only to the
// configured model's host (configured without being contacted).
TEST(ServiceStartUp, saysWhereTheSelectedTextGoes)
{
    // The last row gives the host in mixed case and expects it in lower case, without the scheme
    // or the path. The row with a port keeps it, because the port is part of where the text goes.
    const struct {
        const char *name;
        QStringList arguments;
        QJsonObject destination;
        std::string english;
        std::string ukrainian;
    } rows[] = {
        {"no model", {}, {{u"destination"_s, u"local"_s}},
         "Drafts are written on this computer; the selected text is not sent anywhere.",
         "Чернетки створюються на цьому комп’ютері; виділений текст нікуди не надсилається."},
        {"a local model", {u"--llm-url"_s, u"http://127.0.0.1:11434/v1"_s, u"--llm-model"_s, u"m"_s},
         {{u"destination"_s, u"model"_s}, {u"host"_s, u"127.0.0.1:11434"_s}},
         "Selected text and business rules are sent to the language model at 127.0.0.1:11434 for the AI actions you "
         "request, and nowhere else.",
         "Виділений текст і бізнес-правила надсилаються мовній моделі за адресою 127.0.0.1:11434 для запитаних тобою "
         "дій — і більше нікуди."},
        {"a remote model", {u"--llm-url"_s, u"https://API.Example.com/v1"_s, u"--llm-model"_s, u"m"_s},
         {{u"destination"_s, u"model"_s}, {u"host"_s, u"api.example.com"_s}},
         "Selected text and business rules are sent to the language model at api.example.com for the AI actions you "
         "request, and nowhere else.",
         "Виділений текст і бізнес-правила надсилаються мовній моделі за адресою api.example.com для запитаних тобою "
         "дій — і більше нікуди."},
    };
    for (const auto &row : rows) {
        // The model is set on the command line, so each row needs its own process, which ends with
        // the round.
        ServiceProcess running(ServiceProcess::Options{row.arguments});
        ASSERT_TRUE(running.isRunning()) << row.name << running.errorString().toStdString();
        httplib::Client client("127.0.0.1", running.port());
        // Sent without a token on purpose: a user should be able to see this before signing in.
        const auto said = client.Get("/parlo/api/destination");
        ASSERT_TRUE(said) << row.name;
        EXPECT_EQ(said->status, 200) << row.name;
        EXPECT_EQ(QJsonDocument::fromJson(QByteArray::fromStdString(said->body)).object(), row.destination)
            << row.name << said->body;

        for (const auto &[locale, sentence] : {std::pair{"en", row.english}, std::pair{"uk", row.ukrainian}}) {
            // The verifier is dropped at once, because only the page of this sign-in is looked at
            // and no poll follows.
            const QJsonObject body{{u"challenge"_s, ParloAPI::digest(ParloAPI::verifier())},
                                   {u"locale"_s, QString::fromLatin1(locale)}};
            const auto started = client.Post("/parlo/api/auth/desktop/start",
                                             QJsonDocument(body).toJson(QJsonDocument::Compact).toStdString(),
                                             "application/json");
            ASSERT_TRUE(started && started->status == 200) << row.name;
            const QString id =
                QJsonDocument::fromJson(QByteArray::fromStdString(started->body)).object()[u"id"_s].toString();
            const auto page = client.Get("/parlo/?request=" + id.toStdString());
            ASSERT_TRUE(page) << row.name;
            // The sentence is matched together with its whole paragraph element, so extra words
            // before or after it would fail the test.
            EXPECT_NE(page->body.find("<p id=\"destination\">" + sentence + "</p>"), std::string::npos)
                << row.name << " " << locale << "\n" << page->body;
        }
    }
}

TEST(ServiceStartUp, refusesABadSwitchWithoutListening)
{
    ServiceProcess bad(ServiceProcess::Options{{u"--job-outcome"_s, u"sometimes"_s}});
    EXPECT_FALSE(bad.isRunning());
    // The message has to name the switch, so that whoever started the service can see which
    // argument was refused.
    EXPECT_TRUE(bad.errorString().contains(u"--job-outcome"_s)) << bad.errorString().toStdString();
}

} // namespace
