#pragma once

#include "HtmlPage.h"
#include "ServiceRecords.h"

#include <QList>
#include <QString>

// The page behind the application's "Plans & billing" link: the base path without a sign-in
// request. This service runs on the user's own computer for the user alone (it answers no
// other user), so it shows the plan and allowance of each account signed in to it, and says
// that there is nothing to buy here.
namespace parlo::PlansPage {

struct SignedIn {
    Account account;
    Entitlement entitlement;
};

// The page in `language` ("en", "es", "uk" or "ru"; English otherwise).
HtmlPage::Page render(const QList<SignedIn> &accounts, const QString &language);

} // namespace parlo::PlansPage
