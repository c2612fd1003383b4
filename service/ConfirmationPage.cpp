/*
 * Builds the HTML pages of the browser sign-in: the form that asks for confirmation, and the pages
 * for a confirmed, expired, unknown or mismatched request. render() answers when the page is
 * opened and afterConfirm() when the form has been posted; both choose a row of texts by the
 * view's locale and then a page by its status. Small helpers turn texts and values into escaped
 * fragments, which are joined and wrapped by HtmlPage. Nothing is kept between calls, so a page
 * depends only on the arguments and the fixed texts.
 */
#include "ConfirmationPage.h"

using namespace Qt::StringLiterals;

namespace parlo::ConfirmationPage {

namespace {

// Every text of the page in one language. `%1` in `signingIn` and `signedIn` is the
// account's e-mail address, in `modelDrafts` the language model's host.
struct Texts {
    // The rows below fill these fields by position, and all are of one type, so a new or moved
    // field must change at the same place in each row; the compiler does not notice two swapped
    // texts. This code also becomes the document's language.
    const char16_t *code;
    const char16_t *signInTitle;
    const char16_t *check;
    const char16_t *signingIn;
    const char16_t *confirm;
    const char16_t *confirmedTitle;
    const char16_t *signedIn;
    const char16_t *unknownTitle;
    const char16_t *unknown;
    const char16_t *expiredTitle;
    const char16_t *expired;
    const char16_t *mismatchTitle;
    const char16_t *mismatch;
    // Shown when no model host is given, so it has no placeholder; destinationParagraph() fills
    // one only in the text that follows.
    const char16_t *localDrafts;
    const char16_t *modelDrafts;
};

// The user is addressed informally, as the application does in each language.
constexpr Texts texts[] = {
    {u"en", u"Sign in to Kestrin Parlo", u"Check that Kestrin Parlo shows the same number:",
     u"You will be signed in as %1.", u"Confirm", u"Confirmed",
     u"Kestrin Parlo is signed in as %1. You can close this page and return to the application.",
     u"Unknown sign-in", u"This sign-in request is unknown or already used. Start again in Kestrin Parlo.",
     u"Sign-in expired", u"This sign-in request has expired. Start again in Kestrin Parlo.",
     u"Number does not match", u"The confirmation number does not match this sign-in request.",
     u"Drafts are written on this computer; the selected text is not sent anywhere.",
     u"Selected text and business rules are sent to the language model at %1 for the AI actions you request, and nowhere else."},
    {u"es", u"Entrar en Kestrin Parlo", u"Comprueba que Kestrin Parlo muestra el mismo número:",
     u"Entrarás con la cuenta %1.", u"Confirmar", u"Confirmado",
     u"Kestrin Parlo ha entrado con la cuenta %1. Puedes cerrar esta página y volver a la aplicación.",
     u"Acceso desconocido", u"Esta solicitud de acceso no existe o ya se usó. Empieza de nuevo en Kestrin Parlo.",
     u"Acceso caducado", u"Esta solicitud de acceso ha caducado. Empieza de nuevo en Kestrin Parlo.",
     u"El número no coincide", u"El número de confirmación no coincide con esta solicitud de acceso.",
     u"Los borradores se escriben en este ordenador; el texto seleccionado no se envía a ninguna parte.",
     u"El texto seleccionado y las reglas del negocio se envían al modelo de lenguaje en %1 para las acciones que solicites, y a ningún otro sitio."},
    {u"uk", u"Вхід у Kestrin Parlo", u"Перевір, що Kestrin Parlo показує такий самий номер:",
     u"Ти ввійдеш в обліковий запис %1.", u"Підтвердити", u"Підтверджено",
     u"Kestrin Parlo увійшов в обліковий запис %1. Можеш закрити цю сторінку й повернутися до застосунку.",
     u"Невідомий запит на вхід", u"Цей запит на вхід невідомий або вже використаний. Почни знову в Kestrin Parlo.",
     u"Запит на вхід застарів", u"Час дії цього запиту на вхід минув. Почни знову в Kestrin Parlo.",
     u"Номер не збігається", u"Номер підтвердження не збігається з цим запитом на вхід.",
     u"Чернетки створюються на цьому комп’ютері; виділений текст нікуди не надсилається.",
     u"Виділений текст і бізнес-правила надсилаються мовній моделі за адресою %1 для запитаних тобою дій — і більше нікуди."},
    {u"ru", u"Вход в Kestrin Parlo", u"Проверь, что Kestrin Parlo показывает такой же номер:",
     u"Ты войдёшь в учётную запись %1.", u"Подтвердить", u"Подтверждено",
     u"Kestrin Parlo вошёл в учётную запись %1. Можешь закрыть эту страницу и вернуться в приложение.",
     u"Неизвестный запрос на вход", u"Этот запрос на вход неизвестен или уже использован. Начни заново в Kestrin Parlo.",
     u"Запрос на вход устарел", u"Срок действия этого запроса на вход истёк. Начни заново в Kestrin Parlo.",
     u"Номер не совпадает", u"Номер подтверждения не совпадает с этим запросом на вход.",
     u"Черновики создаются на этом компьютере; выделенный текст никуда не отправляется.",
     u"Выделенный текст и бизнес-правила отправляются языковой модели по адресу %1 для запрошенных тобой действий — и больше никуда."},
};

// render(), afterConfirm() and language() all choose their row here, so the language reported for
// a locale agrees with the one its page is written in.
const Texts &textsFor(const QString &locale)
{
    return HtmlPage::inLanguage(texts, locale);
}

// Overload for the texts of the table. The using declaration below adds the one for QString, so
// the helpers can write escaped() for fixed texts and for values alike.
QString escaped(const char16_t *text)
{
    return HtmlPage::escaped(QString::fromUtf16(text));
}

using HtmlPage::escaped;

// `content` is finished markup, so whoever builds it must escape each value before it gets here.
Page document(const Texts &t, int status, const char16_t *title, const QString &content)
{
    return HtmlPage::document(QString::fromUtf16(t.code), status, QString::fromUtf16(title), content);
}

QString paragraph(const char16_t *text)
{
    return HtmlPage::paragraph(QString::fromUtf16(text));
}

// A paragraph that names the account; without one (an account that no longer exists) the
// sentence is left out rather than shown with a gap.
QString accountParagraph(const char16_t *text, const QString &account)
{
    // The sentence is escaped before its placeholder is filled, so the strong tags stay markup,
    // while the account is escaped on its own: an account "A&B" appears as A&amp;B inside them.
    // Escaping the joined result instead would show the tags as text.
    if (account.isEmpty())
        return {};
    return u"<p id=\"account\">"_s + escaped(text).arg(u"<strong>"_s + escaped(account) + u"</strong>"_s)
        + u"</p>"_s;
}

QString number(const QString &confirmation)
{
    return u"<p class=\"number\" id=\"confirmation\">"_s + escaped(confirmation) + u"</p>"_s;
}

// Used for a request that is not known and, after a post, for one still pending; the 404 status
// tells the browser the same as the text does.
Page unknown(const Texts &t)
{
    return document(t, 404, t.unknownTitle, paragraph(t.unknown));
}

// 410 rather than 404: the request did exist, but its time has run out and it will not come back.
Page expired(const Texts &t)
{
    return document(t, 410, t.expiredTitle, paragraph(t.expired));
}

// Where the selected text goes once this sign-in is done.
QString destinationParagraph(const Texts &t, const QString &modelHost)
{
    // An empty host selects the local text. With the host "model-host" the sentence reads "...
    // sent to the language model at model-host ...". The host is escaped separately, as it is
    // inserted after the sentence was escaped.
    const QString said = modelHost.isEmpty() ? escaped(t.localDrafts) : escaped(t.modelDrafts).arg(escaped(modelHost));
    return u"<p id=\"destination\">"_s + said + u"</p>"_s;
}

// Shared by render() and afterConfirm(), so opening the page again after confirming shows the same
// result as the post did.
Page confirmed(const Texts &t, const SignInView &view, const QString &modelHost)
{
    return document(t, 200, t.confirmedTitle,
                    number(view.confirmation) + accountParagraph(t.signedIn, view.account)
                        + destinationParagraph(t, modelHost));
}

} // namespace

QString language(const QString &locale)
{
    // Reads the code from the chosen row instead of returning `locale`, so the result is one of
    // the codes in the table.
    return QString::fromUtf16(textsFor(locale).code);
}

Page render(const SignInView &view, const QString &requestId, const QString &formAction, const QString &modelHost)
{
    const Texts &t = textsFor(view.locale);
    switch (view.status) {
    case SignInView::Status::unknown:
        return unknown(t);
    case SignInView::Status::expired:
        return expired(t);
    case SignInView::Status::confirmed:
        return confirmed(t, view, modelHost);
    case SignInView::Status::pending:
    // A wrong attempt does not end the sign-in here: opening the page again shows the form as for
    // a pending request. The mismatch itself is reported by afterConfirm().
    case SignInView::Status::wrongConfirmation:
        break;
    }
    // All four values go into one arg() call, which replaces the placeholders in a single pass.
    // With chained calls, a "%3" inside the request id would be taken for a placeholder and filled
    // with the confirmation number. The hidden fields send the request id and the number back, so
    // the post carries what is needed to match them.
    const QString form = u"<form method=\"post\" action=\"%1\">"
                         "<input type=\"hidden\" name=\"request\" value=\"%2\">"
                         "<input type=\"hidden\" name=\"confirmation\" value=\"%3\">"
                         "<button type=\"submit\" id=\"confirm\">%4</button></form>"_s.arg(
                             escaped(formAction), escaped(requestId), escaped(view.confirmation), escaped(t.confirm));
    // The number stands directly under the request to compare it, and the account and the
    // destination of the text come before the button, so the user reads them before confirming.
    return document(t, 200, t.signInTitle,
                    paragraph(t.check) + number(view.confirmation) + accountParagraph(t.signingIn, view.account)
                        + destinationParagraph(t, modelHost) + form);
}

// Differs from render() in two states: a wrong confirmation gives a 400 page without a form, and a
// request still pending after the post is answered as unknown instead of showing the form again.
Page afterConfirm(const SignInView &view, const QString &modelHost)
{
    const Texts &t = textsFor(view.locale);
    switch (view.status) {
    case SignInView::Status::confirmed:
        return confirmed(t, view, modelHost);
    case SignInView::Status::expired:
        return expired(t);
    case SignInView::Status::wrongConfirmation:
        return document(t, 400, t.mismatchTitle, paragraph(t.mismatch));
    case SignInView::Status::unknown:
    case SignInView::Status::pending:
        break;
    }
    // Also the fallback for a status that no case returns for, so confirmation is shown only for
    // the explicit confirmed state.
    return unknown(t);
}


} // namespace parlo::ConfirmationPage
