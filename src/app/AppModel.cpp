/*
 * Holds the state the user interface shows, such as preferences, account, draft and status line,
 * and announces changes to it through signals. Preference changes run from updatePrefs through
 * setPrefs to writePrefs, so memory and listeners are up to date before the disk is touched. The
 * status line keeps either a fixed text or a function that renders it again when the language
 * changes. Consent is tied to a destination, so a change of either the preferences or the
 * destination may release an action waiting for it. Background work shares one lifetime object,
 * which the destructor cancels.
 */
#include "AppModel.h"

#include "FailureText.h"

#include "L10n.h"

#include <utility>

using namespace Qt::StringLiterals;

namespace parlo {

AppModel::AppModel(Dependencies dependencies, QObject *parent)
    : QObject(parent)
    , m_store(std::move(dependencies.store))
    , m_selection(dependencies.selection)
    , m_clipboard(dependencies.clipboard)
    , m_browser(dependencies.browser)
    , m_accessibilityStatus(dependencies.accessibility)
    , m_pause(std::move(dependencies.pause))
{
    // Without an accessibility service the permission counts as not granted.
    m_accessibility = m_accessibilityStatus && m_accessibilityStatus->isTrusted();
    // Loading never writes the file.
    PreferencesStore::Loaded loaded = m_store.read();
    m_prefs = std::move(loaded.prefs);
    // An unusable file is only noted here; writePrefs moves it out of the way before the first
    // save, so that the save does not overwrite it.
    m_fileToSetAside = loaded.found == PreferencesStore::Found::unusable;
    m_api = std::make_unique<ParloAPI>(dependencies.base, std::move(dependencies.secrets));
    // Only the production address settles the destination at once; for another base it is supplied
    // through setDestination.
    if (m_api->base() == ParloAPI::production())
        m_destination = u"vendor"_s;
}

AppModel::~AppModel()
{
    // Tasks still waiting end here, inside cancel(), while every member is alive; their
    // clean-up sees itself cancelled and stays quiet.
    m_generationID.reset();
    m_lifetime->cancel();
}

QString AppModel::text(const QString &key) const
{
    return L10n::text(key, m_prefs.locale);
}

QString AppModel::describe(const RequestFailure &failure) const
{
    return failureText(failure, m_prefs.locale, m_api->base() != ParloAPI::production());
}

bool AppModel::isBlank(const QString &text)
{
    return text.trimmed().isEmpty();
}

// prefsChanged goes out before the write, so it does not mean that the file was saved; only the
// return value tells that.
AppModel::PrefsWrite AppModel::setPrefs(const Preferences &prefs)
{
    // The comparison has to come before the assignment, which overwrites the old locale.
    const bool relocalized = prefs.locale != m_prefs.locale;
    m_prefs = prefs;
    // What the status line says follows the interface language, unless it is a fixed text.
    if (relocalized && m_messageRender)
        assign(m_message, m_messageRender(), &AppModel::messageChanged);
    // consentGiven reads m_prefs, so this check works only after the new value is in place.
    if (consentGiven() && m_settingsNeed == SettingsNeed::consent)
        setSettingsNeed(SettingsNeed::none);
    Q_EMIT prefsChanged();
    // The new value stays in memory even when it cannot be written; the next
    // successful save writes it.
    return writePrefs(m_prefs);
}

AppModel::PrefsWrite AppModel::updatePrefs(const std::function<void(Preferences &)> &change)
{
    // The change is made on a copy because setPrefs compares the new locale with the one still in
    // m_prefs; editing m_prefs directly would hide a language change.
    Preferences copy = m_prefs;
    change(copy);
    return setPrefs(copy);
}

AppModel::PrefsWrite AppModel::writePrefs(const Preferences &prefs)
{
    // If the old file cannot be set aside, nothing is saved and the flag stays up, so the next
    // save tries again instead of replacing that file.
    if (m_fileToSetAside) {
        const auto aside = m_store.setAside();
        if (!aside) {
            setMessage(aside.error().description());
            return PrefsWrite::failed;
        }
        m_fileToSetAside = false;
        // No name comes back when there was nothing to move, and then there is nothing to tell the
        // user.
        if (*aside)
            m_setAsideNotice = text(u"settingsSetAside"_s).arg(**aside);
    }
    if (const auto error = m_store.save(prefs)) {
        setMessage(error->description());
        return PrefsWrite::failed;
    }
    // The notice waits for a save that succeeds. If the file was set aside but the save failed,
    // the error is shown now and the notice after the next good save; the exchange empties it so
    // that it appears once.
    if (m_setAsideNotice) {
        setMessage(*std::exchange(m_setAsideNotice, std::nullopt));
        return PrefsWrite::savedWithNotice;
    }
    return PrefsWrite::saved;
}

// Signing out, an account of none, leaves a pending need as it is; only a present account settles
// the need to sign in.
void AppModel::setAccount(const std::optional<AccountState> &account)
{
    assign(m_account, account, &AppModel::accountChanged);
    if (account && m_settingsNeed == SettingsNeed::signIn)
        setSettingsNeed(SettingsNeed::none);
}

// Shows a fixed text. Dropping the render function keeps a later language change from bringing
// back the message shown before.
void AppModel::setMessage(const QString &message)
{
    m_messageRender = nullptr;
    assign(m_message, message, &AppModel::messageChanged);
}

// Shows a text that can be rendered again. The function is kept and called long after this call
// returns, so it must own what it uses, as sayFailure does by capturing the failure by value.
void AppModel::say(std::function<QString()> render)
{
    const QString shown = render();
    m_messageRender = std::move(render);
    assign(m_message, shown, &AppModel::messageChanged);
}

void AppModel::sayText(const QString &key)
{
    say([this, key] { return text(key); });
}

void AppModel::sayFailure(const RequestFailure &failure)
{
    say([this, failure] { return describe(failure); });
}

// A failure takes precedence over the text and follows the interface language; the plain text
// stays as it was given.
void AppModel::sayEnd(const TaskEnd &end)
{
    if (end.failure)
        sayFailure(*end.failure);
    else
        setMessage(end.text);
}

void AppModel::setConfirmation(const QString &confirmation)
{
    assign(m_confirmation, confirmation, &AppModel::confirmationChanged);
}

void AppModel::setConnecting(bool connecting)
{
    assign(m_connecting, connecting, &AppModel::connectingChanged);
}

void AppModel::setAccessibility(bool accessibility)
{
    assign(m_accessibility, accessibility, &AppModel::accessibilityChanged);
}

void AppModel::setSource(const QString &source)
{
    assign(m_source, source, &AppModel::sourceChanged);
}

void AppModel::setDraft(const QString &draft)
{
    assign(m_draft, draft, &AppModel::draftChanged);
}

void AppModel::setResultTranslation(const QString &translation)
{
    assign(m_resultTranslation, translation, &AppModel::resultTranslationChanged);
}

void AppModel::setBusy(bool busy)
{
    assign(m_busy, busy, &AppModel::busyChanged);
}

void AppModel::setInserting(bool inserting)
{
    assign(m_inserting, inserting, &AppModel::insertingChanged);
}

void AppModel::setAction(ParloAction action)
{
    assign(m_action, action, &AppModel::actionChanged);
}

void AppModel::setRecordingShortcut(bool recording)
{
    assign(m_recordingShortcut, recording, &AppModel::recordingShortcutChanged);
}

void AppModel::setShortcutActive(bool active)
{
    assign(m_shortcutActive, active, &AppModel::shortcutActiveChanged);
}

void AppModel::setSettingsTab(const QString &tab)
{
    assign(m_settingsTab, tab, &AppModel::settingsTabChanged);
}

void AppModel::setLayoutFrom(const QString &id)
{
    assign(m_layoutFrom, id, &AppModel::layoutFromChanged);
}

void AppModel::setLayoutTo(const QString &id)
{
    assign(m_layoutTo, id, &AppModel::layoutToChanged);
}

void AppModel::setHoveredSnippet(qsizetype index)
{
    assign(m_hoveredSnippet, index, &AppModel::hoveredSnippetChanged);
}

void AppModel::setDeletedSnippet(const std::optional<DeletedSnippet> &deleted)
{
    assign(m_deletedSnippet, deleted, &AppModel::deletedSnippetChanged);
}

void AppModel::setSettingsNeed(SettingsNeed need)
{
    assign(m_settingsNeed, need, &AppModel::settingsNeedChanged);
}

void AppModel::setDestination(const std::optional<QString> &destination)
{
    // The destination is stored first because consentGiven compares against it. The saved consent
    // is not touched: it stops counting at another destination and counts again on return.
    assign(m_destination, destination, &AppModel::destinationChanged);
    // Back at a destination already consented to, an action no longer waits for the box.
    if (consentGiven() && m_settingsNeed == SettingsNeed::consent)
        setSettingsNeed(SettingsNeed::none);
}

bool AppModel::consentGiven() const
{
    // Consent given for "vendor" does not cover "local": all three conditions must hold, and an
    // unknown destination fails the second.
    return m_prefs.consent && m_destination && m_prefs.consentDestination == *m_destination;
}

void AppModel::setConsent(bool given)
{
    // Without a known destination there is nothing to consent to.
    const bool consent = given && m_destination.has_value();
    // Refusing also empties the stored destination, and so does agreeing while none is known,
    // which erases an earlier consent. Going through updatePrefs saves the choice and releases an
    // action that waited for it.
    updatePrefs([&](Preferences &prefs) {
        prefs.consent = consent;
        prefs.consentDestination = consent ? *m_destination : QString();
    });
}

QString AppModel::consentText() const
{
    if (!m_destination)
        return text(u"consentUnknown"_s);
    if (*m_destination == u"vendor")
        return text(u"consent"_s);
    // "vendor" and "local" have wordings of their own; any other destination is put into the text
    // as it stands.
    if (*m_destination == u"local")
        return text(u"consentLocal"_s);
    return text(u"consentModel"_s).arg(*m_destination);
}

bool AppModel::draftForOtherTarget() const
{
    // A draft made for one target language counts as outdated once the preference names another.
    // An empty draft or an action other than translating never does.
    return m_action == ParloAction::translate && !m_draft.isEmpty() && m_draftTarget != m_prefs.translationTarget;
}

std::optional<BusinessProfile> AppModel::profile() const
{
    if (!m_account || m_account->profiles.isEmpty())
        return std::nullopt;
    // A saved id that matches no profile of this account falls back to the first one, so none is
    // returned only without an account or with an empty list.
    for (const BusinessProfile &candidate : m_account->profiles) {
        if (candidate.id == m_prefs.activeProfileId)
            return candidate;
    }
    return m_account->profiles.first();
}

qsizetype AppModel::savedCount() const
{
    return Snippet::visibleCount(m_prefs.snippets, m_prefs.snippetCount);
}

void AppModel::clearDraft()
{
    // The identifier goes first: a job resumed by the cancellation below must already
    // see that it no longer owns the status line.
    m_generationID.reset();
    // Cancelling comes before the fields are cleared, so that whatever the resumed job still sets
    // on its way out is cleared too.
    m_generationTask.cancel();
    setSource(QString());
    setDraft(QString());
    setResultTranslation(QString());
    context.reset();
    selectionTooLong = false;
    setBusy(false);
}

// Starts a task under the shared lifetime, so that the destructor can end it while it waits. An
// exception leaving the body ends up in the status line through reportUnhandled.
TaskHandle AppModel::start(TaskBody body)
{
    return launch(std::move(body), [this](std::exception_ptr failure) { reportUnhandled(failure); }, m_lifetime);
}

void AppModel::reportUnhandled(std::exception_ptr failure)
{
    try {
        // An exception_ptr can be examined only by throwing it again, and it must not be null
        // here.
        std::rethrow_exception(failure);
    } catch (const std::exception &error) {
        setMessage(QString::fromUtf8(error.what()));
    } catch (...) {
        // Reached for thrown values that are not a std::exception and so carry no text. Like the
        // message above it is fixed and does not follow the language.
        setMessage(u"Something went wrong. Please try again."_s);
    }
}

} // namespace parlo
