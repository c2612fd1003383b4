#pragma once

#include "Decoding.h"

#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>

// The records exchanged with the service. Each decodes strictly from a JSON object: required
// keys must be present with the right type, optional ones may be absent or null, unknown
// keys are ignored, and nothing is defaulted, validated or trimmed.
namespace parlo {

struct Account {
    QString id;
    QString email;

    static Decoded<Account> decode(const QJsonObject &json);
    bool operator==(const Account &) const = default;
};

struct Entitlement {
    QString id;
    QString name;
    qint64 actions = 0;
    qint64 used = 0;
    qint64 remaining = 0;
    std::optional<bool> unlimited;

    // The owner's plan is unlimited whatever the flag says.
    bool isUnlimited() const { return unlimited.value_or(false) || id == u"owner"; }

    static Decoded<Entitlement> decode(const QJsonObject &json);
    bool operator==(const Entitlement &) const = default;
};

struct Price {
    QString label;
    double amount = 0;
    QString unit;
    QString currency;

    static Decoded<Price> decode(const QJsonObject &json);
    QJsonObject encode() const;
    bool operator==(const Price &) const = default;
};

struct BusinessProfile {
    QString id;
    QString name;
    QString company;
    QString language;
    QString tone;
    QString instructions;
    QList<Price> prices;
    std::optional<QString> translationLanguage;

    static Decoded<BusinessProfile> decode(const QJsonObject &json);
    // translationLanguage is written only when present.
    QJsonObject encode() const;
    bool operator==(const BusinessProfile &) const = default;
};

struct AccountState {
    Account account;
    Entitlement entitlement;
    QList<BusinessProfile> profiles;

    static Decoded<AccountState> decode(const QJsonObject &json);
    bool operator==(const AccountState &) const = default;
};

struct DesktopStart {
    QString id;
    QString confirmation;
    QString verificationUrl;
    qint64 expiresIn = 0;

    static Decoded<DesktopStart> decode(const QJsonObject &json);
    bool operator==(const DesktopStart &) const = default;
};

struct DesktopPoll {
    QString status;
    std::optional<QString> token;

    static Decoded<DesktopPoll> decode(const QJsonObject &json);
    bool operator==(const DesktopPoll &) const = default;
};

struct AIResult {
    QString reply;
    std::optional<QString> translation;

    static Decoded<AIResult> decode(const QJsonObject &json);
    bool operator==(const AIResult &) const = default;
};

struct JobError {
    QString code;
    QString message;

    static Decoded<JobError> decode(const QJsonObject &json);
    bool operator==(const JobError &) const = default;
};

struct Job {
    QString id;
    QString status;
    std::optional<AIResult> result;
    std::optional<JobError> error;
    std::optional<Entitlement> entitlement;

    static Decoded<Job> decode(const QJsonObject &json);
    bool operator==(const Job &) const = default;
};

struct OK {
    bool ok = false;

    static Decoded<OK> decode(const QJsonObject &json);
    bool operator==(const OK &) const = default;
};

// Where the service sends the selected text of a job: "local" (written by the service on this
// computer) or "model", with the language model's host.
struct Destination {
    QString destination;
    std::optional<QString> host;

    static Decoded<Destination> decode(const QJsonObject &json);
    bool operator==(const Destination &) const = default;
};

// The answer to a profile save.
struct Saved {
    BusinessProfile profile;

    static Decoded<Saved> decode(const QJsonObject &json);
    bool operator==(const Saved &) const = default;
};

} // namespace parlo
