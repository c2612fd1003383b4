#pragma once

#include "SecretStore.h"

#include <QByteArray>
#include <QMap>
#include <QString>

#include <optional>
#include <utility>

namespace parlo {

// An in-memory secret store for tests. `setRefusing(true)` makes it behave like a locked
// keychain: lookups, updates and adds are refused and removals do nothing.
class MemorySecretStore final : public SecretStore {
public:
    SecretLookup find(const QString &service, const QString &account) override;
    SecretStatus update(const QString &service, const QString &account, const QByteArray &data) override;
    SecretStatus add(const QString &service, const QString &account, const QByteArray &data) override;
    void removeAll(const QString &service, const QString &account) override;

    void setRefusing(bool refusing) { m_refusing = refusing; }
    // The stored data, looked at without going through the refusal switch.
    std::optional<QByteArray> stored(const QString &service, const QString &account) const;
    qsizetype itemCount() const { return m_items.size(); }

private:
    using Key = std::pair<QString, QString>;
    QMap<Key, QByteArray> m_items;
    bool m_refusing = false;
};

} // namespace parlo
