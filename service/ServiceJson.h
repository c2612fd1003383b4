#pragma once

#include "ServiceRecords.h"

#include <QByteArray>
#include <QJsonObject>

// The service side of the record coding: the client only decodes these records, the
// reference service writes them with the same keys.
namespace parlo::ServiceJson {

QJsonObject encode(const Account &account);
QJsonObject encode(const Entitlement &entitlement);
QJsonObject encode(const AccountState &state);
QJsonObject encode(const AIResult &result);
QJsonObject encode(const JobError &error);
QJsonObject encode(const Job &job);

QByteArray compact(const QJsonObject &object);

} // namespace parlo::ServiceJson
