#pragma once

#include "ChatCompletions.h"
#include "Expected.h"
#include "LlmSettings.h"

#include <QList>
#include <QNetworkAccessManager>
#include <QObject>
#include <QStringList>
#include <QUrl>

#include <chrono>
#include <functional>
#include <optional>

namespace parlo {

// A port where a kind of local OpenAI-compatible server listens unless told otherwise.
struct UsualServer {
    quint16 port = 0;
    QString name;
};

// A server that answered a model listing on this computer.
struct FoundServer {
    QUrl url; // its base, "http://127.0.0.1:PORT/v1"
    QString name; // the kind of server that usually listens there; empty for another port
    QStringList models;
    bool needsKey = false; // it refused to list without an API key
};

namespace ModelListing {

// The usual ports, the best known first: llama.cpp's server, Ollama, LM Studio, vLLM,
// text-generation-webui, Jan, GPT4All.
QList<UsualServer> usualServers();

// The model ids of a listing answer ({"data": [{"id": …}, …]}) in its order, without repeats;
// a status other than 2xx fails as a chat answer would (by its number alone), and a body of
// another shape is unreadable.
Expected<QStringList, ChatFailure> decode(int status, const QByteArray &body);

} // namespace ModelListing

// The settings window's questions about a language model, asked on the service's event-loop
// thread: a server's model listing, one short test chat, and a look for servers on this
// computer's usual ports. Requests go to the given address only, with the drafts' hygiene: no
// redirect followed, no cookie, no cache, no proxy for this computer, and no upstream text in
// any answer. Each `done` is called exactly once, on this object's thread.
class ModelProbe : public QObject {
    Q_OBJECT

public:
    using Listed = std::function<void(const Expected<QStringList, ChatFailure> &)>;
    using Tested = std::function<void(const std::optional<ChatFailure> &failure, qint64 milliseconds)>;
    using Found = std::function<void(const QList<FoundServer> &)>;

    static constexpr qint64 listingLimit = 1024 * 1024;

    explicit ModelProbe(QObject *parent = nullptr);

    // GET of the listing beside `configured` (its base + "/models").
    void listModels(const QUrl &configured, const LlmApiKey::Lookup &key, std::chrono::milliseconds timeout,
                    Listed done);
    // One chat-completions request that asks for a one-word answer; an empty answer still
    // counts as working, since the server did answer as one of its kind.
    void test(const LlmSettings &settings, const LlmApiKey::Lookup &key, Tested done);
    // Lists the models of 127.0.0.1 at each port, all at once; the servers that answered, in
    // the order given.
    void discover(const QList<UsualServer> &servers, std::chrono::milliseconds timeout, Found done);

private:
    QNetworkAccessManager m_network;
    QNetworkAccessManager m_direct; // for this computer: never through a proxy
};

} // namespace parlo
