/*
 * Turns JSON objects into typed records, and writes prices and business profiles back to JSON.
 * Each decoder wraps its object in a field reader, fills the record through typed getters and lets
 * the reader's finish step give the result. Larger records nest smaller ones: the account state
 * holds an account, an entitlement and a list of profiles, and each profile holds a list of
 * prices. Records are filled by position, so the getters must follow the member order of the
 * header.
 */
#include "ServiceRecords.h"

#include <QJsonArray>

using namespace Qt::StringLiterals;

namespace parlo {

Decoded<Account> Account::decode(const QJsonObject &json)
{
    JsonFields f(json);
    // Both members are strings, so swapping the getters would still compile and silently exchange
    // the values.
    Account r{f.string(u"id"_s), f.string(u"email"_s)};
    return f.finish(std::move(r));
}

Decoded<Entitlement> Entitlement::decode(const QJsonObject &json)
{
    JsonFields f(json);
    // The three counts share one type and rest on their order alone. An absent unlimited flag
    // stays distinct from false here; isUnlimited later treats both alike.
    Entitlement r{f.string(u"id"_s), f.string(u"name"_s), f.integer(u"actions"_s),
                  f.integer(u"used"_s), f.integer(u"remaining"_s), f.optionalBoolean(u"unlimited"_s)};
    return f.finish(std::move(r));
}

Decoded<Price> Price::decode(const QJsonObject &json)
{
    JsonFields f(json);
    Price r{f.string(u"label"_s), f.number(u"amount"_s), f.string(u"unit"_s), f.string(u"currency"_s)};
    return f.finish(std::move(r));
}

QJsonObject Price::encode() const
{
    return QJsonObject{{u"label"_s, label}, {u"amount"_s, amount}, {u"unit"_s, unit}, {u"currency"_s, currency}};
}

Decoded<BusinessProfile> BusinessProfile::decode(const QJsonObject &json)
{
    JsonFields f(json);
    // Only translationLanguage is read with an optional getter, and it comes last because the
    // member does.
    BusinessProfile r{f.string(u"id"_s),
                      f.string(u"name"_s),
                      f.string(u"company"_s),
                      f.string(u"language"_s),
                      f.string(u"tone"_s),
                      f.string(u"instructions"_s),
                      f.recordList<Price>(u"prices"_s),
                      f.optionalString(u"translationLanguage"_s)};
    return f.finish(std::move(r));
}

QJsonObject BusinessProfile::encode() const
{
    // With no prices an empty array is still written, so the key that decode reads is there.
    QJsonArray priceArray;
    for (const Price &price : prices)
        priceArray.append(price.encode());
    QJsonObject json{{u"id"_s, id},
                     {u"name"_s, name},
                     {u"company"_s, company},
                     {u"language"_s, language},
                     {u"tone"_s, tone},
                     {u"instructions"_s, instructions},
                     {u"prices"_s, priceArray}};
    // An absent language leaves the key out, while a present but empty one is written as an empty
    // string, so the two states stay apart.
    if (translationLanguage)
        json.insert(u"translationLanguage"_s, *translationLanguage);
    return json;
}

Decoded<AccountState> AccountState::decode(const QJsonObject &json)
{
    JsonFields f(json);
    AccountState r{f.record<Account>(u"account"_s), f.record<Entitlement>(u"entitlement"_s),
                   f.recordList<BusinessProfile>(u"profiles"_s)};
    return f.finish(std::move(r));
}

Decoded<DesktopStart> DesktopStart::decode(const QJsonObject &json)
{
    JsonFields f(json);
    // expiresIn is passed on without a range check, so zero or a negative number reaches the
    // caller.
    DesktopStart r{f.string(u"id"_s), f.string(u"confirmation"_s), f.string(u"verificationUrl"_s),
                   f.integer(u"expiresIn"_s)};
    return f.finish(std::move(r));
}

Decoded<DesktopPoll> DesktopPoll::decode(const QJsonObject &json)
{
    JsonFields f(json);
    // A poll without a token still decodes, whatever its status says, so callers must test the
    // optional before using it.
    DesktopPoll r{f.string(u"status"_s), f.optionalString(u"token"_s)};
    return f.finish(std::move(r));
}

Decoded<AIResult> AIResult::decode(const QJsonObject &json)
{
    JsonFields f(json);
    AIResult r{f.string(u"reply"_s), f.optionalString(u"translation"_s)};
    return f.finish(std::move(r));
}

Decoded<JobError> JobError::decode(const QJsonObject &json)
{
    JsonFields f(json);
    JobError r{f.string(u"code"_s), f.string(u"message"_s)};
    return f.finish(std::move(r));
}

Decoded<Job> Job::decode(const QJsonObject &json)
{
    JsonFields f(json);
    // The three optional parts are independent of each other and of status: a job may decode with
    // both a result and an error, or with neither.
    Job r{f.string(u"id"_s), f.string(u"status"_s), f.optionalRecord<AIResult>(u"result"_s),
          f.optionalRecord<JobError>(u"error"_s), f.optionalRecord<Entitlement>(u"entitlement"_s)};
    return f.finish(std::move(r));
}

Decoded<OK> OK::decode(const QJsonObject &json)
{
    JsonFields f(json);
    // An answer of false decodes successfully too; callers have to check the value as well as the
    // decoding.
    OK r{f.boolean(u"ok"_s)};
    return f.finish(std::move(r));
}

Decoded<Destination> Destination::decode(const QJsonObject &json)
{
    JsonFields f(json);
    // The host is not tied to the destination, so "model" without a host still decodes.
    Destination r{f.string(u"destination"_s), f.optionalString(u"host"_s)};
    return f.finish(std::move(r));
}

Decoded<Saved> Saved::decode(const QJsonObject &json)
{
    JsonFields f(json);
    Saved r{f.record<BusinessProfile>(u"profile"_s)};
    return f.finish(std::move(r));
}

} // namespace parlo
