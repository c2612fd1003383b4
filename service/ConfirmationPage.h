#pragma once

#include "ReferenceState.h"

#include <QString>

// The browser side of the sign-in: a small HTML page at the base path that shows the
// confirmation number and confirms it with a plain form (no script). Every value that comes
// from a request is escaped.
namespace parlo::ConfirmationPage {

struct Page {
    int status = 200;
    QString html;
};

// The page for `requestId` in the state `view`; the form posts to `formAction`.
Page render(const SignInView &view, const QString &requestId, const QString &formAction);

// The page after a confirmation attempt.
Page afterConfirm(const SignInView &view);

// The base path without a request.
Page index();

} // namespace parlo::ConfirmationPage
