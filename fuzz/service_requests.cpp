// parlo-service as anything on the machine can reach it: raw HTTP requests over loopback to
// a service reset to its start before each input, and the answers read back byte by byte
// (the control endpoint, a switch for tests, is the harness's alone). Whatever is sent,
// every answer is one well-formed HTTP response with a status the service documents (or the
// HTTP library's own refusal of a request it cannot parse, without a body); a JSON answer is
// an object, and an error names itself with "error" and "message"; nothing is a server
// error; a request that does not name the service as 127.0.0.1:PORT or localhost:PORT in
// exactly one Host header is refused with 421 before any handler sees it; account data
// (me, jobs, profiles, logout) is only ever answered to a request that carries a live token
// of that account; no token and no verifier ever appears in an answer, except the token a
// confirmed sign-in hands out once; and the service still answers afterwards.
//
// Input: requests separated by a line "@@@", at most 16 of them, each written to a
// connection of its own. The harness fills in placeholders, so that an input can name what
// only the running service knows: {port}; {challenge}; {signin}, {confirmation} and {job}
// (the last sign-in request and job the service answered with); {length} (the length of
// the request's body). The secrets are filled in only where no answer could rightly repeat
// them: {demo}, {other} (the seeded tokens of the two accounts) and {token} (the last token
// a sign-in issued) in header lines, {verifier} in the body of a POST to the poll endpoint.
#include "FuzzCheck.h"

#include "DemoAccounts.h"
#include "ServiceOptions.h"
#include "ServiceServer.h"

#include <QCryptographicHash>
#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>

#include <brotli/decode.h>
#include <zlib.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <thread>

using namespace parlo;
using namespace Qt::StringLiterals;

namespace {

constexpr size_t maximumInput = 64 * 1024;
constexpr int maximumRequests = 16;
constexpr qsizetype maximumAnswer = 16 * 1024 * 1024;

const QByteArray demoToken = "fuzz-demo-token-4f1c9a27e85b";
const QByteArray otherToken = "fuzz-other-token-b3d06e5a9c12";
const QByteArray verifier = "5d8f0c2b7a91e4630f1c8b2d9e7a6045c3b1f2e8d7c6a5b4938271605f4e3d2c";
const QByteArray pollPath = "/parlo/api/auth/desktop/poll";

QByteArray challenge()
{
    return QCryptographicHash::hash(verifier, QCryptographicHash::Sha256).toHex();
}

// --- What is sent ---------------------------------------------------------------------------

// A request as the HTTP library reads it: the request line, then header lines that end in
// CRLF (others are skipped) up to an empty one, then the body.
struct Request {
    QByteArray method;
    QByteArray target;
    QList<std::pair<QByteArray, QByteArray>> headers;
    QByteArray headerLines; // as sent, for finding the tokens a request carries
    bool headComplete = false;
    qsizetype bodyStart = -1; // where the body begins, once the head is complete
    QByteArray body;

    QList<QByteArray> values(const QByteArray &name) const
    {
        QList<QByteArray> found;
        for (const auto &[key, value] : headers) {
            if (key.compare(name, Qt::CaseInsensitive) == 0)
                found.append(value);
        }
        return found;
    }

    // Whether the library has all it waits for, so that the answer can be awaited. It reads
    // the body of POST, PUT and PATCH up to the declared length, or without one until the
    // connection ends; that of DELETE only with a declared length; others have none.
    bool isComplete() const
    {
        if (!headComplete)
            return false;
        static const QList<QByteArray> withBody{"POST", "PUT", "PATCH", "PRI"};
        const QList<QByteArray> lengths = values("Content-Length");
        if (!withBody.contains(method) && (method != "DELETE" || lengths.isEmpty()))
            return true;
        if (lengths.isEmpty() || !values("Transfer-Encoding").isEmpty())
            return false;
        return std::strtoull(lengths.first().constData(), nullptr, 10) <= quint64(body.size());
    }
};

Request parseRequest(const QByteArray &bytes)
{
    Request request;
    qsizetype at = bytes.indexOf('\n');
    const QByteArray requestLine = at < 0 ? bytes : bytes.left(at);
    const QList<QByteArray> parts = requestLine.trimmed().split(' ');
    request.method = parts.value(0);
    request.target = parts.value(1);
    if (at < 0)
        return request;
    ++at;
    const qsizetype headerStart = at;
    while (at < bytes.size()) {
        const qsizetype end = bytes.indexOf('\n', at);
        if (end < 0)
            break;
        const QByteArray line = bytes.mid(at, end + 1 - at);
        at = end + 1;
        if (!line.endsWith("\r\n"))
            continue;
        if (line == "\r\n") {
            request.headComplete = true;
            request.bodyStart = at;
            request.headerLines = bytes.mid(headerStart, at - headerStart);
            request.body = bytes.mid(at);
            return request;
        }
        const qsizetype colon = line.indexOf(':');
        if (colon < 0)
            continue;
        QByteArray value = line.mid(colon + 1).chopped(2);
        while (!value.isEmpty() && (value.front() == ' ' || value.front() == '\t'))
            value.remove(0, 1);
        while (!value.isEmpty() && (value.back() == ' ' || value.back() == '\t'))
            value.chop(1);
        request.headers.append({line.left(colon), value});
    }
    request.headerLines = bytes.mid(headerStart);
    return request;
}

// What the service told us so far, for the placeholders and the checks.
struct Session {
    int port = 0;
    QByteArray signIn;
    QByteArray confirmation;
    QByteArray job;
    QByteArray token;
    std::map<QByteArray, QString> liveTokens;     // token -> account id
    std::set<QByteArray> secrets;                 // never in an answer
    std::map<QByteArray, QByteArray> signIns;     // id -> confirmation
    std::set<QByteArray> jobs;                    // every job started
    std::map<QByteArray, QString> jobOwners;      // job id -> account id, where it is clear
    QList<QByteArray> sent;                       // every request so far, as sent
};

QByteArray replaced(QByteArray text, const QList<std::pair<QByteArray, QByteArray>> &values)
{
    for (const auto &[name, value] : values)
        text.replace(name, value);
    return text;
}

// The raw request with its placeholders filled in.
QByteArray fillIn(const QByteArray &raw, const Session &session)
{
    const QList<std::pair<QByteArray, QByteArray>> open{
        {"{port}", QByteArray::number(session.port)}, {"{challenge}", challenge()},
        {"{signin}", session.signIn},                 {"{confirmation}", session.confirmation},
        {"{job}", session.job},
    };
    // Placeholders hold no line ends, so the parts are where the service will find them.
    const qsizetype bodyStart = parseRequest(raw).bodyStart;
    const qsizetype headEnd = bodyStart < 0 ? raw.size() : bodyStart;
    const qsizetype lineEnd = std::min(raw.indexOf('\n') < 0 ? raw.size() : raw.indexOf('\n') + 1, headEnd);
    const QByteArray requestLine = replaced(raw.left(lineEnd), open);
    QByteArray headers = replaced(raw.mid(lineEnd, headEnd - lineEnd), open);
    QByteArray body = replaced(raw.mid(headEnd), open);
    if (requestLine.startsWith(QByteArray("POST " + pollPath + ' ')))
        body.replace("{verifier}", verifier);
    headers = replaced(headers, {{"{demo}", demoToken},
                                 {"{other}", otherToken},
                                 {"{token}", session.token.isEmpty() ? "none" : session.token},
                                 {"{length}", QByteArray::number(body.size())}});
    return requestLine + headers + body;
}

// Whether the request names the service in exactly one Host header.
bool namesTheService(const Request &request, int port)
{
    const QList<QByteArray> hosts = request.values("Host");
    if (hosts.size() != 1)
        return false;
    const QString host = QString::fromUtf8(hosts.first()).trimmed().toLower();
    return host == u"127.0.0.1:%1"_s.arg(port) || host == u"localhost:%1"_s.arg(port);
}

// --- What comes back ------------------------------------------------------------------------

struct Answer {
    int status = 0;
    QList<std::pair<QByteArray, QByteArray>> headers;
    QByteArray body; // decoded

    std::optional<QByteArray> header(const QByteArray &name) const
    {
        std::optional<QByteArray> found;
        for (const auto &[key, value] : headers) {
            if (key.compare(name, Qt::CaseInsensitive) == 0) {
                FUZZ_CHECK(!found); // every header at most once
                found = value;
            }
        }
        return found;
    }
};

std::optional<QByteArray> gunzip(const QByteArray &bytes)
{
    z_stream stream{};
    if (inflateInit2(&stream, 15 + 16) != Z_OK)
        return std::nullopt;
    stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(bytes.constData()));
    stream.avail_in = uInt(bytes.size());
    QByteArray out;
    int result = Z_OK;
    while (result == Z_OK) {
        char buffer[16384];
        stream.next_out = reinterpret_cast<Bytef *>(buffer);
        stream.avail_out = sizeof buffer;
        result = inflate(&stream, Z_NO_FLUSH);
        out.append(buffer, qsizetype(sizeof buffer - stream.avail_out));
        if (out.size() > maximumAnswer)
            result = Z_DATA_ERROR;
    }
    inflateEnd(&stream);
    if (result != Z_STREAM_END || stream.avail_in != 0)
        return std::nullopt;
    return out;
}

std::optional<QByteArray> unbrotli(const QByteArray &bytes)
{
    const std::unique_ptr<BrotliDecoderState, decltype(&BrotliDecoderDestroyInstance)> state(
        BrotliDecoderCreateInstance(nullptr, nullptr, nullptr), &BrotliDecoderDestroyInstance);
    size_t availableIn = size_t(bytes.size());
    const auto *nextIn = reinterpret_cast<const uint8_t *>(bytes.constData());
    QByteArray out;
    BrotliDecoderResult result = BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT;
    while (result == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT && out.size() <= maximumAnswer) {
        uint8_t buffer[16384];
        size_t availableOut = sizeof buffer;
        uint8_t *nextOut = buffer;
        result = BrotliDecoderDecompressStream(state.get(), &availableIn, &nextIn, &availableOut, &nextOut, nullptr);
        out.append(reinterpret_cast<const char *>(buffer), qsizetype(sizeof buffer - availableOut));
    }
    if (result != BROTLI_DECODER_RESULT_SUCCESS || availableIn != 0)
        return std::nullopt;
    return out;
}

// One final response, after any "100 Continue": a status line, headers and exactly the body
// its Content-Length declares (none for HEAD), and nothing after it.
Answer parseAnswer(const QByteArray &bytes, const Request &request)
{
    qsizetype at = 0;
    Answer answer;
    for (;;) {
        const qsizetype headEnd = bytes.indexOf("\r\n\r\n", at);
        FUZZ_CHECK(headEnd > at);
        // Lines end in CRLF, and neither CR nor LF stands anywhere else.
        const QByteArray head = bytes.mid(at, headEnd - at);
        at = headEnd + 4;
        QList<QByteArray> lines;
        for (qsizetype from = 0;;) {
            const qsizetype end = head.indexOf("\r\n", from);
            lines.append(head.mid(from, end < 0 ? -1 : end - from));
            FUZZ_CHECK(!lines.last().contains('\r') && !lines.last().contains('\n'));
            if (end < 0)
                break;
            from = end + 2;
        }
        const QByteArray statusLine = lines.first();
        FUZZ_CHECK(statusLine.startsWith("HTTP/1.1 ") && statusLine.size() >= 13);
        bool number = false;
        answer.status = statusLine.mid(9, 3).toInt(&number);
        FUZZ_CHECK(number && statusLine.at(12) == ' ');
        if (answer.status == 100) {
            FUZZ_CHECK(lines.size() == 1);
            FUZZ_CHECK(!request.values("Expect").isEmpty());
            continue;
        }
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const QByteArray &line = lines.at(i);
            const qsizetype colon = line.indexOf(": ");
            FUZZ_CHECK(colon > 0);
            answer.headers.append({line.left(colon), line.mid(colon + 2)});
        }
        break;
    }
    FUZZ_CHECK(!answer.header("Transfer-Encoding"));
    const std::optional<QByteArray> length = answer.header("Content-Length");
    FUZZ_CHECK(length.has_value());
    bool number = false;
    const qsizetype declared = length->toLongLong(&number);
    FUZZ_CHECK(number && declared >= 0);
    const QByteArray body = bytes.mid(at);
    if (request.method == "HEAD") {
        FUZZ_CHECK(body.isEmpty());
        return answer;
    }
    FUZZ_CHECK(body.size() == declared);

    const std::optional<QByteArray> encoding = answer.header("Content-Encoding");
    std::optional<QByteArray> decoded = body;
    if (encoding == "gzip")
        decoded = gunzip(body);
    else if (encoding == "br")
        decoded = unbrotli(body);
    else
        FUZZ_CHECK(!encoding);
    FUZZ_CHECK(decoded.has_value());
    answer.body = *decoded;
    return answer;
}

// --- The service ----------------------------------------------------------------------------

// One parlo-service on a free loopback port for the whole run, serving on a thread of its
// own. It has its control endpoint, through which the harness alone resets it before each
// input (the requests of an input never reach it), so that every input meets the service as
// it starts.
class RunningService {
public:
    RunningService()
    {
        auto options = ServiceOptions::parse({u"parlo-service"_s, u"--port"_s, u"0"_s, u"--control"_s,
                                              u"--seed-token"_s, QString::fromLatin1(demoToken),
                                              u"--seed-token-other"_s, QString::fromLatin1(otherToken),
                                              u"--job-polls"_s, u"1"_s});
        FUZZ_CHECK(options.hasValue());
        m_server = std::make_unique<ServiceServer>(*options);
        const auto port = m_server->bind();
        FUZZ_CHECK(port.hasValue());
        m_port = *port;
        m_thread = std::thread([this] { m_server->run(); });
    }
    ~RunningService()
    {
        m_server->stop();
        m_thread.join();
    }
    RunningService(const RunningService &) = delete;
    RunningService &operator=(const RunningService &) = delete;

    void reset() const
    {
        const QByteArray body = R"({"reset":true})";
        const QByteArray answer =
            exchange("POST /parlo/_control HTTP/1.1\r\nHost: 127.0.0.1:" + QByteArray::number(m_port)
                         + "\r\nContent-Type: application/json\r\nContent-Length: " + QByteArray::number(body.size())
                         + "\r\n\r\n" + body,
                     -1);
        FUZZ_CHECK(answer.startsWith("HTTP/1.1 200 "));
    }

    int port() const { return m_port; }

    // Writes `request` to a connection of its own and reads until the service closes it.
    // A request the library still waits on is given up after `patience` milliseconds
    // without an answer; an empty result is no answer.
    QByteArray exchange(const QByteArray &request, int patience) const
    {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        FUZZ_CHECK(fd >= 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(quint16(m_port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        int connected = ::connect(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address);
        if (connected != 0 && errno == EINTR) {
            // The connection goes on being made; it is there once the socket is writable.
            pollfd writable{fd, POLLOUT, 0};
            while (::poll(&writable, 1, -1) < 0 && errno == EINTR) {
            }
            int error = 0;
            socklen_t length = sizeof error;
            ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length);
            connected = error;
        }
        FUZZ_CHECK(connected == 0);
        // The service may answer and close before it has read everything. libFuzzer's timer
        // interrupts calls now and then; they are simply made again.
        for (qsizetype sent = 0; sent < request.size();) {
            const ssize_t n = ::send(fd, request.constData() + sent, size_t(request.size() - sent), MSG_NOSIGNAL);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            sent += n;
        }
        QByteArray answer;
        for (;;) {
            pollfd readable{fd, POLLIN, 0};
            const int ready = ::poll(&readable, 1, answer.isEmpty() ? patience : -1);
            if (ready < 0 && errno == EINTR)
                continue;
            if (ready <= 0)
                break;
            char buffer[65536];
            const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            answer.append(buffer, n);
            FUZZ_CHECK(answer.size() <= maximumAnswer);
        }
        // A reset rather than an orderly close leaves no socket waiting behind.
        const linger reset{1, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
        ::close(fd);
        return answer;
    }

private:
    std::unique_ptr<ServiceServer> m_server;
    std::thread m_thread;
    int m_port = 0;
};

// --- The checks -----------------------------------------------------------------------------

bool carriesLiveToken(const Session &session, const Request &request, const QString &accountId)
{
    for (const auto &[token, account] : session.liveTokens) {
        if (request.headerLines.contains(token) && (accountId.isEmpty() || account == accountId))
            return true;
    }
    return false;
}

// The one account whose live tokens the request carries, if it carries any of only one.
std::optional<QString> accountOf(const Session &session, const Request &request)
{
    std::optional<QString> found;
    for (const auto &[token, account] : session.liveTokens) {
        if (!request.headerLines.contains(token))
            continue;
        if (found && *found != account)
            return std::nullopt;
        found = account;
    }
    return found;
}

void checkNoSecret(const Session &session, const QByteArray &bytes, const QByteArray &allowed = {})
{
    for (const QByteArray &secret : session.secrets) {
        if (secret != allowed)
            FUZZ_CHECK(!bytes.contains(secret));
    }
}

// A JSON answer with status 200: what it is tells what it may be answered to.
void checkSuccess(Session &session, const Request &request, const QJsonObject &json, const QByteArray &raw)
{
    if (json.contains(u"verificationUrl"_s)) {
        // A new sign-in request; anybody may start one.
        const QByteArray id = json.value(u"id"_s).toString().toUtf8();
        const QByteArray confirmation = json.value(u"confirmation"_s).toString().toUtf8();
        FUZZ_CHECK(!id.isEmpty() && !confirmation.isEmpty());
        const QString page = json.value(u"verificationUrl"_s).toString();
        FUZZ_CHECK(page == u"http://127.0.0.1:%1/parlo/?request=%2"_s.arg(session.port).arg(QString::fromUtf8(id))
                   || page == u"http://localhost:%1/parlo/?request=%2"_s.arg(session.port).arg(QString::fromUtf8(id)));
        session.signIn = id;
        session.confirmation = confirmation;
        session.signIns[id] = confirmation;
        checkNoSecret(session, raw);
        return;
    }
    if (json.contains(u"status"_s) && !json.contains(u"id"_s)) {
        // A poll: pending, or connected with a fresh token once its confirmation was sent.
        checkNoSecret(session, raw);
        const QString status = json.value(u"status"_s).toString();
        if (status == u"pending") {
            FUZZ_CHECK(json.keys() == QStringList{u"status"_s});
            return;
        }
        FUZZ_CHECK(status == u"connected");
        FUZZ_CHECK(request.method == "POST" && request.target == pollPath);
        FUZZ_CHECK(request.body.contains(verifier));
        const QByteArray token = json.value(u"token"_s).toString().toUtf8();
        FUZZ_CHECK(token.size() >= 32 && !session.liveTokens.count(token) && !session.secrets.count(token));
        const QByteArray id = QJsonDocument::fromJson(request.body).object().value(u"id"_s).toString().toUtf8();
        const auto signIn = session.signIns.find(id);
        FUZZ_CHECK(signIn != session.signIns.end());
        bool confirmed = false;
        for (const QByteArray &earlier : session.sent)
            confirmed = confirmed || earlier.contains(signIn->second);
        FUZZ_CHECK(confirmed);
        session.token = token;
        session.secrets.insert(token);
        session.liveTokens[token] = DemoAccounts::demoId();
        return;
    }

    if (json.contains(u"destination"_s)) {
        // Where drafts are written, which any of this user's programs may ask: here by the
        // service itself, as no language model is set.
        FUZZ_CHECK(json == QJsonObject({{u"destination"_s, u"local"_s}}));
        checkNoSecret(session, raw);
        return;
    }

    // Everything else is account data.
    checkNoSecret(session, raw);
    FUZZ_CHECK(carriesLiveToken(session, request, {}));
    const std::optional<QString> account = accountOf(session, request);
    if (json.contains(u"account"_s)) {
        const QString id = json.value(u"account"_s).toObject().value(u"id"_s).toString();
        FUZZ_CHECK(carriesLiveToken(session, request, id));
    } else if (json.contains(u"ok"_s)) {
        // A logout: the one live token the request carries is gone.
        FUZZ_CHECK(json.size() == 1 && json.value(u"ok"_s) == QJsonValue(true));
        QList<QByteArray> carried;
        for (const auto &entry : session.liveTokens) {
            if (request.headerLines.contains(entry.first))
                carried.append(entry.first);
        }
        if (carried.size() == 1)
            session.liveTokens.erase(carried.first());
    } else if (json.contains(u"id"_s)) {
        const QByteArray job = json.value(u"id"_s).toString().toUtf8();
        FUZZ_CHECK(job.startsWith("job_"));
        const auto owner = session.jobOwners.find(job);
        if (request.method == "POST") {
            // A new job, or the one this request id started before.
            FUZZ_CHECK(owner == session.jobOwners.end() || !account || owner->second == *account);
            if (owner == session.jobOwners.end() && account)
                session.jobOwners[job] = *account;
            session.jobs.insert(job);
            session.job = job;
        } else {
            FUZZ_CHECK(session.jobs.count(job) == 1);
            FUZZ_CHECK(owner == session.jobOwners.end() || carriesLiveToken(session, request, owner->second));
        }
    } else {
        FUZZ_CHECK(json.contains(u"profile"_s));
    }
}

// Every element of a page is one of those the service writes.
void checkMarkup(const QByteArray &html)
{
    static const std::set<QByteArray> elements{"!doctype", "html", "head", "meta", "title", "style", "body", "h1",
                                               "p",        "span", "strong", "form", "input", "button", "table",
                                               "tr",       "td"};
    for (qsizetype at = html.indexOf('<'); at >= 0; at = html.indexOf('<', at + 1)) {
        qsizetype end = at + 1;
        if (end < html.size() && html.at(end) == '/')
            ++end;
        const qsizetype start = end;
        while (end < html.size() && (std::isalnum(uchar(html.at(end))) || html.at(end) == '!'))
            ++end;
        FUZZ_CHECK(elements.count(html.mid(start, end - start).toLower()) == 1);
    }
}

void checkAnswer(Session &session, const Request &request, const QByteArray &raw)
{
    const Answer answer = parseAnswer(raw, request);
    FUZZ_CHECK(answer.status != 500);
    const std::optional<QByteArray> type = answer.header("Content-Type");
    if (!type) {
        // The HTTP library's own refusal of a request it cannot take: no handler ran.
        FUZZ_CHECK(answer.body.isEmpty());
        FUZZ_CHECK(answer.status == 400 || answer.status == 404 || answer.status == 413 || answer.status == 414
                   || answer.status == 416);
        checkNoSecret(session, raw);
        return;
    }
    const bool named = namesTheService(request, session.port);
    FUZZ_CHECK(named == (answer.status != 421));
    if (*type == "text/html; charset=utf-8") {
        // The browser page and its form: made of the service's own elements alone, so that
        // nothing a request carries can become markup.
        FUZZ_CHECK(answer.status == 200 || answer.status == 400 || answer.status == 404 || answer.status == 410);
        if (request.method != "HEAD")
            checkMarkup(answer.body);
        checkNoSecret(session, raw);
        checkNoSecret(session, answer.body);
        return;
    }
    FUZZ_CHECK(*type == "application/json");
    static const std::set<int> documented{200, 400, 401, 402, 404, 410, 415, 421};
    FUZZ_CHECK(documented.count(answer.status) == 1);
    if (request.method == "HEAD") {
        checkNoSecret(session, raw);
        return;
    }
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(answer.body, &error);
    FUZZ_CHECK(error.error == QJsonParseError::NoError && document.isObject());
    const QJsonObject json = document.object();
    if (answer.status != 200) {
        FUZZ_CHECK(json.value(u"error"_s).isString() && json.value(u"message"_s).isString());
        FUZZ_CHECK(json.size() == 2);
        FUZZ_CHECK((answer.status == 421) == (json.value(u"error"_s).toString() == u"invalid_host"));
        checkNoSecret(session, raw);
        checkNoSecret(session, answer.body);
        return;
    }
    const QByteArray before = session.token;
    checkSuccess(session, request, json, raw);
    checkNoSecret(session, answer.body, session.token != before ? session.token : QByteArray());
}

// Whether a request would reach the control endpoint, which the harness keeps for itself.
bool reachesControl(const QByteArray &bytes)
{
    const qsizetype end = bytes.indexOf('\n');
    const QByteArray line = (end < 0 ? bytes : bytes.left(end)).toLower();
    return line.contains("_control") || QByteArray::fromPercentEncoding(line).toLower().contains("_control");
}

// The service keeps issued sessions in a file under XDG_DATA_HOME: a folder of the fuzzer's
// own, so that nothing reaches the user's.
QString &dataFolder()
{
    static QString folder;
    return folder;
}

const RunningService &service()
{
    static const RunningService running;
    return running;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    QByteArray folder = QDir::temp().filePath(u"parlo-fuzz-XXXXXX"_s).toLocal8Bit();
    FUZZ_CHECK(::mkdtemp(folder.data()) != nullptr);
    dataFolder() = QString::fromLocal8Bit(folder);
    ::setenv("XDG_DATA_HOME", folder.constData(), 1);
    ::setenv("XDG_CONFIG_HOME", folder.constData(), 1);
    std::atexit([] { QDir(dataFolder()).removeRecursively(); });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > maximumInput)
        return 0;
    const QByteArray input = QByteArray::fromRawData(reinterpret_cast<const char *>(data), qsizetype(size));
    QList<QByteArray> requests = input.split('\n');
    // Split on lines "@@@" (with or without a CR), keeping each request's own line ends.
    {
        QList<QByteArray> joined{QByteArray()};
        for (qsizetype i = 0; i < requests.size(); ++i) {
            const QByteArray &line = requests.at(i);
            if ((line == "@@@" || line == "@@@\r") && i + 1 < requests.size()) {
                if (joined.last().endsWith('\n'))
                    joined.last().chop(1);
                joined.append(QByteArray());
                continue;
            }
            joined.last() += line;
            if (i + 1 < requests.size())
                joined.last() += '\n';
        }
        requests = joined;
    }
    if (requests.size() > maximumRequests)
        return 0;

    service().reset();
    Session session;
    session.port = service().port();
    session.liveTokens = {{demoToken, DemoAccounts::demoId()}, {otherToken, DemoAccounts::otherId()}};
    session.secrets = {demoToken, otherToken, verifier};

    for (const QByteArray &raw : requests) {
        const QByteArray bytes = fillIn(raw, session);
        if (reachesControl(bytes))
            continue;
        const Request request = parseRequest(bytes);
        // A request the library still waits on is answered, if at all, only when it gives up.
        const QByteArray answer = service().exchange(bytes, request.isComplete() ? 3000 : 10);
        session.sent.append(bytes);
        if (!answer.isEmpty())
            checkAnswer(session, request, answer);
    }

    // Whatever came before, the service still answers.
    const QByteArray probe = "GET /parlo/api/me HTTP/1.1\r\nHost: 127.0.0.1:" + QByteArray::number(session.port) + "\r\n\r\n";
    const QByteArray answer = service().exchange(probe, -1);
    const Answer parsed = parseAnswer(answer, parseRequest(probe));
    FUZZ_CHECK(parsed.status == 401);
    FUZZ_CHECK(QJsonDocument::fromJson(parsed.body).object().value(u"error"_s) == u"sign_in_required"_s);
    return 0;
}
