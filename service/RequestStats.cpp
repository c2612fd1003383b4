#include "RequestStats.h"

#include <QJsonDocument>

using namespace Qt::StringLiterals;

namespace parlo {

namespace {

QJsonValue orNull(const std::optional<QString> &value)
{
    return value ? QJsonValue(*value) : QJsonValue(QJsonValue::Null);
}

QJsonValue recordedBody(const QByteArray &body)
{
    if (body.isEmpty())
        return QJsonValue::Null;
    const QJsonDocument document = QJsonDocument::fromJson(body);
    if (!document.isObject())
        return QString::fromUtf8(body);
    QJsonObject object = document.object();
    for (const QString &secret : {u"verifier"_s, u"token"_s}) {
        if (object.contains(secret))
            object.insert(secret, u"(hidden)"_s);
    }
    return object;
}

} // namespace

void RequestStats::record(const RequestInfo &request)
{
    ++m_total;
    ++m_counts[request.endpoint];
    const QJsonObject entry{
        {u"endpoint"_s, request.endpoint},
        {u"method"_s, request.method},
        {u"path"_s, request.path},
        {u"userAgent"_s, orNull(request.userAgent)},
        {u"authorization"_s, request.authorization},
        {u"account"_s, orNull(request.bearerAccount)},
        {u"contentType"_s, orNull(request.contentType)},
        {u"body"_s, recordedBody(request.body)},
    };
    m_last.insert(request.endpoint, entry);
    m_latest = entry;
}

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
    return {{u"total"_s, m_total},
            {u"counts"_s, counts},
            {u"last"_s, last},
            {u"latest"_s, m_latest.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(m_latest)}};
}

} // namespace parlo
