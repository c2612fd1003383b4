/*
 * Covers the two steps behind a served page: languageOf turns the browser's language header into a
 * supported code, and PlansPage::render turns signed-in accounts and such a code into HTML. The
 * steps are tested apart, and both fall back to English for a language they do not know. The page
 * checks look for exact pieces of markup, so a change to the template can need a change here.
 */
#include "HtmlPage.h"
#include "PlansPage.h"

#include <gtest/gtest.h>

using namespace parlo;
using namespace Qt::StringLiterals;

namespace {

TEST(ServicePages, LanguageFromTheBrowsersPreference)
{
    // An entry without a weight counts as 1, and the code is matched without regard to case. An
    // entry whose weight cannot be read is passed over, so "ru;q=abc" ends at the English
    // fallback.
    const std::pair<QString, QString> cases[] = {
        {u""_s, u"en"_s},
        {u"uk"_s, u"uk"_s},
        {u"uk-UA,uk;q=0.9,en-US;q=0.8,en;q=0.7"_s, u"uk"_s},
        {u"de-DE,de;q=0.9,es;q=0.5,ru;q=0.8"_s, u"ru"_s},     // by weight, not by order
        {u"es;q=0.5,ru;q=0.5"_s, u"es"_s},                     // equal weights: the first
        {u"fr,de"_s, u"en"_s},                                 // none of ours
        {u"ru;q=0,es"_s, u"es"_s},                             // q=0 means "not this"
        {u"RU"_s, u"ru"_s},
        {u"ru;q=abc"_s, u"en"_s},
        {u"*"_s, u"en"_s},
    };
    for (const auto &[header, language] : cases)
        EXPECT_EQ(HtmlPage::languageOf(header), language) << header.toStdString();
}

// The used count is derived, so the three numbers agree: 100 actions with 97 remaining makes 3
// used.
PlansPage::SignedIn signedIn(const QString &email, const QString &plan, qint64 remaining, qint64 actions,
                             std::optional<bool> unlimited = std::nullopt)
{
    return {Account{u"id"_s, email}, Entitlement{u"pro"_s, plan, actions, actions - remaining, remaining, unlimited}};
}

TEST(ServicePages, PlansOfTheSignedInAccountsInTheirLanguage)
{
    // Only the unlimited account has 0 remaining, so a lone 0 in a span could come only from its
    // row. The 100 of the first account does not match that search.
    const QList<PlansPage::SignedIn> accounts{signedIn(u"demo@kestrin.example"_s, u"Pro"_s, 97, 100),
                                              signedIn(u"other@kestrin.example"_s, u"Starter"_s, 0, 10, true)};
    const struct {
        QString language;
        QString title;
        QString remaining;
    } cases[] = {
        {u"en"_s, u"Plans &amp; billing"_s, u"AI actions remaining"_s},
        {u"es"_s, u"Planes y facturación"_s, u"acciones de IA restantes"_s},
        {u"uk"_s, u"Тарифи й оплата"_s, u"дій ШІ залишилося"_s},
        {u"ru"_s, u"Тарифы и оплата"_s, u"действий ИИ осталось"_s},
        {u"fr"_s, u"Plans &amp; billing"_s, u"AI actions remaining"_s},
    };
    for (const auto &c : cases) {
        const auto page = PlansPage::render(accounts, c.language);
        const std::string name = c.language.toStdString();
        EXPECT_EQ(page.status, 200) << name;
        EXPECT_TRUE(page.html.contains(u"<h1>"_s + c.title + u"</h1>"_s)) << name;
        EXPECT_TRUE(page.html.contains(u"demo@kestrin.example"_s)) << name;
        EXPECT_TRUE(page.html.contains(u">97</span>/<span class=\"digits\">100</span> "_s + c.remaining)) << name;
        // The second plan is unlimited: no count for it.
        EXPECT_FALSE(page.html.contains(u">0</span>"_s)) << name;
        // One row per account. A heading row opened with a bare tr would be counted too.
        EXPECT_EQ(page.html.count(u"<tr>"_s), 2) << name;
    }
}

TEST(ServicePages, PlansPageWithoutAnAccountAndWithHostileValues)
{
    const auto empty = PlansPage::render({}, u"es"_s);
    EXPECT_TRUE(empty.html.contains(u"Ninguna cuenta"_s));
    EXPECT_FALSE(empty.html.contains(u"<table"_s));

    // The escaped text must be present as well as the raw tag absent, so a page that merely
    // dropped the value would fail. Both kinds of quote are escaped too.
    const auto hostile = PlansPage::render({signedIn(u"<script>x</script>@e"_s, u"P\"ro'"_s, 1, 2)}, u"en"_s);
    EXPECT_FALSE(hostile.html.contains(u"<script>"_s));
    EXPECT_TRUE(hostile.html.contains(u"&lt;script&gt;"_s));
    EXPECT_TRUE(hostile.html.contains(u"P&quot;ro&#39;"_s));
}

} // namespace
