/*
 * Asks language model servers what they offer and whether they work. listModels sends one GET
 * under a deadline and a size limit, and hands a complete answer to ModelListing::decode. discover
 * runs listModels against each port it is given and gathers the answers in one record, while test
 * sends a small chat through a ChatCompletions client of its own. Results come back through
 * callbacks, so state that must outlive a call is held in shared pointers captured by the lambdas.
 */
#include "ModelProbe.h"

#include "ModelEndpoint.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>

#include <memory>

using namespace Qt::StringLiterals;

namespace parlo {

namespace ModelListing {

QList<UsualServer> usualServers()
{
    return {{8080, u"llama.cpp"_s}, {11434, u"Ollama"_s},  {1234, u"LM Studio"_s}, {8000, u"vLLM"_s},
            {5000, u"text-generation-webui"_s}, {1337, u"Jan"_s}, {4891, u"GPT4All"_s}};
}

Expected<QStringList, ChatFailure> decode(int status, const QByteArray &body)
{
    if (status < 200 || status > 299) {
        // The chat answer's reading of a status, so both say the same about a key or an address.
        const ChatAnswer failed = ChatReplies::decode(status, {});
        // error() is taken directly, so ChatReplies::decode has to fail for each status outside
        // 200 to 299.
        return failed.error();
    }
    const ChatFailure unreadable{u"model_bad_answer"_s,
                                 u"The language model's answer could not be read. Please try again."_s};
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()
        || !document.object().value(u"data"_s).isArray())
        return unreadable;
    QStringList models;
    for (const QJsonValue &entry : document.object().value(u"data"_s).toArray()) {
        const QJsonValue id = entry.toObject().value(u"id"_s);
        // An entry that is not an object reads as an empty one, so it has no id and makes the
        // whole listing unreadable.
        if (!id.isString())
            return unreadable;
        const QString name = id.toString();
        // Unusable and repeated names are skipped without failing: usable ids a, b, a give a, b.
        // An empty array gives an empty list, which still counts as success.
        if (ModelEndpoint::isUsableModelName(name) && !models.contains(name))
            models.append(name);
    }
    return models;
}

} // namespace ModelListing

ModelProbe::ModelProbe(QObject *parent) : QObject(parent)
{
    for (QNetworkAccessManager *network : {&m_network, &m_direct}) {
        // With redirects left alone, a 3xx comes back as an ordinary status, which decode turns
        // into a failure.
        network->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
        network->setCache(nullptr);
    }
    m_direct.setProxy(QNetworkProxy::NoProxy);
}

void ModelProbe::listModels(const QUrl &configured, const LlmApiKey::Lookup &key, std::chrono::milliseconds timeout,
                            Listed done)
{
    if (key.state == LlmApiKey::State::unusable) {
        done(ChatReplies::unusableKey());
        return;
    }
    const QUrl url = ModelEndpoint::modelsUrl(configured);
    QNetworkAccessManager &network = ModelEndpoint::isLoopback(url) ? m_direct : m_network;
    QNetworkReply *reply = network.get(modelRequest(url, key));

    // Shared by the lambdas of one request. Both limits end in abort(), so the flags are what
    // tells the finished handler which of them was hit.
    struct Waiting {
        QTimer deadline;
        bool timedOut = false;
        bool tooLarge = false;
    };
    auto waiting = std::make_shared<Waiting>();
    waiting->deadline.setSingleShot(true);
    // The flag is set before abort(), because abort() makes the reply emit finished, whose handler
    // reads it. With the reply as context, deleting the reply also drops this connection and the
    // timer's hold on its own record.
    connect(&waiting->deadline, &QTimer::timeout, reply, [reply, waiting] {
        waiting->timedOut = true;
        reply->abort();
    });
    waiting->deadline.start(timeout);
    connect(reply, &QNetworkReply::downloadProgress, reply, [reply, waiting](qint64 received, qint64 total) {
        if (!waiting->tooLarge && ChatReplies::overLimit(received, total, listingLimit)) {
            waiting->tooLarge = true;
            reply->abort();
        }
    });
    connect(reply, &QNetworkReply::finished, this, [reply, waiting, done = std::move(done)] {
        waiting->deadline.stop();
        reply->deleteLater();
        ChatReplies::Ending ending;
        ending.stop = waiting->timedOut ? ChatReplies::Ending::Stop::timedOut
            : waiting->tooLarge        ? ChatReplies::Ending::Stop::tooLarge
                                       : ChatReplies::Ending::Stop::none;
        ending.error = reply->error();
        const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        // An HTTP error such as 401 brings a status as well as an error, and the status sends it
        // on to decode. A refused connection has no status and is read as a failure below.
        if (status.isValid() && ending.stop == ChatReplies::Ending::Stop::none) {
            ending.status = status.toInt();
            ending.body = reply->readAll();
        }
        // Read as a chat answer first, for the failures both share; a readable listing then decodes.
        if (ending.stop != ChatReplies::Ending::Stop::none || !ending.status) {
            done(ChatReplies::read(ending, listingLimit).error());
            return;
        }
        done(ModelListing::decode(*ending.status, ending.body));
    });
}

void ModelProbe::test(const LlmSettings &settings, const LlmApiKey::Lookup &key, Tested done)
{
    auto *client = new ChatCompletions(settings, [key] { return key; }, this);
    auto clock = std::make_shared<QElapsedTimer>();
    clock->start();
    const QJsonObject body{
        {u"model"_s, settings.model},
        {u"messages"_s, QJsonArray{QJsonObject{{u"role"_s, u"user"_s}, {u"content"_s, u"Answer with one word: OK"_s}}}},
        {u"stream"_s, false}};
    client->submit(QJsonDocument(body).toJson(QJsonDocument::Compact),
                   [client, clock, done = std::move(done)](const ChatAnswer &answer) {
                       std::optional<ChatFailure> failure;
                       if (!answer && answer.error().code != u"model_empty_answer")
                           failure = answer.error();
                       done(failure, clock->elapsed());
                       // Deleted later rather than at once, because this callback may still be
                       // running inside the client's own code.
                       client->deleteLater();
                   });
}

void ModelProbe::discover(const QList<UsualServer> &servers, std::chrono::milliseconds timeout, Found done)
{
    // One slot per server, filled by position, keeps the order given however the answers arrive.
    struct Search {
        QList<std::optional<FoundServer>> answers;
        qsizetype open = 0;
        Found done;
    };
    auto search = std::make_shared<Search>();
    search->answers.resize(servers.size());
    search->open = servers.size();
    search->done = std::move(done);
    const auto finish = [search] {
        QList<FoundServer> found;
        for (const auto &answer : std::as_const(search->answers)) {
            if (answer)
                found.append(*answer);
        }
        search->done(found);
    };
    // With no requests nothing would count down to zero, so done has to be called from here.
    if (servers.isEmpty()) {
        finish();
        return;
    }
    for (qsizetype i = 0; i < servers.size(); ++i) {
        QUrl base;
        base.setScheme(u"http"_s);
        base.setHost(u"127.0.0.1"_s);
        base.setPort(servers[i].port);
        base.setPath(u"/v1"_s);
        const QString name = servers[i].name;
        listModels(base, {}, timeout, [search, i, base, name, finish](const Expected<QStringList, ChatFailure> &models) {
            if (models)
                search->answers[i] = FoundServer{base, name, *models, false};
            else if (models.error().code == u"model_unauthorized")
                search->answers[i] = FoundServer{base, name, {}, true};
            // Failures count down too. With seven servers, open goes from 7 to 0 and the last
            // answer calls finish, which skips the slots left empty.
            if (--search->open == 0)
                finish();
        });
    }
}

} // namespace parlo
