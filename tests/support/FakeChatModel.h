#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <chrono>
#include <functional>
#include <optional>
#include <memory>
#include <utility>

namespace parlo {

// An OpenAI-compatible chat-completions server of the project's own, for tests and
// benchmarks: no model behind it, nothing downloaded. It listens on 127.0.0.1, answers every
// request with the current script, records each request and counts how many are open at
// once. It runs on a thread of its own, so a test may block (as ServiceProcess's helpers do)
// while it answers.
class FakeChatModel {
public:
    using Header = std::pair<QByteArray, QByteArray>;

    // How the next requests are answered.
    struct Script {
        int status = 200;
        // The body as sent; when empty with a 2xx status, a chat completion whose first
        // choice holds `content`.
        QByteArray body = {};
        QString content = QStringLiteral("Draft from the stand-in model.");
        QList<Header> headers = {}; // more answer headers, e.g. Location
        bool hold = false;     // keep each request open, unanswered, until release()
        bool close = false;    // close the connection without an answer
        // The body repeats every request header, the way some servers' error pages do.
        bool echoHeaders = false;
        int delayMs = 0; // answer this long after the request has come in
        // GET …/models lists these, in an OpenAI-style listing; with none it answers 404.
        QStringList models = {};
        // When set, a request without "Authorization: Bearer KEY" is answered 401.
        QByteArray requiredKey = {};
    };

    struct Request {
        QByteArray method;
        QByteArray target;
        QList<Header> headers; // names in lower case, in the order sent
        QByteArray body;

        QByteArray header(const QByteArray &lowerCaseName) const;
        bool hasHeader(const QByteArray &lowerCaseName) const;
        QJsonObject json() const;
    };

    FakeChatModel();
    ~FakeChatModel();
    FakeChatModel(const FakeChatModel &) = delete;
    FakeChatModel &operator=(const FakeChatModel &) = delete;

    int port() const { return m_port; }
    QUrl baseUrl() const; // "http://127.0.0.1:PORT/v1", as a client's base address

    void setScript(const Script &script);
    QList<Request> requests() const;
    int requestCount() const;
    int open() const;     // received and not yet answered (held ones included)
    int mostOpen() const; // the most that were open at one time
    // Answers every held request with the current script (as if it did not hold).
    void release();
    // When the last answer was written, on the steady clock; none before the first.
    std::optional<std::chrono::steady_clock::time_point> lastAnswerAt() const;

    // Checks `condition` every few milliseconds until it holds or the limit passes, without
    // running an event loop; returns whether it held.
    static bool waitUntil(const std::function<bool()> &condition, int limitMs = 20000);

    // A chat-completions answer body with one choice whose message holds `content`.
    static QByteArray completion(const QString &content);

private:
    class Server;
    struct Shared;

    std::shared_ptr<Shared> m_shared;
    std::unique_ptr<class QThread> m_thread;
    Server *m_server = nullptr; // lives on m_thread
    int m_port = 0;
};

} // namespace parlo
