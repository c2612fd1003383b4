#pragma once

#include "ServiceRecords.h"

#include <QString>

// The two accounts the reference service starts with: the demo account that the browser
// page signs in, and a second account so that tests can check what one account may not see
// of another.
namespace parlo::DemoAccounts {

QString demoId();
QString otherId();

AccountState demo();
AccountState other();

} // namespace parlo::DemoAccounts
