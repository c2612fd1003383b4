#include "AccountSettingsView.h"
#include "ClampedLabel.h"
#include "CommandBinding.h"
#include "DesktopShortcut.h"
#include "L10n.h"
#include "ModelHarness.h"
#include "ResultView.h"
#include "SettingsFakes.h"
#include "ShortcutText.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>

#include <limits>

using namespace parlo;
using namespace Qt::StringLiterals;

namespace {

AccountState makeAccount(const QString &planId, qint64 actions, qint64 remaining, std::optional<bool> unlimited)
{
    return AccountState{Account{u"a1"_s, u"demo@kestrin.example"_s},
                        Entitlement{planId, u"Pro"_s, actions, actions - remaining, remaining, unlimited},
                        {}};
}

// A model wired to fakes (no reachable service, which is taken to have said that it writes
// drafts itself) and the account page on it, shown offscreen.
class AccountSettingsViewTest : public ::testing::Test {
protected:
    AccountSettingsViewTest()
    {
        m_model = &m_harness.make(QUrl(u"http://127.0.0.1:1/parlo/"_s), fixedPause(std::chrono::milliseconds(0)));
        m_model->setDestination(u"local"_s);
        makeView(&m_startAtLogin);
    }

    void makeView(StartAtLogin *startAtLogin)
    {
        m_view.reset();
        m_view = std::make_unique<AccountSettingsView>(*m_model, std::make_unique<FakeRecording>(m_recording),
                                                       startAtLogin);
        m_view->resize(606, 560);
        m_view->show();
    }

    template <typename T = QWidget>
    T *part(const char *name) const
    {
        T *found = m_view->findChild<T *>(QString::fromUtf8(name));
        EXPECT_NE(found, nullptr) << name;
        return found;
    }
    bool shown(const char *name) const { return part(name)->isVisibleTo(m_view.get()); }
    QString t(const char *key) const { return L10n::text(QString::fromUtf8(key), m_model->prefs().locale); }
    void click(const char *name) { QTest::mouseClick(part<QAbstractButton>(name), Qt::LeftButton); }

    ModelHarness m_harness;
    AppModel *m_model = nullptr;
    RecordingLog m_recording;
    FakeStartAtLogin m_startAtLogin;
    std::unique_ptr<AccountSettingsView> m_view;
};

TEST_F(AccountSettingsViewTest, AccountCardShowsEachSignInState)
{
    struct Row {
        const char *name;
        std::optional<AccountState> account;
        bool connecting;
        // Expected:
        bool signedIn, signIn, confirmation, unlimited;
        const char *remaining; // the allowance text before the localized words; null when hidden
        int progressValue, progressTotal;
    };
    const Row rows[] = {
        {"signed out", std::nullopt, false, false, true, false, false, nullptr, 0, 0},
        {"connecting", std::nullopt, true, false, false, true, false, nullptr, 0, 0},
        {"limited", makeAccount(u"pro"_s, 50, 12, false), false, true, false, false, false, "12/50", 12, 50},
        {"unlimited flag", makeAccount(u"pro"_s, 50, 12, true), false, true, false, false, true, nullptr, 0, 0},
        {"owner without the flag", makeAccount(u"owner"_s, 0, 0, false), false, true, false, false, true, nullptr, 0, 0},
        {"nothing included", makeAccount(u"free"_s, 0, 0, std::nullopt), false, true, false, false, false, "0/0", 0, 1},
        {"flag absent counts as limited", makeAccount(u"pro"_s, 100, 100, std::nullopt), false, true, false, false,
         false, "100/100", 100, 100},
        {"more left than included", makeAccount(u"pro"_s, 50, 60, false), false, true, false, false, false, "60/50",
         50, 50},
        {"overdrawn", makeAccount(u"pro"_s, 50, -3, false), false, true, false, false, false, "-3/50", 0, 50},
        // An account that arrives during a sign-in is shown at once.
        {"signed in while connecting", makeAccount(u"pro"_s, 10, 1, false), true, true, false, false, false, "1/10",
         1, 10},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        m_model->setConnecting(row.connecting);
        m_model->setConfirmation(row.connecting ? u"4821"_s : QString());
        m_model->setAccount(row.account);

        EXPECT_EQ(shown("signedIn"), row.signedIn);
        EXPECT_EQ(shown("signedOut"), !row.signedIn);
        if (!row.signedIn) {
            EXPECT_EQ(part<QLabel>("shared")->text(), t("shared"));
            EXPECT_EQ(shown("signIn"), row.signIn);
            EXPECT_EQ(shown("confirmation"), row.confirmation);
            EXPECT_EQ(shown("connecting"), row.confirmation);
            EXPECT_EQ(shown("cancel"), row.confirmation);
            if (row.confirmation) {
                EXPECT_EQ(part<QLabel>("confirmation")->text(), u"4821"_s);
            }
            continue;
        }
        EXPECT_EQ(part<ClampedLabel>("email")->fullText(), u"demo@kestrin.example"_s);
        EXPECT_EQ(part<ClampedLabel>("planName")->fullText(), u"Pro"_s);
        EXPECT_EQ(shown("unlimitedRow"), row.unlimited);
        EXPECT_EQ(part<QLabel>("unlimitedActions")->text(), t("unlimitedActions"));
        EXPECT_EQ(shown("remaining"), row.remaining != nullptr);
        EXPECT_EQ(shown("allowance"), row.remaining != nullptr);
        if (row.remaining) {
            EXPECT_EQ(part<QLabel>("remaining")->text(), QString::fromUtf8(row.remaining) + u' ' + t("remaining"));
            EXPECT_EQ(part<QProgressBar>("allowance")->value(), row.progressValue);
            EXPECT_EQ(part<QProgressBar>("allowance")->maximum(), row.progressTotal);
            EXPECT_EQ(part<QProgressBar>("allowance")->minimum(), 0);
        }
        for (const char *button : {"refresh", "signOut", "plans"})
            EXPECT_TRUE(shown(button)) << button;
    }
}

TEST(AccountSettingsViewProgress, TotalIsAtLeastOneAndValueStaysInside)
{
    constexpr qint64 big = qint64(1) << 40;
    constexpr int largest = std::numeric_limits<int>::max();
    struct Row {
        qint64 remaining, actions;
        int value, total;
    };
    const Row rows[] = {
        {12, 50, 12, 50}, {0, 0, 0, 1},     {5, 0, 1, 1},           {-3, 10, 0, 10},
        {60, 50, 50, 50}, {3, -4, 1, 1},    {big, big, largest, largest}, {big / 2, big, largest / 2, largest},
    };
    for (const Row &row : rows) {
        const auto [value, total] = AccountSettingsView::progress(row.remaining, row.actions);
        EXPECT_EQ(total, row.total) << row.remaining << "/" << row.actions;
        EXPECT_NEAR(value, row.value, 1) << row.remaining << "/" << row.actions;
    }
}

TEST_F(AccountSettingsViewTest, ServiceTextsAreShownAsPlainText)
{
    AccountState account = makeAccount(u"pro"_s, 5, 5, false);
    account.account.email = u"<b>x</b>@example.com"_s;
    account.entitlement.name = u"<i>Team</i>"_s;
    m_model->setAccount(account);
    m_model->setConnecting(true);
    m_model->setConfirmation(u"<u>12</u>"_s);
    for (const char *name : {"email", "planName", "confirmation"})
        EXPECT_EQ(part<QLabel>(name)->textFormat(), Qt::PlainText) << name;
    EXPECT_EQ(part<ClampedLabel>("email")->text(), u"<b>x</b>@example.com"_s);
    EXPECT_EQ(part<QLabel>("confirmation")->text(), u"<u>12</u>"_s);
    // The number can be selected and copied to compare with the browser.
    EXPECT_TRUE(part<QLabel>("confirmation")->textInteractionFlags() & Qt::TextSelectableByMouse);
}

TEST_F(AccountSettingsViewTest, PermissionCardFollowsAccessibility)
{
    for (const bool trusted : {false, true, false}) {
        SCOPED_TRACE(trusted);
        m_model->setAccessibility(trusted);
        EXPECT_EQ(shown("enabledRow"), trusted);
        EXPECT_EQ(shown("allow"), !trusted);
        EXPECT_EQ(part<QLabel>("enabled")->text(), t("enabled"));
        EXPECT_EQ(part<QPushButton>("allow")->text(), t("allow"));
        EXPECT_EQ(part<QLabel>("permission")->text(), t("permission"));
    }
    click("allow");
    EXPECT_EQ(m_harness.selection.permissionRequests, 1);
}

// The button's work shows: access that came on turns the card to "enabled" at once; where
// no settings page could be opened, the status line says how to turn it on.
TEST_F(AccountSettingsViewTest, AllowingAccessShowsWhatHappened)
{
    const struct {
        const char *what;
        bool turnsItOn;
        bool pageOpens;
        bool enabled;
        bool explained;
    } cases[] = {
        {"the bus was only switched off", true, true, true, false},
        {"a settings page opened", false, true, false, false},
        {"nothing to open", false, false, false, true},
        {"switched on without a settings page", true, false, true, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        m_model->setMessage(QString());
        m_harness.accessibility.trusted = false;
        m_model->setAccessibility(false);
        m_harness.selection.permissionTurnsItOn = c.turnsItOn;
        m_harness.selection.settingsPageOpens = c.pageOpens;
        click("allow");
        EXPECT_EQ(shown("enabledRow"), c.enabled);
        EXPECT_EQ(shown("allow"), !c.enabled);
        EXPECT_EQ(m_model->message(), c.explained ? t("accessibilityHelp") : QString());
    }
}

TEST_F(AccountSettingsViewTest, AccountButtonsCallTheModel)
{
    // Sign in: the model starts connecting at once.
    click("signIn");
    EXPECT_TRUE(m_model->connecting());
    EXPECT_TRUE(m_model->connectionTask().isValid());
    const TaskHandle task = m_model->connectionTask();
    m_model->setConfirmation(u"4821"_s);

    // Cancel ends the sign-in and returns to signed out.
    click("cancel");
    EXPECT_TRUE(task.isCancelled());
    EXPECT_FALSE(m_model->connecting());
    EXPECT_TRUE(m_model->confirmation().isEmpty());
    EXPECT_TRUE(shown("signIn"));

    // Plans & billing opens the service in the browser; it is not a request.
    m_model->setAccount(makeAccount(u"pro"_s, 50, 12, false));
    click("plans");
    ASSERT_EQ(m_harness.browser.opened.size(), 1);
    EXPECT_EQ(m_harness.browser.opened.first(), QUrl(u"http://127.0.0.1:1/parlo/"_s));

    // Refresh re-reads the permission and, with no session stored, drops the account.
    m_harness.accessibility.trusted = true;
    m_model->setAccessibility(false);
    click("refresh");
    EXPECT_TRUE(m_model->accessibility());
    EXPECT_FALSE(m_model->account().has_value());

    // Disconnect clears the account.
    m_model->setAccount(makeAccount(u"pro"_s, 50, 12, false));
    click("signOut");
    EXPECT_FALSE(m_model->account().has_value());
    EXPECT_TRUE(shown("signIn"));
}

TEST_F(AccountSettingsViewTest, RecordButtonFollowsRecordingAndTheRecorderEndsWithThePage)
{
    EXPECT_EQ(m_recording.made, 1);
    EXPECT_EQ(part<QPushButton>("record")->text(), t("record"));
    EXPECT_EQ(part<QLabel>("shortcutDisplay")->text(), u"Ctrl+Alt+Space"_s);

    click("record");
    EXPECT_EQ(m_recording.begun, 1);
    EXPECT_EQ(part<QPushButton>("record")->text(), t("recording"));
    // Pressing again restarts the recording.
    click("record");
    EXPECT_EQ(m_recording.begun, 2);
    // The recorder ending on its own (a shortcut stored, Escape) brings the title back.
    m_model->setRecordingShortcut(false);
    EXPECT_EQ(part<QPushButton>("record")->text(), t("record"));

    // A stored shortcut is shown at once.
    Shortcut shortcut;
    shortcut.keyCode = 40;
    shortcut.key = u"K"_s;
    shortcut.modifiers = Shortcut::control | Shortcut::shift;
    m_model->updatePrefs([&shortcut](Preferences &prefs) { prefs.shortcut = shortcut; });
    EXPECT_EQ(part<QLabel>("shortcutDisplay")->text(), u"Ctrl+Shift+K"_s);

    // Hiding the page stops a running recording, and the recorder goes with the page.
    click("record");
    m_view->hide();
    EXPECT_FALSE(m_model->recordingShortcut());
    const int stops = m_recording.stopped;
    EXPECT_GE(stops, 1);
    m_view.reset();
    EXPECT_EQ(m_recording.stopped, stops + 1);
    EXPECT_EQ(m_recording.destroyed, 1);
}

// A user who starts recording and goes back to work keeps a working shortcut: leaving the
// window ends the recording, which gives the keys back.
TEST_F(AccountSettingsViewTest, LeavingTheWindowEndsTheRecording)
{
    m_view->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(m_view.get()));
    click("record");
    ASSERT_TRUE(m_model->recordingShortcut());
    const int stops = m_recording.stopped;

    QWidget elsewhere;
    elsewhere.show();
    elsewhere.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&elsewhere));
    EXPECT_FALSE(m_model->recordingShortcut());
    EXPECT_EQ(m_recording.stopped, stops + 1);
    EXPECT_EQ(part<QPushButton>("record")->text(), t("record"));
}

// A shortcut that does not work says so in red on its card, in the interface language, with
// where the user's own desktop binds "parlo --toggle"; the recorder stays at hand.
TEST_F(AccountSettingsViewTest, AShortcutThatDoesNotWorkSaysSoAndWhereToBindTheCommand)
{
    EXPECT_FALSE(shown("shortcutOff"));
    struct Row {
        const char *desktop;
        QString locale;
        QString display;
        QString title;
        const char *place;
    };
    const Row rows[] = {
        {"GNOME", u"en"_s, u"Ctrl+Alt+Space"_s, u"Shortcut Ctrl+Alt+Space is not active"_s, "bindGnome"},
        {"KDE", u"es"_s, u"Ctrl+Alt+Espacio"_s, u"El atajo Ctrl+Alt+Espacio no est\u00E1 activo"_s, "bindKde"},
        {"XFCE", u"uk"_s, u"Ctrl+Alt+\u041F\u0440\u043E\u0431\u0456\u043B"_s,
         u"\u041A\u043E\u043C\u0431\u0456\u043D\u0430\u0446\u0456\u044F Ctrl+Alt+\u041F\u0440\u043E\u0431\u0456\u043B "
         u"\u043D\u0435 \u0430\u043A\u0442\u0438\u0432\u043D\u0430"_s,
         "bindXfce"},
        {"", u"ru"_s, u"Ctrl+Alt+\u041F\u0440\u043E\u0431\u0435\u043B"_s,
         u"\u0421\u043E\u0447\u0435\u0442\u0430\u043D\u0438\u0435 Ctrl+Alt+\u041F\u0440\u043E\u0431\u0435\u043B "
         u"\u043D\u0435 \u0430\u043A\u0442\u0438\u0432\u043D\u043E"_s,
         "bindOther"},
    };
    const QByteArray desktop = qgetenv("XDG_CURRENT_DESKTOP");
    for (const Row &row : rows) {
        SCOPED_TRACE(row.desktop);
        qputenv("XDG_CURRENT_DESKTOP", row.desktop);
        m_model->updatePrefs([&row](Preferences &prefs) { prefs.locale = row.locale; });
        makeView(&m_startAtLogin);
        m_model->setShortcutActive(false);
        EXPECT_TRUE(shown("shortcutOff"));
        EXPECT_EQ(part<QLabel>("shortcutDisplay")->text(), row.display);
        EXPECT_EQ(part<QLabel>("shortcutOffTitle")->text(), row.title);
        const QString help = part<QLabel>("shortcutHelp")->text();
        EXPECT_TRUE(help.contains(t(row.place))) << help.toStdString();
        EXPECT_TRUE(help.contains(u"parlo --toggle"_s));
        EXPECT_TRUE(shown("record"));
        EXPECT_TRUE(part<QPushButton>("record")->isEnabled());
        m_model->setShortcutActive(true);
        EXPECT_FALSE(shown("shortcutOff"));
    }
    qputenv("XDG_CURRENT_DESKTOP", desktop);
}

// Where the desktop lets no program take a key (a Wayland session), the card blames no other
// program: it says so and gives the desktop's own way to bind the command; nothing to record.
TEST_F(AccountSettingsViewTest, WhereNoKeyCanBeTakenTheCardSaysSoAndHowToBindTheCommand)
{
    const QByteArray desktop = qgetenv("XDG_CURRENT_DESKTOP");
    qputenv("XDG_CURRENT_DESKTOP", "sway");
    m_view = std::make_unique<AccountSettingsView>(*m_model, nullptr, &m_startAtLogin);
    m_view->show();
    m_model->setShortcutActive(false);
    EXPECT_TRUE(shown("shortcutOff"));
    const QString help = part<QLabel>("shortcutHelp")->text();
    EXPECT_EQ(help, ShortcutText::commandBindingHelp(u"sway", u"en"));
    EXPECT_TRUE(help.contains(u"\u201Cbindsym Ctrl+Alt+space exec parlo --toggle\u201D"_s)) << help.toStdString();
    EXPECT_FALSE(help.contains(u"already"_s));
    EXPECT_FALSE(part<QPushButton>("record")->isEnabled());
    EXPECT_FALSE(shown("bindCommand")) << "only GNOME's own binding is offered as a button";
    qputenv("XDG_CURRENT_DESKTOP", desktop);
}

// An AI action that needs something brings the page forward: the page says what, beside the
// control that does it, and gives that control the focus, on a page already made or on one
// made for it; done, the note goes.
TEST_F(AccountSettingsViewTest, AnActionThatNeedsSomethingSaysWhatAndFocusesIt)
{
    using Need = AppModel::SettingsNeed;
    const struct {
        const char *name;
        Need need;
        bool newPage;
        const char *note;
        const char *otherNote;
        const char *focused;
    } rows[] = {
        {"signed out", Need::signIn, false, "signInForAI", "consentForAI", "signIn"},
        {"signed out, a page made for it", Need::signIn, true, "signInForAI", "consentForAI", "signIn"},
        {"no consent", Need::consent, false, "consentForAI", "signInForAI", "consent"},
        {"no consent, a page made for it", Need::consent, true, "consentForAI", "signInForAI", "consent"},
    };
    for (const auto &row : rows) {
        m_model->setSettingsNeed(Need::none);
        makeView(&m_startAtLogin);
        EXPECT_FALSE(shown(row.note)) << row.name;
        if (row.newPage) {
            m_model->setSettingsNeed(row.need);
            makeView(&m_startAtLogin);
        } else {
            m_model->setSettingsNeed(row.need);
        }
        EXPECT_TRUE(shown(row.note)) << row.name;
        EXPECT_EQ(part<QLabel>(row.note)->text(), t(row.note)) << row.name;
        EXPECT_FALSE(shown(row.otherNote)) << row.name;
        ASSERT_NE(m_view->focusWidget(), nullptr) << row.name;
        EXPECT_EQ(m_view->focusWidget()->objectName().toStdString(), row.focused) << row.name;
        EXPECT_EQ(m_view->focusWidget()->accessibleDescription(), t(row.note)) << row.name;
    }

    m_model->setConsent(true);
    EXPECT_FALSE(shown("consentForAI"));
    m_model->setSettingsNeed(Need::signIn);
    m_model->setAccount(makeAccount(u"pro"_s, 100, 40, std::nullopt));
    EXPECT_EQ(m_model->settingsNeed(), Need::none);
    m_model->setAccount(std::nullopt);
    EXPECT_FALSE(shown("signInForAI")) << "a later sign-out was not asked for by an action";
}

TEST_F(AccountSettingsViewTest, TranslationTargetAndConsentWriteThePreferences)
{
    auto *target = part<QComboBox>("target");
    ASSERT_EQ(target->count(), 7);
    const QStringList expected{u"English"_s, u"Español"_s, u"Українська"_s, u"Русский"_s,
                               u"Deutsch"_s, u"Français"_s, u"Polski"_s};
    for (int i = 0; i < target->count(); ++i)
        EXPECT_EQ(target->itemText(i), expected[i]);
    // Each choice is stored as the language's name, in the model and in the file.
    for (int i = target->count() - 1; i >= 0; --i) {
        target->setCurrentIndex(i);
        Q_EMIT target->activated(i);
        EXPECT_EQ(m_model->prefs().translationTarget, expected[i]);
        EXPECT_EQ(m_model->store().load().translationTarget, expected[i]);
    }
    // A change made elsewhere is shown.
    m_model->updatePrefs([](Preferences &prefs) { prefs.translationTarget = u"Polski"_s; });
    EXPECT_EQ(target->currentText(), u"Polski"_s);

    auto *consent = part<QCheckBox>("consent");
    EXPECT_EQ(consent->accessibleName(), t("consentLocal"));
    EXPECT_EQ(part<QLabel>("consentText")->text(), t("consentLocal"));
    EXPECT_FALSE(consent->isChecked());
    // The box and its wrapping text both toggle the consent.
    struct Step {
        const char *clicked;
        bool consent;
    };
    for (const Step &step : {Step{"consent", true}, Step{"consentText", false}, Step{"consentText", true},
                             Step{"consent", false}}) {
        SCOPED_TRACE(step.clicked);
        QTest::mouseClick(part(step.clicked), Qt::LeftButton);
        EXPECT_EQ(m_model->prefs().consent, step.consent);
        EXPECT_EQ(m_model->store().load().consent, step.consent);
        EXPECT_EQ(m_model->store().load().consentDestination, step.consent ? u"local"_s : QString());
        EXPECT_EQ(consent->isChecked(), step.consent);
    }
    m_model->updatePrefs([](Preferences &prefs) {
        prefs.consent = true;
        prefs.consentDestination = u"local"_s;
    });
    EXPECT_TRUE(consent->isChecked());
}

// The box says where the text goes, in the interface language: the vendor's words for the
// vendor's service, and for this user's own service what it said, following what it says now.
TEST_F(AccountSettingsViewTest, TheConsentSaysWhereTheTextGoes)
{
    const struct {
        const char *name;
        bool production;
        std::optional<QString> destination; // what this user's service said
        const char *locale;
        QString expected;
        bool enabled;
    } rows[] = {
        {"vendor", true, std::nullopt, "en",
         u"I allow selected text and business rules to be sent to our server and AI providers (OpenRouter, Anthropic and OpenAI) for the AI actions I request."_s,
         true},
        {"vendor, Ukrainian", true, std::nullopt, "uk",
         u"Дозволяю надсилати виділений текст і бізнес-правила на наш сервер та постачальникам ШІ (OpenRouter, Anthropic і OpenAI) для запитаних мною дій."_s,
         true},
        {"no model", false, u"local"_s, "en",
         u"I allow selected text and business rules to be used for the AI actions I request. Drafts are written on this computer, and the text is not sent anywhere."_s,
         true},
        {"no model, Ukrainian", false, u"local"_s, "uk",
         u"Дозволяю використовувати виділений текст і бізнес-правила для запитаних мною дій. Чернетки створюються на цьому комп’ютері, а текст нікуди не надсилається."_s,
         true},
        {"a local model", false, u"127.0.0.1:11434"_s, "en",
         u"I allow selected text and business rules to be sent to the language model at 127.0.0.1:11434 for the AI actions I request, and nowhere else."_s,
         true},
        {"a remote model, Ukrainian", false, u"api.example.com"_s, "uk",
         u"Дозволяю надсилати виділений текст і бізнес-правила мовній моделі за адресою api.example.com для запитаних мною дій — і більше нікуди."_s,
         true},
        {"a remote model, Spanish", false, u"api.example.com"_s, "es",
         u"Autorizo el envío del texto seleccionado y las reglas del negocio al modelo de lenguaje en api.example.com para las acciones que solicite, y a ningún otro sitio."_s,
         true},
        {"not said yet", false, std::nullopt, "en",
         u"The Kestrin Parlo service on this computer has not said yet where it sends selected text. AI actions wait until it does."_s,
         false},
    };
    for (const auto &row : rows) {
        m_view.reset();
        m_model = &m_harness.make(row.production ? ParloAPI::production() : QUrl(u"http://127.0.0.1:1/parlo/"_s),
                                  fixedPause(std::chrono::milliseconds(0)));
        if (!row.production)
            m_model->setDestination(row.destination);
        m_model->updatePrefs([&](Preferences &prefs) { prefs.locale = QString::fromUtf8(row.locale); });
        makeView(&m_startAtLogin);
        EXPECT_EQ(part<QLabel>("consentText")->text(), row.expected) << row.name;
        EXPECT_EQ(part<QCheckBox>("consent")->accessibleName(), row.expected) << row.name;
        EXPECT_EQ(part<QCheckBox>("consent")->isEnabled(), row.enabled) << row.name;
    }

    // A change of the service's settings shows at once, and the consent given for the old
    // destination is not ticked for the new one.
    m_model->setDestination(u"local"_s);
    m_model->setConsent(true);
    auto *consent = part<QCheckBox>("consent");
    EXPECT_TRUE(consent->isChecked());
    m_model->setDestination(u"api.example.com"_s);
    EXPECT_EQ(part<QLabel>("consentText")->text(), L10n::text(u"consentModel", u"en").arg(u"api.example.com"_s));
    EXPECT_FALSE(consent->isChecked());
    QTest::mouseClick(consent, Qt::LeftButton);
    EXPECT_TRUE(consent->isChecked());
    EXPECT_EQ(m_model->store().load().consentDestination, u"api.example.com"_s);
}

TEST_F(AccountSettingsViewTest, StartAtLoginWritesThroughItsSeamAndRevertsOnRefusal)
{
    struct Row {
        const char *name;
        bool initially, refuse;
        bool after; // the box and the seam after one click
        bool message;
    };
    const Row rows[] = {
        {"turn on", false, false, true, false},
        {"turn off", true, false, false, false},
        {"refused on", false, true, false, true},
        {"refused off", true, true, true, true},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        m_startAtLogin.on = row.initially;
        m_startAtLogin.refuse = row.refuse;
        m_model->setMessage(QString());
        makeView(&m_startAtLogin);
        auto *box = part<QCheckBox>("startAtLogin");
        EXPECT_TRUE(box->isVisibleTo(m_view.get()));
        EXPECT_EQ(box->text(), t("startAtLogin"));
        EXPECT_EQ(box->isChecked(), row.initially);
        QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(6, box->height() / 2));
        EXPECT_EQ(box->isChecked(), row.after);
        EXPECT_EQ(m_startAtLogin.on, row.after);
        EXPECT_EQ(m_model->message(), row.message ? t("startAtLoginFailed") + u" /home/someone/.config/autostart"_s
                                                  : QString());
    }
    // A change made outside the program since the page was made shows when it is shown again.
    m_view->hide();
    m_startAtLogin.on = !m_startAtLogin.on;
    m_view->show();
    EXPECT_EQ(part<QCheckBox>("startAtLogin")->isChecked(), m_startAtLogin.on);

    // Without the seam there is no checkbox.
    makeView(nullptr);
    EXPECT_FALSE(shown("startAtLogin"));
}

} // namespace

namespace {

// GNOME's custom shortcuts as the card sees them: a list that holds ours or not, and a tool
// that may be missing.
struct FakeCommandBinding : CommandBinding {
    bool installed() const override { return bound; }
    bool install(const Shortcut &shortcut) override
    {
        installedWith = shortcut;
        bound = bound || works;
        return works;
    }
    bool remove() override
    {
        bound = bound && !works;
        return works;
    }
    bool bound = false;
    bool works = true;
    std::optional<Shortcut> installedWith;
};

// The shortcut card as it is now, in English and Ukrainian, into PARLO_SHOTS_DIR when set.
void pictureShortcutCard(AppModel &model, QWidget &view, const QString &state)
{
    const QString dir = qEnvironmentVariable("PARLO_SHOTS_DIR");
    if (dir.isEmpty())
        return;
    const QString was = model.prefs().locale;
    for (const QString &locale : {u"en"_s, u"uk"_s}) {
        model.updatePrefs([&locale](Preferences &prefs) { prefs.locale = locale; });
        view.resize(606, 900);
        QTest::qWait(50);
        QWidget *card = view.findChild<QWidget *>(u"shortcutCard"_s);
        ASSERT_NE(card, nullptr);
        EXPECT_TRUE(card->grab().save(dir + u"/shortcut-card-"_s + state + u'-' + locale + u".png"_s));
    }
    model.updatePrefs([&was](Preferences &prefs) { prefs.locale = was; });
}

} // namespace

// On GNOME without a grabbable key the card offers to bind the command through GNOME itself;
// the click is the consent, and the same button takes the binding away. A failure says so and
// keeps the manual way in view.
TEST_F(AccountSettingsViewTest, OnGnomeTheCardAddsAndRemovesTheDesktopsBinding)
{
    const QByteArray desktop = qgetenv("XDG_CURRENT_DESKTOP");
    qputenv("XDG_CURRENT_DESKTOP", "ubuntu:GNOME");
    FakeCommandBinding gnome;
    m_view = std::make_unique<AccountSettingsView>(*m_model, nullptr, &m_startAtLogin, &gnome);
    m_view->show();
    m_model->setShortcutActive(false);
    EXPECT_TRUE(shown("shortcutOffTitle"));
    EXPECT_EQ(part<QLabel>("shortcutHelp")->text(), ShortcutText::commandBindingHelp(u"GNOME", u"en"));
    EXPECT_TRUE(shown("bindCommand"));
    EXPECT_EQ(part<QPushButton>("bindCommand")->text(), u"Add to GNOME Shortcuts"_s);
    EXPECT_FALSE(shown("bindingDone"));
    EXPECT_FALSE(shown("bindingFailed"));
    pictureShortcutCard(*m_model, *m_view, u"add"_s);

    click("bindCommand");
    EXPECT_EQ(gnome.installedWith, m_model->prefs().shortcut);
    EXPECT_FALSE(shown("shortcutOffTitle")) << "nothing is amiss once GNOME binds the command";
    EXPECT_FALSE(shown("shortcutHelp"));
    EXPECT_TRUE(shown("bindingDone"));
    EXPECT_EQ(part<QLabel>("bindingDone")->text(),
              u"GNOME opens the menu with Ctrl+Alt+Space: a custom shortcut runs \u201Cparlo --toggle\u201D."_s);
    EXPECT_EQ(part<QPushButton>("bindCommand")->text(), u"Remove from GNOME Shortcuts"_s);
    pictureShortcutCard(*m_model, *m_view, u"remove"_s);

    // The texts follow the interface language.
    m_model->updatePrefs([](Preferences &prefs) { prefs.locale = u"uk"_s; });
    EXPECT_EQ(part<QPushButton>("bindCommand")->text(), L10n::text(u"gnomeBindRemove", u"uk"));

    m_model->updatePrefs([](Preferences &prefs) { prefs.locale = u"en"_s; });
    gnome.works = false;
    click("bindCommand");
    EXPECT_TRUE(gnome.bound);
    EXPECT_TRUE(shown("bindingFailed"));
    EXPECT_EQ(part<QLabel>("bindingFailed")->text(), t("gnomeUnbindFailed"));
    EXPECT_TRUE(shown("shortcutHelp"));

    gnome.works = true;
    click("bindCommand");
    EXPECT_FALSE(gnome.bound);
    EXPECT_FALSE(shown("bindingFailed"));
    EXPECT_FALSE(shown("bindingDone"));
    EXPECT_TRUE(shown("shortcutOffTitle"));
    EXPECT_EQ(part<QPushButton>("bindCommand")->text(), u"Add to GNOME Shortcuts"_s);

    // gsettings missing: said plainly, with the manual path still there.
    gnome.works = false;
    click("bindCommand");
    EXPECT_FALSE(gnome.bound);
    EXPECT_EQ(part<QLabel>("bindingFailed")->text(), t("gnomeBindFailed"));
    EXPECT_TRUE(part<QLabel>("bindingFailed")->text().contains(u"gsettings"_s));
    pictureShortcutCard(*m_model, *m_view, u"failed"_s);
    EXPECT_TRUE(shown("shortcutHelp"));
    EXPECT_TRUE(shown("shortcutOffTitle"));

    // A page made while GNOME already binds the command starts from there.
    gnome.bound = true;
    m_view = std::make_unique<AccountSettingsView>(*m_model, nullptr, &m_startAtLogin, &gnome);
    m_view->show();
    EXPECT_TRUE(shown("bindingDone"));
    EXPECT_EQ(part<QPushButton>("bindCommand")->text(), u"Remove from GNOME Shortcuts"_s);
    qputenv("XDG_CURRENT_DESKTOP", desktop);
}

namespace {

// The desktop's hold of the shortcut as the card sees it: what it reports, and whether its
// settings open.
struct FakeDesktopShortcut : DesktopShortcut {
    State state() const override { return current; }
    QString trigger() const override { return key; }
    bool configure() override
    {
        ++configured;
        return opens;
    }
    void report(State state, const QString &trigger)
    {
        current = state;
        key = trigger;
        Q_EMIT stateChanged();
    }
    State current = State::asking;
    QString key;
    int configured = 0;
    bool opens = true;
};

} // namespace

// While the desktop holds the shortcut the card shows the desktop's key, in the program's words
// for keys, and "Change shortcut" opens the desktop's own dialog instead of recording. Where
// the desktop gives it no key, the card is as without a portal: the help for --toggle.
TEST_F(AccountSettingsViewTest, TheDesktopsShortcutIsShownAndChangedInTheDesktop)
{
    const QByteArray desktop = qgetenv("XDG_CURRENT_DESKTOP");
    qputenv("XDG_CURRENT_DESKTOP", "KDE");
    FakeDesktopShortcut portal;
    m_view = std::make_unique<AccountSettingsView>(*m_model, std::make_unique<FakeRecording>(m_recording),
                                                   &m_startAtLogin, nullptr, nullptr, &portal);
    m_view->show();
    const QString stored = ShortcutText::display(m_model->prefs().shortcut, u"en");

    // Asking: the stored shortcut, nothing amiss yet.
    EXPECT_EQ(part<QLabel>("shortcutDisplay")->text(), stored);
    EXPECT_FALSE(shown("desktopHolds"));
    EXPECT_FALSE(shown("shortcutOff"));

    portal.report(DesktopShortcut::State::bound, u"Shift+Super+P"_s);
    EXPECT_EQ(part<QLabel>("shortcutDisplay")->text(), u"Super+Shift+P"_s);
    EXPECT_TRUE(shown("desktopHolds"));
    EXPECT_EQ(part<QLabel>("desktopHolds")->text(), t("desktopHoldsShortcut"));
    EXPECT_TRUE(part<QPushButton>("record")->isEnabled());
    EXPECT_EQ(part<QPushButton>("record")->text(), t("record"));
    pictureShortcutCard(*m_model, *m_view, u"desktop"_s);
    m_model->updatePrefs([](Preferences &prefs) { prefs.locale = u"es"_s; });
    EXPECT_EQ(part<QLabel>("shortcutDisplay")->text(), u"Super+May\u00FAs+P"_s);
    m_model->updatePrefs([](Preferences &prefs) { prefs.locale = u"en"_s; });

    click("record");
    EXPECT_EQ(portal.configured, 1);
    EXPECT_FALSE(m_model->recordingShortcut()) << "the desktop's key is not recorded here";
    EXPECT_EQ(part<QLabel>("desktopHolds")->text(), t("desktopHoldsShortcut"));
    // Settings that do not open say so, where the desktop's key is shown.
    portal.opens = false;
    click("record");
    EXPECT_EQ(part<QLabel>("desktopHolds")->text(), t("desktopShortcutUnreachable"));
    pictureShortcutCard(*m_model, *m_view, u"desktop-unreachable"_s);

    // The desktop let it go (refused, gone, nothing bound): the stored shortcut and, once the
    // shell finds no other way, the help for binding --toggle.
    portal.report(DesktopShortcut::State::unavailable, QString());
    m_model->setShortcutActive(false);
    EXPECT_EQ(part<QLabel>("shortcutDisplay")->text(), stored);
    EXPECT_FALSE(shown("desktopHolds"));
    EXPECT_TRUE(shown("shortcutOff"));
    // A bound shortcut without a key counts as none.
    portal.report(DesktopShortcut::State::unbound, QString());
    EXPECT_FALSE(shown("desktopHolds"));
    qputenv("XDG_CURRENT_DESKTOP", desktop);
}
