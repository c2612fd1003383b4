// The parts of parlo-service that HTTP cannot reach or that need a clock: option parsing,
// the switches, sign-in expiry, the page's escaping and the summary draft.

#include "ConfirmationPage.h"
#include "DemoAccounts.h"
#include "DraftWriter.h"
#include "ParloAPI.h"
#include "ReferenceState.h"
#include "ServiceOptions.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace parlo;

namespace {

QStringList args(std::initializer_list<QString> rest)
{
    QStringList list{u"parlo-service"_s};
    list.append(rest);
    return list;
}

TEST(ServiceOptions, defaultsAreTheRunScriptsService)
{
    const auto options = ServiceOptions::parse(args({}));
    ASSERT_TRUE(options.hasValue());
    EXPECT_EQ(options->port, 8787);
    EXPECT_EQ(options->basePath, u"/parlo/"_s);
    EXPECT_FALSE(options->control);
    EXPECT_EQ(options->switches, ServiceSwitches());
}

TEST(ServiceOptions, basePathsAreNormalisedOrRefused)
{
    const struct {
        QString given;
        std::optional<QString> expected;
    } cases[] = {
        {u"parlo"_s, u"/parlo/"_s},
        {u"/parlo"_s, u"/parlo/"_s},
        {u"a/b-c_d.e~/"_s, u"/a/b-c_d.e~/"_s},
        {u"/"_s, u"/"_s},
        {u""_s, u"/"_s},
        {u"/a//b/"_s, std::nullopt},
        {u"/a/../b/"_s, std::nullopt},
        {u"/pa rlo/"_s, std::nullopt},
        {u"/parlo?x=1"_s, std::nullopt},
        {u"/(.*)/"_s, std::nullopt},
    };
    for (const auto &c : cases)
        EXPECT_EQ(ServiceOptions::normalizedBasePath(c.given), c.expected) << c.given.toStdString();
}

TEST(ServiceOptions, switchesFromTheCommandLine)
{
    const auto options = ServiceOptions::parse(
        args({u"--port"_s, u"0"_s, u"--control"_s, u"--seed-token"_s, u"a"_s, u"--seed-token"_s, u"b"_s,
              u"--job-outcome"_s, u"fail-without-error"_s, u"--job-polls"_s, u"0"_s, u"--fail"_s, u"me:401"_s,
              u"--fail"_s, u"jobs:500:html"_s, u"--delay"_s, u"all:250"_s, u"--drop"_s, u"generate"_s}));
    ASSERT_TRUE(options.hasValue()) << options.error().toStdString();
    EXPECT_EQ(options->port, 0);
    EXPECT_TRUE(options->control);
    EXPECT_EQ(options->seedTokens, QStringList({u"a"_s, u"b"_s}));
    EXPECT_EQ(options->switches.job.outcome, JobOutcome::failWithoutError);
    EXPECT_EQ(options->switches.job.polls, 0);
    ASSERT_EQ(options->switches.faults.size(), 4);
    EXPECT_EQ(options->switches.faults[0].status, 401);
    EXPECT_EQ(options->switches.faults[1].body, FaultBody::html);
    EXPECT_EQ(options->switches.faults[2].delayMs, 250);
    EXPECT_TRUE(options->switches.faults[3].drop);
}

TEST(ServiceOptions, badValuesAreRefusedWithTheOptionsName)
{
    const struct {
        QStringList arguments;
        const char *mentions;
    } cases[] = {
        {args({u"--port"_s, u"65536"_s}), "--port"},
        {args({u"--port"_s, u"-1"_s}), "--port"},
        {args({u"--job-polls"_s, u"many"_s}), "--job-polls"},
        {args({u"--job-outcome"_s, u"done"_s}), "--job-outcome"},
        {args({u"--fail"_s, u"me"_s}), "--fail"},
        {args({u"--fail"_s, u"me:600"_s}), "--fail"},
        {args({u"--fail"_s, u"me:500:xml"_s}), "--fail"},
        {args({u"--fail"_s, u"you:500"_s}), "unknown endpoint"},
        {args({u"--delay"_s, u"me:soon"_s}), "--delay"},
        {args({u"--base-path"_s, u"/a b/"_s}), "--base-path"},
        {args({u"--seed-token"_s, u""_s}), "--seed-token"},
        {args({u"--verbose"_s}), "verbose"},
        {args({u"extra"_s}), "extra"},
    };
    for (const auto &c : cases) {
        const auto options = ServiceOptions::parse(c.arguments);
        ASSERT_FALSE(options.hasValue()) << c.arguments.join(u' ').toStdString();
        EXPECT_TRUE(options.error().contains(QString::fromUtf8(c.mentions))) << options.error().toStdString();
    }
}

TEST(ServiceSwitches, aBadOrderChangesNothing)
{
    ServiceSwitches switches;
    switches.job.polls = 7;
    const ServiceSwitches before = switches;
    const QJsonObject orders[] = {
        {{u"jobPolls"_s, 1}, {u"jobOutcome"_s, u"sometimes"_s}},
        {{u"jobPolls"_s, 1.5}},
        {{u"autoConfirm"_s, u"yes"_s}},
        {{u"jobError"_s, QJsonObject{{u"code"_s, u"x"_s}}}},
        {{u"faults"_s, QJsonArray{QJsonObject{{u"endpoint"_s, u"me"_s}}}}},
        {{u"faults"_s, QJsonArray{QJsonObject{{u"endpoint"_s, u"me"_s}, {u"status"_s, 500}, {u"times"_s, 0}}}}},
        {{u"faults"_s, QJsonArray{QJsonObject{{u"endpoint"_s, u"me"_s}, {u"status"_s, 500}, {u"colour"_s, 1}}}}},
        {{u"signInTtl"_s, 90000}},
        {{u"unknown"_s, true}},
    };
    for (const QJsonObject &order : orders) {
        EXPECT_TRUE(switches.apply(order).has_value()) << QJsonDocument(order).toJson().toStdString();
        EXPECT_EQ(switches, before);
    }
    EXPECT_FALSE(switches.apply({{u"jobPolls"_s, 0}, {u"extra"_s, 1}}, {u"extra"_s}).has_value());
    EXPECT_EQ(switches.job.polls, 0);
}

TEST(ServiceSwitches, aFaultAppliesToItsEndpointForItsTimes)
{
    ServiceSwitches switches;
    ASSERT_FALSE(switches.apply({{u"faults"_s, QJsonArray{
        QJsonObject{{u"endpoint"_s, u"jobs"_s}, {u"status"_s, 500}, {u"times"_s, 2}},
        QJsonObject{{u"endpoint"_s, u"all"_s}, {u"delayMs"_s, 10}},
    }}}).has_value());

    EXPECT_EQ(switches.takeFault(u"jobs"_s)->status, 500);
    EXPECT_EQ(switches.takeFault(u"jobs"_s)->status, 500);
    // Used up: the catch-all fault is next, and it stays.
    EXPECT_EQ(switches.takeFault(u"jobs"_s)->delayMs, 10);
    EXPECT_EQ(switches.takeFault(u"me"_s)->delayMs, 10);
    EXPECT_EQ(switches.faults.size(), 1);
}

class SignInClock : public ::testing::Test {
protected:
    std::chrono::steady_clock::time_point now{};
    ReferenceState state{[this] { return now; }};
    QString verifier = ParloAPI::verifier();

    void SetUp() override { state.addAccount(DemoAccounts::demo()); }

    QString start(qint64 ttl)
    {
        const ServiceReply reply = state.startSignIn(
            {{u"challenge"_s, ParloAPI::digest(verifier)}, {u"locale"_s, u"en"_s}},
            {u"http://127.0.0.1:1/parlo/"_s, ttl, DemoAccounts::demoId()});
        EXPECT_EQ(reply.status, 200);
        return reply.body.value(u"id"_s).toString();
    }
    ServiceReply poll(const QString &id)
    {
        return state.pollSignIn({{u"id"_s, id}, {u"verifier"_s, verifier}});
    }
};

TEST_F(SignInClock, aRequestLivesForExactlyItsExpiresIn)
{
    const QString id = start(60);
    now += std::chrono::seconds(60) - std::chrono::milliseconds(1);
    EXPECT_EQ(state.signInView(id).status, SignInView::Status::confirmed);
    now += std::chrono::milliseconds(1);
    EXPECT_EQ(state.signInView(id).status, SignInView::Status::expired);
    EXPECT_EQ(poll(id), ServiceReply::error(410, u"expired"_s, u"Connection expired. Please start again."_s));
}

TEST_F(SignInClock, aConfirmedRequestStillConnectsBeforeItExpires)
{
    const QString id = start(10);
    now += std::chrono::seconds(9);
    const ServiceReply reply = poll(id);
    EXPECT_EQ(reply.body.value(u"status"_s).toString(), u"connected"_s);
    EXPECT_EQ(state.accountOf(reply.body.value(u"token"_s).toString()), DemoAccounts::demoId());
}

TEST(ConfirmationPage, escapesEveryValueItShows)
{
    const QString hostileId = uR"(x" onmouseover="alert(1))"_s;
    const SignInView view{SignInView::Status::pending, u"<script>alert('1')</script>"_s};
    const QString html = ConfirmationPage::render(view, hostileId, u"/parlo/\"><b>"_s).html;
    EXPECT_FALSE(html.contains(u"<script>"_s));
    EXPECT_FALSE(html.contains(u"\" onmouseover"_s));
    EXPECT_FALSE(html.contains(u"<b>"_s));
    EXPECT_TRUE(html.contains(u"&lt;script&gt;alert(&#39;1&#39;)&lt;/script&gt;"_s));
    EXPECT_TRUE(html.contains(u"<button type=\"submit\" id=\"confirm\">Confirm</button>"_s));
}

TEST(DraftWriter, aSummaryKeepsTheFirst200Characters)
{
    const BusinessProfile profile = DemoAccounts::demo().profiles.at(0);
    const QString flag = u"🇺🇦"_s; // one user-perceived character of four UTF-16 units
    const QString head = u"Summary for Kestrin Bakery (warm and friendly, English):\n"_s;
    EXPECT_EQ(writeDraft({ParloAction::summarize, flag.repeated(200), profile, {}, {}}).reply,
              head + flag.repeated(200));
    EXPECT_EQ(writeDraft({ParloAction::summarize, flag.repeated(201), profile, {}, {}}).reply,
              head + flag.repeated(200) + u'…');
}

} // namespace
