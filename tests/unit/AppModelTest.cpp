/*
 * Drives AppModel through its public calls, with a fake selection and a fake clipboard in place of
 * the real ones. A typical test first sets state (account, destination, consent, preferences,
 * source or draft), then calls one operation, then reads the outcome from the status message, the
 * draft, the callback counters and the preferences file on disk. The order of the setup matters: a
 * consent is refused until a destination is known, and generate() stops at the first condition
 * that is not met. Tests that need a special file on disk prepare it first and then build a new
 * model over it, which replaces the one the fixture made.
 */
#include "L10n.h"
#include "ModelHarness.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSignalSpy>
#include <QTemporaryDir>

using namespace parlo;
using namespace Qt::StringLiterals;

namespace {

// Only the id varies, and it is repeated in the name: p1 gives "Profile p1". The tests tell
// profiles apart by the id.
BusinessProfile makeProfile(const QString &id)
{
    return BusinessProfile{id, u"Profile "_s + id, u"Kestrin"_s, u"English"_s, u"Warm"_s, u""_s, {}, std::nullopt};
}

// An empty list is a meaningful argument: it gives an account that is signed in but has no profile
// to work with.
AccountState makeAccount(QList<BusinessProfile> profiles)
{
    return AccountState{Account{u"a1"_s, u"demo@kestrin.example"_s},
                        Entitlement{u"pro"_s, u"Pro"_s, 100, 0, 100, std::nullopt}, std::move(profiles)};
}

// A model wired to fakes, a private preferences file and no reachable service.
class AppModelTest : public ::testing::Test {
protected:
    // A model exists before the test body runs; a test that needs another preferences file calls
    // makeModel again.
    AppModelTest() { makeModel(QString()); }

    // May be called again within a test. The callbacks belong to the model object, so they are
    // hooked up anew each time, while the counters keep their values. The harness holds one model,
    // so a QSignalSpy or pointer made for the former one is of no use afterwards. registerShortcut
    // is left unset here; a test that needs it sets it after this call.
    void makeModel(const QString &prefsPath)
    {
        m_model = &m_harness.make(QUrl(u"http://127.0.0.1:1/parlo/"_s), fixedPause(std::chrono::milliseconds(0)), prefsPath);
        m_model->showResult = [this] { ++m_resultShown; };
        m_model->showSettings = [this] { ++m_settingsShown; };
        m_model->closeOverlays = [this] { ++m_overlaysClosed; };
        m_model->editSnippet = [this](qsizetype index) { m_edited.append(index); };
    }

    // The locale is read at the time of the call, so after a change of language the same key gives
    // the expectation in the new one.
    QString t(const char *key) const { return L10n::text(QString::fromUtf8(key), m_model->prefs().locale); }
    // Reads the disk and not the model's memory, which is how a test proves that a save took
    // place. A file that is missing or holds no JSON object gives an empty object, whose values
    // read as empty strings, rather than a test failure.
    QJsonObject storedFile() const
    {
        QFile f(m_model->store().url());
        return f.open(QIODevice::ReadOnly) ? QJsonDocument::fromJson(f.readAll()).object() : QJsonObject();
    }
    // Puts the snippets and the visible count in place with a single preference change. It goes
    // around saveSnippet and its checks, so blank texts can be stored and slots beyond the visible
    // count filled. The indices are used as given and must name existing slots.
    void fillSlots(std::initializer_list<std::pair<qsizetype, Snippet>> filled, qint64 count = 3)
    {
        m_model->updatePrefs([&](Preferences &p) {
            for (const auto &[index, snippet] : filled)
                p.snippets[index] = snippet;
            p.snippetCount = count;
        });
    }

    // Must stay ahead of the references below: members are initialised in the order of their
    // declaration, and the references bind to parts of the harness.
    ModelHarness m_harness;
    QTemporaryDir &m_dir = m_harness.dir;
    FakeSelection &m_selection = m_harness.selection;
    FakeClipboard &m_clipboard = m_harness.clipboard;
    // Not owned. It points at the model the harness holds, and is set again whenever a new one is
    // made.
    AppModel *m_model = nullptr;
    int m_resultShown = 0;
    int m_settingsShown = 0;
    int m_overlaysClosed = 0;
    QList<qsizetype> m_edited;
};

// Building a model must not create a file: the store already knows its path, but nothing stands
// there until the first change is saved.
TEST_F(AppModelTest, FreshStartHasTheInitialValuesAndWritesNothing)
{
    EXPECT_EQ(m_model->layoutFrom(), u"en"_s);
    EXPECT_EQ(m_model->layoutTo(), u"uk"_s);
    EXPECT_EQ(m_model->settingsTab(), u"account"_s);
    EXPECT_EQ(m_model->action(), ParloAction::reply);
    EXPECT_TRUE(m_model->accessibility());
    EXPECT_FALSE(m_model->account());
    EXPECT_EQ(m_model->message(), QString());
    EXPECT_EQ(m_model->prefs(), Preferences());
    EXPECT_FALSE(m_model->generationID());
    EXPECT_FALSE(QFile::exists(m_model->store().url()));
}

// With no account, or an account without profiles, there is no active profile. Otherwise the
// stored id picks one, and an id that matches none falls back to the first in the list.
TEST_F(AppModelTest, ActiveProfile)
{
    EXPECT_FALSE(m_model->profile());
    m_model->setAccount(makeAccount({}));
    EXPECT_FALSE(m_model->profile());
    m_model->setAccount(makeAccount({makeProfile(u"p1"_s), makeProfile(u"p2"_s)}));
    EXPECT_EQ(m_model->profile()->id, u"p1"_s) << "no match: the first profile";
    m_model->updatePrefs([](Preferences &p) { p.activeProfileId = u"p2"_s; });
    EXPECT_EQ(m_model->profile()->id, u"p2"_s);
}

TEST_F(AppModelTest, EveryPreferenceAssignmentWritesTheWholeFile)
{
    QSignalSpy changed(m_model, &AppModel::prefsChanged);
    m_model->updatePrefs([](Preferences &p) { p.translationTarget = u"Polski"_s; });
    EXPECT_EQ(changed.count(), 1);
    const QJsonObject file = storedFile();
    EXPECT_EQ(file.value(u"translationTarget"_s).toString(), u"Polski"_s);
    // Ten top-level keys, though only one value was changed. Adding or dropping a stored
    // preference means changing this number.
    EXPECT_EQ(file.size(), 10);
}

TEST_F(AppModelTest, FailedPreferenceSaveShowsWhyAndKeepsTheValue)
{
    // An ordinary file stands where the path needs a folder. The folder cannot be made below it
    // whatever rights the test runs with, which removing write permission would not ensure.
    QFile blocker(m_dir.filePath(u"blocker"_s));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    makeModel(m_dir.filePath(u"blocker/Kestrin Parlo/preferences.json"_s));
    m_model->updatePrefs([](Preferences &p) { p.consent = true; });
    // updatePrefs keeps the new value in memory even when the save fails. saveSnippet behaves the
    // other way round, as FailedSnippetSaveChangesNothing shows.
    EXPECT_TRUE(m_model->prefs().consent);
    EXPECT_TRUE(m_model->message().contains(u"could not be created"_s)) << m_model->message().toStdString();

    // A registered shortcut that could not be written says so, not "Saved".
    m_model->setMessage(QString());
    // No value from the callback means the shortcut was registered, so the error expected next can
    // only come from the save. The message was emptied first, or the text of the earlier failure
    // would satisfy the check.
    m_model->registerShortcut = [](const Shortcut &) -> std::optional<QString> { return std::nullopt; };
    m_model->updateShortcut(Shortcut{40, Shortcut::control, u"K"_s});
    EXPECT_TRUE(m_model->message().contains(u"could not be created"_s)) << m_model->message().toStdString();
}

// The model starts from default preferences when its file cannot be read. Saving those over the
// old file would destroy what the user had, so by the end of the first save the old content must
// stand under another name.
TEST_F(AppModelTest, AFileThatDidNotLoadIsKeptAsideBeforeTheFirstSave)
{
    // A full file whose one bad field makes the whole decode fail, and things that are no
    // file of settings at all.
    QJsonArray snippets;
    for (int i = 0; i < 24; ++i)
        snippets.append(QJsonObject{{u"label"_s, u"L%1"_s.arg(i)}, {u"text"_s, u"quick insert %1"_s.arg(i)}});
    // Only "consent" is wrong, a string where true or false belongs. The 24 snippets are well
    // formed, and they are what a plain overwrite would lose.
    const QByteArray damaged =
        QJsonDocument(QJsonObject{{u"consent"_s, u"yes"_s}, {u"snippets"_s, snippets}}).toJson(QJsonDocument::Compact);
    const struct {
        const char *name;
        QByteArray bytes;
        bool folder;
    } cases[] = {
        {"one field of the wrong type", damaged, false},
        {"not JSON", "{\"snippets\":[", false},
        {"a folder in its place", {}, true},
    };
    // Each round has its own folder, deleted when the round ends. The model still points into it
    // then, so nothing may be saved before the next makeModel.
    for (const auto &c : cases) {
        QTemporaryDir dir;
        const QString path = dir.filePath(u"Kestrin Parlo/preferences.json"_s);
        // In the folder case the path of the file itself is made as a directory; in the others
        // only its parent is made, and the bytes are written below.
        QDir().mkpath(c.folder ? path : dir.filePath(u"Kestrin Parlo"_s));
        if (!c.folder) {
            QFile f(path);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(c.bytes);
        }
        // Comes after the file is written, because the model reads its preferences when it is
        // made.
        makeModel(path);
        EXPECT_EQ(m_model->prefs(), Preferences()) << c.name;

        // The first save, made without the user doing anything.
        m_model->updatePrefs([](Preferences &p) { p.activeProfileId = u"bakery"_s; });
        // The name of the kept file has a changing part, hence the pattern. AllEntries is needed
        // because in the last case the thing set aside is a folder.
        const QStringList aside =
            QDir(dir.filePath(u"Kestrin Parlo"_s)).entryList({u"preferences-unreadable-*.json"_s}, QDir::AllEntries);
        // An ASSERT and not an EXPECT: first() on an empty list below would be invalid.
        ASSERT_EQ(aside.size(), 1) << c.name;
        const QString kept = dir.filePath(u"Kestrin Parlo/"_s + aside.first());
        if (!c.folder) {
            QFile f(kept);
            ASSERT_TRUE(f.open(QIODevice::ReadOnly));
            // Byte for byte, so the damaged content was moved or copied and not parsed and written
            // out again.
            EXPECT_EQ(f.readAll(), c.bytes) << c.name;
        }
        EXPECT_EQ(m_model->message(), t("settingsSetAside").arg(kept)) << c.name;
        EXPECT_EQ(storedFile().value(u"activeProfileId"_s).toString(), u"bakery"_s) << c.name;

        // Said once; later saves write over the new file only.
        const Shortcut wanted{40, Shortcut::control, u"K"_s};
        // This model has no registerShortcut callback, so the shortcut is stored directly. The
        // ordinary "saved" text replaces the notice, and the count below stays at one kept file.
        m_model->updateShortcut(wanted);
        EXPECT_EQ(m_model->message(), t("savedOK")) << c.name;
        EXPECT_EQ(QDir(dir.filePath(u"Kestrin Parlo"_s)).entryList({u"preferences-unreadable-*"_s}, QDir::AllEntries).size(),
                  1)
            << c.name;
    }
}

// Both operations end with a "saved" text on a normal day. Here each of them also makes the first
// save over an unreadable file, and the notice naming the kept file has to win, or the user would
// not learn where the old settings went.
TEST_F(AppModelTest, TheNoticeOfAKeptFileIsNotCoveredBySuccessTexts)
{
    const std::function<void(AppModel &)> operations[] = {
        [](AppModel &model) {
            model.registerShortcut = [](const Shortcut &) -> std::optional<QString> { return std::nullopt; };
            model.updateShortcut(Shortcut{40, Shortcut::control, u"K"_s});
        },
        [](AppModel &model) { EXPECT_TRUE(model.saveSnippet(0, Snippet{u""_s, u"hello"_s}, Snippet{})); },
    };
    const QString path = m_harness.defaultPrefsPath();
    for (const auto &operation : operations) {
        // After the first round the save has left a regular file here, and mkpath could not make a
        // folder over it. In the first round there may be nothing to remove, so the result is
        // ignored.
        QFile::remove(path);
        QDir().mkpath(path); // a folder stands where the file belongs
        makeModel(path);
        operation(*m_model);
        EXPECT_TRUE(m_model->message().contains(u"preferences-unreadable-"_s)) << m_model->message().toStdString();
        // The folder is out of the way and a real file has taken its place.
        EXPECT_TRUE(QFileInfo(path).isFile());
    }
}

TEST_F(AppModelTest, ChoosingActions)
{
    QSignalSpy actionChanged(m_model, &AppModel::actionChanged);
    // Choosing "saved" neither changes the current action nor brings up the result window.
    m_model->choose(ParloAction::saved);
    EXPECT_EQ(actionChanged.count(), 0);
    EXPECT_EQ(m_resultShown, 0);

    // Leftovers of an earlier run. They must be gone after choose() even though the new action is
    // refused for want of an account.
    m_model->setMessage(u"old"_s);
    m_model->setSource(u"Hello there"_s);
    m_model->setDraft(u"a reply to an earlier text"_s);
    m_model->choose(ParloAction::reply); // signed out
    EXPECT_EQ(m_resultShown, 1);
    EXPECT_EQ(m_settingsShown, 1);
    EXPECT_EQ(m_model->settingsNeed(), AppModel::SettingsNeed::signIn) << "the account page says why it came";
    EXPECT_EQ(m_model->message(), QString());
    EXPECT_EQ(m_model->draft(), QString()) << "a draft is offered only for the text it was made from";
    EXPECT_FALSE(m_model->busy());

    m_model->setAccount(makeAccount({makeProfile(u"p1"_s)}));
    EXPECT_EQ(m_model->settingsNeed(), AppModel::SettingsNeed::none) << "signing in does what was asked";
    // Signed in now, so the refusal comes from the text: whitespace alone counts as no selection.
    // The action still switches to translate.
    m_model->setSource(u"  \n\t "_s);
    m_model->setDraft(u"a translation of an earlier text"_s);
    m_model->choose(ParloAction::translate);
    EXPECT_EQ(m_model->action(), ParloAction::translate);
    EXPECT_EQ(m_model->message(), t("selectFirst"));
    EXPECT_EQ(m_model->draft(), QString());
    EXPECT_FALSE(m_model->busy());

    // A selection too long to take is refused for its length, fix layout included.
    m_model->setSource(QString());
    // The source is empty as well, which alone would ask the user to select something. The flag
    // has to outrank that, since something was selected.
    m_model->selectionTooLong = true;
    // fixLayout needs neither account nor consent, so it is tried beside an AI action to show that
    // the length limit holds for both.
    for (const ParloAction action : {ParloAction::rewrite, ParloAction::fixLayout}) {
        m_model->setDraft(u"an earlier draft"_s);
        m_model->choose(action);
        EXPECT_EQ(m_model->message(), u"Select at most 16,000 characters."_s) << ParloActions::rawValue(action).toStdString();
        EXPECT_EQ(m_model->draft(), QString());
    }
}

// The status line speaks the interface language of the moment: a text of the table or a
// failure's description follows a change of language; a fixed text stays as it is.
TEST_F(AppModelTest, TheStatusLineFollowsTheInterfaceLanguage)
{
    m_model->setDraft(u"d"_s);
    m_model->copyDraft();
    m_model->updatePrefs([](Preferences &p) { p.locale = u"uk"_s; });
    // No new copy was made after the switch: the message already on show must itself read in
    // Ukrainian.
    EXPECT_EQ(m_model->message(), L10n::text(u"copied", u"uk"));

    m_model->setMessage(u"Select at most 16,000 characters."_s);
    m_model->updatePrefs([](Preferences &p) { p.locale = u"es"_s; });
    EXPECT_EQ(m_model->message(), u"Select at most 16,000 characters."_s);
}

// A translation made for one target is not offered as one for another.
TEST_F(AppModelTest, ADraftKeepsTheTargetItWasMadeFor)
{
    // The conditions generate() asks for, in an order that works: the destination comes before the
    // consent, which is not accepted without one.
    m_model->setAccount(makeAccount({makeProfile(u"p1"_s)}));
    m_model->setDestination(u"local"_s);
    m_model->setConsent(true);
    m_model->updatePrefs([](Preferences &p) { p.translationTarget = u"English"_s; });
    m_model->setAction(ParloAction::translate);
    m_model->setSource(u"Hola"_s);
    m_model->generate();
    EXPECT_EQ(m_model->draftTarget(), u"English"_s);
    // No service will answer the request, so it is dropped and a draft set by hand stands in for
    // the answer.
    m_model->clearDraft();
    m_model->setDraft(u"Hello"_s);
    EXPECT_FALSE(m_model->draftForOtherTarget());
    m_model->updatePrefs([](Preferences &p) { p.translationTarget = u"Polski"_s; });
    // Made for English while the preference now says Polski. The comparison follows the current
    // preference, so changing the target is enough to flag the draft.
    EXPECT_TRUE(m_model->draftForOtherTarget());
    EXPECT_EQ(m_model->draft(), u"Hello"_s) << "kept, and said to be for English";
    m_model->setAction(ParloAction::reply);
    EXPECT_FALSE(m_model->draftForOtherTarget()) << "only translations have a target";
}

// Several conditions can fail at once, and the rows fix which one is reported: consent first, then
// the account, then the text. The first row lacks both consent and account, and only the consent
// is asked for. Note the difference from choose(), which when signed out asks for signIn;
// generate() called directly opens the settings with no need set.
TEST_F(AppModelTest, GenerateChecksInOrder)
{
    // 16,001 characters that trim down to a single one. Only a count taken before trimming refuses
    // it.
    const QString tooLong = u"x"_s + QString(16000, u' ');
    using Need = AppModel::SettingsNeed;
    struct Case {
        const char *name;
        bool consent;
        bool signedIn;
        QString source;
        bool selectionTooLong; // the opening found a selection too long to take
        QString expectedMessage;
        int settingsOpened;
        Need need;        // what the settings window is asked to say and focus
        bool draftKept;   // a refusal of the text drops the draft made from another one
    } cases[] = {
        // Settings comes forward and says it beside the consent box, not in the status line.
        {"no consent, signed out", false, false, u"text"_s, false, QString(), 1, Need::consent, true},
        {"consent, no account", true, false, u"text"_s, false, u"unchanged"_s, 1, Need::none, true},
        {"blank source", true, true, u" \n "_s, false, t("selectFirst"), 0, Need::none, false},
        {"16,001 characters counted before trimming", true, true, tooLong, false,
         u"Select at most 16,000 characters."_s, 0, Need::none, false},
        {"a selection too long to take", true, true, QString(), true, u"Select at most 16,000 characters."_s, 0,
         Need::none, false},
    };
    // Needed before the loop, since setConsent(true) has no effect while the destination is
    // unknown.
    m_model->setDestination(u"local"_s);
    for (const auto &c : cases) {
        // The cases share one model, so whatever the previous one may have left is set again
        // before generate() runs.
        m_settingsShown = 0;
        m_model->setSettingsNeed(Need::none);
        m_model->setConsent(c.consent);
        m_model->setAccount(c.signedIn ? std::optional(makeAccount({makeProfile(u"p1"_s)})) : std::nullopt);
        m_model->setSource(c.source);
        m_model->selectionTooLong = c.selectionTooLong;
        m_model->setDraft(u"a draft of another text"_s);
        // A marker that tells a message left alone from one that was emptied: the first case
        // clears it, the second does not touch it.
        m_model->setMessage(u"unchanged"_s);
        m_model->generate();
        EXPECT_EQ(m_model->message(), c.expectedMessage) << c.name;
        EXPECT_EQ(m_settingsShown, c.settingsOpened) << c.name;
        EXPECT_EQ(m_model->settingsNeed(), c.need) << c.name;
        EXPECT_EQ(m_model->draft().isEmpty(), !c.draftKept) << c.name;
        EXPECT_FALSE(m_model->busy()) << c.name;
        // No id means that no request was started.
        EXPECT_FALSE(m_model->generationID()) << c.name;
    }
    // Left on by the last case. Were it still set, the length refusal could replace the message
    // and hide what the busy state does.
    m_model->selectionTooLong = false;

    m_model->setSource(u"text"_s);
    // Consent, account and text are all in order here, so being busy is the only thing left that
    // can stop the call.
    m_model->setBusy(true);
    m_model->setMessage(u"unchanged"_s);
    m_model->generate();
    EXPECT_EQ(m_model->message(), u"unchanged"_s) << "busy: nothing happens";
}

// A consent lets the text go where it was given for: another destination asks again before
// the next AI action, exactly as no consent does.
TEST_F(AppModelTest, TheConsentHoldsForItsDestinationOnly)
{
    using Need = AppModel::SettingsNeed;
    m_model->setAccount(makeAccount({makeProfile(u"p1"_s)}));
    m_model->setSource(u"text"_s);
    // Resets the counter and the need first, so what is checked comes from this one call: settings
    // opened exactly once, consent asked for, no request started.
    const auto generateAsks = [this](const char *name) {
        m_settingsShown = 0;
        m_model->setSettingsNeed(Need::none);
        m_model->generate();
        EXPECT_EQ(m_model->settingsNeed(), Need::consent) << name;
        EXPECT_EQ(m_settingsShown, 1) << name;
        EXPECT_FALSE(m_model->generationID()) << name;
    };

    generateAsks("the service has not said where the text goes");
    m_model->setConsent(true);
    EXPECT_FALSE(m_model->prefs().consent) << "nothing to consent to yet";

    // One consent is kept at a time, and giving it for a new destination replaces the former. That
    // is why the last step, back at "local", has to ask again although the first step consented to
    // it.
    const struct {
        const char *name;
        QString destination;
    } steps[] = {
        {"no model", u"local"_s},
        {"a local model", u"127.0.0.1:11434"_s},
        {"a remote model", u"api.example.com"_s},
        {"no model again", u"local"_s},
    };
    for (const auto &step : steps) {
        m_model->setDestination(step.destination);
        generateAsks(step.name);
        m_model->setConsent(true);
        EXPECT_TRUE(m_model->consentGiven()) << step.name;
        EXPECT_EQ(storedFile().value(u"consentDestination"_s).toString(), step.destination) << step.name;
        EXPECT_EQ(m_model->settingsNeed(), Need::none) << step.name << ": given, the need is met";
        // The counterpart of generateAsks: with the consent for this very destination in place,
        // the same call starts a request and has an id.
        m_model->generate();
        ASSERT_TRUE(m_model->generationID()) << step.name;
        // Drops the request just started and sets the text again, so that the next round begins
        // from the same state.
        m_model->clearDraft();
        m_model->setSource(u"text"_s);
    }
    // Back where the consent was given, the action that asked no longer waits for it.
    m_model->setDestination(u"api.example.com"_s);
    // The stored consent is for "local" at this point, so the remote destination asks. Going back
    // to "local" then clears that need without a new setConsent.
    generateAsks("given for no model only");
    m_model->setDestination(u"local"_s);
    EXPECT_EQ(m_model->settingsNeed(), Need::none);
    EXPECT_TRUE(m_model->consentGiven());

    m_model->setConsent(false);
    // Withdrawing also empties the stored destination, so no trace of the former choice can match
    // later.
    EXPECT_EQ(storedFile().value(u"consentDestination"_s).toString(), QString());
    generateAsks("withdrawn");
}

// A consent kept from before destinations were kept was given to the vendor's words: it holds
// for the vendor's service and not for this user's own.
TEST_F(AppModelTest, AnEarlierConsentHoldsForTheVendorOnly)
{
    const QString path = m_dir.filePath(u"earlier/preferences.json"_s);
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // Consent without a consentDestination key, the shape of a file from before destinations were
    // kept.
    file.write(R"({"consent":true})");
    file.close();

    // Made by the harness directly and not by makeModel, because the service differs. The counting
    // callbacks are therefore not connected to this model.
    AppModel &vendor = m_harness.make(ParloAPI::production(), fixedPause(std::chrono::milliseconds(0)), path);
    m_model = &vendor; // the harness holds one model: the fixture's is gone
    EXPECT_EQ(vendor.destination(), u"vendor"_s);
    EXPECT_TRUE(vendor.consentGiven());
    EXPECT_EQ(vendor.consentText(), t("consent"));

    // The same file with another service. The destination is unknown at first, and learning that
    // it is "local" does not turn the old consent into one for it.
    makeModel(path);
    EXPECT_FALSE(m_model->destination());
    EXPECT_FALSE(m_model->consentGiven());
    m_model->setDestination(u"local"_s);
    EXPECT_FALSE(m_model->consentGiven());
    EXPECT_EQ(m_model->consentText(), t("consentLocal"));
}

// Text typed with the wrong keyboard layout is converted key by key. choose() and
// updateLayoutDirection() work out the direction from the text and the stored pair; swapLayout()
// reverses it, and generate() uses it as it stands.
TEST_F(AppModelTest, FixLayoutDetectsDirectionAndSwaps)
{
    m_model->updatePrefs([](Preferences &p) { p.menu.layoutPair = {u"en"_s, u"ru"_s}; });
    // The keys g h b d t n carry п р и в е т on a Russian layout. The text is Latin, so the
    // direction is from en to the other layout of the pair.
    m_model->setSource(u"ghbdtn"_s);
    m_model->choose(ParloAction::fixLayout); // signed out and without consent
    EXPECT_EQ(m_model->draft(), u"привет"_s);
    EXPECT_EQ(m_model->layoutFrom(), u"en"_s);
    EXPECT_EQ(m_model->layoutTo(), u"ru"_s);
    EXPECT_EQ(m_model->message(), u"On this computer · no AI actions used"_s);
    EXPECT_EQ(m_settingsShown, 0);

    m_model->swapLayout();
    EXPECT_EQ(m_model->draft(), u"ghbdtn"_s) << "ru→en leaves Latin text";
    m_model->swapLayout();
    EXPECT_EQ(m_model->draft(), u"привет"_s);

    m_model->setSource(QString());
    m_model->updateLayoutDirection();
    EXPECT_EQ(m_model->draft(), QString());
    EXPECT_EQ(m_model->message(), t("localLayout"));

    // Two equal layouts make no usable pair, and en with uk is used instead. The sample tells the
    // two apart: the s key gives і in Ukrainian and ы in Russian, so "Привіт" can only come from
    // uk.
    m_model->updatePrefs([](Preferences &p) { p.menu.layoutPair = {u"ru"_s, u"ru"_s}; });
    m_model->setSource(u"Ghbdsn"_s);
    m_model->updateLayoutDirection();
    EXPECT_EQ(m_model->layoutFrom(), u"en"_s);
    EXPECT_EQ(m_model->layoutTo(), u"uk"_s);
    EXPECT_EQ(m_model->draft(), u"Привіт"_s);

    m_model->setAction(ParloAction::fixLayout);
    // Turns the direction to uk→en, which leaves Latin text alone. Had generate() detected the
    // direction again, the draft would read "Привіт".
    m_model->swapLayout();
    m_model->setSource(u"Ghbdsn"_s);
    m_model->generate();
    EXPECT_EQ(m_model->draft(), u"Ghbdsn"_s) << "generate converts again without detecting";
}

TEST_F(AppModelTest, ShortcutChanges)
{
    const Shortcut wanted{40, Shortcut::control | Shortcut::option, u"K"_s};
    // A text from the callback is the reason for a refusal. It is shown as it is, and the stored
    // shortcut stays at its default.
    m_model->registerShortcut = [](const Shortcut &s) -> std::optional<QString> {
        return s.display() + u" is already used or unavailable. Choose another shortcut."_s;
    };
    m_model->updateShortcut(wanted);
    EXPECT_EQ(m_model->message(), u"⌃⌥K is already used or unavailable. Choose another shortcut."_s);
    EXPECT_EQ(m_model->prefs().shortcut, Shortcut());

    m_model->registerShortcut = [](const Shortcut &) -> std::optional<QString> { return std::nullopt; };
    m_model->updateShortcut(wanted);
    EXPECT_EQ(m_model->prefs().shortcut, wanted);
    EXPECT_EQ(m_model->message(), t("savedOK"));
    EXPECT_EQ(storedFile().value(u"shortcut"_s).toObject().value(u"key"_s).toString(), u"K"_s);

    m_model->registerShortcut = nullptr;
    m_model->updateShortcut(Shortcut());
    EXPECT_EQ(m_model->prefs().shortcut, Shortcut()) << "stored without registration";
}

TEST_F(AppModelTest, CopyAndInsertDraft)
{
    // With no draft, copying must leave both the clipboard and the message alone.
    m_model->setMessage(u"before"_s);
    m_model->copyDraft();
    EXPECT_EQ(m_clipboard.writes, 0);
    EXPECT_EQ(m_model->message(), u"before"_s);

    m_model->setDraft(u"Draft ✓"_s);
    m_model->copyDraft();
    EXPECT_EQ(m_clipboard.content, u"Draft ✓"_s);
    EXPECT_EQ(m_model->message(), t("copied"));
    // Copying a draft leaves the overlays open, unlike a successful insertion or copySnippet().
    EXPECT_EQ(m_overlaysClosed, 0);

    m_model->insertDraft(); // no context
    EXPECT_EQ(m_model->message(), t("insertNoSelection"));
    EXPECT_TRUE(m_selection.inserted.isEmpty());

    // The range 0 to 8 covers the eight letters of "original", the text the draft would replace.
    m_model->context = SelectionContext{42, nullptr, u"original"_s, TextRange{0, 8}, std::nullopt};
    m_selection.insertResult = InsertResult::changed;
    m_model->setMessage(QString());
    m_model->insertDraft();
    EXPECT_EQ(m_model->message(), t("fieldChanged"));
    EXPECT_TRUE(m_model->context.has_value()) << "a refused insert keeps the target";

    // The field was changed and could not be put back: pasting would double the draft.
    m_selection.insertResult = InsertResult::altered;
    m_model->insertDraft();
    EXPECT_EQ(m_model->message(), t("fieldAltered"));
    EXPECT_TRUE(m_model->context.has_value());

    // Success is silent: the overlays close, the target is dropped so the draft cannot go in
    // twice, and the message is not touched.
    m_selection.insertResult = InsertResult::inserted;
    m_model->setMessage(u"kept"_s);
    m_model->insertDraft();
    EXPECT_EQ(m_selection.inserted.last(), u"Draft ✓"_s);
    EXPECT_EQ(m_overlaysClosed, 1);
    EXPECT_FALSE(m_model->context.has_value());
    EXPECT_EQ(m_model->message(), u"kept"_s);
}

// Each refusal says its own cause; the selection changing is said only when it did. The
// draft and its target stay for another try or a copy.
TEST_F(AppModelTest, InsertRefusalsNameTheirCause)
{
    const struct {
        InsertResult result;
        const char *key;
    } rows[] = {
        {InsertResult::changed, "fieldChanged"},       {InsertResult::unwritable, "fieldNotWritable"},
        {InsertResult::keysHeld, "fieldKeysHeld"},     {InsertResult::unverified, "fieldUnverified"},
        {InsertResult::altered, "fieldAltered"},
    };
    m_model->setDraft(u"Draft"_s);
    for (const auto &row : rows) {
        SCOPED_TRACE(row.key);
        // Set again for each row so that no row depends on what the one before did to the target.
        m_model->context = SelectionContext{42, nullptr, u"original"_s, TextRange{0, 8}, std::nullopt};
        m_selection.insertResult = row.result;
        // Made inside the loop so that the count starts at zero for each row.
        QSignalSpy inserting(m_model, &AppModel::insertingChanged);
        m_model->insertDraft();
        EXPECT_EQ(m_model->message(), t(row.key));
        EXPECT_EQ(m_model->draft(), u"Draft"_s);
        EXPECT_TRUE(m_model->context.has_value());
        EXPECT_EQ(m_overlaysClosed, 0);
        EXPECT_EQ(inserting.count(), 2) << "on for the insertion, off after it";
        EXPECT_FALSE(m_model->inserting());
    }

    // A read-only field or a terminal, known at capture: it is not asked at all.
    const qsizetype asked = m_selection.inserted.size();
    m_model->context = SelectionContext{42, nullptr, u"original"_s, TextRange{0, 8}, std::nullopt, false};
    m_model->insertDraft();
    EXPECT_EQ(m_selection.inserted.size(), asked);
    EXPECT_EQ(m_model->message(), t("fieldNotWritable"));
}

TEST_F(AppModelTest, UseCopiedText)
{
    // A captured selection, to see whether the target survives. It must while the clipboard has no
    // text, and must go once the source comes from there.
    m_model->context = SelectionContext{42, nullptr, u"original"_s, std::nullopt, std::nullopt};
    m_model->setSource(u"before"_s);
    m_model->useCopiedText();
    EXPECT_EQ(m_model->source(), u"before"_s) << "no text on the clipboard";
    EXPECT_TRUE(m_model->context.has_value());

    // 16,001 single-unit letters followed by an emoji that takes several units. The limit falls
    // among the letters, so exactly 16,000 units remain.
    QString huge;
    for (int i = 0; i < 16001; ++i)
        huge += u"é"_s; // e + combining accent would be two units; this is one
    huge += u"👍🏽"_s;
    m_clipboard.content = huge;
    m_model->selectionTooLong = true;
    m_model->useCopiedText();
    EXPECT_EQ(m_model->source().size(), 16000);
    EXPECT_FALSE(m_model->context.has_value());
    EXPECT_FALSE(m_model->selectionTooLong) << "the text now comes from the clipboard";
    m_model->setDraft(u"d"_s);
    // The field's target went with its text, so there is nowhere to insert although a draft
    // exists.
    m_model->insertDraft();
    EXPECT_EQ(m_model->message(), t("insertNoSelection"));
}

TEST_F(AppModelTest, SnippetTitlesAndCopies)
{
    // Slot 1 has no label, so its title is made from its text, cut from 60 characters to 48. Slot
    // 2 is empty; -1 and 24 lie outside the 24 slots and are answered as empty.
    fillSlots({{0, Snippet{u"Greeting"_s, u"Hello!"_s}}, {1, Snippet{u""_s, QString(60, u'w')}}});
    EXPECT_EQ(m_model->snippetTitle(0), u"Greeting"_s);
    EXPECT_EQ(m_model->snippetTitle(1), QString(48, u'w'));
    EXPECT_EQ(m_model->snippetTitle(2), t("empty"));
    EXPECT_EQ(m_model->snippetTitle(-1), t("empty"));
    EXPECT_EQ(m_model->snippetTitle(24), t("empty"));

    EXPECT_TRUE(m_model->copySnippet(0));
    EXPECT_EQ(m_clipboard.content, u"Hello!"_s);
    EXPECT_EQ(m_model->message(), t("copied"));
    EXPECT_EQ(m_overlaysClosed, 1);
    // An empty slot and an index out of range get the same answer: false and the "empty" text.
    for (qsizetype index : {qsizetype(-1), qsizetype(2), qsizetype(3), qsizetype(24)}) {
        EXPECT_FALSE(m_model->copySnippet(index)) << index;
        EXPECT_EQ(m_model->message(), t("empty")) << index;
    }
}

TEST_F(AppModelTest, ActivatingSlots)
{
    // Three visible slots, none used: the add place is slot 3.
    m_model->activateSnippet(3);
    EXPECT_EQ(m_edited, QList<qsizetype>{3});
    EXPECT_EQ(m_model->hoveredSnippet(), 3);
    // With slots 0 to 2 visible and 3 as the add place, index 4 exists in storage but is not on
    // offer.
    m_model->activateSnippet(4);
    EXPECT_EQ(m_edited, QList<qsizetype>{3}) << "beyond the add place: ignored";
    m_model->activateSnippet(-1);
    m_model->activateSnippet(24);
    EXPECT_EQ(m_edited.size(), 1);

    // Slot 1 has a label but only spaces for text. The text decides, so activating it opens the
    // editor and copies nothing.
    fillSlots({{0, Snippet{u"a"_s, u"text a"_s}}, {1, Snippet{u"blank"_s, u"   "_s}}});
    m_model->activateSnippet(0);
    EXPECT_EQ(m_clipboard.content, u"text a"_s);
    m_model->activateSnippet(1);
    EXPECT_EQ(m_edited.last(), 1) << "a blank slot opens the editor";
}

// The third argument of saveSnippet is what the editor read when it opened. The save goes through
// only if the slot still holds exactly that, and an empty Snippet stands for an empty slot.
TEST_F(AppModelTest, SavingSnippets)
{
    EXPECT_EQ(m_model->savedCount(), 3);
    // Slot 3 is the add place, so filling it raises the count from 3 to 4. The label of 60
    // characters is stored as 48.
    ASSERT_TRUE(m_model->saveSnippet(3, Snippet{QString(60, u'L'), u"Fourth"_s}, Snippet{}));
    EXPECT_EQ(m_model->savedCount(), 4);
    EXPECT_EQ(m_model->prefs().snippets[3].label, QString(48, u'L'));
    EXPECT_EQ(m_model->hoveredSnippet(), 3);
    EXPECT_EQ(m_model->message(), t("savedOK"));
    EXPECT_EQ(storedFile().value(u"snippetCount"_s).toInteger(), 4);

    // A copy of the whole preferences, so a refusal that altered some other field would be noticed
    // too.
    const Preferences before = m_model->prefs();
    struct Refusal {
        qsizetype index;
        Snippet value, expected;
        const char *message;
    } refusals[] = {
        {-1, Snippet{u""_s, u"x"_s}, Snippet{}, "textRequired"},
        {24, Snippet{u""_s, u"x"_s}, Snippet{}, "textRequired"},
        {0, Snippet{u"label"_s, u"  \n "_s}, Snippet{}, "textRequired"},
        {3, Snippet{u""_s, u"new"_s}, Snippet{}, "conflict"}, // slot 3 changed since the editor read it
    };
    for (const auto &r : refusals) {
        EXPECT_FALSE(m_model->saveSnippet(r.index, r.value, r.expected)) << r.message;
        EXPECT_EQ(m_model->message(), t(r.message)) << r.message;
        EXPECT_EQ(m_model->prefs(), before) << r.message;
    }
}

TEST_F(AppModelTest, FailedSnippetSaveChangesNothing)
{
    QFile blocker(m_dir.filePath(u"blocker"_s));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    makeModel(m_dir.filePath(u"blocker/Kestrin Parlo/preferences.json"_s));
    // Made after makeModel, since the spy has to watch the new model.
    QSignalSpy changed(m_model, &AppModel::prefsChanged);
    // The write comes before the change is accepted: when it fails there is no signal and the slot
    // stays empty, so the editor's text is not taken for saved.
    EXPECT_FALSE(m_model->saveSnippet(0, Snippet{u""_s, u"x"_s}, Snippet{}));
    EXPECT_EQ(changed.count(), 0);
    EXPECT_TRUE(m_model->prefs().snippets[0].text.isEmpty());
    EXPECT_TRUE(m_model->message().contains(u"blocker"_s));
}

TEST_F(AppModelTest, DeleteAndUndo)
{
    // Slots 1 and 6 are filled with seven visible, which leaves a gap of empty slots between them.
    fillSlots({{1, Snippet{u"one"_s, u"first"_s}}, {6, Snippet{u"six"_s, u"last"_s}}}, 7);
    EXPECT_EQ(m_model->savedCount(), 7);
    m_model->deleteSnippet(6);
    // The last filled slot is now 1, which needs only two places, but the count stops at 3, the
    // number a fresh model shows. The hover moves to 2, the last of those.
    EXPECT_EQ(m_model->savedCount(), 3);
    EXPECT_EQ(m_model->hoveredSnippet(), 2);
    EXPECT_EQ(m_model->deletedSnippet(), (DeletedSnippet{6, Snippet{u"six"_s, u"last"_s}}));
    EXPECT_EQ(m_model->message(), t("deleted"));

    m_model->setMessage(u"quiet"_s);
    m_model->deleteSnippet(4); // empty: ignored without a message
    m_model->deleteSnippet(-3);
    EXPECT_EQ(m_model->message(), u"quiet"_s);

    // Puts the snippet back in its old slot, raises the count to 7 again and uses up the undo.
    m_model->undoSnippet();
    EXPECT_EQ(m_model->prefs().snippets[6], (Snippet{u"six"_s, u"last"_s}));
    EXPECT_EQ(m_model->savedCount(), 7);
    EXPECT_FALSE(m_model->deletedSnippet());

    m_model->deleteSnippet(1);
    // The slot is filled again before the undo. Undoing must then report a conflict and not
    // overwrite the newer text.
    ASSERT_TRUE(m_model->saveSnippet(1, Snippet{u""_s, u"refilled"_s}, Snippet{}));
    m_model->undoSnippet();
    EXPECT_EQ(m_model->message(), t("conflict"));
    EXPECT_TRUE(m_model->deletedSnippet()) << "undo stays available";
    EXPECT_EQ(m_model->prefs().snippets[1].text, u"refilled"_s);
}

} // namespace
