#pragma once

#include <QJsonObject>
#include <QString>

namespace parlo {

// One answer of the reference service, before it is written as HTTP: a status and a JSON
// object. Errors carry the body every client reads, {"error": code, "message": text}.
struct ServiceReply {
    int status = 200;
    QJsonObject body;

    static ServiceReply ok(QJsonObject body) { return {200, std::move(body)}; }
    static ServiceReply error(int status, const QString &code, const QString &message)
    {
        return {status, QJsonObject{{QStringLiteral("error"), code}, {QStringLiteral("message"), message}}};
    }
    bool operator==(const ServiceReply &) const = default;
};

} // namespace parlo
