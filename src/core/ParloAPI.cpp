#include "ParloAPI.h"

#include <QCoroNetworkReply>

#include <QCryptographicHash>
#include <QJsonDocument>
#include <QNetworkCookie>
#include <QNetworkCookieJar>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QRandomGenerator>
#include <QTimer>

#ifndef PARLO_PRODUCTION_BASE_URL
#error "PARLO_PRODUCTION_BASE_URL must be set by the build"
#endif

using namespace Qt::StringLiterals;

namespace parlo {

namespace {

const QString userAgent = u"KestrinParloMac/0.1.2"_s;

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

QUrl ParloAPI::baseFromArguments(const QStringList &arguments)
{
    const qsizetype at = arguments.indexOf(u"--test-server"_s);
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
    QNetworkRequest request(endpoint(path));
    request.setHeader(QNetworkRequest::UserAgentHeader, userAgent);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    request.setTransferTimeout(transferTimeoutMs);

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
        co_return RequestFailure::transportFailure(u"Operation canceled"_s, true);

    QNetworkReply *reply = m_network->sendCustomRequest(request, options.method.toLatin1(), payload);
    std::unique_ptr<QNetworkReply, void (*)(QNetworkReply *)> owner(reply, [](QNetworkReply *r) { r->deleteLater(); });

    // Our own flags tell a cancellation from the 60-second limit: Qt reports both, and
    // the 20-second transfer timeout, as an aborted operation.
    bool cancelledByCaller = false;
    bool overTime = false;
    QMetaObject::Connection cancelConnection;
    if (options.cancellation) {
        cancelConnection = QObject::connect(options.cancellation.get(), &Cancellation::cancelled, reply, [&] {
            cancelledByCaller = true;
            reply->abort();
        });
    }
    QTimer limit;
    limit.setSingleShot(true);
    QObject::connect(&limit, &QTimer::timeout, reply, [&] {
        overTime = true;
        reply->abort();
    });
    limit.start(requestTimeoutMs);

    co_await reply;
    limit.stop();
    QObject::disconnect(cancelConnection);

    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (reply->error() != QNetworkReply::NoError && !status.isValid()) {
        QString description = reply->errorString();
        if (!cancelledByCaller && (overTime || reply->error() == QNetworkReply::OperationCanceledError))
            description = u"The request timed out."_s;
        co_return RequestFailure::transportFailure(description, cancelledByCaller);
    }
    if (!status.isValid())
        co_return RequestFailure::fromAPIError(APIError{u"network_error"_s, u"Cannot reach Kestrin Parlo."_s});

    const int code = status.toInt();
    const QByteArray body = reply->readAll();
    if (code >= 200 && code <= 299)
        co_return body;
    co_return RequestFailure::fromAPIError(apiErrorFromBody(body));
}

} // namespace parlo
