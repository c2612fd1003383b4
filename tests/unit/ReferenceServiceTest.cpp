// The parts of parlo-service that HTTP cannot reach or that need a clock: option parsing,
// the switches, the Host check, sign-in expiry, what the service keeps, the page's escaping
// and the summary draft.

#include "ConfirmationPage.h"
#include "DemoAccounts.h"
#include "DraftWriter.h"
#include "FaultBodies.h"
#include "LoopbackHost.h"
#include "ParloAPI.h"
#include "ReferenceState.h"
#include "ServiceOptions.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>

#include <limits>

using namespace Qt::StringLiterals;
using namespace parlo;

namespace {

// Puts a program name in front of the options, because the first entry of a process's argument
// list is the program itself. With an empty list the result still has that one entry, which is how
// the tests express a start without options.
QStringList args(std::initializer_list<QString> rest)
{
    QStringList list{u"parlo-service"_s};
    list.append(rest);
    return list;
}

// Pins what a start without options gives. A change to any default in the options or in the
// switches they carry shows up here first.
TEST(ServiceOptions, defaultsAreTheRunScriptsService)
{
    const auto options = ServiceOptions::parse(args({}));
    ASSERT_TRUE(options.hasValue());
    EXPECT_EQ(options->port, ServiceOptions::perUserPort);
    EXPECT_EQ(options->basePath, u"/parlo/"_s);
    EXPECT_FALSE(options->control);
    // Compares with a default-constructed object, so parsing alone must not turn on a fault or
    // alter the job plan.
    EXPECT_EQ(options->switches, ServiceSwitches());
}

TEST(ServiceOptions, basePathsAreNormalisedOrRefused)
{
    // An accepted path comes back with a slash at both ends, so "parlo" and "/parlo" both become
    // "/parlo/", and an empty path means the root. Refusal is nullopt: an empty segment, a ".."
    // segment, a space, a query or pattern characters. The letters' companions "-", "_", "." and
    // "~" stay as given.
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
    // Covers repetition as well as single values: the two seed tokens are both kept, in their
    // order, and the two --fail options, the --delay and the --drop each add an entry to one
    // common fault list. The parts of a fault are split by colons, so "jobs:500:html" is endpoint,
    // status and body, while "all:250" is endpoint and milliseconds.
    const auto options = ServiceOptions::parse(
        args({u"--port"_s, u"0"_s, u"--control"_s, u"--seed-token"_s, u"a"_s, u"--seed-token"_s, u"b"_s,
              u"--job-outcome"_s, u"fail-without-error"_s, u"--job-polls"_s, u"0"_s, u"--fail"_s, u"me:401"_s,
              u"--fail"_s, u"jobs:500:html"_s, u"--delay"_s, u"all:250"_s, u"--drop"_s, u"generate"_s}));
    // Stops the test on a refusal, since reading the options of a failed parse would be
    // meaningless. The parser's own message is printed as the reason.
    ASSERT_TRUE(options.hasValue()) << options.error().toStdString();
    EXPECT_EQ(options->port, 0);
    EXPECT_TRUE(options->control);
    EXPECT_EQ(options->seedTokens, QStringList({u"a"_s, u"b"_s}));
    EXPECT_EQ(options->switches.job.outcome, JobOutcome::failWithoutError);
    EXPECT_EQ(options->switches.job.polls, 0);
    // Must stop the test on a wrong size, because the checks below index the list up to entry 3.
    ASSERT_EQ(options->switches.faults.size(), 4);
    EXPECT_EQ(options->switches.faults[0].status, 401);
    EXPECT_EQ(options->switches.faults[1].body, FaultBody::html);
    EXPECT_EQ(options->switches.faults[2].delayMs, 250);
    EXPECT_TRUE(options->switches.faults[3].drop);
}

TEST(ServiceOptions, portPerUserOrFixed)
{
    // Separates the two ways to leave the choice of port open. "auto" equals giving no option at
    // all and yields the per-user marker, while 0 stays a plain 0 and is not turned into that
    // marker.
    const std::pair<QStringList, int> cases[] = {
        {args({u"--port"_s, u"auto"_s}), ServiceOptions::perUserPort},
        {args({u"--port"_s, u"8787"_s}), 8787},
        {args({u"--port"_s, u"0"_s}), 0},
        {args({}), ServiceOptions::perUserPort},
    };
    for (const auto &[arguments, port] : cases) {
        const auto options = ServiceOptions::parse(arguments);
        ASSERT_TRUE(options.hasValue()) << arguments.join(u' ').toStdString();
        EXPECT_EQ(options->port, port) << arguments.join(u' ').toStdString();
    }
}

TEST(ServiceOptions, badValuesAreRefusedWithTheOptionsName)
{
    // Each row has one fault in it and the text that the message must contain. For ports, 65536 is
    // one above the largest 16-bit number and "Auto" shows that the word is matched by case. For
    // --fail, a missing status, a status of 600, an unknown body name and a surplus fourth part
    // are all refused.
    const struct {
        QStringList arguments;
        const char *mentions;
    } cases[] = {
        {args({u"--port"_s, u"65536"_s}), "--port"},
        {args({u"--port"_s, u"-1"_s}), "--port"},
        {args({u"--port"_s, u"Auto"_s}), "--port"},
        {args({u"--job-polls"_s, u"many"_s}), "--job-polls"},
        {args({u"--job-outcome"_s, u"done"_s}), "--job-outcome"},
        {args({u"--fail"_s, u"me"_s}), "--fail"},
        {args({u"--fail"_s, u"me:600"_s}), "--fail"},
        {args({u"--fail"_s, u"me:500:xml"_s}), "--fail"},
        {args({u"--fail"_s, u"you:500"_s}), "unknown endpoint"},
        {args({u"--fail"_s, u"me:200:raw"_s}), "--fail"},
        {args({u"--fail"_s, u"me:200:garbage:5"_s}), "--fail"},
        {args({u"--cut"_s, u"you"_s}), "unknown endpoint"},
        {args({u"--delay"_s, u"me:soon"_s}), "--delay"},
        {args({u"--base-path"_s, u"/a b/"_s}), "--base-path"},
        {args({u"--seed-token"_s, u""_s}), "--seed-token"},
        {args({u"--verbose"_s}), "verbose"},
        {args({u"extra"_s}), "extra"},
        // The language model's key never comes from the command line, in any spelling.
        {args({u"--llm-api-key=sk-secret-value"_s}), "never taken from the command line"},
        {args({u"--llm-api-key"_s, u"sk-secret-value"_s}), "never taken from the command line"},
        {args({u"--api-key"_s, u"sk-secret-value"_s}), "never taken from the command line"},
        {args({u"--llm-token=sk-secret-value"_s}), "never taken from the command line"},
        {args({u"-key"_s, u"sk-secret-value"_s}), "never taken from the command line"},
    };
    for (const auto &c : cases) {
        const auto options = ServiceOptions::parse(c.arguments);
        // Also prints the arguments, because the rows share one loop and the failing one could not
        // be told otherwise.
        ASSERT_FALSE(options.hasValue()) << c.arguments.join(u' ').toStdString();
        EXPECT_TRUE(options.error().contains(QString::fromUtf8(c.mentions))) << options.error().toStdString();
        // Runs for every row, though it matters for those with a key: a refusal must name the
        // option without repeating the value, since error messages tend to end up in terminals and
        // logs.
        EXPECT_FALSE(options.error().contains(u"sk-secret-value"_s)) << options.error().toStdString();
    }
}

TEST(ServiceOptions, theLanguageModelKeysAreKeptAsGivenForTheSettings)
{
    // Mixes the language model's options with --config and --seed-token, to show that each goes to
    // its own place and that only the first group lands in the map.
    const auto options = ServiceOptions::parse(
        args({u"--llm-url"_s, u"http://127.0.0.1:8080/v1"_s, u"--llm-model"_s, u"m"_s, u"--llm-timeout"_s, u"30"_s,
              u"--llm-concurrency"_s, u"3"_s, u"--config"_s, u"/etc/x.conf"_s, u"--seed-token"_s, u"t"_s}));
    ASSERT_TRUE(options.hasValue()) << options.error().toStdString();
    // The map is keyed by option name without the leading dashes, and the values stay text: the
    // timeout is the string "30", not a number. Parsing here does not judge them.
    EXPECT_EQ(options->llm, (LlmValues{{u"llm-url"_s, u"http://127.0.0.1:8080/v1"_s},
                                       {u"llm-model"_s, u"m"_s},
                                       {u"llm-timeout"_s, u"30"_s},
                                       {u"llm-concurrency"_s, u"3"_s}}));
    EXPECT_EQ(options->configPath, u"/etc/x.conf"_s);
    EXPECT_EQ(options->seedTokens, QStringList{u"t"_s}) << "--seed-token is not taken for a key";

    // Without the options the map is empty and the config path has no value, so a reader of the
    // result can tell "not given" from a value that was given.
    const auto plain = ServiceOptions::parse(args({}));
    EXPECT_TRUE(plain->llm.isEmpty());
    EXPECT_FALSE(plain->configPath.has_value());
}

TEST(ServiceOptions, faultsThatBreakTheAnswerItself)
{
    // The body is optional because the two kinds of fault exclude each other here: a --fail row
    // has a status and a body, while a --cut row has neither and only sets the cut flag.
    const struct {
        QStringList arguments;
        std::optional<FaultBody> body; // none: no status, the answer is cut
        bool cut;
    } cases[] = {
        {{u"--fail"_s, u"me:200:garbage"_s}, FaultBody::garbage, false},
        {{u"--fail"_s, u"all:200:garbage-stream"_s}, FaultBody::garbageStream, false},
        {{u"--fail"_s, u"jobs:200:bad-utf8"_s}, FaultBody::badUtf8, false},
        {{u"--fail"_s, u"generate:201:huge-number"_s}, FaultBody::hugeNumber, false},
        {{u"--cut"_s, u"jobs"_s}, std::nullopt, true},
    };
    for (const auto &c : cases) {
        // Rebuilds the list through args() so that the program name comes first; the rows hold
        // just the option and its value.
        const auto options = ServiceOptions::parse(args({c.arguments[0], c.arguments[1]}));
        ASSERT_TRUE(options.hasValue()) << options.error().toStdString();
        ASSERT_EQ(options->switches.faults.size(), 1);
        const Fault &fault = options->switches.faults[0];
        // Status and body go together in these rows, so the presence of the expected body also
        // tells whether a status must be present. For --cut it must be absent rather than 0.
        EXPECT_EQ(fault.status.has_value(), c.body.has_value()) << c.arguments[1].toStdString();
        if (c.body) {
            EXPECT_EQ(fault.body, *c.body) << c.arguments[1].toStdString();
        }
        EXPECT_EQ(fault.cut, c.cut) << c.arguments[1].toStdString();
        // Holds for the cut row too: the size keeps its default even where no garbage body is
        // asked for, and the command line form in these rows has no part that changes it.
        EXPECT_EQ(fault.size, Fault::defaultGarbageSize);
        // What the control endpoint shows reads back as the same fault.
        EXPECT_EQ(FaultArguments::fromJson(FaultArguments::toJson(fault)).value(), fault)
            << c.arguments[1].toStdString();
    }
    // Builds by hand a fault that the rows above do not produce: a status together with a cut, and
    // a size other than the default. A field lost on the way to JSON or back would make the
    // comparison fail.
    Fault sized;
    sized.endpoint = u"me"_s;
    sized.status = 200;
    sized.body = FaultBody::garbageStream;
    sized.size = 12345;
    sized.cut = true;
    EXPECT_EQ(FaultArguments::fromJson(FaultArguments::toJson(sized)).value(), sized);
}

TEST(FaultBodies, garbageIsTheSameInAnyPiecesAndNeverJson)
{
    // The arguments are an offset and a length. Each byte must depend on its position alone, so
    // that a long body can be sent in pieces of whatever size without keeping the whole in memory.
    const QByteArray whole = FaultBodies::garbage(0, 100000);
    ASSERT_EQ(whole.size(), 100000);
    // Joins two pieces at 30000, which together cover the same 100000 bytes. A generator that
    // restarted its pattern at each call would differ from the second piece on.
    EXPECT_EQ(FaultBodies::garbage(0, 30000) + FaultBodies::garbage(30000, 70000), whole);
    // Takes a short piece from the middle at an offset that is not round, so a generator that only
    // worked from block boundaries would be caught.
    EXPECT_EQ(FaultBodies::garbage(12345, 10), whole.mid(12345, 10));
    EXPECT_TRUE(QJsonDocument::fromJson(whole).isNull());
    // Repeats the check with a single byte: the answer must be no JSON even when only its very
    // start is there.
    EXPECT_TRUE(QJsonDocument::fromJson(FaultBodies::garbage(0, 1)).isNull());
    EXPECT_GT(whole.count('\0'), 0) << "every byte value occurs";
    EXPECT_GT(whole.count('\xFE'), 0) << "every byte value occurs";
}

TEST(FaultBodies, theRealAnswerWithOneBrokenValue)
{
    // The bad UTF-8 is the byte pair C3 28 put in front of the first string value: C3 opens a
    // two-byte sequence, and 28 is "(", which cannot continue it. The huge number is
    // 18446744073709551616, which is 2 to the power of 64 and so one more than an unsigned 64-bit
    // integer holds. In the second row it replaces the 2 and not the 1.5 before it. When adding
    // rows, keep hex digits from directly following \x28, or C++ reads them as part of the escape.
    const struct {
        QByteArray answer;
        QByteArray badUtf8;
        QByteArray hugeNumber;
    } cases[] = {
        // Depth first, keys in order: the nested object's string comes before "id".
        {R"({"id":"job-1","entitlement":{"name":"Pro","used":3},"status":"complete"})",
         "{\"entitlement\":{\"name\":\"\xC3\x28Pro\",\"used\":3},\"id\":\"job-1\",\"status\":\"complete\"}",
         R"({"entitlement":{"name":"Pro","used":18446744073709551616},"id":"job-1","status":"complete"})"},
        // A string that JSON writes with escapes keeps them; only the first value breaks.
        {R"({"a":"say \"hi\"\n","b":"x","n":[1.5,2]})",
         "{\"a\":\"\xC3\x28say \\\"hi\\\"\\n\",\"b\":\"x\",\"n\":[1.5,2]}",
         R"({"a":"say \"hi\"\n","b":"x","n":[1.5,18446744073709551616]})"},
        // Nothing to break: the answer goes out as it was.
        {R"({"ok":true})", R"({"ok":true})", R"({"ok":true})"},
        {"not json", "not json", "not json"},
    };
    // Both functions get every answer, so a row also proves what they leave alone: an answer with
    // no string, no number or no JSON in it must come back byte for byte, without even its keys
    // being reordered.
    for (const auto &c : cases) {
        EXPECT_EQ(FaultBodies::withBadUtf8(c.answer), c.badUtf8) << c.answer.toStdString();
        EXPECT_EQ(FaultBodies::withHugeNumber(c.answer), c.hugeNumber) << c.answer.toStdString();
    }
    // Both stay a document that only a careful reader refuses.
    QJsonParseError error{};
    // Qt's parser has to name the encoding as the reason. Another error would mean that the broken
    // bytes had damaged the JSON structure as well.
    QJsonDocument::fromJson(FaultBodies::withBadUtf8(cases[0].answer), &error);
    EXPECT_EQ(error.error, QJsonParseError::IllegalUTF8String);
    // Qt reads this document without complaint and keeps the value as a number, although it does
    // not fit a 64-bit integer. A client that wants an integer must therefore check the range
    // itself.
    const QJsonDocument huge = QJsonDocument::fromJson(FaultBodies::withHugeNumber(cases[0].answer));
    EXPECT_TRUE(huge[u"entitlement"_s][u"used"_s].isDouble());
}

TEST(ServiceSwitches, aBadOrderChangesNothing)
{
    // Starts from 7 polls, a value that none of the orders below contains, so that a partly
    // applied order cannot leave the same state by chance.
    ServiceSwitches switches;
    switches.job.polls = 7;
    const ServiceSwitches before = switches;
    // The first order matters most: its jobPolls is valid and only its jobOutcome is not, so
    // apply() must check the whole order before it stores anything. The others have one flaw each,
    // such as a fraction for a count, text for a flag, a fault with no effect, zero times, an
    // unknown key, or a size of zero or one above the maximum. The sign-in lifetime goes wrong
    // just outside its range, at -86401.
    const QJsonObject orders[] = {
        {{u"jobPolls"_s, 1}, {u"jobOutcome"_s, u"sometimes"_s}},
        {{u"jobPolls"_s, 1.5}},
        {{u"autoConfirm"_s, u"yes"_s}},
        {{u"jobError"_s, QJsonObject{{u"code"_s, u"x"_s}}}},
        {{u"faults"_s, QJsonArray{QJsonObject{{u"endpoint"_s, u"me"_s}}}}},
        {{u"faults"_s, QJsonArray{QJsonObject{{u"endpoint"_s, u"me"_s}, {u"status"_s, 500}, {u"times"_s, 0}}}}},
        {{u"faults"_s, QJsonArray{QJsonObject{{u"endpoint"_s, u"me"_s}, {u"status"_s, 500}, {u"colour"_s, 1}}}}},
        {{u"faults"_s, QJsonArray{QJsonObject{{u"endpoint"_s, u"me"_s}, {u"cut"_s, u"yes"_s}}}}},
        {{u"faults"_s, QJsonArray{QJsonObject{{u"endpoint"_s, u"me"_s}, {u"status"_s, 200}, {u"body"_s, u"junk"_s}}}}},
        {{u"faults"_s, QJsonArray{QJsonObject{{u"endpoint"_s, u"me"_s}, {u"status"_s, 200}, {u"body"_s, u"garbage"_s},
                                              {u"size"_s, 0}}}}},
        {{u"faults"_s, QJsonArray{QJsonObject{{u"endpoint"_s, u"me"_s}, {u"status"_s, 200}, {u"body"_s, u"garbage"_s},
                                              {u"size"_s, 1.5}}}}},
        {{u"faults"_s, QJsonArray{QJsonObject{{u"endpoint"_s, u"me"_s}, {u"status"_s, 200}, {u"body"_s, u"garbage"_s},
                                              {u"size"_s, double(Fault::maximumGarbageSize + 1)}}}}},
        {{u"signInTtl"_s, 90000}},
        {{u"signInTtl"_s, -86401}},
        // Its magnitude does not fit the type, so only a direct range check refuses it.
        {{u"signInTtl"_s, std::numeric_limits<qint64>::min()}},
        {{u"unknown"_s, true}},
    };
    for (const QJsonObject &order : orders) {
        // apply() returns an error text on refusal and nothing on success, so has_value() here
        // means that the order was refused.
        EXPECT_TRUE(switches.apply(order).has_value()) << QJsonDocument(order).toJson().toStdString();
        EXPECT_EQ(switches, before);
    }
    // The second argument lists keys that the caller deals with itself. "extra" passes because it
    // is named there, while the similar "unknown" above is refused, and the 0 for jobPolls in the
    // same order takes effect.
    EXPECT_FALSE(switches.apply({{u"jobPolls"_s, 0}, {u"extra"_s, 1}}, {u"extra"_s}).has_value());
    EXPECT_EQ(switches.job.polls, 0);
    // Both ends of the range belong to it: 86400 seconds, one day, is accepted in either
    // direction, while one second further down was refused above.
    for (const qint64 ttl : {-86400, 86400}) {
        EXPECT_FALSE(switches.apply({{u"signInTtl"_s, ttl}}).has_value()) << ttl;
        EXPECT_EQ(switches.signInTtl, ttl);
    }
}

TEST(ServiceSwitches, aFaultAppliesToItsEndpointForItsTimes)
{
    ServiceSwitches switches;
    // The order of the list counts. Both entries match "jobs", and the specific one comes first,
    // so it is used until its two times are spent. The catch-all has no "times" and therefore no
    // end.
    ASSERT_FALSE(switches.apply({{u"faults"_s, QJsonArray{
        QJsonObject{{u"endpoint"_s, u"jobs"_s}, {u"status"_s, 500}, {u"times"_s, 2}},
        QJsonObject{{u"endpoint"_s, u"all"_s}, {u"delayMs"_s, 10}},
    }}}).has_value());

    // takeFault() changes the switches: this call uses the first of the two times and the next one
    // the second, so the calls cannot be reordered or repeated freely.
    EXPECT_EQ(switches.takeFault(u"jobs"_s)->status, 500);
    EXPECT_EQ(switches.takeFault(u"jobs"_s)->status, 500);
    // Used up: the catch-all fault is next, and it stays.
    EXPECT_EQ(switches.takeFault(u"jobs"_s)->delayMs, 10);
    // For "me" only the catch-all entry matches, whether or not the jobs fault is still there.
    EXPECT_EQ(switches.takeFault(u"me"_s)->delayMs, 10);
    // A fault that is used up leaves the list instead of staying with a count of zero, so of the
    // two entries one remains.
    EXPECT_EQ(switches.faults.size(), 1);
}

TEST(LoopbackHost, answersOnlyTheLoopbackNamesWithTheServicesPort)
{
    // The result is the cleaned authority or nullopt for a refusal. Letter case and outer spaces
    // are forgiven and normalised away. The port has to be written exactly as the service's own,
    // so "08787" and "+8787" fail although they have the same numeric value. It may be left out
    // only for port 80, the default of HTTP. A request without a Host header is the last row.
    const struct {
        std::optional<QString> host;
        int port;
        std::optional<QString> authority;
    } cases[] = {
        {u"127.0.0.1:8787"_s, 8787, u"127.0.0.1:8787"_s},
        {u"localhost:8787"_s, 8787, u"localhost:8787"_s},
        {u"LocalHost:8787"_s, 8787, u"localhost:8787"_s},
        {u" localhost:8787 "_s, 8787, u"localhost:8787"_s},
        {u"localhost"_s, 80, u"localhost"_s},
        {u"127.0.0.1:80"_s, 80, u"127.0.0.1:80"_s},
        // A page's own name, however the DNS answers it, is what rebinding sends.
        {u"evil.example:8787"_s, 8787, std::nullopt},
        {u"127.0.0.1.nip.io:8787"_s, 8787, std::nullopt},
        {u"localhost.:8787"_s, 8787, std::nullopt},
        {u"127.0.0.2:8787"_s, 8787, std::nullopt},
        {u"user@localhost:8787"_s, 8787, std::nullopt},
        {u"[::1]:8787"_s, 8787, std::nullopt},
        {u"127.0.0.1:8788"_s, 8787, std::nullopt},
        {u"127.0.0.1"_s, 8787, std::nullopt},
        {u"localhost:"_s, 8787, std::nullopt},
        {u"localhost:08787"_s, 8787, std::nullopt},
        {u"localhost:+8787"_s, 8787, std::nullopt},
        {u"localhost:8787:8787"_s, 8787, std::nullopt},
        {u""_s, 8787, std::nullopt},
        {std::nullopt, 8787, std::nullopt},
    };
    for (const auto &c : cases)
        EXPECT_EQ(LoopbackHost::authority(c.host, c.port), c.authority) << c.host.value_or(u"(none)"_s).toStdString();
}

// Gives the tests a clock that moves only when they advance it, so limits can be checked to the
// millisecond without waiting. Its helpers start a sign-in that is confirmed at once and poll it
// with the matching secret.
class SignInClock : public ::testing::Test {
protected:
    // The time that the state sees. It begins at the clock's zero point, which does not matter,
    // because the tests work with differences alone.
    std::chrono::steady_clock::time_point now{};
    // The clock function captures the fixture and reads the field at each call, so a test advances
    // time with a plain addition and has nothing to tell the state. At most three sign-ins are
    // kept, a number small enough to reach in one test.
    ReferenceState state{[this] { return now; }, {.signIns = 3}};
    // One secret serves all sign-ins of a test. start() sends only its digest as the challenge and
    // poll() later shows the secret itself, which lets the state match the two.
    QString verifier = ParloAPI::verifier();

    // The account has to be known before start(), which names it as the one to confirm for.
    void SetUp() override { state.addAccount(DemoAccounts::demo()); }

    // Passing an account id along with the lifetime makes the request confirmed from the start, so
    // these tests need no separate confirmation step. The lifetime is in seconds.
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
    // At 59.999 seconds the request still counts as confirmed and at exactly 60 it is expired, so
    // the end itself no longer belongs to the lifetime. Being confirmed does not protect a request
    // from expiring, and the poll then gets 410.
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
    // One second of the ten is left. The token from the reply must lead back to the demo account,
    // so the poll not only reports success but also registers the token.
    now += std::chrono::seconds(9);
    const ServiceReply reply = poll(id);
    EXPECT_EQ(reply.body.value(u"status"_s).toString(), u"connected"_s);
    EXPECT_EQ(state.accountOf(reply.body.value(u"token"_s).toString()), DemoAccounts::demoId());
}

TEST_F(SignInClock, anExpiredRequestIsForgottenAWhileAfterItsEnd)
{
    // Below the limit of three, so only the purge can forget anything.
    const QString early = start(60);
    // Has to outlive the whole test: it is polled at 60 seconds plus the time that expired
    // requests are kept, so that sum must stay below 3600. Keep this in mind when changing the
    // limit.
    const QString late = start(3600);
    // Brings early exactly to its end, while late has 3540 seconds left.
    now += std::chrono::seconds(60);
    // Starts and finishes another sign-in, which shows that new activity at this moment does not
    // yet drop the request that has just expired.
    EXPECT_EQ(poll(start(3600)).body.value(u"status"_s).toString(), u"connected"_s);
    EXPECT_EQ(poll(early).status, 410) << "a late poll still hears that it expired";

    // Adds the default limit rather than a number of its own, so the test follows when that limit
    // changes. Early has then been over for exactly that long, which is enough to forget it.
    now += ReferenceLimits().expiredSignInKept;
    const QString next = start(3600);
    // The answer changes from 410 to 404: the state no longer knows that this id ever existed, so
    // it cannot say "expired" any more.
    EXPECT_EQ(poll(early), ServiceReply::error(404, u"not_found"_s, u"This sign-in request is unknown. Please start again."_s));
    EXPECT_EQ(state.signInView(early).status, SignInView::Status::unknown);
    // Both requests that are still running survive the purge and can be finished.
    for (const QString &id : {late, next})
        EXPECT_EQ(poll(id).body.value(u"status"_s).toString(), u"connected"_s);
}

TEST_F(SignInClock, atTheLimitTheRequestThatExpiresFirstMakesRoom)
{
    // The clock stands still, so the lifetimes alone decide. The request with 100 seconds is
    // neither the oldest nor the newest of the three, and it is the one to go when the fourth
    // arrives. Removal by age would have dropped the one with 200 seconds instead.
    const QString middle = start(200);
    const QString first = start(100);
    const QString last = start(300);
    const QString added = start(400);
    // The answer is 404 and not 410, since this request was pushed out and did not run to its end.
    EXPECT_EQ(poll(first).status, 404);
    for (const QString &id : {middle, last, added})
        EXPECT_EQ(poll(id).body.value(u"status"_s).toString(), u"connected"_s);
}

// Three jobs at most; which one makes room for a fourth.
TEST(ReferenceJobs, atTheLimitTheOldestFinishedJobMakesRoom)
{
    // In the second row job 0 is older but unfinished, so it stays and job 1 goes. In the third
    // row job 2 is finished before job 1, and still job 1 goes: age is counted from creation and
    // not from the moment of finishing.
    const struct {
        const char *name;
        QList<int> finished; // jobs fetched to their end before the fourth is created
        int forgotten;
    } cases[] = {
        {"none finished: the oldest", {}, 0},
        {"one finished: that one", {1}, 1},
        {"two finished: the older of them", {2, 1}, 1},
    };
    for (const auto &c : cases) {
        // A fresh state for each row, since the jobs of one row would otherwise fill the limit for
        // the next.
        ReferenceState state(&std::chrono::steady_clock::now, {.jobs = 3});
        state.addAccount(DemoAccounts::demo());
        const QString token = u"t"_s;
        state.addToken(token, DemoAccounts::demoId());
        // With zero polls the first fetch already finds the job complete. Creating it does not
        // finish it, which is what the row without finished jobs relies on.
        const JobPlan plan{.polls = 0};
        // The text and the last digit of the request id come from n, so the same n gives the same
        // request again and another n a new one. With a single digit the id keeps the length of a
        // UUID.
        const auto body = [](int n) {
            return QJsonObject{{u"action"_s, u"reply"_s},
                               {u"text"_s, u"Hello %1"_s.arg(n)},
                               {u"profileId"_s, u"bakery"_s},
                               {u"translationTarget"_s, u"Deutsch"_s},
                               {u"interfaceLanguage"_s, u"en"_s},
                               {u"requestId"_s, u"00000000-0000-4000-8000-00000000000%1"_s.arg(n)}};
        };
        QStringList ids;
        for (int n = 0; n < 4; ++n) {
            // Finishing happens just before the fourth job is created, because that creation is
            // what makes one of the first three go.
            if (n == 3) {
                for (const int finished : c.finished)
                    EXPECT_EQ(state.fetchJob(token, ids[finished]).body.value(u"status"_s).toString(), u"complete"_s) << c.name;
            }
            const ServiceReply created = state.generate(token, body(n), plan);
            ASSERT_EQ(created.status, 200) << c.name;
            ids.append(created.body.value(u"id"_s).toString());
        }
        // The forgotten job is only fetched here and not requested again. A new request for it
        // would create a job, push out another one and spoil the checks that remain in the loop.
        for (int n = 0; n < 4; ++n) {
            const bool kept = n != c.forgotten;
            EXPECT_EQ(state.fetchJob(token, ids[n]).status, kept ? 200 : 404) << c.name << " job " << n;
            if (kept) { // its request id still answers it
                EXPECT_EQ(state.generate(token, body(n), plan).body.value(u"id"_s).toString(), ids[n]) << c.name;
            }
        }
        // The forgotten job's request id starts afresh.
        const ServiceReply again = state.generate(token, body(c.forgotten), plan);
        EXPECT_EQ(again.status, 200) << c.name;
        // A new id shows that the request id was forgotten together with its job, so a late retry
        // gets new work instead of a pointer to a job that is gone.
        EXPECT_FALSE(ids.contains(again.body.value(u"id"_s).toString())) << c.name;
    }
}

// Jobs handed to a draft writer (the language model): running, whatever the plan says, until
// the writer finishes them; then complete or failed exactly once.
TEST(ReferenceJobs, aHandedOverJobRunsUntilItsWriterFinishesIt)
{
    // The plans are chosen to disagree with what happens: without a writer, zero polls would
    // complete at the first fetch, and "never" stands beside an outcome that does arrive. A
    // completed job costs one use of the allowance and a failed one leaves it at 0.
    const struct {
        const char *name;
        JobPlan plan;
        Expected<AIResult, JobError> outcome;
        QString status;
        qint64 used; // of the allowance afterwards
    } cases[] = {
        {"complete", {.polls = 0}, AIResult{u"Model draft"_s, u"Meaning"_s}, u"complete"_s, 1},
        {"immediate plan, still waits", {.outcome = JobOutcome::immediate}, AIResult{u"Model draft"_s, std::nullopt},
         u"complete"_s, 1},
        {"failed", {.outcome = JobOutcome::never}, JobError{u"model_busy"_s, u"Busy."_s}, u"failed"_s, 0},
    };
    for (const auto &c : cases) {
        ReferenceState state;
        state.addAccount(DemoAccounts::demo());
        state.addToken(u"t"_s, DemoAccounts::demoId());
        // Records what the state hands over. The handler only appends and never answers, so the
        // job stays open for as long as the test wants.
        QList<std::pair<QString, DraftRequest>> handed;
        // Has to be set before generate(), which calls it before returning: the list is checked
        // right after that call.
        state.setDraftHandler([&](const QString &id, const DraftRequest &request) { handed.append({id, request}); });
        const QJsonObject body{{u"action"_s, u"translate"_s},
                               {u"text"_s, u"Hola"_s},
                               {u"profileId"_s, u"studio"_s},
                               {u"translationTarget"_s, u"Deutsch"_s},
                               {u"interfaceLanguage"_s, u"es"_s},
                               {u"requestId"_s, u"00000000-0000-4000-8000-000000000001"_s}};
        const ServiceReply created = state.generate(u"t"_s, body, c.plan);
        ASSERT_EQ(created.status, 200) << c.name;
        EXPECT_EQ(created.body.value(u"status"_s).toString(), u"running"_s) << c.name;
        const QString id = created.body.value(u"id"_s).toString();
        ASSERT_EQ(handed.size(), 1) << c.name;
        EXPECT_EQ(handed[0].first, id) << c.name;
        // The request carries the business profile itself and not just its id, so a writer needs
        // no access to the state.
        EXPECT_EQ(handed[0].second.action, ParloAction::translate) << c.name;
        EXPECT_EQ(handed[0].second.text, u"Hola"_s) << c.name;
        EXPECT_EQ(handed[0].second.profile.id, u"studio"_s) << c.name;
        EXPECT_EQ(handed[0].second.translationTarget, u"Deutsch"_s) << c.name;
        EXPECT_EQ(handed[0].second.interfaceLanguage, u"es"_s) << c.name;

        // More than one fetch, because a job that follows its plan moves on by being fetched,
        // while a handed-over job must not.
        for (int fetch = 0; fetch < 5; ++fetch)
            EXPECT_EQ(state.fetchJob(u"t"_s, id).body.value(u"status"_s).toString(), u"running"_s) << c.name;
        // A retry of the same request is the same job, not a second model request.
        EXPECT_EQ(state.generate(u"t"_s, body, c.plan).body.value(u"id"_s).toString(), id) << c.name;
        // The retry with the same request id must not reach the writer again, since with a real
        // model each handover costs a request.
        EXPECT_EQ(handed.size(), 1) << c.name;

        // The result tells whether this call finished the job. The second call is refused and, as
        // the decoded job below shows, does not replace the first result with "late". An unknown
        // id is refused in the same way.
        EXPECT_TRUE(state.finishJob(id, c.outcome)) << c.name;
        EXPECT_FALSE(state.finishJob(id, AIResult{u"late"_s, std::nullopt})) << c.name << ": finished once";
        EXPECT_FALSE(state.finishJob(u"job_unknown"_s, c.outcome)) << c.name;
        const auto job = Job::decode(state.fetchJob(u"t"_s, id).body);
        ASSERT_TRUE(job.hasValue()) << c.name;
        EXPECT_EQ(job->status, c.status) << c.name;
        // The outcome holds either a result or an error, and the finished job must show the same
        // one unchanged.
        if (c.outcome)
            EXPECT_EQ(job->result, *c.outcome) << c.name;
        else
            EXPECT_EQ(job->error, c.outcome.error()) << c.name;
        // Also proves that nothing is counted twice: by now the request has been retried and a
        // second finish attempted, yet a completed job has used 1.
        EXPECT_EQ(state.account(DemoAccounts::demoId())->entitlement.used, c.used) << c.name;
    }
    // Without a writer, jobs keep their predictable drafts and cannot be finished from outside.
    ReferenceState plain;
    plain.addAccount(DemoAccounts::demo());
    plain.addToken(u"t"_s, DemoAccounts::demoId());
    const ServiceReply created = plain.generate(
        u"t"_s,
        {{u"action"_s, u"reply"_s}, {u"text"_s, u"Hi"_s}, {u"profileId"_s, u"bakery"_s},
         {u"translationTarget"_s, u"English"_s}, {u"interfaceLanguage"_s, u"en"_s},
         {u"requestId"_s, u"00000000-0000-4000-8000-000000000002"_s}},
        {.polls = 5});
    // The job exists and, with a plan of five polls, has not been finished by a fetch. The refusal
    // therefore comes from the missing writer and not from the job's state.
    EXPECT_FALSE(plain.finishJob(created.body.value(u"id"_s).toString(), AIResult{u"x"_s, std::nullopt}));
}

TEST(ConfirmationPage, escapesEveryValueItShows)
{
    // The raw string yields x" onmouseover="alert(1), which would close an attribute and add
    // another if the quotes were not escaped. The id is put into the page as an attribute value,
    // where quotes are the danger rather than angle brackets.
    const QString hostileId = uR"(x" onmouseover="alert(1))"_s;
    // Each value brings its own tag: script in the number, i in the language, img in the account
    // and b in the base path below. The tag that turns up in the page tells which value was not
    // escaped.
    const SignInView view{SignInView::Status::pending, u"<script>alert('1')</script>"_s, u"\"><i>"_s,
                          u"<img src=x onerror=alert(2)>@example.org"_s};
    const QString html = ConfirmationPage::render(view, hostileId, u"/parlo/\"><b>"_s).html;
    // These checks look for raw tags in the whole page, so they also fail if the page's own markup
    // starts to use one of them.
    EXPECT_FALSE(html.contains(u"<script>"_s));
    EXPECT_FALSE(html.contains(u"\" onmouseover"_s));
    EXPECT_FALSE(html.contains(u"<b>"_s));
    EXPECT_FALSE(html.contains(u"<i>"_s));
    EXPECT_FALSE(html.contains(u"<img"_s));
    // Absence alone would also hold for a value that was dropped. This shows that the text is
    // still there, with angle brackets and single quotes turned into entities.
    EXPECT_TRUE(html.contains(u"&lt;script&gt;alert(&#39;1&#39;)&lt;/script&gt;"_s));
    EXPECT_TRUE(html.contains(u"<strong>&lt;img src=x onerror=alert(2)&gt;@example.org</strong>"_s));
    EXPECT_TRUE(html.contains(u"<html lang=\"en\">"_s)) << "an unknown language is English";
    EXPECT_TRUE(html.contains(u"<button type=\"submit\" id=\"confirm\">Confirm</button>"_s));
}

// Each page in the language the sign-in started with, naming the account it signs in.
TEST(ConfirmationPage, speaksTheLanguageOfTheSignInAndNamesTheAccount)
{
    // The last three rows fall back to English: a language without a translation, a known code in
    // capitals, since codes are matched by case, and an empty one.
    const struct {
        QString locale;
        QString language;
        QString button;
        QString signingIn; // the sentence before the account
        QString signedIn;
        QString mismatch;
    } cases[] = {
        {u"en"_s, u"en"_s, u"Confirm"_s, u"You will be signed in as"_s, u"Kestrin Parlo is signed in as"_s,
         u"Number does not match"_s},
        {u"es"_s, u"es"_s, u"Confirmar"_s, u"Entrarás con la cuenta"_s, u"Kestrin Parlo ha entrado con la cuenta"_s,
         u"El número no coincide"_s},
        {u"uk"_s, u"uk"_s, u"Підтвердити"_s, u"Ти ввійдеш в обліковий запис"_s,
         u"Kestrin Parlo увійшов в обліковий запис"_s, u"Номер не збігається"_s},
        {u"ru"_s, u"ru"_s, u"Подтвердить"_s, u"Ты войдёшь в учётную запись"_s,
         u"Kestrin Parlo вошёл в учётную запись"_s, u"Номер не совпадает"_s},
        {u"de"_s, u"en"_s, u"Confirm"_s, u"You will be signed in as"_s, u"Kestrin Parlo is signed in as"_s,
         u"Number does not match"_s},
        {u"UK"_s, u"en"_s, u"Confirm"_s, u"You will be signed in as"_s, u"Kestrin Parlo is signed in as"_s,
         u"Number does not match"_s},
        {u""_s, u"en"_s, u"Confirm"_s, u"You will be signed in as"_s, u"Kestrin Parlo is signed in as"_s,
         u"Number does not match"_s},
    };
    const QString email = u"other@kestrin.example"_s;
    // The account follows the sentence in the same form in each language: a space, the bold
    // address, then a full stop. A translation has to be worded so that the address can come last.
    const QString named = u" <strong>other@kestrin.example</strong>."_s;
    for (const auto &c : cases) {
        // Builds views that differ only in their status, so differences between the pages below
        // come from that alone.
        const auto view = [&](SignInView::Status status) { return SignInView{status, u"123456"_s, c.locale, email}; };
        const std::string name = "locale '" + c.locale.toStdString() + "'";
        EXPECT_EQ(ConfirmationPage::language(c.locale), c.language) << name;

        const QString pending = ConfirmationPage::render(view(SignInView::Status::pending), u"r"_s, u"/parlo/"_s).html;
        EXPECT_TRUE(pending.contains(u"<html lang=\"%1\">"_s.arg(c.language))) << name;
        EXPECT_TRUE(pending.contains(u">%1</button>"_s.arg(c.button))) << name;
        EXPECT_TRUE(pending.contains(c.signingIn + named)) << name;

        // A confirmed sign-in can be seen by opening the page again or right after confirming.
        // Both have to say the same, and neither may offer a form to confirm once more.
        for (const auto &page : {ConfirmationPage::render(view(SignInView::Status::confirmed), u"r"_s, u"/"_s),
                                 ConfirmationPage::afterConfirm(view(SignInView::Status::confirmed))}) {
            EXPECT_EQ(page.status, 200) << name;
            EXPECT_TRUE(page.html.contains(c.signedIn + named)) << name;
            EXPECT_FALSE(page.html.contains(u"<form"_s)) << name;
        }
        // The page status follows the sign-in status: 400 for a wrong number, 410 for an expired
        // request and 404 for an unknown one, in each language.
        const auto mismatch = ConfirmationPage::afterConfirm(view(SignInView::Status::wrongConfirmation));
        EXPECT_EQ(mismatch.status, 400) << name;
        EXPECT_TRUE(mismatch.html.contains(c.mismatch)) << name;
        EXPECT_EQ(ConfirmationPage::afterConfirm(view(SignInView::Status::expired)).status, 410) << name;
        EXPECT_EQ(ConfirmationPage::afterConfirm(view(SignInView::Status::unknown)).status, 404) << name;
    }
    // An account that is gone leaves its sentence out instead of naming nobody.
    const QString nobody =
        ConfirmationPage::render({SignInView::Status::pending, u"1"_s, u"es"_s, {}}, u"r"_s, u"/"_s).html;
    // Looks for the element's id and not for its text, so an empty paragraph would be found too.
    EXPECT_FALSE(nobody.contains(u"id=\"account\""_s));
    EXPECT_TRUE(nobody.contains(u"Confirmar"_s));
}

// The sign-in page, before and after the confirmation, says where selected text goes, in its
// language: nowhere without a language model, else only to the model's host, escaped.
TEST(ReferencePage, saysWhereTheSelectedTextGoesInItsLanguage)
{
    // An empty host stands for no language model, and the sentence then says that the text stays
    // on this computer. The last row has a host with angle brackets, which must appear as
    // entities.
    const struct {
        QString locale;
        QString host;
        QString sentence;
    } rows[] = {
        {u"en"_s, QString(), u"Drafts are written on this computer; the selected text is not sent anywhere."_s},
        {u"es"_s, QString(), u"Los borradores se escriben en este ordenador; el texto seleccionado no se envía a ninguna parte."_s},
        {u"uk"_s, QString(), u"Чернетки створюються на цьому комп’ютері; виділений текст нікуди не надсилається."_s},
        {u"ru"_s, QString(), u"Черновики создаются на этом компьютере; выделенный текст никуда не отправляется."_s},
        {u"en"_s, u"127.0.0.1:11434"_s,
         u"Selected text and business rules are sent to the language model at 127.0.0.1:11434 for the AI actions you request, and nowhere else."_s},
        {u"uk"_s, u"api.example.com"_s,
         u"Виділений текст і бізнес-правила надсилаються мовній моделі за адресою api.example.com для запитаних тобою дій — і більше нікуди."_s},
        {u"ru"_s, u"[::1]:8080"_s,
         u"Выделенный текст и бизнес-правила отправляются языковой модели по адресу [::1]:8080 для запрошенных тобой действий — и больше никуда."_s},
        {u"es"_s, u"a<b>.example"_s,
         u"El texto seleccionado y las reglas del negocio se envían al modelo de lenguaje en a&lt;b&gt;.example para las acciones que solicites, y a ningún otro sitio."_s},
    };
    for (const auto &row : rows) {
        const std::string name = row.locale.toStdString() + " " + row.host.toStdString();
        // Matches the paragraph from tag to tag, so additional words before or after the sentence
        // would fail as well.
        const QString paragraph = u"<p id=\"destination\">"_s + row.sentence + u"</p>"_s;
        const auto view = [&](SignInView::Status status) { return SignInView{status, u"1"_s, row.locale, {}}; };
        EXPECT_TRUE(ConfirmationPage::render(view(SignInView::Status::pending), u"r"_s, u"/"_s, row.host)
                        .html.contains(paragraph))
            << name;
        EXPECT_TRUE(ConfirmationPage::afterConfirm(view(SignInView::Status::confirmed), row.host).html.contains(paragraph))
            << name;
        EXPECT_FALSE(ConfirmationPage::afterConfirm(view(SignInView::Status::expired), row.host)
                         .html.contains(u"id=\"destination\""_s))
            << name << ": a sign-in that is over leads nowhere";
    }
}

// What the page learns from the service's memory: the language of the start request and
// the account that a confirmation chooses now, or the one it chose.
TEST(ReferenceSignIn, theViewCarriesTheStartsLanguageAndTheAccount)
{
    ReferenceState state;
    state.addAccount(DemoAccounts::demo());
    state.addAccount(DemoAccounts::other());
    const QString verifier = ParloAPI::verifier();
    // The account to confirm for is left empty, so this request waits for a confirmation, unlike
    // those of the clock tests.
    const ServiceReply started = state.startSignIn(
        {{u"challenge"_s, ParloAPI::digest(verifier)}, {u"locale"_s, u"ru"_s}}, {u"http://127.0.0.1:1/parlo/"_s, 60, {}});
    const QString id = started.body.value(u"id"_s).toString();
    const QString number = started.body.value(u"confirmation"_s).toString();

    // The second argument is the account that a confirmation would choose at this moment. While
    // the request is pending it is only shown and not stored, so the next view can name another
    // one.
    const SignInView pending = state.signInView(id, DemoAccounts::otherId());
    EXPECT_EQ(pending.status, SignInView::Status::pending);
    EXPECT_EQ(pending.locale, u"ru"_s);
    EXPECT_EQ(pending.account, u"other@kestrin.example"_s);
    // An unknown account gives an empty address rather than an error, and the page then leaves the
    // sentence out.
    EXPECT_EQ(state.signInView(id, u"nobody"_s).account, QString());

    // The view after a wrong number still carries the language, which the mismatch page needs. The
    // attempt does not end the request either, because the right number is accepted next.
    EXPECT_EQ(state.confirmSignIn(id, u"wrong"_s, DemoAccounts::demoId()).locale, u"ru"_s);
    const SignInView confirmed = state.confirmSignIn(id, number, DemoAccounts::demoId());
    EXPECT_EQ(confirmed.status, SignInView::Status::confirmed);
    EXPECT_EQ(confirmed.account, u"demo@kestrin.example"_s);
    // Once confirmed, the page names the account it was confirmed for, whatever is chosen now.
    EXPECT_EQ(state.signInView(id, DemoAccounts::otherId()).account, u"demo@kestrin.example"_s);
    // Confirming again with the right number but another account changes nothing: the first
    // confirmation decides who is signed in.
    EXPECT_EQ(state.confirmSignIn(id, number, DemoAccounts::otherId()).account, u"demo@kestrin.example"_s);
}

TEST(DraftWriter, aSummaryKeepsTheFirst200Characters)
{
    const BusinessProfile profile = DemoAccounts::demo().profiles.at(0);
    // The flag is made of two code points, each a surrogate pair. A cut by UTF-16 units at 200
    // would keep only 50 flags, and a cut by code points 100, so just counting whole characters
    // gives the expected text.
    const QString flag = u"🇺🇦"_s; // one user-perceived character of four UTF-16 units
    const QString head = u"Summary for Kestrin Bakery (warm and friendly, English):\n"_s;
    // Exactly 200 characters are within the limit, so nothing is cut and no ellipsis follows.
    EXPECT_EQ(writeDraft({ParloAction::summarize, flag.repeated(200), profile, {}, {}}).reply,
              head + flag.repeated(200));
    // One character more loses only that character, and the ellipsis comes on top of the 200 and
    // does not replace one of them.
    EXPECT_EQ(writeDraft({ParloAction::summarize, flag.repeated(201), profile, {}, {}}).reply,
              head + flag.repeated(200) + u'…');
}

} // namespace
