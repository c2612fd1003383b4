#pragma once

#include "SecretStore.h"

#include <QMap>
#include <utility>

namespace parlo {

// The pictures' model never signs in: its secrets live in memory and vanish with the tool,
// so drawing pictures never touches the user's keyring.
class SampleVault final : public SecretStore {
public:
    SecretLookup find(const QString &service, const QString &account) override
    {
        const auto it = m_items.constFind({service, account});
        return it == m_items.cend() ? SecretLookup{} : SecretLookup{SecretStatus::success, *it};
    }
    SecretStatus update(const QString &service, const QString &account, const QByteArray &data) override
    {
        const auto it = m_items.find({service, account});
        if (it == m_items.end())
            return SecretStatus::notFound;
        *it = data;
        return SecretStatus::success;
    }
    SecretStatus add(const QString &service, const QString &account, const QByteArray &data) override
    {
        m_items.insert({service, account}, data);
        return SecretStatus::success;
    }
    void removeAll(const QString &service, const QString &account) override { m_items.remove({service, account}); }

private:
    QMap<std::pair<QString, QString>, QByteArray> m_items;
};

} // namespace parlo
