/*
 * Keeps secrets in a map keyed by service and account, with a switch that turns the store's
 * operations away before they touch it. update() changes an existing entry and reports notFound
 * otherwise, and add() creates one.
 */
#include "MemorySecretStore.h"

namespace parlo {

SecretLookup MemorySecretStore::find(const QString &service, const QString &account)
{
    if (m_refusing)
        return {SecretStatus::refused, {}};
    const auto it = m_items.constFind({service, account});
    if (it == m_items.cend())
        return {SecretStatus::notFound, {}};
    return {SecretStatus::success, *it};
}

SecretStatus MemorySecretStore::update(const QString &service, const QString &account, const QByteArray &data)
{
    if (m_refusing)
        return SecretStatus::refused;
    const auto it = m_items.find({service, account});
    if (it == m_items.end())
        return SecretStatus::notFound;
    *it = data;
    return SecretStatus::success;
}

SecretStatus MemorySecretStore::add(const QString &service, const QString &account, const QByteArray &data)
{
    if (m_refusing)
        return SecretStatus::refused;
    // Inserting under a key that exists replaces its data and still reports success; duplicates
    // are not refused.
    m_items.insert({service, account}, data);
    return SecretStatus::success;
}

void MemorySecretStore::removeAll(const QString &service, const QString &account)
{
    if (!m_refusing)
        m_items.remove({service, account});
}

std::optional<QByteArray> MemorySecretStore::stored(const QString &service, const QString &account) const
{
    // No entry gives nullopt, while an entry with empty data gives an empty array.
    const auto it = m_items.constFind({service, account});
    if (it == m_items.cend())
        return std::nullopt;
    return *it;
}

} // namespace parlo
