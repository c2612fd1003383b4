#pragma once

#include <QByteArray>
#include <QString>

namespace parlo {

enum class SecretStatus { success, notFound, refused };

struct SecretLookup {
    SecretStatus status = SecretStatus::notFound;
    QByteArray data;
};

// A platform secret store holding generic-password items keyed by (service, account).
// `refused` covers every reason the store would not answer: locked, denied, absent.
class SecretStore {
public:
    virtual ~SecretStore() = default;

    virtual SecretLookup find(const QString &service, const QString &account) = 0;
    // Replaces only the data of an existing item; `notFound` when there is none.
    virtual SecretStatus update(const QString &service, const QString &account, const QByteArray &data) = 0;
    virtual SecretStatus add(const QString &service, const QString &account, const QByteArray &data) = 0;
    // Deletes every matching item; refusals and absence are both silent.
    virtual void removeAll(const QString &service, const QString &account) = 0;
};

} // namespace parlo
