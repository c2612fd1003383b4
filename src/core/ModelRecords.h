#pragma once

#include "Decoding.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// The bundled service's answers about its language model, for the settings window. Decoded
// strictly, as the other records are.
namespace parlo {

// Why the model did not answer as asked: one of the service's codes ("model_unreachable",
// "model_unauthorized", "model_bad_answer", …) and its own English text.
struct ModelFailure {
    QString code;
    QString message;

    static Decoded<ModelFailure> decode(const QJsonObject &json);
    bool operator==(const ModelFailure &) const = default;
};

// POST model/test: one short chat through the service.
struct ModelTestResult {
    bool ok = false;
    qint64 milliseconds = 0;
    std::optional<ModelFailure> error;

    static Decoded<ModelTestResult> decode(const QJsonObject &json);
    bool operator==(const ModelTestResult &) const = default;
};

// POST model/models: a server's model listing.
struct ModelListing {
    QStringList models;
    std::optional<ModelFailure> error;

    static Decoded<ModelListing> decode(const QJsonObject &json);
    bool operator==(const ModelListing &) const = default;
};

// A server that answered on one of this computer's usual ports.
struct LocalModelServer {
    QString url;  // its base, "http://127.0.0.1:PORT/v1"
    QString name; // the kind that usually listens there, or empty
    QStringList models;
    bool needsKey = false;

    static Decoded<LocalModelServer> decode(const QJsonObject &json);
    bool operator==(const LocalModelServer &) const = default;
};

// POST model/servers.
struct LocalModelServers {
    QList<LocalModelServer> servers;

    static Decoded<LocalModelServers> decode(const QJsonObject &json);
    bool operator==(const LocalModelServers &) const = default;
};

} // namespace parlo
