#pragma once

#include "SecretStore.h"

#include <memory>

namespace parlo {

// Secret items in the default (login) collection of the desktop's Secret Service
// (gnome-keyring, KWallet) through libsecret. Nothing here unlocks a collection or waits for a
// prompt: a locked or missing collection, an absent service and every D-Bus failure answer at
// once as `refused`. A service that does not answer within two seconds is `refused` too, so a
// hung keyring daemon cannot hold the main thread. The connection to the service is kept
// between calls and rebuilt after a failure (not after a time-out, which would only wait
// again), so a keyring daemon that restarts is found again on the next call.
class SecretServiceStore final : public SecretStore {
public:
    SecretServiceStore();
    ~SecretServiceStore() override;
    SecretServiceStore(const SecretServiceStore &) = delete;
    SecretServiceStore &operator=(const SecretServiceStore &) = delete;

    SecretLookup find(const QString &service, const QString &account) override;
    SecretStatus update(const QString &service, const QString &account, const QByteArray &data) override;
    SecretStatus add(const QString &service, const QString &account, const QByteArray &data) override;
    void removeAll(const QString &service, const QString &account) override;

private:
    class Connection;
    std::unique_ptr<Connection> m_connection;
};

} // namespace parlo
