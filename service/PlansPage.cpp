/*
 * Builds the HTML page that lists signed-in accounts with their plans and remaining allowances.
 * render picks one set of texts for the language, adds a table row per account or a notice when
 * there are none, and closes with the note about local use. The texts stay UTF-16 literals until
 * text() turns them into strings.
 */
#include "PlansPage.h"

using namespace Qt::StringLiterals;

namespace parlo::PlansPage {

namespace {

// `%1` in `remaining` is what is left, `%2` the plan's size; the user is addressed
// informally, as the application does.
struct Texts {
    const char16_t *code;
    const char16_t *title;
    const char16_t *remaining;
    const char16_t *unlimited;
    const char16_t *nobody;
    const char16_t *local;
};

// Values fill Texts by position, so a new field needs its value at the same place in all four
// languages.
constexpr Texts texts[] = {
    {u"en", u"Plans & billing", u"%1/%2 AI actions remaining", u"Unlimited AI actions",
     u"No account is signed in to this service. Sign in from the settings of Kestrin Parlo.",
     u"This service runs on your computer: there is nothing to buy or pay here. Each account has the "
     u"allowance the service was started with."},
    {u"es", u"Planes y facturación", u"%1/%2 acciones de IA restantes", u"Acciones de IA ilimitadas",
     u"Ninguna cuenta ha entrado en este servicio. Entra desde los ajustes de Kestrin Parlo.",
     u"Este servicio funciona en tu ordenador: aquí no hay nada que comprar ni pagar. Cada cuenta tiene "
     u"las acciones con las que se inició el servicio."},
    {u"uk", u"Тарифи й оплата", u"%1/%2 дій ШІ залишилося", u"Необмежені дії ШІ",
     u"У цю службу не ввійшов жоден обліковий запис. Увійди в налаштуваннях Kestrin Parlo.",
     u"Ця служба працює на твоєму комп’ютері: тут нічого не треба купувати чи оплачувати. Кожен обліковий "
     u"запис має стільки дій, скільки задано під час запуску служби."},
    {u"ru", u"Тарифы и оплата", u"%1/%2 действий ИИ осталось", u"Безлимитные действия ИИ",
     u"В эту службу не вошла ни одна учётная запись. Войди в настройках Kestrin Parlo.",
     u"Эта служба работает на твоём компьютере: здесь ничего не нужно покупать или оплачивать. У каждой "
     u"учётной записи столько действий, сколько задано при запуске службы."},
};

const Texts &textsFor(const QString &language)
{
    return HtmlPage::inLanguage(texts, language);
}

QString text(const char16_t *value)
{
    return QString::fromUtf16(value);
}

// The allowance text is escaped before the numbers go in, so the span tags around them stay
// markup. With 12 of 50 left, the English cell reads 12/50 AI actions remaining, each number in
// its own span.
QString row(const Texts &t, const SignedIn &signedIn)
{
    using HtmlPage::escaped;
    const Entitlement &plan = signedIn.entitlement;
    const bool unlimited = plan.isUnlimited();
    const QString allowance = unlimited
        ? escaped(text(t.unlimited))
        : escaped(text(t.remaining))
              .arg(u"<span class=\"digits\">%1</span>"_s.arg(plan.remaining),
                   u"<span class=\"digits\">%1</span>"_s.arg(plan.actions));
    // All three values go in with one arg() call, so a %2 inside an email or a plan name is not
    // taken for a marker.
    return u"<tr><td><strong>%1</strong></td><td>%2</td><td>%3</td></tr>"_s.arg(
        escaped(signedIn.account.email), escaped(plan.name), allowance);
}

} // namespace

HtmlPage::Page render(const QList<SignedIn> &accounts, const QString &language)
{
    const Texts &t = textsFor(language);
    QString content;
    if (accounts.isEmpty()) {
        content = HtmlPage::paragraph(text(t.nobody));
    } else {
        content = u"<table id=\"plans\">"_s;
        for (const SignedIn &signedIn : accounts)
            content += row(t, signedIn);
        content += u"</table>"_s;
    }
    content += HtmlPage::paragraph(text(t.local));
    // The code comes from the chosen texts, not from the request, so a page that fell back to
    // another language is labelled with the one it is written in.
    return HtmlPage::document(text(t.code), 200, text(t.title), content);
}

} // namespace parlo::PlansPage
