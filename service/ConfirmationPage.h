#pragma once

#include "HtmlPage.h"
#include "ReferenceState.h"

#include <QString>

// The browser side of the sign-in: a small HTML page at the base path that shows the
// confirmation number and the account it signs in, and confirms it with a plain form (no
// script). It speaks the interface language the sign-in started with (English, Spanish,
// Ukrainian or Russian; English for anything else). Every value that comes from a request or
// an account is escaped.
namespace parlo::ConfirmationPage {

using HtmlPage::Page;

// The page for `requestId` in the state `view`; the form posts to `formAction`. The sign-in and
// its confirmation also say where selected text goes: to the language model at `modelHost`, or
// nowhere when it is empty (drafts written on this computer).
Page render(const SignInView &view, const QString &requestId, const QString &formAction,
            const QString &modelHost = {});

// The page after a confirmation attempt.
Page afterConfirm(const SignInView &view, const QString &modelHost = {});

// The language a page is written in for an interface language code: "en", "es", "uk" or
// "ru", and "en" for any other code.
QString language(const QString &locale);

} // namespace parlo::ConfirmationPage
