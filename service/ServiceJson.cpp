/*
 * Builds the JSON objects of the service's records, with the larger records nesting the smaller
 * ones through the encode overloads. Optional parts are left out when unset, never written as
 * null, so a reader must test whether the key is there.
 */
#include "ServiceJson.h"

#include <QJsonArray>
#include <QJsonDocument>

using namespace Qt::StringLiterals;

namespace parlo::ServiceJson {

QJsonObject encode(const Account &account)
{
    return {{u"id"_s, account.id}, {u"email"_s, account.email}};
}

QJsonObject encode(const Entitlement &entitlement)
{
    QJsonObject json{{u"id"_s, entitlement.id},
                     {u"name"_s, entitlement.name},
                     {u"actions"_s, entitlement.actions},
                     {u"used"_s, entitlement.used},
                     {u"remaining"_s, entitlement.remaining}};
    if (entitlement.unlimited)
        json.insert(u"unlimited"_s, *entitlement.unlimited);
    return json;
}

QJsonObject encode(const AccountState &state)
{
    // An account without profiles still gets an empty array, so the key is present either way.
    QJsonArray profiles;
    for (const BusinessProfile &profile : state.profiles)
        profiles.append(profile.encode());
    return {{u"account"_s, encode(state.account)},
            {u"entitlement"_s, encode(state.entitlement)},
            {u"profiles"_s, profiles}};
}

QJsonObject encode(const AIResult &result)
{
    QJsonObject json{{u"reply"_s, result.reply}};
    if (result.translation)
        json.insert(u"translation"_s, *result.translation);
    return json;
}

QJsonObject encode(const JobError &error)
{
    return {{u"code"_s, error.code}, {u"message"_s, error.message}};
}

QJsonObject encode(const Job &job)
{
    // Only id and status are certain. A job with none of the optional parts set is just these two
    // keys, and nothing here checks that the parts fit the status; that is up to whoever fills the
    // Job.
    QJsonObject json{{u"id"_s, job.id}, {u"status"_s, job.status}};
    if (job.result)
        json.insert(u"result"_s, encode(*job.result));
    if (job.error)
        json.insert(u"error"_s, encode(*job.error));
    if (job.entitlement)
        json.insert(u"entitlement"_s, encode(*job.entitlement));
    return json;
}

QByteArray compact(const QJsonObject &object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

} // namespace parlo::ServiceJson
