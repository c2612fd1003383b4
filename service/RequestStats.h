#pragma once

#include <QByteArray>
#include <QHash>
#include <QJsonObject>
#include <QString>

#include <optional>

namespace parlo {

// One request as the statistics keep it.
struct RequestInfo {
    QString endpoint; // a name of Endpoints::all()
    QString method;
    QString path;
    std::optional<QString> userAgent;
    bool authorization = false;         // an Authorization header was sent
    std::optional<QString> bearerAccount; // the account of its bearer token, when known
    std::optional<QString> contentType;
    QByteArray body;
    std::optional<QString> acceptEncoding;
};

// Counts requests per endpoint and keeps the last one of each, so tests can check what a
// client sent (headers, body, how often it polled) from the service's side. Secrets are not
// kept: the poll's verifier is replaced and bearer tokens appear only as a flag.
class RequestStats {
public:
    void record(const RequestInfo &request);
    // How much of a body written piece by piece (garbage, a cut answer) the connection
    // took before it ended, and whether that was all of it.
    void recordWritten(const QString &endpoint, qint64 bytes, bool complete);
    void clear();

    int count(const QString &endpoint) const { return m_counts.value(endpoint); }

    // {"total": n, "counts": {endpoint: n}, "last": {endpoint: request}, "latest": request,
    //  "written": {endpoint: {"bytes": n, "complete": bool}}}
    QJsonObject toJson() const;

private:
    int m_total = 0;
    QHash<QString, int> m_counts;
    QHash<QString, QJsonObject> m_last;
    QJsonObject m_latest;
    QHash<QString, QJsonObject> m_written;
};

} // namespace parlo
