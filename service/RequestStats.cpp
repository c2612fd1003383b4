/*
 * Turns each request it is given into a JSON record and counts it under its endpoint. The body
 * goes through recordedBody before anything is stored, and the parsed form is made from that text
 * rather than from the raw bytes, so toJson can hand out the stored objects unchanged. Figures
 * about written answers arrive separately through recordWritten and leave the request counts
 * alone.
 */
#include "RequestStats.h"

#include <QJsonDocument>

using namespace Qt::StringLiterals;

namespace parlo {

namespace {

// Keeps a header that was not sent (null) apart from one sent empty, which stays "".
QJsonValue orNull(const std::optional<QString> &value)
{
    return value ? QJsonValue(*value) : QJsonValue(QJsonValue::Null);
}

// The body as sent, as text; a JSON body that carries a secret is written again with the
// secret hidden.
QJsonValue recordedBody(const QByteArray &body)
{
    if (body.isEmpty())
        return QJsonValue::Null;
    const QJsonDocument document = QJsonDocument::fromJson(body);
    // Arrays, bare values and broken JSON end here too and are kept as text, so a test can still
    // see what arrived.
    if (!document.isObject())
        return QString::fromUtf8(body);
    QJsonObject object = document.object();
    bool hidden = false;
    for (const QString &secret : {u"verifier"_s, u"token"_s, u"apiKey"_s}) {
        if (object.contains(secret)) {
            object.insert(secret, u"(hidden)"_s);
            hidden = true;
        }
    }
    // Writing the object again changes spacing and key order, so a body without these keys is
    // returned as it was sent. With one, { "verifier": "x", "id": "7" } becomes
    // {"id":"7","verifier":"(hidden)"}.
    if (!hidden)
        return QString::fromUtf8(body);
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

// The body's JSON object, when it is one, for tests that look at its keys.
QJsonValue recordedJson(const QJsonValue &recordedBody)
{
    // An empty body arrives here as null, whose toString() is empty; that does not parse, so the
    // result is null again.
    const QJsonDocument document = QJsonDocument::fromJson(recordedBody.toString().toUtf8());
    return document.isObject() ? QJsonValue(document.object()) : QJsonValue(QJsonValue::Null);
}

} // namespace

void RequestStats::record(const RequestInfo &request)
{
    ++m_total;
    // The first request of an endpoint creates its counter at 0 before the increment, so endpoints
    // never asked for are missing from the counts.
    ++m_counts[request.endpoint];
    const QJsonValue body = recordedBody(request.body);
    const QJsonObject entry{
        {u"endpoint"_s, request.endpoint},
        {u"method"_s, request.method},
        {u"path"_s, request.path},
        {u"userAgent"_s, orNull(request.userAgent)},
        {u"authorization"_s, request.authorization},
        {u"account"_s, orNull(request.bearerAccount)},
        {u"contentType"_s, orNull(request.contentType)},
        {u"acceptEncoding"_s, orNull(request.acceptEncoding)},
        {u"body"_s, body},
        {u"json"_s, recordedJson(body)},
    };
    m_last.insert(request.endpoint, entry);
    m_latest = entry;
}

void RequestStats::recordWritten(const QString &endpoint, qint64 bytes, bool complete)
{
    m_written.insert(endpoint, {{u"bytes"_s, bytes}, {u"complete"_s, complete}});
}

// Assigning a fresh object also resets members that are added later.
void RequestStats::clear()
{
    *this = RequestStats();
}

QJsonObject RequestStats::toJson() const
{
    QJsonObject counts;
    for (auto it = m_counts.cbegin(); it != m_counts.cend(); ++it)
        counts.insert(it.key(), it.value());
    QJsonObject last;
    for (auto it = m_last.cbegin(); it != m_last.cend(); ++it)
        last.insert(it.key(), it.value());
    QJsonObject written;
    for (auto it = m_written.cbegin(); it != m_written.cend(); ++it)
        written.insert(it.key(), it.value());
    return {{u"total"_s, m_total},
            {u"counts"_s, counts},
            {u"last"_s, last},
            {u"latest"_s, m_latest.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(m_latest)},
            {u"written"_s, written}};
}

} // namespace parlo
