#pragma once

#include "Cancellation.h"
#include "RequestFailure.h"
#include "TokenVault.h"

#include <QByteArray>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <QCoroTask>

#include <chrono>
#include <memory>
#include <optional>

namespace parlo {

template <typename T>
using Response = Expected<T, RequestFailure>;

// The only door to the service: builds authenticated requests below "api/", decodes
// successful answers into records and turns every other answer into one error with a
// text the user can read. Owns the vault that keeps this base's session token.
class ParloAPI {
public:
    struct Options {
        QString method = QStringLiteral("GET");
        std::optional<QJsonObject> body;
        std::optional<QString> token; // used instead of the stored one
        bool anonymous = false;       // no credentials at all
        CancellationPtr cancellation; // aborts the request when cancelled
    };

    // base must be `production()` or a plain-http address on 127.0.0.1 or localhost.
    ParloAPI(QUrl base, std::shared_ptr<SecretStore> secrets);
    ~ParloAPI();
    ParloAPI(const ParloAPI &) = delete;
    ParloAPI &operator=(const ParloAPI &) = delete;

    const QUrl &base() const { return m_base; }
    const TokenVault &vault() const { return m_vault; }

    // Sends one request and decodes a successful answer as T.
    template <typename T>
    QCoro::Task<Response<T>> request(QString path, Options options);

    // The production service, a build setting.
    static QUrl production();
    // The base named by "--test-server" in the arguments when it is a local plain-http
    // address; production otherwise. Without the switch, this user's own local service
    // when it has one (`localService`), since on Linux that is the service installed with
    // the program.
    static QUrl baseFromArguments(const QStringList &arguments, const std::optional<QUrl> &localService = {});
    // The vault's service name for a base.
    static QString vaultService(const QUrl &base);
    // The address the request for path is sent to.
    QUrl endpoint(const QString &path) const;

    // SHA-256 of the text's UTF-8 bytes, 64 lowercase hexadecimal digits.
    static QString digest(const QString &text);
    // 32 bytes from the system's secure random source, 64 lowercase hexadecimal digits.
    static QString verifier();
    // The sign-in page to open, only when it lies at this base's own scheme, host, port
    // and path; query and fragment are free.
    std::optional<QUrl> trustedVerificationURL(const QString &text) const;

    // How long a request may go without data, and how long it may take in all.
    struct Timeouts {
        std::chrono::milliseconds transfer{20000};
        std::chrono::milliseconds request{60000};
    };
    const Timeouts &timeouts() const { return m_timeouts; }
    void setTimeouts(Timeouts timeouts) { m_timeouts = timeouts; }

    // The largest answer body taken. The largest real answer is a finished job with a draft
    // and a translation as long as the longest text sent, 16,000 characters: written with
    // every UTF-16 unit escaped (six bytes each) and characters of several code points that
    // is about 2 MB, and an account with its profiles and price lists is far smaller. The
    // body is taken as it arrives and refused as soon as it passes the limit (or declares a
    // larger length), so no answer costs more than this and the decoding of it.
    static constexpr qint64 maximumBodySize = 4 * 1024 * 1024;

private:
    // Sends the request; the answer body of a success, or the failure.
    QCoro::Task<Response<QByteArray>> send(QString path, Options options);

    QUrl m_base;
    TokenVault m_vault;
    Timeouts m_timeouts;
    std::unique_ptr<QNetworkAccessManager> m_network;
};

template <typename T>
QCoro::Task<Response<T>> ParloAPI::request(QString path, Options options)
{
    auto body = co_await send(std::move(path), std::move(options));
    if (!body)
        co_return body.error();
    auto decoded = decodeDocument<T>(*body);
    if (!decoded)
        co_return RequestFailure::fromDecodingError(decoded.error());
    co_return std::move(*decoded);
}

} // namespace parlo
