#include "ConfirmationPage.h"

using namespace Qt::StringLiterals;

namespace parlo::ConfirmationPage {

namespace {

QString escaped(const QString &text)
{
    // toHtmlEscaped leaves the apostrophe alone; attributes here use double quotes, but an
    // escaped apostrophe keeps the page safe whichever quotes a later edit picks.
    return text.toHtmlEscaped().replace(u'\'', u"&#39;"_s);
}

Page document(int status, const QString &title, const QString &content)
{
    const QString html = u"<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">"
                         "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">"
                         "<title>%1 · Kestrin Parlo</title>"
                         "<style>body{font-family:sans-serif;max-width:32em;margin:4em auto;padding:0 1em;"
                         "text-align:center}.number{font-size:2.5em;letter-spacing:.15em;font-weight:bold}"
                         "button{font-size:1.2em;padding:.5em 2em}</style></head>"
                         "<body><h1>%1</h1>%2</body></html>\n"_s.arg(escaped(title), content);
    return {status, html};
}

QString paragraph(const QString &text)
{
    return u"<p>"_s + escaped(text) + u"</p>"_s;
}

QString number(const QString &confirmation)
{
    return u"<p class=\"number\" id=\"confirmation\">"_s + escaped(confirmation) + u"</p>"_s;
}

Page unknown()
{
    return document(404, u"Unknown sign-in"_s,
                    paragraph(u"This sign-in request is unknown or already used. Start again in Kestrin Parlo."_s));
}

Page expired()
{
    return document(410, u"Sign-in expired"_s,
                    paragraph(u"This sign-in request has expired. Start again in Kestrin Parlo."_s));
}

Page confirmed(const QString &confirmation)
{
    return document(200, u"Confirmed"_s,
                    number(confirmation)
                        + paragraph(u"Kestrin Parlo is signed in. You can close this page and return to the application."_s));
}

} // namespace

Page render(const SignInView &view, const QString &requestId, const QString &formAction)
{
    switch (view.status) {
    case SignInView::Status::unknown:
        return unknown();
    case SignInView::Status::expired:
        return expired();
    case SignInView::Status::confirmed:
        return confirmed(view.confirmation);
    case SignInView::Status::pending:
    case SignInView::Status::wrongConfirmation:
        break;
    }
    const QString form = u"<form method=\"post\" action=\"%1\">"
                         "<input type=\"hidden\" name=\"request\" value=\"%2\">"
                         "<input type=\"hidden\" name=\"confirmation\" value=\"%3\">"
                         "<button type=\"submit\" id=\"confirm\">Confirm</button></form>"_s.arg(
                             escaped(formAction), escaped(requestId), escaped(view.confirmation));
    return document(200, u"Sign in to Kestrin Parlo"_s,
                    paragraph(u"Check that Kestrin Parlo shows the same number:"_s) + number(view.confirmation)
                        + form);
}

Page afterConfirm(const SignInView &view)
{
    switch (view.status) {
    case SignInView::Status::confirmed:
        return confirmed(view.confirmation);
    case SignInView::Status::expired:
        return expired();
    case SignInView::Status::wrongConfirmation:
        return document(400, u"Number does not match"_s,
                        paragraph(u"The confirmation number does not match this sign-in request."_s));
    case SignInView::Status::unknown:
    case SignInView::Status::pending:
        break;
    }
    return unknown();
}

Page index()
{
    return document(200, u"Kestrin Parlo reference service"_s,
                    paragraph(u"Sign-in pages open here from the application."_s));
}

} // namespace parlo::ConfirmationPage
