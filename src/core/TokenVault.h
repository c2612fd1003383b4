#pragma once

#include "SecretStore.h"

#include <QString>

#include <memory>
#include <optional>

namespace parlo {

// Why a token could not be stored. Every refusal of the store, whatever its cause, reaches
// the user as this one text.
struct VaultError {
    enum class Kind { locked };
    Kind kind = Kind::locked;

    QString description() const;
    bool operator==(const VaultError &) const = default;
};

// The session token in the user's login keyring, as one item under (`service`,
// "device-session"). No copy of the token is kept here: every call asks the store.
class TokenVault {
public:
    static const QString account;

    TokenVault(QString service, std::shared_ptr<SecretStore> store);

    const QString &service() const { return m_service; }
    // The keyring this vault uses, for the program's other items in it.
    const std::shared_ptr<SecretStore> &store() const { return m_store; }

    // The stored token; none when there is no item, the store refuses, or the bytes are
    // not valid UTF-8.
    std::optional<QString> read() const;
    // Replaces the token, or adds it when there is none yet; nullopt means saved.
    [[nodiscard]] std::optional<VaultError> save(const QString &token) const;
    void remove() const;

private:
    QString m_service;
    std::shared_ptr<SecretStore> m_store;
};

} // namespace parlo
