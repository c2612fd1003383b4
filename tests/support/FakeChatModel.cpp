/*
 * Runs a small HTTP server on the loopback address that answers chat-completion and model-list
 * requests from a script the test can change. The server object lives on a thread of its own, so a
 * test may block its own thread while requests are answered. Each request is read whole, recorded
 * in the shared state, and then closed, held, delayed or answered as the script says. The public
 * methods either take the shared mutex to read or set that state, or run a call on the server's
 * thread and wait for it.
 */
#include "FakeChatModel.h"

#include <QElapsedTimer>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMutex>
#include <QMutexLocker>
#include <QPointer>
#include <QSet>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>

#include <thread>

using namespace Qt::StringLiterals;

namespace parlo {

// What the test's thread and the server's thread both touch; `mutex` guards every other field.
// Server's socket tables stay out of it because they are used on the server's thread alone.
struct FakeChatModel::Shared {
    mutable QMutex mutex;
    Script script;
    QList<Request> requests;
    // Requests read whole but not yet answered, closed or given up, so held and delayed ones
    // count.
    int open = 0;
    int mostOpen = 0;
    std::optional<std::chrono::steady_clock::time_point> lastAnswer;
};

namespace {

QByteArray reason(int status)
{
    switch (status) {
    case 200: return "OK";
    case 302: return "Found";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 429: return "Too Many Requests";
    case 500: return "Internal Server Error";
    case 503: return "Service Unavailable";
    default: return "Status";
    }
}

} // namespace

// The listening side, on the stand-in's own thread: reads one request per connection, then
// answers, holds or closes it as the script says.
class FakeChatModel::Server : public QObject {
public:
    explicit Server(std::shared_ptr<Shared> shared) : m_shared(std::move(shared)) {}

    // Port 0 lets the system pick a free port, which is returned; 0 means that listening failed.
    int listen()
    {
        m_server = new QTcpServer(this);
        if (!m_server->listen(QHostAddress::LocalHost, 0))
            return 0;
        connect(m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *socket = m_server->nextPendingConnection()) {
                connect(socket, &QTcpSocket::readyRead, this, [this, socket] { read(socket); });
                connect(socket, &QTcpSocket::disconnected, this, [this, socket] { forget(socket); });
            }
        });
        return m_server->serverPort();
    }

    void release()
    {
        // The list is emptied before answering, because answering can disconnect a socket and
        // forget() then edits `m_held`, which must not happen under this loop.
        const QList<QPointer<QTcpSocket>> held = std::exchange(m_held, {});
        // Held requests get the script in force now, not the one they arrived under, and its delay
        // is not applied.
        Script script = current();
        script.hold = false;
        for (const QPointer<QTcpSocket> &socket : held) {
            if (socket)
                respond(socket, script, m_requestOf.value(socket.data()));
        }
    }

    void stop()
    {
        // The sockets are children of the QTcpServer, which the recursive search reaches. Aborting
        // leads to forget(), whose deleteLater() keeps the pointers in this list valid until the
        // loop is over.
        for (QTcpSocket *socket : findChildren<QTcpSocket *>())
            socket->abort();
        m_server->close();
    }

private:
    Script current() const
    {
        QMutexLocker lock(&m_shared->mutex);
        return m_shared->script;
    }

    void read(QTcpSocket *socket)
    {
        if (m_requestOf.contains(socket))
            return; // one request per connection; anything after it is ignored
        // A request may arrive in several pieces, so the bytes gather here and each readyRead
        // parses again from the start until the request is complete.
        QByteArray &buffer = m_buffers[socket];
        buffer += socket->readAll();
        const qsizetype headerEnd = buffer.indexOf("\r\n\r\n");
        if (headerEnd < 0)
            return;
        Request request;
        const QList<QByteArray> lines = buffer.left(headerEnd).split('\n');
        const QList<QByteArray> start = lines.value(0).trimmed().split(' ');
        request.method = start.value(0);
        request.target = start.value(1);
        qsizetype length = 0;
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const qsizetype colon = lines[i].indexOf(':');
            if (colon < 0)
                continue;
            // Names are stored in lower case, which header() and hasHeader() rely on; trimming the
            // value also drops the '\r' left by splitting at '\n'.
            const QByteArray name = lines[i].left(colon).trimmed().toLower();
            const QByteArray value = lines[i].mid(colon + 1).trimmed();
            request.headers.append({name, value});
            if (name == "content-length")
                length = value.toLongLong();
        }
        // With the blank line found at 40 and a Content-Length of 10, the request is complete at
        // 40 + 4 + 10 = 54 bytes. Without that header the body counts as empty.
        if (buffer.size() < headerEnd + 4 + length)
            return;
        request.body = buffer.mid(headerEnd + 4, length);
        m_buffers.remove(socket);
        m_requestOf.insert(socket, request);

        Script script;
        {
            // Recording the request and copying the script under one lock means a later
            // setScript() does not alter a delayed answer. Closing takes precedence over holding,
            // and holding over the delay.
            QMutexLocker lock(&m_shared->mutex);
            m_shared->requests.append(request);
            ++m_shared->open;
            m_shared->mostOpen = std::max(m_shared->mostOpen, m_shared->open);
            script = m_shared->script;
        }
        if (script.close) {
            closed(socket);
            socket->abort();
            return;
        }
        if (script.hold) {
            m_held.append(socket);
            return;
        }
        if (script.delayMs > 0) {
            // The socket is the timer's context, so the answer is dropped if the socket is
            // destroyed before the delay ends.
            QTimer::singleShot(script.delayMs, socket, [this, socket, script, request] { respond(socket, script, request); });
            return;
        }
        respond(socket, script, request);
    }

    // The script as it applies to this request: a listing, or a refusal for a missing key.
    static Script answering(Script script, const Request &request)
    {
        // The key is checked first, so a model listing without it gets 401 too.
        if (!script.requiredKey.isEmpty() && request.header("authorization") != "Bearer " + script.requiredKey)
            return {.status = 401, .body = R"({"error":{"message":"Invalid API key","type":"invalid_request_error"}})"};
        if (request.method == "GET" && request.target.endsWith("/models")) {
            if (script.models.isEmpty())
                return {.status = 404, .body = R"({"error":"not found"})"};
            QJsonArray data;
            for (const QString &model : script.models)
                data.append(QJsonObject{{u"id"_s, model}, {u"object"_s, u"model"_s}, {u"owned_by"_s, u"stand-in"_s}});
            return {.body = QJsonDocument(QJsonObject{{u"object"_s, u"list"_s}, {u"data"_s, data}})
                                .toJson(QJsonDocument::Compact)};
        }
        return script;
    }

    void respond(QTcpSocket *socket, const Script &asked, const Request &request)
    {
        const Script script = answering(asked, request);
        QByteArray body = script.body;
        // Sends the received headers back inside an error body, in place of the scripted body and
        // whatever the status.
        if (script.echoHeaders) {
            QByteArray headers;
            for (const auto &[name, value] : request.headers)
                headers += name + ": " + value + "\n";
            body = QJsonDocument(QJsonObject{{u"error"_s,
                                              QJsonObject{{u"message"_s, u"Request refused"_s},
                                                          {u"request_headers"_s, QString::fromLatin1(headers)}}}})
                       .toJson(QJsonDocument::Compact);
        } else if (body.isEmpty() && script.status >= 200 && script.status < 300) {
            // A completion is made up just for a 2xx status without a body; a 500 without one goes
            // out with Content-Length 0.
            body = completion(script.content);
        }
        QByteArray answer = "HTTP/1.1 " + QByteArray::number(script.status) + ' ' + reason(script.status) + "\r\n"
            + "Content-Type: application/json\r\nContent-Length: " + QByteArray::number(body.size())
            + "\r\nConnection: close\r\n";
        for (const auto &[name, value] : script.headers)
            answer += name + ": " + value + "\r\n";
        answer += "\r\n" + body;
        // Counted as closed before the bytes leave: a client that sends its next request on
        // reading this answer must not appear to have two open at once.
        closed(socket);
        socket->write(answer);
        socket->flush();
        {
            QMutexLocker lock(&m_shared->mutex);
            m_shared->lastAnswer = std::chrono::steady_clock::now();
        }
        socket->disconnectFromHost();
    }

    // The request on `socket` is no longer open (answered or closed).
    void closed(QTcpSocket *socket)
    {
        // Both answering and the later disconnect come through here; `m_counted` makes the count
        // drop once per request.
        if (!m_counted.contains(socket)) {
            m_counted.insert(socket);
            QMutexLocker lock(&m_shared->mutex);
            --m_shared->open;
        }
    }

    void forget(QTcpSocket *socket)
    {
        // A client that gave up on a held request: it is no longer open.
        if (m_requestOf.contains(socket))
            closed(socket);
        // Each table is keyed by the socket's address, which a later connection may reuse, so no
        // entry may outlive the socket.
        m_held.removeAll(socket);
        m_buffers.remove(socket);
        m_requestOf.remove(socket);
        m_counted.remove(socket);
        socket->deleteLater();
    }

    std::shared_ptr<Shared> m_shared;
    QTcpServer *m_server = nullptr;
    QHash<QTcpSocket *, QByteArray> m_buffers;
    QHash<QTcpSocket *, Request> m_requestOf;
    QSet<QTcpSocket *> m_counted;
    QList<QPointer<QTcpSocket>> m_held;
};

// Returns the first match, and an empty value for an absent header; hasHeader() tells absent from
// empty.
QByteArray FakeChatModel::Request::header(const QByteArray &lowerCaseName) const
{
    for (const auto &[name, value] : headers) {
        if (name == lowerCaseName)
            return value;
    }
    return {};
}

bool FakeChatModel::Request::hasHeader(const QByteArray &lowerCaseName) const
{
    return std::any_of(headers.begin(), headers.end(), [&](const Header &h) { return h.first == lowerCaseName; });
}

// A body that is not a JSON object gives an empty object.
QJsonObject FakeChatModel::Request::json() const
{
    return QJsonDocument::fromJson(body).object();
}

FakeChatModel::FakeChatModel() : m_shared(std::make_shared<Shared>()), m_thread(std::make_unique<QThread>())
{
    // Created without a parent, since Qt does not move an object that has one to another thread.
    m_server = new Server(m_shared);
    m_server->moveToThread(m_thread.get());
    m_thread->start();
    // The thread must already be running, or this blocking call would never return. Waiting here
    // means `m_port` is set before the constructor ends.
    QMetaObject::invokeMethod(m_server, [this] { m_port = m_server->listen(); }, Qt::BlockingQueuedConnection);
}

FakeChatModel::~FakeChatModel()
{
    // The server is stopped and deleted on its own thread, where its sockets live, and before
    // quit() ends the event loop that runs this call.
    QMetaObject::invokeMethod(m_server, [this] {
        m_server->stop();
        delete m_server;
    }, Qt::BlockingQueuedConnection);
    m_thread->quit();
    m_thread->wait();
}

QUrl FakeChatModel::baseUrl() const
{
    return QUrl(u"http://127.0.0.1:%1/v1"_s.arg(m_port));
}

// Applies to requests completed from now on, and to held ones once release() is called.
void FakeChatModel::setScript(const Script &script)
{
    QMutexLocker lock(&m_shared->mutex);
    m_shared->script = script;
}

QList<FakeChatModel::Request> FakeChatModel::requests() const
{
    QMutexLocker lock(&m_shared->mutex);
    return m_shared->requests;
}

int FakeChatModel::requestCount() const
{
    QMutexLocker lock(&m_shared->mutex);
    return int(m_shared->requests.size());
}

int FakeChatModel::open() const
{
    QMutexLocker lock(&m_shared->mutex);
    return m_shared->open;
}

// The highest number open at once since construction; setScript() does not reset it.
int FakeChatModel::mostOpen() const
{
    QMutexLocker lock(&m_shared->mutex);
    return m_shared->mostOpen;
}

void FakeChatModel::release()
{
    QMetaObject::invokeMethod(m_server, [this] { m_server->release(); }, Qt::BlockingQueuedConnection);
}

// Empty until a first answer is written; connections closed by the script do not set it.
std::optional<std::chrono::steady_clock::time_point> FakeChatModel::lastAnswerAt() const
{
    QMutexLocker lock(&m_shared->mutex);
    return m_shared->lastAnswer;
}

// Sleeps on the calling thread without running its event loop, so the condition must not depend on
// events delivered there. It is tested before the clock, so one that already holds succeeds even
// with a limit of 0.
bool FakeChatModel::waitUntil(const std::function<bool()> &condition, int limitMs)
{
    QElapsedTimer clock;
    clock.start();
    while (!condition()) {
        if (clock.elapsed() > limitMs)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

QByteArray FakeChatModel::completion(const QString &content)
{
    const QJsonObject message{{u"role"_s, u"assistant"_s}, {u"content"_s, content}};
    const QJsonObject choice{{u"index"_s, 0}, {u"message"_s, message}, {u"finish_reason"_s, u"stop"_s}};
    return QJsonDocument(QJsonObject{{u"id"_s, u"chatcmpl-stand-in"_s},
                                     {u"object"_s, u"chat.completion"_s},
                                     {u"model"_s, u"stand-in"_s},
                                     {u"choices"_s, QJsonArray{choice}}})
        .toJson(QJsonDocument::Compact);
}

} // namespace parlo
