/*
 * Drives the business-rules settings page through its named controls and compares what it shows
 * with the model behind it. ProfilePageTest holds the helpers and takes its base as a parameter:
 * the plain gtest fixture where a test sets the account by hand, ServiceTest where saving and
 * refreshing go through a service. A test usually puts an account into the model, calls open(),
 * types or picks something, and then looks at page().edited(), the working copy that typing
 * changes, beside m_model->profile(), which typing leaves alone. A last group checks which page
 * makeSettingsPage() builds for a section.
 */
#include "L10n.h"
#include "MenuSettingsView.h"
#include "PanelWidgets.h"
#include "ProfileSettingsView.h"
#include "ServiceTest.h"
#include "SettingsPageTest.h"
#include "SettingsPages.h"
#include "SnippetSettingsView.h"
#include "Spin.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

using namespace parlo;
using namespace Qt::StringLiterals;

namespace {

// Name, company and instructions follow from the name, so two profiles differ in those fields;
// language and tone are the same for all of them. For "Bakery" the company is "Bakery Ltd" and the
// instructions are "Answer Bakery".
BusinessProfile profile(const QString &id, const QString &name, QList<Price> prices = {})
{
    BusinessProfile p;
    p.id = id;
    p.name = name;
    p.company = name + u" Ltd"_s;
    p.language = u"English"_s;
    p.tone = u"calm"_s;
    p.instructions = u"Answer "_s + name;
    p.prices = std::move(prices);
    return p;
}

// The id also makes the address, so accounts with different ids differ in both. The entitlement is
// the same for each account and plays no part in the comparisons here.
AccountState account(const QString &id, QList<BusinessProfile> profiles)
{
    AccountState state;
    state.account = {id, id + u"@kestrin.example"_s};
    state.entitlement = {u"pro"_s, u"Pro"_s, 100, 0, 100, std::nullopt};
    state.profiles = std::move(profiles);
    return state;
}

// The text controls of the form and the profile field each one edits.
const struct FormField {
    // The object name of the control, which is how field() and type() find it. The order of the
    // table matters too: tests pick entries by index, 0 for the name, 3 for the tone and 4 for the
    // instructions.
    const char16_t *name;
    // A pointer to member, so that expectForm() can read the matching value of any profile with
    // expected.*f.member.
    QString BusinessProfile::*member;
} formFields[] = {
    {u"name", &BusinessProfile::name},
    {u"company", &BusinessProfile::company},
    {u"replyLanguage", &BusinessProfile::language},
    {u"tone", &BusinessProfile::tone},
    {u"instructions", &BusinessProfile::instructions},
};

// The business-rules page, driven as a person does. Base is the test's own base.
template <typename Base>
class ProfilePageTest : public SettingsPageTest<ProfileSettingsView, Base> {
protected:
    using Page = SettingsPageTest<ProfileSettingsView, Base>;

    // What a text control shows.
    QString field(const FormField &f) const
    {
        const QString name = QString::fromUtf16(f.name);
        // Single-line controls are tried first; findChild() gives null when no QLineEdit has the
        // name, and the control is then taken to be the multi-line one. The word template is
        // needed because the type of m_page depends on Base.
        if (auto *line = Page::m_page->template findChild<QLineEdit *>(name))
            return line->text();
        return Page::template part<QPlainTextEdit>(name)->toPlainText();
    }
    // Types at the end of a text control.
    void type(const FormField &f, const QString &text) const
    {
        QWidget *control = Page::part(QString::fromUtf16(f.name));
        // Key events insert at the cursor, so the control gets the focus and its cursor is moved
        // to the end first. Typing " edited" into "calm" then gives "calm edited", wherever the
        // cursor stood before.
        control->setFocus();
        if (auto *edit = qobject_cast<QPlainTextEdit *>(control))
            edit->moveCursor(QTextCursor::End);
        else
            static_cast<QLineEdit *>(control)->end(false);
        QTest::keyClicks(control, text);
    }
    // Picks by the profile's id, which the picker keeps as item data, and not by the visible name.
    void chooseProfile(const QString &id) const { Page::choose(Page::template part<QComboBox>(u"profile"_s), id); }
    // Each price row as "label | amount".
    QStringList priceRows() const
    {
        QStringList rows;
        // Rows are named price0, price1 and so on without gaps; the first number that is not found
        // ends the list. With no prices price0 is already missing and the result is empty.
        for (int i = 0;; ++i) {
            auto *row = Page::m_page->template findChild<QWidget *>(u"price"_s + QString::number(i));
            if (!row)
                return rows;
            rows.append(row->template findChild<QLabel *>(u"priceLabel"_s)->text() + u" | "_s
                        + row->template findChild<QLabel *>(u"priceAmount"_s)->text());
        }
    }
    // Compares the controls, not the working copy, so tests that care about both check
    // page().edited() as well. The control's name is added to a failure because the loop would
    // otherwise not tell which field differed.
    void expectForm(const BusinessProfile &expected) const
    {
        for (const FormField &f : formFields)
            EXPECT_EQ(field(f), expected.*f.member) << QString::fromUtf16(f.name).toStdString();
    }
};

using ProfileSettingsViewTest = ProfilePageTest<::testing::Test>;

// Goes to the second profile and back again: the return to the first must show its stored values,
// since edits kept per profile would only come to light there.
TEST_F(ProfileSettingsViewTest, PickerSwitchReplacesEveryFieldAndDropsTheEdits)
{
    const BusinessProfile first = profile(u"a"_s, u"Bakery"_s);
    const BusinessProfile second = profile(u"b"_s, u"Studio"_s);
    m_model->setAccount(account(u"demo"_s, {first, second}));
    open();
    auto *picker = part<QComboBox>(u"profile"_s);
    ASSERT_EQ(picker->count(), 2);
    EXPECT_EQ(picker->itemText(1), u"Studio"_s);
    EXPECT_EQ(picker->itemData(1).toString(), u"b"_s);
    EXPECT_EQ(picker->currentData().toString(), u"a"_s);
    expectForm(first);

    // Edits each field before the switch, so one that the switch failed to replace would still end
    // in " edited".
    for (const FormField &f : formFields)
        type(f, u" edited"_s);
    EXPECT_EQ(page().edited()->tone, u"calm edited"_s);
    EXPECT_EQ(page().edited()->instructions, u"Answer Bakery edited"_s);
    // Typing reaches only the working copy.
    EXPECT_EQ(m_model->profile(), first);

    chooseProfile(u"b"_s);
    // The choice in the picker is written to the preferences, the same value from which the model
    // works out its active profile.
    EXPECT_EQ(m_model->prefs().activeProfileId, u"b"_s);
    EXPECT_EQ(page().edited(), second);
    expectForm(second);
    chooseProfile(u"a"_s);
    expectForm(first);
    EXPECT_EQ(page().edited(), first);
}

// An id that is empty or matches no profile falls back to the first one; with no profiles there is
// nothing to edit, and the form is hidden while the picker stays, disabled.
TEST_F(ProfileSettingsViewTest, ActiveProfileFollowsTheModelsRule)
{
    const BusinessProfile first = profile(u"a"_s, u"Bakery"_s);
    const BusinessProfile second = profile(u"b"_s, u"Studio"_s);
    const struct {
        const char *name;
        QList<BusinessProfile> profiles;
        const char16_t *activeId;
        std::optional<BusinessProfile> shown;
        int pickerIndex;
    } cases[] = {
        {"stored choice", {first, second}, u"b", second, 1},
        {"unknown choice means the first", {first, second}, u"gone", first, 0},
        {"no choice means the first", {first, second}, u"", first, 0},
        {"no profiles: only the empty picker", {}, u"a", std::nullopt, -1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The preference is set before the account, so the stored id is already in place when the
        // profiles arrive and open() builds the page.
        m_model->updatePrefs([&](Preferences &p) { p.activeProfileId = QString::fromUtf16(c.activeId); });
        m_model->setAccount(account(u"demo"_s, c.profiles));
        open();
        EXPECT_EQ(page().edited(), c.shown);
        EXPECT_EQ(part<QComboBox>(u"profile"_s)->count(), c.profiles.size());
        EXPECT_EQ(part<QComboBox>(u"profile"_s)->currentIndex(), c.pickerIndex);
        EXPECT_TRUE(shown(u"profile"_s));
        EXPECT_EQ(part(u"profile"_s)->isEnabled(), !c.profiles.isEmpty());
        EXPECT_EQ(shown(u"form"_s), c.shown.has_value());
        // Fields are checked besides the form, since hiding the form has to take the controls
        // inside it along.
        EXPECT_EQ(shown(u"name"_s), c.shown.has_value());
        EXPECT_EQ(shown(u"tone"_s), c.shown.has_value());
        if (c.shown)
            expectForm(*c.shown);
    }
}

// Number format follows the interface language while currency and unit are passed through
// untouched. So 1250.5 reads "1,250.5" in English and "1 250,5" in Ukrainian, where the group
// separator is a non-breaking space.
TEST_F(ProfileSettingsViewTest, PricesAreFormattedForTheInterfaceLanguage)
{
    const struct {
        const char16_t *locale;
        double amount;
        const char16_t *currency;
        const char16_t *unit;
        const char16_t *shown;
    } cases[] = {
        {u"en", 12.5, u"EUR", u"hour", u"12.5 EUR / hour"},
        {u"en", 1250.5, u"EUR", u"project", u"1,250.5 EUR / project"},
        {u"en", 38, u"USD", u"cake", u"38 USD / cake"},
        {u"en", 0, u"EUR", u"call", u"0 EUR / call"},
        {u"en", 10000000, u"UAH", u"year", u"10,000,000 UAH / year"},
        {u"en", 0.05, u"EUR", u"word", u"0.05 EUR / word"},
        {u"uk", 12.5, u"EUR", u"година", u"12,5 EUR / година"},
        {u"uk", 1250.5, u"грн", u"проєкт", u"1\u00A0250,5 грн / проєкт"},
        {u"ru", 4.9, u"EUR", u"заказ", u"4,9 EUR / заказ"},
        {u"es", 6.5, u"EUR", u"barra", u"6,5 EUR / barra"},
        // Units and currencies are shown as stored, also when they look like markup.
        {u"en", 1, u"<b>EUR</b>", u"a / b", u"1 <b>EUR</b> / a / b"},
    };
    for (const auto &c : cases) {
        const QString shown = QString::fromUtf16(c.shown);
        SCOPED_TRACE(shown.toStdString());
        const Price price{u"Item"_s, c.amount, QString::fromUtf16(c.unit), QString::fromUtf16(c.currency)};
        // The formatter is checked by itself first and then through the page, so a failure shows
        // whether the text or its display is wrong.
        EXPECT_EQ(ProfileSettingsView::priceText(price, QString::fromUtf16(c.locale)), shown);
        m_model->updatePrefs([&](Preferences &p) { p.locale = QString::fromUtf16(c.locale); });
        m_model->setAccount(account(u"demo"_s, {profile(u"a"_s, u"Bakery"_s, {price})}));
        open();
        EXPECT_EQ(priceRows(), QStringList{u"Item | "_s + shown});
        // The example with <b> in its currency reads the same from text() in any format; plain
        // format is what keeps the label from drawing it as bold.
        EXPECT_EQ(part<QLabel>(u"priceAmount"_s)->textFormat(), Qt::PlainText);
    }
}

TEST_F(ProfileSettingsViewTest, PriceListFollowsTheProfileAndTheLanguage)
{
    const BusinessProfile priced = profile(u"a"_s, u"Bakery"_s,
                                           {{u"Loaf"_s, 6.5, u"loaf"_s, u"EUR"_s}, {u"Cake"_s, 1038, u"cake"_s, u"EUR"_s}});
    const BusinessProfile bare = profile(u"b"_s, u"Studio"_s);
    m_model->setAccount(account(u"demo"_s, {priced, bare}));
    open();
    EXPECT_EQ(priceRows(), (QStringList{u"Loaf | 6.5 EUR / loaf"_s, u"Cake | 1,038 EUR / cake"_s}));

    // A profile without prices keeps the heading and the note, with no rows.
    chooseProfile(u"b"_s);
    EXPECT_TRUE(priceRows().isEmpty());
    EXPECT_TRUE(shown(u"priceInfo"_s));

    chooseProfile(u"a"_s);
    // An unsaved edit is made before the language changes, so that a reload of the form would give
    // itself away by losing the "!".
    type(formFields[0], u"!"_s);
    m_model->updatePrefs([](Preferences &p) { p.locale = u"uk"_s; });
    EXPECT_EQ(priceRows(), (QStringList{u"Loaf | 6,5 EUR / loaf"_s, u"Cake | 1\u00A0038 EUR / cake"_s}));
    // A change of language is no reload: the edit stays.
    EXPECT_EQ(field(formFields[0]), u"Bakery!"_s);
}

// What counts is the account's id: the same id keeps unsaved text even if the profiles came back
// different, another id replaces it, and no account clears the working copy.
TEST_F(ProfileSettingsViewTest, AccountChangesReloadOnlyWhenTheAccountIsAnother)
{
    const BusinessProfile mine = profile(u"a"_s, u"Bakery"_s);
    // Has the id of the profile being edited but a new name, so the picker and the name field must
    // end up showing different texts.
    const BusinessProfile renamed = profile(u"a"_s, u"Bakery on the corner"_s);
    const BusinessProfile theirs = profile(u"w"_s, u"Workshop"_s);
    const struct {
        const char *name;
        std::optional<AccountState> next;
        bool signedIn;
        std::optional<BusinessProfile> edited; // none: the edit stays
    } cases[] = {
        // The reload after a save brings the same account back: the typed text stays.
        {"same account again", account(u"demo"_s, {renamed}), true, std::nullopt},
        {"another account", account(u"other"_s, {theirs}), true, theirs},
        {"signed out", std::nullopt, false, std::nullopt},
    };
    // The last case leaves the page signed out, and the click on signIn after the loop builds on
    // that.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        m_model->setAccount(account(u"demo"_s, {mine}));
        open();
        type(formFields[0], u" (edited)"_s);
        m_model->setAccount(c.next);
        EXPECT_EQ(shown(u"signedIn"_s), c.signedIn);
        EXPECT_EQ(shown(u"signedOut"_s), !c.signedIn);
        if (!c.signedIn) {
            EXPECT_FALSE(page().edited().has_value());
            EXPECT_EQ(part<QLabel>(u"shared"_s)->text(), t(u"shared"_s));
            EXPECT_EQ(part<QPushButton>(u"signIn"_s)->text(), t(u"signIn"_s));
        } else if (c.edited) {
            EXPECT_EQ(page().edited(), c.edited);
            expectForm(*c.edited);
        } else {
            EXPECT_EQ(field(formFields[0]), u"Bakery (edited)"_s);
            // The picker shows the names as they came back.
            EXPECT_EQ(part<QComboBox>(u"profile"_s)->itemText(0), renamed.name);
        }
    }
    // Signing in from the signed-out form starts the model's sign-in.
    part<QPushButton>(u"signIn"_s)->click();
    // Read straight after the click without waiting, so the model must enter this state within the
    // call itself.
    EXPECT_TRUE(m_model->connecting());
}

TEST_F(ProfileSettingsViewTest, LanguageSwitchRendersEveryText)
{
    m_model->setAccount(account(u"demo"_s, {profile(u"a"_s, u"Bakery"_s)}));
    open();
    // English comes last, so it too is reached by a change of language and not just found as the
    // page first drew it.
    for (const char16_t *locale : {u"uk", u"es", u"ru", u"en"}) {
        const QString language = QString::fromUtf16(locale);
        SCOPED_TRACE(language.toStdString());
        m_model->updatePrefs([&](Preferences &p) { p.locale = language; });
        // The expected text is looked up for the language of this pass, not through the page, so a
        // control that kept its previous text shows as a mismatch.
        const auto text = [&](const char16_t *key) { return L10n::text(QStringView(key), language); };
        for (const char16_t *key : {u"name", u"company", u"replyLanguage", u"tone"}) {
            auto *edit = part<QLineEdit>(QString::fromUtf16(key));
            EXPECT_EQ(edit->placeholderText(), text(key));
            EXPECT_EQ(edit->accessibleName(), text(key));
        }
        EXPECT_EQ(part(u"profile"_s)->accessibleName(), text(u"profile"));
        EXPECT_EQ(part(u"instructions"_s)->accessibleName(), text(u"instructions"));
        EXPECT_EQ(part<QLabel>(u"priceInfo"_s)->text(), text(u"priceInfo"));
        EXPECT_EQ(part<QPushButton>(u"save"_s)->text(), text(u"save"));
        EXPECT_EQ(part<QPushButton>(u"refresh"_s)->text(), text(u"refresh"));
        // The account is signed in throughout, yet the sign-in button has to be translated as
        // well: hidden controls must be right when they appear later.
        EXPECT_EQ(part<QPushButton>(u"signIn"_s)->text(), text(u"signIn"));
        // Every label of the page, the field titles and headings too.
        for (const char16_t *key : {u"profile", u"name", u"instructions", u"prices", u"shared"})
            EXPECT_TRUE(labels().contains(text(key))) << QString::fromUtf16(key).toStdString();
    }
}

// The section name is matched exactly. "Menu" with a capital and "snippets " with a trailing space
// are unknown, and like the empty name they lead to the profile page, never to a null pointer.
TEST(SettingsPagesFactory, EachSectionGetsItsPage)
{
    ModelHarness harness;
    AppModel &model = harness.make(QUrl(u"http://127.0.0.1:1/parlo/"_s), fixedPause(std::chrono::milliseconds(0)));
    // Owns the pages made below. It is declared after the harness and therefore destroyed first,
    // so the pages are gone before the model they were given.
    QWidget parent;
    const struct {
        const char16_t *tab;
        const char *className;
    } cases[] = {
        {u"menu", "parlo::MenuSettingsView"},         {u"snippets", "parlo::SnippetSettingsView"},
        {u"rules", "parlo::ProfileSettingsView"},     {u"account", "parlo::ProfileSettingsView"},
        {u"Menu", "parlo::ProfileSettingsView"},      {u"", "parlo::ProfileSettingsView"},
        {u"snippets ", "parlo::ProfileSettingsView"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.className);
        QWidget *page = makeSettingsPage(QString::fromUtf16(c.tab), model, &parent);
        ASSERT_NE(page, nullptr);
        // The meta-object reports the class really built; the pointer is only a QWidget. A page
        // class without Q_OBJECT would report the name of its base here.
        EXPECT_STREQ(page->metaObject()->className(), c.className);
        EXPECT_EQ(page->parentWidget(), &parent);
    }
}

// Save and Refresh against the reference service, signed in as its demo account.
class ProfileServiceTest : public ProfilePageTest<ServiceTest> {
protected:
    // The order matters: the service must be up before its address is used, the token stored
    // before refresh() can sign in with it, and the account loaded before the page opens. The
    // assertions stop a test whose starting state is not there.
    void SetUp() override
    {
        ServiceTest::SetUp();
        m_model = &m_harness.make(s_service->baseUrl(), fixedPause(std::chrono::milliseconds(0)));
        // A result that tests true would mean the token was not stored.
        ASSERT_FALSE(m_model->api().vault().save(s_service->issueToken()));
        ASSERT_TRUE(await(m_model->refresh()));
        ASSERT_TRUE(m_model->account().has_value());
        open();
        ASSERT_TRUE(page().edited().has_value());
    }
    // The first profile as the service now has it, read by a refresh of the model.
    BusinessProfile serviceProfile()
    {
        // EXPECT and not ASSERT, because gtest's fatal assertions return without a value and so
        // cannot be used in a function that returns one.
        EXPECT_TRUE(await(m_model->refresh()));
        return m_model->account()->profiles.first();
    }
};

TEST_F(ProfileServiceTest, SaveSendsTheEditsAndKeepsThem)
{
    type(formFields[3], u", brief"_s);
    type(formFields[4], u" No discounts."_s);
    // A copy taken before the click, so the later comparison does not depend on what the save and
    // the reload do to the page's working copy.
    const BusinessProfile edited = *page().edited();
    part<QPushButton>(u"save"_s)->click();
    ASSERT_TRUE(spinUntil([&] { return m_model->message() == L10n::text(u"savedOK", u"en"); }));
    // Exactly one request: a second one would mean the click had saved twice. Such counts need
    // each test to start from zero.
    EXPECT_EQ(s_service->count(u"profiles"_s), 1);
    // The reload after the save brought the same account: the page keeps what was typed.
    EXPECT_EQ(page().edited(), edited);
    const BusinessProfile stored = serviceProfile();
    // Read back from the service, so this proves the edits arrived there and not merely that the
    // page still shows them.
    EXPECT_EQ(stored.tone, edited.tone);
    EXPECT_EQ(stored.instructions, edited.instructions);
}

TEST_F(ProfileServiceTest, RefreshDiscardsLocalEditsForTheServicesValues)
{
    // Another device changes the profile on the service meanwhile.
    BusinessProfile elsewhere = m_model->profile().value();
    elsewhere.tone = u"changed elsewhere"_s;
    type(formFields[0], u" (local)"_s);
    // The model saves this profile directly, bypassing the page, which stands for the other
    // device. The page must keep its own edit even though the same account has just changed
    // underneath it.
    ASSERT_TRUE(await(m_model->saveProfile(elsewhere)));
    EXPECT_EQ(page().edited()->name, elsewhere.name + u" (local)"_s);

    part<QPushButton>(u"refresh"_s)->click();
    // Waits for the tone because only the service's copy has the new one; the page's working copy
    // still holds the old value until the refresh has replaced it.
    ASSERT_TRUE(spinUntil([&] { return page().edited()->tone == elsewhere.tone; }));
    // Comparing the whole profile also shows that the local suffix on the name has gone.
    EXPECT_EQ(page().edited(), elsewhere);
    EXPECT_EQ(field(formFields[0]), elsewhere.name);
    EXPECT_EQ(field(formFields[3]), u"changed elsewhere"_s);
}

TEST_F(ProfileServiceTest, SaveWithoutAProfileSendsNothing)
{
    // Takes the account from the model only; the token stays in the vault, which is why the
    // refresh further down can still succeed.
    m_model->setAccount(std::nullopt);
    ASSERT_FALSE(page().edited().has_value());
    // The button is out of sight with the form, but a shortcut or a screen reader may still
    // press it.
    part<QPushButton>(u"save"_s)->click();
    // No message at all: the press must not be reported as saved or as failed.
    EXPECT_EQ(m_model->message(), QString());
    // A save would have sent its request at once, before this refresh.
    ASSERT_TRUE(await(m_model->refresh()));
    EXPECT_EQ(s_service->count(u"profiles"_s), 0);
}

} // namespace
