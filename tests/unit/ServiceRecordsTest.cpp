/*
 * Feeds JSON text to the decode functions of the service's records and checks either the resulting
 * value or the DecodingError. That error carries the path of the offending key, and its
 * description puts the path into a sentence. Tests of a single record parse the text with
 * jsonObject first, while decodeDocument takes raw bytes and also reports text that holds no
 * object. Profiles are encoded as well, so they are checked in both directions.
 */
#include "APIError.h"
#include "JsonText.h"
#include "ServiceRecords.h"

#include <gtest/gtest.h>

#include <QJsonArray>

using namespace parlo;
using namespace Qt::StringLiterals;

namespace {

// Gives decoders of different record types one common signature, so that a table can hold them as
// function pointers. An empty result means that decoding succeeded, which the failure tests treat
// as a test failure.
template <typename T>
std::optional<DecodingError> errorOf(const QJsonObject &json)
{
    auto decoded = T::decode(json);
    if (decoded)
        return std::nullopt;
    return decoded.error();
}

// Pasted as text into a larger document below, so it has to remain one complete JSON object.
constexpr const char *entitlementJson =
    R"({"id":"pro","name":"Pro","actions":500,"used":20,"remaining":480})";

TEST(ServiceRecords, EntitlementUnlimitedRules)
{
    // The field and the method are separate: unlimited keeps what the JSON said, with absent and
    // null both empty, while isUnlimited also looks at the id. The exact id "owner" is unlimited
    // even when the flag says false; "Owner" is not.
    struct Case {
        const char *json;
        std::optional<bool> unlimited;
        bool isUnlimited;
    } cases[] = {
        {R"({"id":"pro","name":"Pro","actions":5,"used":0,"remaining":5})", std::nullopt, false},
        {R"({"id":"pro","name":"Pro","actions":5,"used":0,"remaining":5,"unlimited":null})", std::nullopt, false},
        {R"({"id":"pro","name":"Pro","actions":5,"used":0,"remaining":5,"unlimited":true})", true, true},
        {R"({"id":"owner","name":"Owner","actions":0,"used":0,"remaining":0,"unlimited":false})", false, true},
        {R"({"id":"owner","name":"Owner","actions":0,"used":0,"remaining":0})", std::nullopt, true},
        {R"({"id":"Owner","name":"Owner","actions":0,"used":0,"remaining":0})", std::nullopt, false},
    };
    for (const auto &c : cases) {
        const auto decoded = Entitlement::decode(jsonObject(c.json));
        // A fatal check, because the following lines dereference the decoded value.
        ASSERT_TRUE(decoded) << c.json;
        EXPECT_EQ(decoded->unlimited, c.unlimited) << c.json;
        EXPECT_EQ(decoded->isUnlimited(), c.isUnlimited) << c.json;
    }
}

TEST(ServiceRecords, DecodingFailuresNameTheKey)
{
    struct Case {
        const char *name;
        std::optional<DecodingError> (*decode)(const QJsonObject &);
        const char *json;
        const char *key;
    };
    // Keys are paths: a dot enters an object and a zero-based index picks a list element.
    // "profiles[1].prices[0].currency" is thus the first price of the second profile; the valid
    // profile before it shows that the index is really counted. 9223372036854775808 is 2^63, one
    // more than a signed 64-bit integer can hold, and must be refused rather than wrapped or
    // rounded. Optional keys may be absent, but a value of the wrong type still fails.
    const Case cases[] = {
        {"job result without reply", &errorOf<Job>,
         R"({"id":"j","status":"complete","result":{"translation":"x"}})", "result.reply"},
        {"account state without profiles", &errorOf<AccountState>,
         R"({"account":{"id":"a","email":"e"},"entitlement":{"id":"p","name":"P","actions":1,"used":0,"remaining":1}})",
         "profiles"},
        {"price amount as string", &errorOf<Price>,
         R"({"label":"Cut","amount":"12","unit":"each","currency":"EUR"})", "amount"},
        {"null required string", &errorOf<Account>,
         R"({"id":null,"email":"e"})", "id"},
        {"fractional integer", &errorOf<Entitlement>,
         R"({"id":"p","name":"P","actions":1.5,"used":0,"remaining":1})", "actions"},
        {"integer beyond 64 bits", &errorOf<Entitlement>,
         R"({"id":"p","name":"P","actions":1,"used":9223372036854775808,"remaining":1})", "used"},
        {"optional present with wrong type", &errorOf<DesktopPoll>,
         R"({"status":"connected","token":42})", "token"},
        {"nested price inside a profile list",
         &errorOf<AccountState>,
         R"({"account":{"id":"a","email":"e"},
             "entitlement":{"id":"p","name":"P","actions":1,"used":0,"remaining":1},
             "profiles":[{"id":"1","name":"n","company":"c","language":"l","tone":"t","instructions":"i","prices":[]},
                         {"id":"2","name":"n","company":"c","language":"l","tone":"t","instructions":"i",
                          "prices":[{"label":"x","amount":1,"unit":"u"}]}]})",
         "profiles[1].prices[0].currency"},
        {"ok as number", &errorOf<OK>, R"({"ok":1})", "ok"},
        {"saved without profile", &errorOf<Saved>, R"({})", "profile"},
        {"job error wrong type", &errorOf<Job>,
         R"({"id":"j","status":"failed","error":"boom"})", "error"},
    };
    for (const auto &c : cases) {
        const auto result = c.decode(jsonObject(c.json));
        // True here means that an error came back, since errorOf is empty on success.
        ASSERT_TRUE(result) << c.name;
        EXPECT_EQ(result->key, QString::fromUtf8(c.key)) << c.name;
        EXPECT_TRUE(result->description().contains(QString::fromUtf8(c.key))) << c.name;
    }
}

TEST(ServiceRecords, DecodingFailuresReadAsEnglish)
{
    // These descriptions reach the status line as they are.
    const struct {
        // Each expected JSON type has its own wording, article included, so the rows cover object,
        // array, boolean and string. The whole sentence is compared, not just the key in it.
        std::optional<DecodingError> (*decode)(const QJsonObject &);
        const char *json;
        const char16_t *description;
    } cases[] = {
        {&errorOf<Job>, R"({"id":"j","status":"failed","error":"boom"})",
         u"The data could not be read: “error” is not an object."},
        {&errorOf<AccountState>,
         R"({"account":{"id":"a","email":"e"},"entitlement":{"id":"p","name":"P","actions":1,"used":0,"remaining":1},
             "profiles":{}})",
         u"The data could not be read: “profiles” is not an array."},
        {&errorOf<OK>, R"({"ok":1})", u"The data could not be read: “ok” is not a boolean."},
        {&errorOf<Account>, R"({"id":"a","email":7})", u"The data could not be read: “email” is not a string."},
    };
    for (const auto &c : cases) {
        const auto result = c.decode(jsonObject(c.json));
        ASSERT_TRUE(result) << c.json;
        // Compared as UTF-8 strings, which GoogleTest prints as readable text when they differ.
        EXPECT_EQ(result->description().toStdString(), QString::fromUtf16(c.description).toStdString()) << c.json;
    }
}

TEST(ServiceRecords, JobWithOnlyIdAndStatus)
{
    // A null result counts as absent. Comparing the whole record also shows that the other two
    // optional parts stay empty.
    const auto job = Job::decode(jsonObject(R"({"id":"j1","status":"running","result":null})"));
    ASSERT_TRUE(job);
    EXPECT_EQ(*job, (Job{u"j1"_s, u"running"_s, std::nullopt, std::nullopt, std::nullopt}));
}

TEST(ServiceRecords, CompleteJobWithEverything)
{
    // The status does not decide which parts are read: this job is complete and still keeps its
    // error next to the result.
    const auto job = Job::decode(jsonObject(
        R"({"id":"j1","status":"complete","result":{"reply":"Hi","translation":"Hola"},
            "error":{"code":"c","message":"m"},
            "entitlement":{"id":"pro","name":"Pro","actions":500,"used":21,"remaining":479}})"));
    ASSERT_TRUE(job);
    EXPECT_EQ(job->result, (AIResult{u"Hi"_s, u"Hola"_s}));
    EXPECT_EQ(job->error, (JobError{u"c"_s, u"m"_s}));
    // The comparisons above work on an empty optional, which simply differs from the value. The
    // arrow below needs one that is filled, hence the fatal check.
    ASSERT_TRUE(job->entitlement);
    EXPECT_EQ(job->entitlement->remaining, 479);
}

TEST(ServiceRecords, AccountStateIgnoresUnknownKeysAndKeepsOrder)
{
    // Unknown keys are skipped at the top level and inside the account. Profile "2" comes before
    // "1" to show that the list keeps the order of the document and is not sorted by id.
    const auto state = AccountState::decode(jsonObject(
        R"({"plan":{"x":1},"account":{"id":"a","email":"e@x","extra":true},
            "entitlement":{"id":"pro","name":"Pro","actions":500,"used":20,"remaining":480},
            "profiles":[{"id":"2","name":"B","company":"c","language":"l","tone":"t","instructions":"i","prices":[]},
                        {"id":"1","name":"A","company":"c","language":"l","tone":"t","instructions":"i","prices":[]}]})"));
    ASSERT_TRUE(state);
    EXPECT_EQ(state->account, (Account{u"a"_s, u"e@x"_s}));
    ASSERT_EQ(state->profiles.size(), 2);
    EXPECT_EQ(state->profiles[0].id, u"2"_s);
}

TEST(ServiceRecords, EmptyProfileListDecodes)
{
    // An empty list is a valid value, unlike a missing "profiles" key, which fails in the table
    // above.
    const QByteArray json = QByteArray(R"({"account":{"id":"a","email":"e"},"entitlement":)") + entitlementJson
        + R"(,"profiles":[]})";
    const auto state = decodeDocument<AccountState>(json);
    ASSERT_TRUE(state);
    EXPECT_TRUE(state->profiles.isEmpty());
}

TEST(ServiceRecords, ProfileEncodingRoundTripsAndOmitsAbsentTranslationLanguage)
{
    // The record is filled by position, so reordering its string fields would still compile but
    // put values in the wrong places. The last member, the translation language, starts out
    // absent.
    BusinessProfile profile{u"p1"_s, u"Salon"_s, u"Kestrin Hair"_s, u"English"_s, u"Warm"_s, u"Be brief"_s,
                            {Price{u"Cut"_s, 12, u"each"_s, u"EUR"_s}, Price{u"Colour"_s, 12.5, u"hour"_s, u"EUR"_s}},
                            std::nullopt};
    QJsonObject json = profile.encode();
    EXPECT_FALSE(json.contains(u"translationLanguage"_s));
    // With no translation language, the key is left out rather than written as null, which leaves
    // seven.
    EXPECT_EQ(json.keys().size(), 7);
    EXPECT_EQ(json.value(u"prices"_s).toArray().at(1).toObject().value(u"amount"_s).toDouble(), 12.5);
    EXPECT_EQ(BusinessProfile::decode(json).value(), profile);

    // Once set, the optional key has to appear in the encoding and survive decoding, so both
    // states round-trip to an equal profile.
    profile.translationLanguage = u"Deutsch"_s;
    json = profile.encode();
    EXPECT_EQ(json.value(u"translationLanguage"_s).toString(), u"Deutsch"_s);
    EXPECT_EQ(BusinessProfile::decode(json).value(), profile);
}

TEST(ServiceRecords, PriceAmountAcceptsIntegralAndFractionalNumbers)
{
    // A price may have a fraction, unlike the entitlement counts, where 1.5 is an error.
    for (const char *json : {R"({"label":"a","amount":12,"unit":"u","currency":"c"})",
                             R"({"label":"a","amount":12.5,"unit":"u","currency":"c"})"}) {
        EXPECT_TRUE(Price::decode(jsonObject(json))) << json;
    }
}

TEST(ServiceRecords, DocumentThatIsNotAnObjectFails)
{
    // Some of these do not parse, such as the empty text and the cut-off object; others are valid
    // JSON of another kind. Both give an empty key, because the failure concerns the whole
    // document and no path inside it.
    for (const char *text : {"", "[]", "null", "{\"id\":", "\"text\""}) {
        const auto decoded = decodeDocument<OK>(QByteArray(text));
        ASSERT_FALSE(decoded) << text;
        EXPECT_TRUE(decoded.error().key.isEmpty()) << text;
    }
}

TEST(ServiceRecords, APIErrorDescriptionIsItsMessage)
{
    // The code is not part of the description, so text shown from it contains the message alone.
    const APIError error{u"network_error"_s, u"Cannot reach Kestrin Parlo."_s};
    EXPECT_EQ(error.description(), u"Cannot reach Kestrin Parlo."_s);
}

} // namespace
