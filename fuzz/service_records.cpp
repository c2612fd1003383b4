// Every record the service sends, decoded from the same document: decoding fails with a
// reason or gives a record that, written back as JSON, decodes to itself; keys the record
// does not know change nothing.
#include "FuzzCheck.h"

#include "ServiceRecords.h"

#include <QJsonArray>
#include <QJsonDocument>

using namespace parlo;
using namespace Qt::StringLiterals;

namespace {

// The service's side of each record: required keys always, optional ones when present.
QJsonObject encode(const Price &r) { return r.encode(); }
QJsonObject encode(const BusinessProfile &r) { return r.encode(); }
QJsonObject encode(const Account &r) { return {{u"id"_s, r.id}, {u"email"_s, r.email}}; }
QJsonObject encode(const Entitlement &r)
{
    QJsonObject json{{u"id"_s, r.id},     {u"name"_s, r.name},          {u"actions"_s, r.actions},
                     {u"used"_s, r.used}, {u"remaining"_s, r.remaining}};
    // An unset optional leaves its key out instead of writing null, so that the second decoding
    // sees the same presence as the first.
    if (r.unlimited)
        json.insert(u"unlimited"_s, *r.unlimited);
    return json;
}
QJsonObject encode(const AccountState &r)
{
    // The array is written even when there are no profiles, and in the record's order.
    QJsonArray profiles;
    for (const BusinessProfile &profile : r.profiles)
        profiles.append(encode(profile));
    return {{u"account"_s, encode(r.account)}, {u"entitlement"_s, encode(r.entitlement)}, {u"profiles"_s, profiles}};
}
QJsonObject encode(const DesktopStart &r)
{
    return {{u"id"_s, r.id},
            {u"confirmation"_s, r.confirmation},
            {u"verificationUrl"_s, r.verificationUrl},
            {u"expiresIn"_s, r.expiresIn}};
}
QJsonObject encode(const DesktopPoll &r)
{
    QJsonObject json{{u"status"_s, r.status}};
    if (r.token)
        json.insert(u"token"_s, *r.token);
    return json;
}
QJsonObject encode(const AIResult &r)
{
    QJsonObject json{{u"reply"_s, r.reply}};
    if (r.translation)
        json.insert(u"translation"_s, *r.translation);
    return json;
}
QJsonObject encode(const JobError &r) { return {{u"code"_s, r.code}, {u"message"_s, r.message}}; }
QJsonObject encode(const Job &r)
{
    // The optional parts follow their own presence and not the status, so whatever combination the
    // decoder let through is written back as it stands.
    QJsonObject json{{u"id"_s, r.id}, {u"status"_s, r.status}};
    if (r.result)
        json.insert(u"result"_s, encode(*r.result));
    if (r.error)
        json.insert(u"error"_s, encode(*r.error));
    if (r.entitlement)
        json.insert(u"entitlement"_s, encode(*r.entitlement));
    return json;
}
QJsonObject encode(const OK &r) { return {{u"ok"_s, r.ok}}; }
QJsonObject encode(const Saved &r) { return {{u"profile"_s, encode(r.profile)}}; }

// Two failures count as the same only when their errors compare equal, not merely because both
// failed. The presence test has to come first: after it, `a` holding a value means that `b` holds
// one too, and both can be dereferenced.
template <typename T>
bool sameOutcome(const Decoded<T> &a, const Decoded<T> &b)
{
    if (a.hasValue() != b.hasValue())
        return false;
    return a ? *a == *b : a.error() == b.error();
}

template <typename T>
void check(const QByteArray &bytes, const QJsonObject &object)
{
    const Decoded<T> decoded = fuzz::noThrow("decoding", [&] { return T::decode(object); });
    FUZZ_CHECK(sameOutcome(decoded, fuzz::noThrow("decoding", [&] { return decodeDocument<T>(bytes); })));

    // The extra key goes into a copy, as `object` is shared by the checks of all the records. Its
    // value nests an "id" of its own, which must not be taken for the record's. If the input
    // already has this key, insert replaces its value.
    QJsonObject extended = object;
    extended.insert(u"fuzz-unknown-key"_s, QJsonObject{{u"id"_s, QJsonArray{1, u"x"_s}}});
    FUZZ_CHECK(sameOutcome(decoded, T::decode(extended)));

    if (!decoded) {
        FUZZ_CHECK(!decoded.error().reason.isEmpty());
        return;
    }
    // From here `decoded` holds a value, so the outcome matches only if decoding succeeds again
    // with an equal record. The first pass stays with JSON objects; the second goes through
    // compact text, and so also covers escaping and number formatting.
    FUZZ_CHECK(sameOutcome(decoded, T::decode(encode(*decoded))));
    const QByteArray written = QJsonDocument(encode(*decoded)).toJson(QJsonDocument::Compact);
    FUZZ_CHECK(sameOutcome(decoded, decodeDocument<T>(written)));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char *>(data), qsizetype(size));
    // A parse error gives a null document, so empty input, broken JSON and a top-level array such
    // as [1] all take the branch below.
    const QJsonDocument document = QJsonDocument::fromJson(bytes);
    if (!document.isObject()) {
        // Not one object: every decoder says so without decoding anything.
        FUZZ_CHECK(!decodeDocument<Account>(bytes).hasValue());
        FUZZ_CHECK(!decodeDocument<OK>(bytes).hasValue());
        return 0;
    }
    const QJsonObject object = document.object();
    // One object is tried as every record type; a type it does not fit still has its failure
    // compared and its reason checked.
    check<Account>(bytes, object);
    check<Entitlement>(bytes, object);
    check<Price>(bytes, object);
    check<BusinessProfile>(bytes, object);
    check<AccountState>(bytes, object);
    check<DesktopStart>(bytes, object);
    check<DesktopPoll>(bytes, object);
    check<AIResult>(bytes, object);
    check<JobError>(bytes, object);
    check<Job>(bytes, object);
    check<OK>(bytes, object);
    check<Saved>(bytes, object);
    return 0;
}
