/*
 * Checks the app model from three sides: its own state, the token in the vault and the requests
 * the service counted. A test first gives the service its orders and faults, then signs in, either
 * through the fake browser or by storing a token directly, and then starts the action. Sign-ins
 * and jobs run as coroutines, so a test spins until connecting() or busy() turns false before it
 * reads the result. Direct sign-in makes a "me" request of its own, so tests that count refreshes
 * take the count after it and compare with that.
 */
#include "L10n.h"
#include "ModelHarness.h"
#include "ServiceTest.h"
#include "Spin.h"

#include <gtest/gtest.h>

#include <QTcpServer>

#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QUrlQuery>

using namespace parlo;
using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

// The model driven end to end against the reference service, with zero-length pauses
// and desktop fakes. Requests are counted on the service's side.
class AppModelServiceTest : public ServiceTest {
protected:
    void SetUp() override
    {
        ServiceTest::SetUp();
        makeModel(fixedPause(0ms));
    }

    // Replaces the harness's model, so a test that wants other pauses calls this before it signs
    // in or sets any state. The settings callback belongs to the model and has to be set again on
    // each new one.
    void makeModel(Pause pause)
    {
        m_model = &m_harness.make(s_service->baseUrl(), std::move(pause));
        m_model->showSettings = [this] { ++m_settingsShown; };
    }

    // A failed ASSERT leaves only this helper; the calling test carries on with the failure
    // recorded.
    void control(const QJsonObject &order) { ASSERT_TRUE(s_service->control(order)) << s_service->errorString().toStdString(); }
    void fault(const QJsonObject &f) { control({{u"faults"_s, QJsonArray{f}}}); }
    // The browser confirms the request the way the page's Confirm button does.
    void confirmInBrowser()
    {
        // The handler sees only pages opened after this call, so it must be installed before the
        // sign-in it is to confirm.
        m_browser.onOpen = [](const QUrl &url) {
            const QUrlQuery query(url);
            for (const auto &[key, value] : query.queryItems()) {
                if (key == u"request" || key == u"id")
                    s_service->confirm(value, QString());
            }
        };
        control({{u"autoConfirm"_s, true}});
    }
    std::optional<QString> storedToken() const { return m_model->api().vault().read(); }
    QString t(const char *key) const { return L10n::text(QString::fromUtf8(key), m_model->prefs().locale); }

    // Signs in with a token made by the service, the way a finished sign-in leaves things.
    void signInDirectly(const QString &account = u"demo"_s)
    {
        // save returns a value that is false on success, hence ASSERT_FALSE. The refresh then
        // loads the account with the stored token.
        ASSERT_FALSE(m_model->api().vault().save(s_service->issueToken(account)));
        // await is true once the task has finished, even if the service answered with an error, so
        // the account is checked separately.
        ASSERT_TRUE(await(m_model->refresh()));
        ASSERT_TRUE(m_model->account());
    }
    void readyToGenerate(const QString &source = u"Can you send me the prices for next week?"_s)
    {
        signInDirectly();
        // The service without a model said so at the refresh; the consent is given for that.
        ASSERT_EQ(m_model->destination(), u"local"_s);
        m_model->setConsent(true);
        m_model->setSource(source);
        m_model->setAction(ParloAction::reply);
    }

    ModelHarness m_harness;
    AppModel *m_model = nullptr;
    // This reference and the next bind to members of m_harness, which therefore has to be declared
    // above them.
    FakeBrowser &m_browser = m_harness.browser;
    std::shared_ptr<MemorySecretStore> &m_secrets = m_harness.secrets;
    int m_settingsShown = 0;
};

TEST_F(AppModelServiceTest, SignInThroughTheBrowser)
{
    confirmInBrowser();
    m_model->connectAccount();
    EXPECT_TRUE(m_model->connecting());
    ASSERT_TRUE(spinUntil([&] { return !m_model->connecting(); }));
    EXPECT_EQ(m_model->message(), t("savedOK"));
    EXPECT_EQ(m_model->confirmation(), QString());
    ASSERT_EQ(m_browser.opened.size(), 1);
    // The address handed to the browser must pass the API's own check for verification addresses.
    EXPECT_TRUE(m_model->api().trustedVerificationURL(m_browser.opened.first().toString()));
    ASSERT_TRUE(storedToken());
    ASSERT_TRUE(m_model->account());
    EXPECT_EQ(m_model->prefs().activeProfileId, m_model->account()->profiles.first().id);
    // The number of polls depends on when the confirmation arrives, so only a minimum is fixed;
    // the account is loaded exactly once.
    EXPECT_GE(s_service->count(u"auth/desktop/poll"_s), 1);
    EXPECT_EQ(s_service->count(u"me"_s), 1);
}

TEST_F(AppModelServiceTest, SignInExpiresAfterItsPolls)
{
    // Each pair is a lifetime and the polls it allows: 7 gives 3 polls, while 1, 0 and -5 end
    // before the first. The pauses have zero length, so the sign-in has to stop by counting its
    // polls and not by watching the clock.
    const std::pair<qint64, int> cases[] = {{7, 3}, {1, 0}, {0, 0}, {-5, 0}};
    for (const auto &[ttl, polls] : cases) {
        // Without the reset the counts would add up: the 3 polls of the first case would still be
        // there when the second expects 0.
        ASSERT_TRUE(s_service->reset());
        control({{u"signInTtl"_s, ttl}});
        m_model->connectAccount();
        ASSERT_TRUE(spinUntil([&] { return !m_model->connecting(); }));
        EXPECT_EQ(m_model->message(), u"Connection expired. Please start again."_s) << ttl;
        EXPECT_EQ(s_service->count(u"auth/desktop/poll"_s), polls) << ttl;
        EXPECT_FALSE(storedToken());
    }
}

// When the start request itself fails there is no page to open, and the service's own message is
// shown unchanged.
TEST_F(AppModelServiceTest, SignInFailuresShowTheirText)
{
    fault({{u"endpoint"_s, u"auth/desktop/start"_s}, {u"status"_s, 503}, {u"error"_s, u"unavailable"_s},
           {u"message"_s, u"Down for maintenance."_s}});
    m_model->connectAccount();
    ASSERT_TRUE(spinUntil([&] { return !m_model->connecting(); }));
    EXPECT_EQ(m_model->message(), u"Down for maintenance."_s);
    EXPECT_TRUE(m_browser.opened.isEmpty());
}

// Nothing listens at the address: the sign-in ends (it does not hang in "connecting") and
// says, in the interface language, that the service is not running.
TEST_F(AppModelServiceTest, SignInWithTheServiceStoppedEndsAndSaysHowToStartIt)
{
    QUrl stopped = s_service->baseUrl();
    {
        // The system picks a free port for this listener, which closes at the end of the block.
        // The address then points at a port that was just released.
        QTcpServer closed;
        ASSERT_TRUE(closed.listen(QHostAddress::LocalHost));
        stopped.setPort(closed.serverPort());
    }
    m_model = &m_harness.make(stopped, fixedPause(0ms));
    // The locale is set before the sign-in because t() reads it from the model's preferences, and
    // the expected text must be in the same language as the message.
    m_model->updatePrefs([](Preferences &p) { p.locale = u"es"_s; });
    m_model->connectAccount();
    EXPECT_TRUE(m_model->connecting());
    ASSERT_TRUE(spinUntil([&] { return !m_model->connecting(); }));
    EXPECT_EQ(m_model->message(), t("serviceNotRunning"));
    // Comparing with t() alone would also pass if both sides fell back to another language; the
    // literal text pins it to Spanish.
    EXPECT_TRUE(m_model->message().startsWith(u"El servicio de Kestrin Parlo no está en marcha"_s));
    EXPECT_TRUE(m_browser.opened.isEmpty());
}

TEST_F(AppModelServiceTest, CancellingDuringThePauseLeavesNoMessage)
{
    makeModel(pauseFor); // real pauses: the cancel arrives during the first one
    m_model->connectAccount();
    // A confirmation to show means that the start request has been answered and the sign-in has
    // moved on to its pause. The poll count of 0 below proves that the cancel came before the
    // first poll.
    ASSERT_TRUE(spinUntil([&] { return !m_model->confirmation().isEmpty(); }));
    m_model->connectionTask().cancel();
    ASSERT_TRUE(spinUntil([&] { return !m_model->connecting(); }));
    EXPECT_EQ(m_model->message(), QString());
    EXPECT_EQ(m_model->confirmation(), QString());
    EXPECT_EQ(s_service->count(u"auth/desktop/poll"_s), 0);
}

TEST_F(AppModelServiceTest, ASupersededSignInLeavesTheNewOneAlone)
{
    // The new sign-in is still in its own 300 ms pause during the 50 ms spin below, so if
    // connecting() turned false there, the old task would have done it. The browser confirms only
    // from the second sign-in on, which leaves the first one unconfirmed.
    makeModel(fixedPause(300ms));
    m_model->connectAccount();
    ASSERT_TRUE(spinUntil([&] { return !m_model->confirmation().isEmpty(); }));
    confirmInBrowser();
    m_model->connectAccount();
    EXPECT_TRUE(m_model->connecting());
    spinFor(50); // the first task wakes from its pause and ends
    EXPECT_TRUE(m_model->connecting()) << "the old task must not end the new sign-in";
    ASSERT_TRUE(spinUntil([&] { return !m_model->connecting(); }));
    EXPECT_EQ(m_model->message(), t("savedOK"));
    EXPECT_TRUE(m_model->account());
}

TEST_F(AppModelServiceTest, SigningInOverAnotherAccountRevokesItsToken)
{
    const QString old = s_service->issueToken(u"other"_s);
    // The old token is stored without a refresh, so the model has a token to replace but has
    // loaded no account for it.
    ASSERT_FALSE(m_model->api().vault().save(old));
    confirmInBrowser();
    m_model->connectAccount();
    ASSERT_TRUE(spinUntil([&] { return !m_model->connecting(); }));
    EXPECT_EQ(m_model->message(), t("savedOK"));
    ASSERT_TRUE(storedToken());
    EXPECT_NE(*storedToken(), old);
    EXPECT_EQ(s_service->count(u"auth/logout"_s), 1);

    // The old token no longer opens the account.
    ParloAPI probe(s_service->baseUrl(), std::make_shared<MemorySecretStore>());
    // The probe has an empty store of its own and takes the old token through its options, so the
    // model's vault is not touched.
    ParloAPI::Options options;
    options.token = old;
    auto me = await(probe.request<AccountState>(u"me"_s, options));
    ASSERT_TRUE(me);
    // The outer value says that the request finished, the inner one holds the account or the
    // error; here it must be the error.
    EXPECT_TRUE(!*me && me->error().isAPIError(u"sign_in_required"));
}

// The service has already issued a token by the time the vault refuses to keep it. The model must
// log that token out, or it would stay valid with nobody holding it, which is why one logout is
// expected.
TEST_F(AppModelServiceTest, RefusedVaultRevokesTheNewToken)
{
    confirmInBrowser();
    m_secrets->setRefusing(true);
    m_model->connectAccount();
    ASSERT_TRUE(spinUntil([&] { return !m_model->connecting(); }));
    EXPECT_EQ(m_model->message(), u"Unlock your login keyring and try connecting again."_s);
    EXPECT_EQ(s_service->count(u"auth/logout"_s), 1);
    EXPECT_FALSE(m_model->account());
}

// Without a stored token a refresh sends no request and leaves the message alone. With one, a 401
// that says sign_in_required removes both the account and the token and shows the service's text.
TEST_F(AppModelServiceTest, RefreshRules)
{
    m_model->setMessage(u"kept"_s);
    ASSERT_TRUE(await(m_model->refresh()));
    EXPECT_FALSE(m_model->account());
    EXPECT_EQ(m_model->message(), u"kept"_s) << "signed out: no message";
    EXPECT_EQ(s_service->count(u"me"_s), 0);

    signInDirectly();
    fault({{u"endpoint"_s, u"me"_s}, {u"status"_s, 401}, {u"error"_s, u"sign_in_required"_s},
           {u"message"_s, u"Your session ended. Sign in again."_s}});
    ASSERT_TRUE(await(m_model->refresh()));
    EXPECT_FALSE(m_model->account());
    EXPECT_FALSE(storedToken());
    EXPECT_EQ(m_model->message(), u"Your session ended. Sign in again."_s);
}

// A server error says nothing about the token, so unlike the 401 above it must not sign the user
// out. The general text stands in for the message this answer lacks.
TEST_F(AppModelServiceTest, OtherRefreshFailuresKeepTheAccount)
{
    signInDirectly();
    fault({{u"endpoint"_s, u"me"_s}, {u"status"_s, 500}, {u"body"_s, u"html"_s}});
    ASSERT_TRUE(await(m_model->refresh()));
    EXPECT_TRUE(m_model->account());
    EXPECT_TRUE(storedToken());
    EXPECT_EQ(m_model->message(), u"Please try again."_s);
}

TEST_F(AppModelServiceTest, ARefreshThatReturnsAfterSignOutIsDropped)
{
    signInDirectly();
    fault({{u"endpoint"_s, u"me"_s}, {u"delayMs"_s, 400}});
    bool finished = false;
    // The captures live in the lambda object and not in the coroutine's frame, so the lambda has a
    // name and the test waits for finished before it goes out of scope.
    auto run = [&]() -> QCoro::Task<void> {
        co_await m_model->refresh();
        finished = true;
    };
    run();
    // The first request came from signInDirectly. A count of 2 means that the delayed one has
    // reached the service, so the sign-out happens while its answer is pending.
    ASSERT_TRUE(spinUntil([&] { return s_service->count(u"me"_s) == 2; }));
    m_model->disconnectAccount();
    ASSERT_TRUE(spinUntil([&] { return finished; }));
    EXPECT_FALSE(m_model->account());
    EXPECT_FALSE(storedToken());
}

TEST_F(AppModelServiceTest, RefreshChoosesTheFirstProfileWhenTheActiveOneIsGone)
{
    // The preference is set before the sign-in, so that the refresh finds an active profile the
    // account does not have.
    m_model->updatePrefs([](Preferences &p) { p.activeProfileId = u"gone"_s; });
    signInDirectly();
    EXPECT_EQ(m_model->prefs().activeProfileId, m_model->account()->profiles.first().id);
}

TEST_F(AppModelServiceTest, JobCompletesOnTheFifthFetch)
{
    // Four fetches find the job unfinished and the next one finds it done, which makes the 5
    // counted below.
    control({{u"jobPolls"_s, 4}});
    readyToGenerate();
    const int meBefore = s_service->count(u"me"_s);
    m_model->generate();
    EXPECT_TRUE(m_model->busy());
    ASSERT_TRUE(m_model->generationID());
    ASSERT_TRUE(spinUntil([&] { return !m_model->busy(); }));
    EXPECT_FALSE(m_model->draft().isEmpty());
    EXPECT_EQ(m_model->resultTranslation(), QString());
    EXPECT_EQ(m_model->message(), QString());
    EXPECT_EQ(s_service->count(u"jobs"_s), 5);
    EXPECT_EQ(s_service->count(u"me"_s), meBefore + 1) << "the account is refreshed after the job";

    const QJsonObject sent = QJsonDocument::fromJson(
        s_service->stats()[u"last"_s].toObject()[u"generate"_s].toObject()[u"body"_s].toString().toUtf8()).object();
    // QJsonObject::keys() returns the keys sorted, so this list has to stay in alphabetical order.
    // Comparing whole lists also catches a key that should not be sent.
    const QStringList keys{u"action"_s, u"interfaceLanguage"_s, u"profileId"_s, u"requestId"_s, u"text"_s,
                           u"translationTarget"_s};
    EXPECT_EQ(sent.keys(), keys);
    // A UUID without braces has 32 hex digits and 4 hyphens, 36 characters; with braces it would
    // have 38.
    EXPECT_EQ(sent[u"requestId"_s].toString().size(), 36);
    EXPECT_EQ(sent[u"requestId"_s].toString(), sent[u"requestId"_s].toString().toLower());
}

// The result comes with the answer to the generate request, so no job is fetched. Translate fills
// resultTranslation, which the reply in the test above leaves empty.
TEST_F(AppModelServiceTest, ImmediateCompletionAndTranslation)
{
    control({{u"jobOutcome"_s, u"immediate"_s}});
    readyToGenerate();
    m_model->setAction(ParloAction::translate);
    m_model->generate();
    ASSERT_TRUE(spinUntil([&] { return !m_model->busy(); }));
    EXPECT_EQ(s_service->count(u"jobs"_s), 0);
    EXPECT_FALSE(m_model->draft().isEmpty());
    EXPECT_FALSE(m_model->resultTranslation().isEmpty());
}

TEST_F(AppModelServiceTest, FailedJobsShowTheirText)
{
    const std::pair<const char *, QString> cases[] = {
        {"fail", u"The draft could not be written. Please try again."_s},
        {"fail-without-error", u"Please try again."_s},
    };
    readyToGenerate();
    for (const auto &[outcome, message] : cases) {
        control({{u"jobOutcome"_s, QString::fromUtf8(outcome)}, {u"jobPolls"_s, 1}});
        // A failed job is followed by an account refresh just like a finished one, so the count
        // must grow by one in each case.
        const int meBefore = s_service->count(u"me"_s);
        m_model->generate();
        ASSERT_TRUE(spinUntil([&] { return !m_model->busy(); }));
        EXPECT_EQ(m_model->message(), message) << outcome;
        EXPECT_EQ(m_model->draft(), QString()) << outcome;
        EXPECT_EQ(s_service->count(u"me"_s), meBefore + 1) << outcome;
    }

    // Here the generate request itself is refused, so the text comes from its error answer and not
    // from a job.
    fault({{u"endpoint"_s, u"generate"_s}, {u"status"_s, 402}, {u"error"_s, u"limit_reached"_s},
           {u"message"_s, u"No AI actions left."_s}});
    m_model->generate();
    ASSERT_TRUE(spinUntil([&] { return !m_model->busy(); }));
    EXPECT_EQ(m_model->message(), u"No AI actions left."_s);
}

TEST_F(AppModelServiceTest, AJobThatNeverEndsStopsAfter120Fetches)
{
    control({{u"jobOutcome"_s, u"never"_s}});
    readyToGenerate();
    const int meBefore = s_service->count(u"me"_s);
    m_model->generate();
    // Even with zero-length pauses 120 fetches are 120 round trips, so the wait gets a longer
    // limit of its own.
    ASSERT_TRUE(spinUntil([&] { return !m_model->busy(); }, 60000));
    EXPECT_EQ(s_service->count(u"jobs"_s), 120);
    EXPECT_EQ(m_model->message(), u"Still processing. Refresh your account before retrying."_s);
    EXPECT_EQ(s_service->count(u"me"_s), meBefore) << "no refresh after the budget";
}

TEST_F(AppModelServiceTest, SigningOutDuringAJobShowsNothing)
{
    control({{u"jobOutcome"_s, u"never"_s}});
    readyToGenerate();
    m_model->generate();
    // Two fetches show that the polling loop is running, not just that the job was started.
    ASSERT_TRUE(spinUntil([&] { return s_service->count(u"jobs"_s) >= 2; }));
    m_model->disconnectAccount();
    EXPECT_FALSE(m_model->busy());
    const int fetches = s_service->count(u"jobs"_s);
    spinFor(200);
    EXPECT_EQ(m_model->draft(), QString());
    EXPECT_EQ(m_model->message(), QString());
    EXPECT_FALSE(m_model->busy());
    // One fetch may already be on its way at the sign-out, so one more is allowed. With
    // zero-length pauses, a loop that kept going would pass that quickly.
    EXPECT_LE(s_service->count(u"jobs"_s), fetches + 1);
    EXPECT_FALSE(m_model->account());
}

TEST_F(AppModelServiceTest, SigningOutDuringAJobFetchShowsNothingAndLoadsNothing)
{
    control({{u"jobPolls"_s, 0}});
    // The delay holds the fetch open for a second, so the sign-out lands while the model waits for
    // an answer and not between two fetches.
    fault({{u"endpoint"_s, u"jobs"_s}, {u"delayMs"_s, 1000}});
    readyToGenerate();
    m_model->generate();
    ASSERT_TRUE(spinUntil([&] { return s_service->count(u"jobs"_s) == 1; }));
    // Counted once the job is being fetched, so that the refresh made by readyToGenerate is
    // already included.
    const int meBefore = s_service->count(u"me"_s);
    m_model->disconnectAccount(); // the fetch is in flight
    EXPECT_FALSE(m_model->busy());
    spinFor(300);
    EXPECT_EQ(m_model->message(), QString());
    EXPECT_EQ(m_model->draft(), QString());
    EXPECT_EQ(s_service->count(u"me"_s), meBefore) << "no account refresh with the revoked token";
}

TEST_F(AppModelServiceTest, SigningOutWhileTheSignInLoadsTheAccountSaysNothing)
{
    confirmInBrowser();
    // The delay holds the sign-in at its last stage, where the token is obtained and the account
    // is still loading.
    fault({{u"endpoint"_s, u"me"_s}, {u"delayMs"_s, 600}});
    m_model->connectAccount();
    ASSERT_TRUE(spinUntil([&] { return s_service->count(u"me"_s) == 1; }));
    m_model->disconnectAccount();
    ASSERT_TRUE(spinUntil([&] { return !m_model->connecting(); }));
    // 800 ms outlasts the 600 ms delay, so a late answer that was not dropped would show up as an
    // account or a message.
    spinFor(800);
    EXPECT_EQ(m_model->message(), QString()) << "not the saved text after signing out";
    EXPECT_FALSE(m_model->account());
    EXPECT_FALSE(storedToken());
}

TEST_F(AppModelServiceTest, NoTaskResumesIntoADestroyedModel)
{
    // Real pauses: the job and the sign-in are both waiting when the model goes.
    makeModel(pauseFor);
    control({{u"jobOutcome"_s, u"never"_s}});
    readyToGenerate();
    m_model->generate();
    ASSERT_TRUE(spinUntil([&] { return s_service->count(u"generate"_s) == 1; }));
    // The count above says only that the service received the request; this gives its answer time
    // to reach the model, so that the job gets to its pause.
    spinFor(50);
    m_model->connectAccount();
    ASSERT_TRUE(spinUntil([&] { return !m_model->confirmation().isEmpty(); }));
    // The harness owns the model, so this destroys it with both tasks still waiting. m_model is
    // cleared because it would dangle. Steady counts after the spin show that neither loop went
    // on.
    m_harness.model.reset();
    m_model = nullptr;
    const int fetches = s_service->count(u"jobs"_s);
    const int polls = s_service->count(u"auth/desktop/poll"_s);
    spinFor(2500); // past both pauses
    EXPECT_EQ(s_service->count(u"jobs"_s), fetches);
    EXPECT_EQ(s_service->count(u"auth/desktop/poll"_s), polls);
}

TEST_F(AppModelServiceTest, ClearDraftDuringAFetch)
{
    // The delayed fetch would report a failed job, so a draft that was cleared without dropping
    // the job would show up as an error message. The 1300 ms spin goes past the 1000 ms delay to
    // give it the chance.
    control({{u"jobOutcome"_s, u"fail"_s}, {u"jobPolls"_s, 0}});
    fault({{u"endpoint"_s, u"jobs"_s}, {u"delayMs"_s, 1000}});
    readyToGenerate();
    m_model->setMessage(u"before"_s);
    m_model->generate();
    ASSERT_TRUE(spinUntil([&] { return s_service->count(u"jobs"_s) == 1; }));
    m_model->clearDraft();
    EXPECT_FALSE(m_model->busy());
    spinFor(1300);
    EXPECT_EQ(m_model->message(), QString()) << "generate cleared it; the aborted job shows nothing";
    EXPECT_FALSE(m_model->busy());
    EXPECT_EQ(m_model->draft(), QString());
}

TEST_F(AppModelServiceTest, AChangedTokenEndsTheJobQuietly)
{
    control({{u"jobOutcome"_s, u"never"_s}});
    readyToGenerate();
    m_model->generate();
    ASSERT_TRUE(spinUntil([&] { return s_service->count(u"jobs"_s) >= 1; }));
    // The token is swapped in the vault without telling the model, so the running job has to
    // notice it by itself. The empty message tells this end apart from running out of fetches,
    // which leaves the "Still processing" text.
    ASSERT_FALSE(m_model->api().vault().save(s_service->issueToken()));
    ASSERT_TRUE(spinUntil([&] { return !m_model->busy(); }));
    EXPECT_EQ(m_model->message(), QString());
    EXPECT_EQ(m_model->draft(), QString());
}

TEST_F(AppModelServiceTest, ChooseStartsTheJobWhenEverythingIsReady)
{
    control({{u"jobOutcome"_s, u"immediate"_s}});
    readyToGenerate();
    int shown = 0;
    m_model->showResult = [&] { ++shown; };
    m_model->choose(ParloAction::rewrite);
    // The result window is asked for inside choose itself, before the job has finished, so no spin
    // is needed for this check.
    EXPECT_EQ(shown, 1);
    EXPECT_TRUE(m_model->busy());
    ASSERT_TRUE(spinUntil([&] { return !m_model->busy(); }));
    EXPECT_FALSE(m_model->draft().isEmpty());
}

TEST_F(AppModelServiceTest, SavingAProfile)
{
    signInDirectly();
    BusinessProfile edited = m_model->account()->profiles.first();
    edited.tone = u"Friendly and brief"_s;
    // Emptied to check that an empty list is sent as an array and not left out of the request.
    edited.prices.clear();
    const int meBefore = s_service->count(u"me"_s);
    ASSERT_TRUE(await(m_model->saveProfile(edited)));
    EXPECT_EQ(m_model->message(), t("savedOK"));
    EXPECT_EQ(s_service->count(u"me"_s), meBefore + 1);
    // The profile is read from the account that the refresh after the save brought back, so it
    // shows what the service stored.
    EXPECT_EQ(m_model->account()->profiles.first().tone, u"Friendly and brief"_s);
    EXPECT_TRUE(m_model->account()->profiles.first().prices.isEmpty());
    const QJsonObject sent = QJsonDocument::fromJson(
        s_service->stats()[u"last"_s].toObject()[u"profiles"_s].toObject()[u"body"_s].toString().toUtf8()).object();
    EXPECT_TRUE(sent[u"prices"_s].isArray());

    fault({{u"endpoint"_s, u"profiles"_s}, {u"status"_s, 422}, {u"error"_s, u"invalid_profile"_s},
           {u"message"_s, u"The profile needs a name."_s}});
    ASSERT_TRUE(await(m_model->saveProfile(edited)));
    EXPECT_EQ(m_model->message(), u"The profile needs a name."_s);
    EXPECT_EQ(s_service->count(u"me"_s), meBefore + 1) << "no refresh after a failure";

    // Starts the last case afresh, which is why it signs in again with a new token.
    ASSERT_TRUE(s_service->reset());
    signInDirectly();
    // The status says success but the empty object holds no profile, so the answer cannot be read
    // as a saved one and the message has to mention the profile.
    fault({{u"endpoint"_s, u"profiles"_s}, {u"status"_s, 200}, {u"body"_s, u"raw"_s}, {u"text"_s, u"{}"_s}});
    ASSERT_TRUE(await(m_model->saveProfile(edited)));
    EXPECT_TRUE(m_model->message().contains(u"profile"_s)) << m_model->message().toStdString();
}

} // namespace
