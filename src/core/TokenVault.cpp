#include "TokenVault.h"

#include <QStringDecoder>

#include <utility>

using namespace Qt::StringLiterals;

namespace parlo {

namespace {

// Strict UTF-8: invalid or truncated sequences fail rather than becoming U+FFFD, and a
// leading byte-order mark is kept as part of the text.
std::optional<QString> decodeUtf8(const QByteArray &bytes)
{
    QStringDecoder decoder(QStringConverter::Utf8,
                           QStringConverter::Flag::Stateless | QStringConverter::Flag::ConvertInitialBom);
    QString text = decoder.decode(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

} // namespace

QString VaultError::description() const
{
    return u"Unlock your login keyring and try connecting again."_s;
}

const QString TokenVault::account = u"device-session"_s;

TokenVault::TokenVault(QString service, std::shared_ptr<SecretStore> store)
    : m_service(std::move(service)), m_store(std::move(store))
{
}

std::optional<QString> TokenVault::read() const
{
    const SecretLookup found = m_store->find(m_service, account);
    if (found.status != SecretStatus::success)
        return std::nullopt;
    return decodeUtf8(found.data);
}

std::optional<VaultError> TokenVault::save(const QString &token) const
{
    const QByteArray data = token.toUtf8();
    const SecretStatus updated = m_store->update(m_service, account, data);
    if (updated == SecretStatus::success)
        return std::nullopt;
    // Only a missing item earns an add; a refused update is never retried as one.
    if (updated == SecretStatus::notFound && m_store->add(m_service, account, data) == SecretStatus::success)
        return std::nullopt;
    return VaultError{};
}

void TokenVault::remove() const
{
    m_store->removeAll(m_service, account);
}

} // namespace parlo
