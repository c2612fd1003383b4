/*
 * Turns the service's JSON answers about its language model into typed records. Each decode()
 * wraps the object in a JsonFields, reads the fields through it and returns what finish() makes of
 * the filled record. strings() reports to that same JsonFields, so a bad list element is noted
 * alongside the other fields.
 */
#include "ModelRecords.h"

using namespace Qt::StringLiterals;

namespace parlo {

namespace {

QStringList strings(JsonFields &fields, const QString &key)
{
    const QJsonArray array = fields.array(key);
    QStringList values;
    for (qsizetype i = 0; i < array.size(); ++i) {
        // For ["a", 5] under "models" the failure names "models[1]", and the strings gathered so
        // far are dropped.
        if (!array.at(i).isString()) {
            fields.fail(key + u'[' + QString::number(i) + u']', u"is not a string"_s);
            return {};
        }
        values.append(array.at(i).toString());
    }
    return values;
}

} // namespace

Decoded<ModelFailure> ModelFailure::decode(const QJsonObject &json)
{
    JsonFields f(json);
    // Both members are strings, so swapping these two reads would still compile; they must follow
    // the struct's member order.
    ModelFailure r{f.string(u"code"_s), f.string(u"message"_s)};
    return f.finish(std::move(r));
}

Decoded<ModelTestResult> ModelTestResult::decode(const QJsonObject &json)
{
    JsonFields f(json);
    // ok and error are read independently; their agreement is not checked here.
    ModelTestResult r{f.boolean(u"ok"_s), f.integer(u"milliseconds"_s), f.optionalRecord<ModelFailure>(u"error"_s)};
    return f.finish(std::move(r));
}

Decoded<ModelListing> ModelListing::decode(const QJsonObject &json)
{
    JsonFields f(json);
    ModelListing r;
    r.models = strings(f, u"models"_s);
    r.error = f.optionalRecord<ModelFailure>(u"error"_s);
    return f.finish(std::move(r));
}

Decoded<LocalModelServer> LocalModelServer::decode(const QJsonObject &json)
{
    JsonFields f(json);
    LocalModelServer r;
    r.url = f.string(u"url"_s);
    r.name = f.string(u"name"_s);
    r.models = strings(f, u"models"_s);
    r.needsKey = f.boolean(u"needsKey"_s);
    return f.finish(std::move(r));
}

Decoded<LocalModelServers> LocalModelServers::decode(const QJsonObject &json)
{
    JsonFields f(json);
    LocalModelServers r{f.recordList<LocalModelServer>(u"servers"_s)};
    return f.finish(std::move(r));
}

} // namespace parlo
