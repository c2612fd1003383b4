#include "ParloAPI.h"

#include "SocketOwners.h"

#include <QCoroNetworkReply>

#include <QCryptographicHash>
#include <QJsonDocument>
#include <QNetworkCookie>
#include <QNetworkCookieJar>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRandomGenerator>
#include <QTimer>

#include <unistd.h>

#ifndef PARLO_PRODUCTION_BASE_URL
#error "PARLO_PRODUCTION_BASE_URL must be set by the build"
#endif

using namespace Qt::StringLiterals;

namespace parlo {

namespace {

const QString userAgent = u"KestrinParloMac/0.1.2"_s;
const QString cancelledText = u"Operation canceled"_s;
const QString timedOutText = u"The request timed out."_s;
const QString tooLargeText = u"The answer of Kestrin Parlo is too large."_s;
// Qt's own words for a connection closed before the answer was whole; an answer cut short
// reads the same whether Qt noticed it or only its declared length shows it.
const QString cutOffText = u"Connection closed"_s;
const QString refusedText = u"Connection refused"_s;
const QString otherUserText = u"The address is served by another user of this computer."_s;

// Cookies are neither stored nor sent.
class NoCookies final : public QNetworkCookieJar {
public:
    using QNetworkCookieJar::QNetworkCookieJar;
    QList<QNetworkCookie> cookiesForUrl(const QUrl &) const override { return {}; }
    bool setCookiesFromUrl(const QList<QNetworkCookie> &, const QUrl &) override { return false; }
};

bool isLocalTestBase(const QUrl &url)
{
    return url.isValid() && url.scheme() == u"http" && (url.host() == u"127.0.0.1" || url.host() == u"localhost");
}

QString pathWithoutTrailingSlash(const QUrl &url)
{
    QString path = url.path(QUrl::FullyDecoded);
    while (path.endsWith(u'/'))
        path.chop(1);
    return path;
}

// The error body's "error" and "message" when they are strings; defaults otherwise.
APIError apiErrorFromBody(const QByteArray &body)
{
    const QJsonObject object = QJsonDocument::fromJson(body).object();
    const QJsonValue code = object.value(u"error"_s);
    const QJsonValue message = object.value(u"message"_s);
    return APIError{code.isString() ? code.toString() : u"server_error"_s,
                    message.isString() ? message.toString() : u"Please try again."_s};
}

// Why a reply ended early, as seen by our own watchers (Qt reports a cancellation, both
// time limits and a refused body all as an aborted operation), and the body read so far.
struct ReplyEnd {
    enum class Reason { none, cancelled, overTime, tooLarge };
    Reason reason = Reason::none;
    QByteArray body;
};

// How much of an answer Qt may hold before we take it over.
constexpr qint64 readPiece = 64 * 1024;

void stop(QNetworkReply *reply, ReplyEnd &end, ReplyEnd::Reason reason)
{
    if (end.reason == ReplyEnd::Reason::none)
        end.reason = reason;
    reply->abort();
}

// Aborts the reply when the caller cancels, when the whole request takes too long, and as
// soon as its body is known to exceed the limit. The body is taken out of the reply as it
// arrives: Qt stops reading from the connection while its small buffer is full, so a body
// that only the size of the buffer could refuse would stall instead of ending.
void watch(QNetworkReply *reply, const std::shared_ptr<ReplyEnd> &end, const CancellationPtr &cancellation,
           std::chrono::milliseconds limit)
{
    if (cancellation) {
        QObject::connect(cancellation.get(), &Cancellation::cancelled, reply,
                         [reply, end] { stop(reply, *end, ReplyEnd::Reason::cancelled); });
    }
    auto *timer = new QTimer(reply);
    timer->setSingleShot(true);
    QObject::connect(timer, &QTimer::timeout, reply, [reply, end] { stop(reply, *end, ReplyEnd::Reason::overTime); });
    timer->start(limit);

    // Qt's network thread learns the buffer size only from a change made after it started
    // the request. For a request with a body it starts later, and a size set before that is
    // lost: the thread then reads the whole answer into memory while this thread is busy.
    // So the size is set again once the start has surely happened.
    reply->setReadBufferSize(readPiece);
    const auto limitBuffer = [reply] { reply->setReadBufferSize(readPiece); };
    QMetaObject::invokeMethod(reply, limitBuffer, Qt::QueuedConnection);
    QObject::connect(reply, &QNetworkReply::requestSent, reply, limitBuffer);
    const auto take = [reply, end] {
        if (end->reason != ReplyEnd::Reason::none)
            return;
        const QVariant declared = reply->header(QNetworkRequest::ContentLengthHeader);
        end->body += reply->readAll();
        if (end->body.size() > ParloAPI::maximumBodySize
            || (declared.isValid() && declared.toLongLong() > ParloAPI::maximumBodySize)) {
            end->body = QByteArray();
            stop(reply, *end, ReplyEnd::Reason::tooLarge);
        }
    };
    QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, take);
    QObject::connect(reply, &QNetworkReply::readyRead, reply, take);
}

// The errors Qt derives from an HTTP status; the status and its body answer for them.
bool isStatusError(QNetworkReply::NetworkError error)
{
    const int code = error;
    return (code >= QNetworkReply::ContentAccessDenied && code <= QNetworkReply::UnknownContentError)
        || error == QNetworkReply::ProtocolInvalidOperationError
        || (code >= QNetworkReply::InternalServerError && code <= QNetworkReply::UnknownServerError);
}

RequestFailure::Transport transportReason(QNetworkReply::NetworkError error)
{
    using Transport = RequestFailure::Transport;
    switch (error) {
    case QNetworkReply::ConnectionRefusedError:
        return Transport::refused;
    case QNetworkReply::RemoteHostClosedError:
    case QNetworkReply::TemporaryNetworkFailureError:
    case QNetworkReply::NetworkSessionFailedError:
        return Transport::interrupted;
    case QNetworkReply::HostNotFoundError:
        return Transport::hostNotFound;
    default:
        return Transport::other;
    }
}

// A reply that did not arrive whole is a transport failure even when its status line did:
// cancelled, over time, too large, or cut off.
std::optional<RequestFailure> transportFailure(const QNetworkReply &reply, const ReplyEnd &end)
{
    using Transport = RequestFailure::Transport;
    switch (end.reason) {
    case ReplyEnd::Reason::cancelled:
        return RequestFailure::transportFailure(cancelledText, true);
    case ReplyEnd::Reason::overTime:
        return RequestFailure::transportFailure(timedOutText, false, Transport::timedOut);
    case ReplyEnd::Reason::tooLarge:
        return RequestFailure::transportFailure(tooLargeText, false);
    case ReplyEnd::Reason::none:
        break;
    }
    const QNetworkReply::NetworkError error = reply.error();
    if (error == QNetworkReply::NoError || isStatusError(error))
        return std::nullopt;
    // The transfer timeout reports itself as an abort; nothing of ours aborted this one.
    if (error == QNetworkReply::OperationCanceledError || error == QNetworkReply::TimeoutError)
        return RequestFailure::transportFailure(timedOutText, false, Transport::timedOut);
    return RequestFailure::transportFailure(reply.errorString(), false, transportReason(error));
}

// Refuses a loopback base that nothing of this user's serves, before anything is sent: on a
// machine with several users, another user's program may listen at the address.
std::optional<RequestFailure> foreignListener(const QUrl &base)
{
    const QList<QHostAddress> hosts = SocketOwners::loopbackAddresses(base.host());
    if (hosts.isEmpty())
        return std::nullopt;
    using Transport = RequestFailure::Transport;
    switch (SocketOwners::listenerAt(SocketOwners::read(), hosts, quint16(base.port(80)), ::getuid())) {
    case SocketOwners::Listener::own:
        return std::nullopt;
    case SocketOwners::Listener::none:
        return RequestFailure::transportFailure(refusedText, false, Transport::refused);
    case SocketOwners::Listener::other:
        break;
    }
    return RequestFailure::transportFailure(otherUserText, false, Transport::otherUser);
}

} // namespace

ParloAPI::ParloAPI(QUrl base, std::shared_ptr<SecretStore> secrets)
    : m_base(std::move(base))
    , m_vault(vaultService(m_base), std::move(secrets))
    , m_network(std::make_unique<QNetworkAccessManager>())
{
    m_network->setCookieJar(new NoCookies(m_network.get()));
    m_network->setCache(nullptr);
    m_network->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
    // A local test service is reached directly, whatever proxy the environment names.
    if (isLocalTestBase(m_base))
        m_network->setProxy(QNetworkProxy::NoProxy);
}

ParloAPI::~ParloAPI() = default;

QUrl ParloAPI::production()
{
    return QUrl(QStringLiteral(PARLO_PRODUCTION_BASE_URL));
}

QUrl ParloAPI::baseFromArguments(const QStringList &arguments, const std::optional<QUrl> &localService)
{
    const qsizetype at = arguments.indexOf(u"--test-server"_s);
    if (at < 0 && localService && isLocalTestBase(*localService))
        return *localService;
    if (at < 0 || at + 1 >= arguments.size())
        return production();
    const QUrl candidate(arguments.at(at + 1), QUrl::StrictMode);
    return isLocalTestBase(candidate) ? candidate : production();
}

QString ParloAPI::vaultService(const QUrl &base)
{
    if (base == production())
        return u"ai.kestrin.parlo.mac.session"_s;
    return u"ai.kestrin.parlo.mac.test."_s + digest(base.toString());
}

QUrl ParloAPI::endpoint(const QString &path) const
{
    QUrl url = m_base;
    QString basePath = m_base.path(QUrl::FullyDecoded);
    if (!basePath.endsWith(u'/'))
        basePath += u'/';
    url.setPath(basePath + u"api/"_s + path, QUrl::DecodedMode);
    url.setQuery(QString());
    url.setFragment(QString());
    return url;
}

QString ParloAPI::digest(const QString &text)
{
    return QString::fromLatin1(QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Sha256).toHex());
}

QString ParloAPI::verifier()
{
    QByteArray bytes(32, Qt::Uninitialized);
    QRandomGenerator::system()->generate(bytes.begin(), bytes.end());
    return QString::fromLatin1(bytes.toHex());
}

std::optional<QUrl> ParloAPI::trustedVerificationURL(const QString &text) const
{
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid())
        return std::nullopt;
    const bool same = url.scheme() == m_base.scheme() && url.host() == m_base.host()
        && url.port() == m_base.port() && pathWithoutTrailingSlash(url) == pathWithoutTrailingSlash(m_base);
    if (!same)
        return std::nullopt;
    return url;
}

QCoro::Task<Response<QByteArray>> ParloAPI::send(QString path, Options options)
{
    // Checked first, so that not even the token is read for another user's program. The
    // answer still comes after a turn of the event loop, as every answer does: callers keep
    // the task's handle only once the call has returned.
    if (auto refused = foreignListener(m_base)) {
        // The pause is the caller's to cancel, as a reply is: a model that ends meanwhile
        // resumes its task at once, inside its own end, and nothing runs on after it.
        if (options.cancellation && !co_await pauseFor(std::chrono::milliseconds(0), options.cancellation))
            co_return RequestFailure::transportFailure(cancelledText, true);
        co_return *refused;
    }
    QNetworkRequest request(endpoint(path));
    request.setHeader(QNetworkRequest::UserAgentHeader, userAgent);
    // Answers are small JSON. Compressed ones would be inflated by Qt, very slowly (seconds
    // for a megabyte in Qt 6.4), and the body limit would count inflated bytes only after
    // that work; uncompressed, the bytes counted are the bytes received.
    request.setRawHeader("Accept-Encoding", "identity");
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    request.setTransferTimeout(static_cast<int>(m_timeouts.transfer.count()));

    if (!options.anonymous) {
        const std::optional<QString> token = options.token ? options.token : m_vault.read();
        if (token)
            request.setRawHeader("Authorization", "Bearer " + token->toUtf8());
    }

    QByteArray payload;
    if (options.body) {
        request.setHeader(QNetworkRequest::ContentTypeHeader, u"application/json"_s);
        payload = QJsonDocument(*options.body).toJson(QJsonDocument::Compact);
    }

    if (options.cancellation && options.cancellation->isCancelled())
        co_return RequestFailure::transportFailure(cancelledText, true);

    QNetworkReply *reply = m_network->sendCustomRequest(request, options.method.toLatin1(), payload);
    std::unique_ptr<QNetworkReply, void (*)(QNetworkReply *)> owner(reply, [](QNetworkReply *r) { r->deleteLater(); });
    // The reply's slots keep nothing of this frame: an abort resumes this coroutine inside
    // the slot that called it, and the frame may be gone before that slot returns.
    const auto end = std::make_shared<ReplyEnd>();
    watch(reply, end, options.cancellation, m_timeouts.request);

    co_await reply;

    const std::optional<RequestFailure> failure = transportFailure(*reply, *end);
    if (failure)
        co_return *failure;
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!status.isValid())
        co_return RequestFailure::fromAPIError(APIError{u"network_error"_s, u"Cannot reach Kestrin Parlo."_s});

    const int code = status.toInt();
    QByteArray body = std::move(end->body);
    body += reply->readAll();
    if (body.size() > maximumBodySize)
        co_return RequestFailure::transportFailure(tooLargeText, false);
    const QVariant declared = reply->header(QNetworkRequest::ContentLengthHeader);
    if (declared.isValid() && body.size() < declared.toLongLong())
        co_return RequestFailure::transportFailure(cutOffText, false, RequestFailure::Transport::interrupted);
    if (code >= 200 && code <= 299)
        co_return body;
    co_return RequestFailure::fromAPIError(apiErrorFromBody(body));
}

} // namespace parlo
