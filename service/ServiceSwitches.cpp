/*
 * Turns command-line arguments and JSON objects into scripted faults and job settings, and hands
 * the faults out one request at a time. Both kinds of input are checked against the same endpoint
 * and body name tables, and a refusal comes back as a readable message instead of a value. The
 * settings object takes a JSON change as a whole or not at all, and can write its present state
 * back under the same keys. A request asks it for the next matching fault, whose own methods then
 * supply the body and content type to send. Nothing here locks, yet taking a fault can change the
 * list, so callers must keep these calls from overlapping.
 */
#include "ServiceSwitches.h"

#include "FaultBodies.h"
#include "ServiceJson.h"

#include <QJsonArray>

#include <array>
#include <limits>

using namespace Qt::StringLiterals;

namespace parlo {

namespace Endpoints {

// The names are compared exactly, case included, both when a fault is read and when takeFault()
// looks for one. The wildcard "all" is not in the list: isKnown() and endpointError() add it
// themselves.
QStringList all()
{
    return {u"me"_s,       u"auth/desktop/start"_s, u"auth/desktop/poll"_s, u"auth/logout"_s,
            u"generate"_s, u"jobs"_s,               u"profiles"_s,          u"page"_s,
            u"confirm"_s, u"destination"_s, u"model"_s};
}

bool isKnown(const QString &name)
{
    return name == u"all" || all().contains(name);
}

} // namespace Endpoints

namespace JobOutcomes {

namespace {
// Read in both directions, by name() and fromName(), so an outcome needs just one entry here. The
// array's size must match the entries: a larger one would leave an entry with a null text, which
// equals an empty name.
const std::array<std::pair<JobOutcome, const char16_t *>, 5> names{{
    {JobOutcome::complete, u"complete"},
    {JobOutcome::immediate, u"immediate"},
    {JobOutcome::fail, u"fail"},
    {JobOutcome::failWithoutError, u"fail-without-error"},
    {JobOutcome::never, u"never"},
}};
} // namespace

QString name(JobOutcome outcome)
{
    for (const auto &[value, text] : names) {
        if (value == outcome)
            return QString::fromUtf16(text);
    }
    return {};
}

// An empty name matches no entry. apply() relies on this, because a JSON value that is not a
// string reaches it as an empty string.
std::optional<JobOutcome> fromName(const QString &name)
{
    for (const auto &[value, text] : names) {
        if (name == QStringView(text))
            return value;
    }
    return std::nullopt;
}

} // namespace JobOutcomes

namespace {

const std::array<std::pair<FaultBody, const char16_t *>, 8> bodyNames{{
    {FaultBody::json, u"json"},
    {FaultBody::html, u"html"},
    {FaultBody::empty, u"empty"},
    {FaultBody::raw, u"raw"},
    {FaultBody::garbage, u"garbage"},
    {FaultBody::garbageStream, u"garbage-stream"},
    {FaultBody::badUtf8, u"bad-utf8"},
    {FaultBody::hugeNumber, u"huge-number"},
}};

// The body names the command line offers: all but raw, whose text only JSON can carry.
QString commandLineBodies()
{
    QStringList names;
    for (const auto &[value, text] : bodyNames) {
        if (value != FaultBody::raw)
            names.append(QString::fromUtf16(text));
    }
    return names.join(u'|');
}

// Unlike commandLineBodies() this includes raw, since a JSON fault can bring its text along in
// "text".
QString allBodies()
{
    QStringList names;
    for (const auto &[value, text] : bodyNames)
        names.append(QString::fromUtf16(text));
    return names.join(u", "_s);
}

std::optional<FaultBody> bodyFromName(const QString &name)
{
    for (const auto &[value, text] : bodyNames) {
        if (name == QStringView(text))
            return value;
    }
    return std::nullopt;
}

QString bodyName(FaultBody body)
{
    for (const auto &[value, text] : bodyNames) {
        if (value == body)
            return QString::fromUtf16(text);
    }
    return {};
}

// Refuses text that is not a number, a negative number and one too large for an int, for which
// toInt() reports failure. "0" is accepted.
std::optional<int> nonNegative(const QString &text)
{
    bool ok = false;
    const int value = text.toInt(&ok);
    if (!ok || value < 0)
        return std::nullopt;
    return value;
}

// One day, 86400 seconds, applied in both directions. The message in apply() spells the number
// out, so the two must change together.
constexpr qint64 maximumSignInTtl = 24 * 3600;

bool isHttpStatus(int status)
{
    return status >= 100 && status <= 599;
}

QString endpointError(const QString &name)
{
    return u"unknown endpoint \"%1\"; use all, %2"_s.arg(name, Endpoints::all().join(u", "_s));
}

// Reads a non-negative integer that fits an int from a JSON value.
std::optional<int> jsonCount(const QJsonValue &value)
{
    if (!value.isDouble())
        return std::nullopt;
    // Text never gets this far, and a fraction such as 2.5 yields the fallback -1, which the range
    // check then refuses. 3.0 counts as the integer 3.
    const qint64 n = value.toInteger(-1);
    if (n < 0 || n > std::numeric_limits<int>::max() || double(n) != value.toDouble())
        return std::nullopt;
    return int(n);
}

} // namespace

// Yields the complete body only for json, html, empty and raw. For the other kinds it is empty, as
// they are made from the real answer by changedBody() or written in pieces.
QByteArray Fault::bodyBytes() const
{
    switch (body) {
    case FaultBody::json: {
        // The status picks the default code and words, and each can be overridden alone. A 401
        // with only a message set still carries "sign_in_required"; a 503 with neither set carries
        // "unavailable".
        const bool signIn = status == 401;
        const QString code = !error.isEmpty() ? error : signIn ? u"sign_in_required"_s : u"unavailable"_s;
        const QString words = !message.isEmpty()
            ? message
            : signIn ? u"Please sign in to Kestrin Parlo again."_s
                     : u"Kestrin Parlo is unavailable right now. Please try again."_s;
        return ServiceJson::compact({{u"error"_s, code}, {u"message"_s, words}});
    }
    case FaultBody::html:
        return QByteArrayLiteral("<!DOCTYPE html><html><head><title>Bad gateway</title></head>"
                                 "<body><h1>Something went wrong</h1></body></html>");
    case FaultBody::empty:
        return {};
    case FaultBody::raw:
        return text.toUtf8();
    case FaultBody::garbage:
    case FaultBody::garbageStream:
    case FaultBody::badUtf8:
    case FaultBody::hugeNumber:
        break; // written from the answer or piece by piece
    }
    return {};
}

// Needs the answer the endpoint would really have given, as the two damaged kinds are built by
// altering it. For every other kind the answer comes back as it was.
QByteArray Fault::changedBody(const QByteArray &answer) const
{
    switch (body) {
    case FaultBody::badUtf8:
        return FaultBodies::withBadUtf8(answer);
    case FaultBody::hugeNumber:
        return FaultBodies::withHugeNumber(answer);
    default:
        return answer;
    }
}

// Garbage and damaged bodies are still announced as JSON, so a client meets them where it expects
// to parse an answer. An empty body has no type. The switch has no default, which lets a compiler
// warn when a new kind is not handled.
QByteArray Fault::contentType() const
{
    switch (body) {
    case FaultBody::html:
        return QByteArrayLiteral("text/html; charset=utf-8");
    case FaultBody::empty:
        return {};
    case FaultBody::json:
    case FaultBody::raw:
    case FaultBody::garbage:
    case FaultBody::garbageStream:
    case FaultBody::badUtf8:
    case FaultBody::hugeNumber:
        break;
    }
    return QByteArrayLiteral("application/json");
}

namespace FaultArguments {

// Reads "generate:503:html" as endpoint, status and body kind. Endpoint names hold slashes but no
// colons, so splitting at the colon is unambiguous. Without a third part the fault keeps its
// initial body kind.
Expected<Fault, QString> failure(const QString &argument)
{
    const QStringList parts = argument.split(u':');
    if (parts.size() < 2 || parts.size() > 3)
        return u"--fail wants ENDPOINT:STATUS[:%1], got \"%2\""_s.arg(commandLineBodies(), argument);
    Fault fault;
    fault.endpoint = parts[0];
    if (!Endpoints::isKnown(fault.endpoint))
        return endpointError(fault.endpoint);
    const auto status = nonNegative(parts[1]);
    if (!status || !isHttpStatus(*status))
        return u"--fail: \"%1\" is not an HTTP status"_s.arg(parts[1]);
    fault.status = *status;
    if (parts.size() == 3) {
        // The raw kind is a known name but is refused here, as the argument has no place for its
        // text. A trailing colon, as in "me:500:", gives an empty name and is refused too.
        const auto body = bodyFromName(parts[2]);
        if (!body || *body == FaultBody::raw)
            return u"--fail: the body is one of %1, not \"%2\""_s.arg(commandLineBodies(), parts[2]);
        fault.body = *body;
    }
    return fault;
}

// Reads "generate:1500" as a delay of 1500 ms. No status is set, so the fault by itself asks for
// no error answer.
Expected<Fault, QString> delay(const QString &argument)
{
    const QStringList parts = argument.split(u':');
    if (parts.size() != 2)
        return u"--delay wants ENDPOINT:MILLISECONDS, got \"%1\""_s.arg(argument);
    Fault fault;
    fault.endpoint = parts[0];
    if (!Endpoints::isKnown(fault.endpoint))
        return endpointError(fault.endpoint);
    const auto ms = nonNegative(parts[1]);
    if (!ms)
        return u"--delay: \"%1\" is not a number of milliseconds"_s.arg(parts[1]);
    fault.delayMs = *ms;
    return fault;
}

// The whole argument is the endpoint name, so anything after a colon makes it unknown.
Expected<Fault, QString> drop(const QString &argument)
{
    if (!Endpoints::isKnown(argument))
        return endpointError(argument);
    Fault fault;
    fault.endpoint = argument;
    fault.drop = true;
    return fault;
}

Expected<Fault, QString> cut(const QString &argument)
{
    if (!Endpoints::isKnown(argument))
        return endpointError(argument);
    Fault fault;
    fault.endpoint = argument;
    fault.cut = true;
    return fault;
}

Expected<Fault, QString> fromJson(const QJsonObject &json)
{
    static const QStringList known{u"endpoint"_s, u"delayMs"_s, u"drop"_s,  u"cut"_s,  u"status"_s, u"body"_s,
                                   u"error"_s,    u"message"_s, u"text"_s,  u"size"_s, u"times"_s};
    // Checked before any value is read, so a misspelt "delayms" is an error and not a fault that
    // silently lacks its delay.
    for (const QString &key : json.keys()) {
        if (!known.contains(key))
            return u"fault: unknown key \"%1\"; known keys are %2"_s.arg(key, known.join(u", "_s));
    }
    // A key that is absent leaves its field at the initial value. A key that is present with null
    // is not treated as absent: it fails the type check of that key.
    Fault fault;
    if (json.contains(u"endpoint"_s)) {
        if (!json[u"endpoint"_s].isString() || !Endpoints::isKnown(json[u"endpoint"_s].toString()))
            return QString(u"fault: "_s + endpointError(json[u"endpoint"_s].toVariant().toString()));
        fault.endpoint = json[u"endpoint"_s].toString();
    }
    if (json.contains(u"delayMs"_s)) {
        const auto ms = jsonCount(json[u"delayMs"_s]);
        if (!ms)
            return u"fault: \"delayMs\" is a non-negative integer"_s;
        fault.delayMs = *ms;
    }
    // Each key is paired with the address of the field it sets in the local fault, so both flags
    // share one check.
    for (const auto &[key, flag] : {std::pair{u"drop"_s, &fault.drop}, std::pair{u"cut"_s, &fault.cut}}) {
        if (!json.contains(key))
            continue;
        if (!json[key].isBool())
            return u"fault: \"%1\" is true or false"_s.arg(key);
        *flag = json[key].toBool();
    }
    if (json.contains(u"status"_s)) {
        const auto status = jsonCount(json[u"status"_s]);
        if (!status || !isHttpStatus(*status))
            return u"fault: \"status\" is an HTTP status from 100 to 599"_s;
        fault.status = *status;
    }
    if (json.contains(u"body"_s)) {
        // A value that is not a string becomes an empty name here, which matches no kind and is
        // refused.
        const auto body = bodyFromName(json[u"body"_s].toString());
        if (!body)
            return u"fault: \"body\" is one of %1"_s.arg(allBodies());
        fault.body = *body;
    }
    for (const auto &[key, field] : {std::pair{u"error"_s, &fault.error}, std::pair{u"message"_s, &fault.message},
                                     std::pair{u"text"_s, &fault.text}}) {
        if (!json.contains(key))
            continue;
        if (!json[key].isString())
            return u"fault: \"%1\" is a string"_s.arg(key);
        *field = json[key].toString();
    }
    if (json.contains(u"size"_s)) {
        const QJsonValue size = json[u"size"_s];
        // The fallback -1 lies below the smallest allowed size, so a fraction or an
        // unrepresentable number fails the range check.
        const qint64 bytes = size.toInteger(-1);
        if (!size.isDouble() || double(bytes) != size.toDouble() || bytes < 1 || bytes > Fault::maximumGarbageSize)
            return u"fault: \"size\" is a number of bytes from 1 to %1"_s.arg(Fault::maximumGarbageSize);
        fault.size = bytes;
    }
    if (json.contains(u"times"_s)) {
        const auto times = jsonCount(json[u"times"_s]);
        // Zero must be refused: takeFault() lowers the count before comparing it with 0, so a
        // count starting at 0 would go to -1 and the fault would not be removed.
        if (!times || *times == 0)
            return u"fault: \"times\" is a positive integer"_s;
        fault.times = *times;
    }
    // The other keys only shape or limit a fault, so one with none of these four would do nothing.
    // {"endpoint":"me","delayMs":0} is refused for that reason.
    if (!fault.drop && !fault.cut && !fault.status && fault.delayMs == 0)
        return u"fault: give at least one of \"status\", \"drop\", \"cut\" or \"delayMs\""_s;
    return fault;
}

// Fields at their inactive value are left out, so a plain delay shows just its endpoint and
// "delayMs".
QJsonObject toJson(const Fault &fault)
{
    QJsonObject json{{u"endpoint"_s, fault.endpoint}};
    if (fault.delayMs > 0)
        json.insert(u"delayMs"_s, fault.delayMs);
    if (fault.drop)
        json.insert(u"drop"_s, true);
    if (fault.cut)
        json.insert(u"cut"_s, true);
    // The body kind and its details are reported only together with a status; without one they are
    // omitted even if they were given.
    if (fault.status) {
        json.insert(u"status"_s, *fault.status);
        json.insert(u"body"_s, bodyName(fault.body));
        if (!fault.error.isEmpty())
            json.insert(u"error"_s, fault.error);
        if (!fault.message.isEmpty())
            json.insert(u"message"_s, fault.message);
        if (fault.body == FaultBody::raw)
            json.insert(u"text"_s, fault.text);
        if (fault.isGarbage())
            json.insert(u"size"_s, fault.size);
    }
    // This is the number of uses left, as takeFault() counts it down in the stored fault. No key
    // means no limit.
    if (fault.times)
        json.insert(u"times"_s, *fault.times);
    return json;
}

} // namespace FaultArguments

// Returns none on success and the message for the caller on failure. Keys in `extraKeys` are let
// through but not read here, so handling them is up to the caller. A new switch needs its key in
// `known`, a branch below and an entry in toJson().
std::optional<QString> ServiceSwitches::apply(const QJsonObject &json, const QStringList &extraKeys)
{
    static const QStringList known{u"jobOutcome"_s,    u"jobPolls"_s,  u"runningStatus"_s,
                                   u"jobError"_s,      u"autoConfirm"_s, u"signInAccount"_s,
                                   u"signInTtl"_s,     u"faults"_s};
    for (const QString &key : json.keys()) {
        if (!known.contains(key) && !extraKeys.contains(key))
            return u"unknown key \"%1\"; known keys are %2"_s.arg(key, (known + extraKeys).join(u", "_s));
    }
    // Work on a copy so that a bad value changes nothing.
    ServiceSwitches next = *this;
    if (json.contains(u"jobOutcome"_s)) {
        // The message below lists the outcomes by hand, so it must follow any change to the table
        // in JobOutcomes.
        const auto outcome = JobOutcomes::fromName(json[u"jobOutcome"_s].toString());
        if (!outcome)
            return u"\"jobOutcome\" is complete, immediate, fail, fail-without-error or never"_s;
        next.job.outcome = *outcome;
    }
    if (json.contains(u"jobPolls"_s)) {
        const auto polls = jsonCount(json[u"jobPolls"_s]);
        if (!polls)
            return u"\"jobPolls\" is a non-negative integer"_s;
        next.job.polls = *polls;
    }
    if (json.contains(u"runningStatus"_s)) {
        if (!json[u"runningStatus"_s].isString())
            return u"\"runningStatus\" is a string"_s;
        next.job.runningStatus = json[u"runningStatus"_s].toString();
    }
    if (json.contains(u"jobError"_s)) {
        // A value that is not an object gives an empty one, so looking up its members is harmless
        // before the type is checked. Both strings are required; the code and the message cannot
        // be changed separately.
        const QJsonObject error = json[u"jobError"_s].toObject();
        if (!json[u"jobError"_s].isObject() || !error[u"code"_s].isString() || !error[u"message"_s].isString())
            return u"\"jobError\" is an object with the strings \"code\" and \"message\""_s;
        next.job.errorCode = error[u"code"_s].toString();
        next.job.errorMessage = error[u"message"_s].toString();
    }
    if (json.contains(u"autoConfirm"_s)) {
        if (!json[u"autoConfirm"_s].isBool())
            return u"\"autoConfirm\" is true or false"_s;
        next.autoConfirm = json[u"autoConfirm"_s].toBool();
    }
    if (json.contains(u"signInAccount"_s)) {
        // Only the type is checked; whether an account with this id exists is not looked up.
        if (!json[u"signInAccount"_s].isString())
            return u"\"signInAccount\" is an account id"_s;
        next.signInAccount = json[u"signInAccount"_s].toString();
    }
    if (json.contains(u"signInTtl"_s)) {
        // Zero and negative lifetimes are allowed: clients must cope with them, so tests
        // need a service that sends them. Such a request is expired from the start.
        const QJsonValue ttl = json[u"signInTtl"_s];
        // The fallback is far outside the allowed range, so a fraction is refused. The -1 used for
        // other numbers would not do as a marker, being a valid lifetime here.
        const qint64 seconds = ttl.toInteger(std::numeric_limits<qint64>::min());
        if (!ttl.isDouble() || double(seconds) != ttl.toDouble() || seconds < -maximumSignInTtl
            || seconds > maximumSignInTtl)
            return u"\"signInTtl\" is a whole number of seconds from -86400 to 86400"_s;
        next.signInTtl = seconds;
    }
    if (json.contains(u"faults"_s)) {
        if (!json[u"faults"_s].isArray())
            return u"\"faults\" is a list of fault objects"_s;
        // The given list replaces the present one, so an empty list removes all faults, and
        // sending one fault drops the earlier ones.
        next.faults.clear();
        for (const QJsonValue &value : json[u"faults"_s].toArray()) {
            if (!value.isObject())
                return u"\"faults\" is a list of fault objects"_s;
            auto fault = FaultArguments::fromJson(value.toObject());
            if (!fault)
                return fault.error();
            next.faults.append(*fault);
        }
    }
    *this = std::move(next);
    return std::nullopt;
}

// Uses the keys that apply() reads. The faults show their remaining counts, not the ones they were
// set with.
QJsonObject ServiceSwitches::toJson() const
{
    QJsonArray faultList;
    for (const Fault &fault : faults)
        faultList.append(FaultArguments::toJson(fault));
    return {{u"jobOutcome"_s, JobOutcomes::name(job.outcome)},
            {u"jobPolls"_s, job.polls},
            {u"runningStatus"_s, job.runningStatus},
            {u"jobError"_s, QJsonObject{{u"code"_s, job.errorCode}, {u"message"_s, job.errorMessage}}},
            {u"autoConfirm"_s, autoConfirm},
            {u"signInAccount"_s, signInAccount},
            {u"signInTtl"_s, signInTtl},
            {u"faults"_s, faultList}};
}

// The first match in list order wins, and only one fault is taken per call. An "all" fault placed
// ahead of one for "generate" is therefore used first, and two faults for the same endpoint are
// not combined.
std::optional<Fault> ServiceSwitches::takeFault(const QString &endpoint)
{
    for (qsizetype i = 0; i < faults.size(); ++i) {
        Fault &fault = faults[i];
        if (fault.endpoint != endpoint && fault.endpoint != u"all")
            continue;
        // Copied before the count changes, because removeAt() would leave the reference pointing
        // at another element or past the end.
        const Fault taken = fault;
        // With "times" at 2, the first call leaves 1 and the second reaches 0 and removes the
        // fault, so the third passes on to later entries. Without a count the fault stays until
        // the list is replaced.
        if (fault.times && --*fault.times == 0)
            faults.removeAt(i);
        return taken;
    }
    return std::nullopt;
}

} // namespace parlo
