// Every way the service or the network can fail, driven through the real client and the
// real model against parlo-service's switches: each ends with the text the user is meant to
// read, nothing busy, no draft, and both programs still running.

#include "ModelHarness.h"
#include "ServiceTest.h"
#include "Spin.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QJsonArray>
#include <QTcpServer>

#include <thread>

using namespace parlo;
using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

// What the user started when the fault struck.
enum class Operation {
    job,     // an AI job, which ends with a refresh of the account
    refresh, // a reload of the account
};

struct Row {
    const char *name;
    Operation operation;
    QJsonObject order; // switches for the service (faults, job outcome)
    QString message;   // what the status line says at the end
    bool signedIn;     // the account and the stored token are still there
    std::optional<ParloAPI::Timeouts> timeouts = std::nullopt;
    bool closedPort = false; // talk to a port nobody listens on
};

QJsonObject fault(QJsonObject f)
{
    return {{u"faults"_s, QJsonArray{f}}};
}

const QString tooLarge = u"The answer of Kestrin Parlo is too large."_s;
const QString tryAgain = u"Please try again."_s;
const QString signInAgain = u"Please sign in to Kestrin Parlo again."_s;

// The local service's own words for a failed transport, which say what to do.
const QString notRunning = u"The Kestrin Parlo service is not running on this computer. Start it with "
                           "“systemctl --user start parlo-service”, then try again."_s;
const QString interrupted = u"The connection to Kestrin Parlo was interrupted. Please try again."_s;
const QString tooSlow = u"The Kestrin Parlo service on this computer did not answer in time. Try again; if it "
                        "keeps happening, restart it with “systemctl --user restart parlo-service”."_s;

const Row rows[] = {
    {"connection refused", Operation::job, {}, notRunning, true, std::nullopt, true},
    {"connection reset mid-body", Operation::job, fault({{u"endpoint"_s, u"generate"_s}, {u"cut"_s, true}}),
     interrupted, true},
    {"reset mid-body of a fetch", Operation::job, fault({{u"endpoint"_s, u"jobs"_s}, {u"cut"_s, true}}),
     interrupted, true},
    {"500 with an HTML body", Operation::job,
     fault({{u"endpoint"_s, u"generate"_s}, {u"status"_s, 500}, {u"body"_s, u"html"_s}}), tryAgain, true},
    {"401 sign_in_required on a job", Operation::job, fault({{u"endpoint"_s, u"generate"_s}, {u"status"_s, 401}}),
     signInAgain, true},
    {"401 sign_in_required on a refresh", Operation::refresh, fault({{u"endpoint"_s, u"me"_s}, {u"status"_s, 401}}),
     signInAgain, false},
    {"401 without sign_in_required on a job", Operation::job,
     fault({{u"endpoint"_s, u"generate"_s}, {u"status"_s, 401}, {u"body"_s, u"html"_s}}), tryAgain, true},
    {"401 without sign_in_required on a refresh", Operation::refresh,
     fault({{u"endpoint"_s, u"me"_s}, {u"status"_s, 401}, {u"error"_s, u"device_blocked"_s},
            {u"message"_s, u"This computer may not use the account."_s}}),
     u"This computer may not use the account."_s, true},
    {"10 MB of garbage with its length", Operation::job,
     fault({{u"endpoint"_s, u"generate"_s}, {u"status"_s, 200}, {u"body"_s, u"garbage"_s}}), tooLarge, true},
    {"10 MB of garbage streamed", Operation::job,
     fault({{u"endpoint"_s, u"jobs"_s}, {u"status"_s, 200}, {u"body"_s, u"garbage-stream"_s}}), tooLarge, true},
    {"10 MB of garbage on a refresh", Operation::refresh,
     fault({{u"endpoint"_s, u"me"_s}, {u"status"_s, 200}, {u"body"_s, u"garbage-stream"_s}}), tooLarge, true},
    {"invalid UTF-8 in a JSON string", Operation::job,
     fault({{u"endpoint"_s, u"jobs"_s}, {u"status"_s, 200}, {u"body"_s, u"bad-utf8"_s}}),
     u"The data could not be read: not valid JSON (invalid UTF8 string)."_s, true},
    {"a number too large for 64 bits", Operation::job,
     fault({{u"endpoint"_s, u"jobs"_s}, {u"status"_s, 200}, {u"body"_s, u"huge-number"_s}}),
     u"The data could not be read: “entitlement.actions” is not an integer in range."_s, true},
    {"a number too large for 64 bits on a refresh", Operation::refresh,
     fault({{u"endpoint"_s, u"me"_s}, {u"status"_s, 200}, {u"body"_s, u"huge-number"_s}}),
     u"The data could not be read: “entitlement.actions” is not an integer in range."_s, true},
    {"a job that never finishes", Operation::job, {{u"jobOutcome"_s, u"never"_s}},
     u"Still processing. Refresh your account before retrying."_s, true},
    {"an answer slower than the transfer timeout", Operation::job,
     fault({{u"endpoint"_s, u"generate"_s}, {u"delayMs"_s, 1500}}), tooSlow, true,
     ParloAPI::Timeouts{200ms, 60000ms}},
};

class FaultMatrix : public ServiceTest, public ::testing::WithParamInterface<Row> {
protected:
    // A model signed in to the demo account and ready to write, talking to `base`; the
    // account comes straight from the service, so a model that cannot reach it has one too.
    AppModel &readyModel(const QUrl &base)
    {
        AppModel &model = m_harness.make(base, fixedPause(0ms));
        const QString token = s_service->issueToken();
        EXPECT_FALSE(model.api().vault().save(token));
        ParloAPI direct(s_service->baseUrl(), std::make_shared<MemorySecretStore>());
        ParloAPI::Options options;
        options.token = token;
        const auto state = await(direct.request<AccountState>(u"me"_s, options));
        EXPECT_TRUE(state && *state);
        if (state && *state)
            model.setAccount(**state);
        model.setDestination(u"local"_s);
        model.setConsent(true);
        model.setSource(u"Can you send me the prices for next week?"_s);
        model.setAction(ParloAction::reply);
        return model;
    }

    ModelHarness m_harness;
};

TEST_P(FaultMatrix, EndsWithItsTextAndNothingBusy)
{
    const Row &row = GetParam();
    QUrl base = s_service->baseUrl();
    if (row.closedPort) {
        QTcpServer closed;
        ASSERT_TRUE(closed.listen(QHostAddress::LocalHost));
        base.setPort(closed.serverPort());
    }
    AppModel &model = readyModel(base);
    ASSERT_TRUE(model.account());
    if (row.timeouts)
        model.api().setTimeouts(*row.timeouts);
    if (!row.order.isEmpty()) {
        ASSERT_TRUE(s_service->control(row.order)) << s_service->errorString().toStdString();
    }

    if (row.operation == Operation::job) {
        model.generate();
        ASSERT_TRUE(model.busy());
        // Only a guard: the poll pause is zero, and the longest row waits 120 fetches.
        ASSERT_TRUE(spinUntil([&] { return !model.busy(); }, 120000));
    } else {
        ASSERT_TRUE(await(model.refresh(), 120000));
    }

    EXPECT_EQ(model.message(), row.message);
    EXPECT_FALSE(model.busy());
    EXPECT_EQ(model.draft(), QString());
    EXPECT_EQ(model.resultTranslation(), QString());
    EXPECT_EQ(model.account().has_value(), row.signedIn);
    EXPECT_EQ(model.api().vault().read().has_value(), row.signedIn);
    EXPECT_TRUE(s_service->isRunning()) << "the service survived";
}

INSTANTIATE_TEST_SUITE_P(Faults, FaultMatrix, ::testing::ValuesIn(rows),
                         [](const ::testing::TestParamInfo<Row> &row) {
                             std::string name;
                             for (const char c : std::string(row.param.name))
                                 name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
                             return name;
                         });

// The most this process has ever held in memory, in bytes.
qint64 peakResidentBytes()
{
    QFile status(u"/proc/self/status"_s);
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').first().toLongLong() * 1024;
    }
    return -1;
}

// Makes this thread slow at taking what other threads send it, the way a busy window
// would: Qt's network thread must then wait for it instead of reading on.
class SlowEvents final : public QObject {
protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::MetaCall)
            std::this_thread::sleep_for(5ms);
        return false;
    }
};

class OversizedAnswers : public ServiceTest {};

// A body far larger than the limit is refused without being read to its end or held: the
// service makes garbage only as fast as the connection takes it, so what it wrote shows
// where the client stopped reading, and this process's peak memory shows what it held.
// The body is larger than all the socket buffers on the way can take together.
TEST_F(OversizedAnswers, AreRefusedWithoutBeingReadWhole)
{
    constexpr qint64 size = 256 * 1024 * 1024;
    constexpr qint64 bound = 64 * 1024 * 1024;
    const struct {
        QString endpoint;
        QString method; // a request with a body and one without reach Qt differently
        QString body;
    } cases[] = {
        {u"me"_s, u"GET"_s, u"garbage"_s},
        {u"me"_s, u"GET"_s, u"garbage-stream"_s},
        {u"generate"_s, u"POST"_s, u"garbage-stream"_s},
    };
    ParloAPI api(s_service->baseUrl(), std::make_shared<MemorySecretStore>());
    ASSERT_FALSE(api.vault().save(s_service->issueToken()));
    SlowEvents slow;
    QCoreApplication::instance()->installEventFilter(&slow);
    for (const auto &c : cases) {
        const std::string name = c.method.toStdString() + " " + c.endpoint.toStdString() + ", " + c.body.toStdString();
        ASSERT_TRUE(s_service->control({{u"resetStats"_s, true},
                                        {u"faults"_s, QJsonArray{QJsonObject{{u"endpoint"_s, c.endpoint},
                                                                             {u"status"_s, 200},
                                                                             {u"body"_s, c.body},
                                                                             {u"size"_s, size}}}}}));
        ParloAPI::Options options;
        options.method = c.method;
        if (c.method == u"POST")
            options.body = QJsonObject{{u"text"_s, u"hello"_s}};
        const qint64 peakBefore = peakResidentBytes();
        const auto answer = await(api.request<Job>(c.endpoint, options), 120000);
        ASSERT_TRUE(answer) << name;
        ASSERT_FALSE(*answer) << name;
        EXPECT_EQ(answer->error().description(), tooLarge) << name;
        EXPECT_LT(peakResidentBytes() - peakBefore, bound) << name;

        // The service notes what it wrote once the connection has ended.
        QJsonObject written;
        ASSERT_TRUE(spinUntil([&] {
            written = s_service->stats()[u"written"_s][c.endpoint].toObject();
            return !written.isEmpty();
        })) << name;
        EXPECT_FALSE(written[u"complete"_s].toBool()) << name;
        EXPECT_LT(written[u"bytes"_s].toInteger(), bound) << name;
    }
    QCoreApplication::instance()->removeEventFilter(&slow);
    EXPECT_TRUE(s_service->isRunning());
}

} // namespace
