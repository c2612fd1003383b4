#pragma once

#include "Cancellation.h"
#include "DesktopServices.h"
#include "ParloAPI.h"
#include "ParloAction.h"
#include "Preferences.h"
#include "PreferencesStore.h"
#include "SelectionContext.h"
#include "SelectionService.h"
#include "ServiceRecords.h"

#include <QJsonObject>
#include <QObject>
#include <QString>
#include <QUuid>

#include <QCoroTask>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace parlo {

// The quick insert deleted last, kept for undo.
struct DeletedSnippet {
    qsizetype index = 0;
    Snippet row;
    bool operator==(const DeletedSnippet &) const = default;
};

// The one object that holds the running program's state and carries out every user-level
// operation. Views observe its change signals and call its operations; it knows no view
// and reaches windows only through the callbacks installed on it. Everything runs on the
// main thread: asynchronous work gives the thread up only while it waits, and re-checks
// after every wait whether its result still applies.
class AppModel : public QObject {
    Q_OBJECT
public:
    // What the model needs from the outside world; main.cpp wires the real ones.
    struct Dependencies {
        PreferencesStore store;
        QUrl base;                               // ParloAPI::baseFromArguments(...)
        std::shared_ptr<SecretStore> secrets;
        SelectionService *selection = nullptr;
        Clipboard *clipboard = nullptr;
        Browser *browser = nullptr;
        AccessibilityStatus *accessibility = nullptr;
        Pause pause = pauseFor;                  // the waits between polls
    };

    static constexpr std::chrono::milliseconds signInPollInterval{2000};
    static constexpr std::chrono::milliseconds jobPollInterval{1000};
    static constexpr qint64 maximumSignInPolls = 150;
    static constexpr int maximumJobFetches = 120;

    explicit AppModel(Dependencies dependencies, QObject *parent = nullptr);
    ~AppModel() override;

    // ---- observable state -------------------------------------------------------------
    const Preferences &prefs() const { return m_prefs; }
    // How writing the preferences file went. `savedWithNotice` means the status line now says
    // where an unreadable earlier file was kept, and a caller's own success text must not
    // cover it.
    enum class PrefsWrite { saved, savedWithNotice, failed };
    // Every assignment, whole or of one field, writes the whole file once.
    PrefsWrite setPrefs(const Preferences &prefs);
    PrefsWrite updatePrefs(const std::function<void(Preferences &)> &change);

    const std::optional<AccountState> &account() const { return m_account; }
    void setAccount(const std::optional<AccountState> &account);
    const QString &message() const { return m_message; }
    // A fixed text: it stays as it is when the interface language changes.
    void setMessage(const QString &message);
    // The text of key, said again in the new language when the interface language changes.
    void sayText(const QString &key);
    const QString &confirmation() const { return m_confirmation; }
    void setConfirmation(const QString &confirmation);
    bool connecting() const { return m_connecting; }
    void setConnecting(bool connecting);
    bool accessibility() const { return m_accessibility; }
    void setAccessibility(bool accessibility);
    const QString &source() const { return m_source; }
    void setSource(const QString &source);
    const QString &draft() const { return m_draft; }
    void setDraft(const QString &draft);
    // The translation target the draft was made for; it stays with the draft when the
    // person picks another target, until a new draft is made.
    const QString &draftTarget() const { return m_draftTarget; }
    // A translation draft made for another target than the one now chosen.
    bool draftForOtherTarget() const;
    const QString &resultTranslation() const { return m_resultTranslation; }
    void setResultTranslation(const QString &translation);
    bool busy() const { return m_busy; }
    void setBusy(bool busy);
    // An insertion runs: it may wait for the target application, with the event loop running.
    bool inserting() const { return m_inserting; }
    void setInserting(bool inserting);
    ParloAction action() const { return m_action; }
    void setAction(ParloAction action);
    bool recordingShortcut() const { return m_recordingShortcut; }
    void setRecordingShortcut(bool recording);
    // Whether the global shortcut works; the shell follows the hot key. True until told.
    bool shortcutActive() const { return m_shortcutActive; }
    void setShortcutActive(bool active);
    // Whether the desktop lets this program take a key at all; where it does not (Wayland), the
    // ring is opened by a key the user gave "parlo --toggle", and nothing is amiss. True until told.
    bool shortcutGrabbable() const { return m_shortcutGrabbable; }
    void setShortcutGrabbable(bool grabbable) { m_shortcutGrabbable = grabbable; }
    const QString &settingsTab() const { return m_settingsTab; }
    void setSettingsTab(const QString &tab);
    const QString &layoutFrom() const { return m_layoutFrom; }
    void setLayoutFrom(const QString &id);
    const QString &layoutTo() const { return m_layoutTo; }
    void setLayoutTo(const QString &id);
    qsizetype hoveredSnippet() const { return m_hoveredSnippet; }
    void setHoveredSnippet(qsizetype index);
    const std::optional<DeletedSnippet> &deletedSnippet() const { return m_deletedSnippet; }
    void setDeletedSnippet(const std::optional<DeletedSnippet> &deleted);
    // Why an action brought the settings window forward, until what it needs is done.
    enum class SettingsNeed { none, signIn, consent };
    SettingsNeed settingsNeed() const { return m_settingsNeed; }
    void setSettingsNeed(SettingsNeed need);
    // Where the selected text of an AI action goes: "vendor" for the production service, and
    // for this user's own service "local" or the language model's host, as it says; none until
    // it has said.
    const std::optional<QString> &destination() const { return m_destination; }
    void setDestination(const std::optional<QString> &destination);
    // The consent holds for the destination of now.
    bool consentGiven() const;
    // Gives or withdraws the consent for the destination of now.
    void setConsent(bool given);
    // What the consent box says for the destination of now.
    QString consentText() const;

    // ---- plain state ------------------------------------------------------------------
    std::optional<SelectionContext> context;
    // The opening found a selection too long to take: the source is empty because of it.
    bool selectionTooLong = false;
    bool savedVisible = false;
    QUuid overlayEpoch = QUuid::createUuid();
    const std::optional<QUuid> &generationID() const { return m_generationID; }

    // Callbacks installed by the shell and the overlay controller; skipped when absent.
    std::function<void()> showSettings;
    std::function<void()> showMenuSettings;
    std::function<void()> showWheel;
    std::function<void()> showResult;
    std::function<void()> closeOverlays;
    std::function<void(qsizetype)> editSnippet;
    std::function<void()> closeSnippetEditor;
    std::function<std::optional<QString>(const Shortcut &)> registerShortcut;

    // ---- derived ----------------------------------------------------------------------
    // The active business profile: the one chosen in the preferences, else the first.
    std::optional<BusinessProfile> profile() const;
    // How many quick-insert slots the ring shows.
    qsizetype savedCount() const;

    const PreferencesStore &store() const { return m_store; }
    ParloAPI &api() { return *m_api; }
    const TaskHandle &connectionTask() const { return m_connectionTask; }
    const TaskHandle &generationTask() const { return m_generationTask; }

    // ---- session ----------------------------------------------------------------------
    // Named apart from QObject::connect and QObject::disconnect, so that dropping signal
    // connections can never sign the user out.
    void connectAccount();
    void disconnectAccount();
    // Reloads the account; returns when the attempt has ended. A cancelled refresh changes
    // nothing; without a cancellation of its own it ends with the model.
    QCoro::Task<void> refresh(CancellationPtr cancellation = {});
    // Starts a refresh nobody waits for.
    void startRefresh();
    // Asks the desktop for access to other applications' text.
    void requestPermission();
    // Opens url in the user's browser; false without a browser or when it refused.
    bool openInBrowser(const QUrl &url);

    // ---- action flow ------------------------------------------------------------------
    void choose(ParloAction action);
    void generate();
    void clearDraft();
    void copyDraft();
    void insertDraft();
    void useCopiedText();
    // The text key of what the user reads after an insertion that did not happen as asked.
    static QString insertRefusalKey(InsertResult result);

    // ---- quick inserts ----------------------------------------------------------------
    QString snippetTitle(qsizetype index) const;
    bool copySnippet(qsizetype index);
    void activateSnippet(qsizetype index);
    bool saveSnippet(qsizetype index, const Snippet &value, const Snippet &expected);
    void deleteSnippet(qsizetype index);
    void undoSnippet();

    // ---- layout pair and shortcut -----------------------------------------------------
    void updateLayoutDirection();
    void updateLayout();
    void swapLayout();
    void updateShortcut(const Shortcut &shortcut);

    // ---- profiles ---------------------------------------------------------------------
    QCoro::Task<void> saveProfile(BusinessProfile profile);

    // The localized text of key in the current interface language.
    QString text(const QString &key) const;
    // What the user reads for a failed request, in the current interface language.
    QString describe(const RequestFailure &failure) const;

    static constexpr qsizetype maximumSourceLength = 16000; // characters

Q_SIGNALS:
    void prefsChanged();
    void accountChanged();
    void messageChanged();
    void confirmationChanged();
    void connectingChanged();
    void accessibilityChanged();
    void sourceChanged();
    void draftChanged();
    void resultTranslationChanged();
    void busyChanged();
    void insertingChanged();
    void actionChanged();
    void recordingShortcutChanged();
    void shortcutActiveChanged();
    void settingsTabChanged();
    void layoutFromChanged();
    void layoutToChanged();
    void hoveredSnippetChanged();
    void deletedSnippetChanged();
    void settingsNeedChanged();
    void destinationChanged();

private:
    // How a sign-in or a job ended; `text` is the failure's description.
    struct TaskEnd {
        enum class Kind { finished, cancelled, failed, budgetUsed };
        Kind kind = Kind::finished;
        QString text;
        std::optional<RequestFailure> failure = std::nullopt; // described in the language of the moment
    };

    QCoro::Task<void> signIn(CancellationPtr cancellation);
    QCoro::Task<TaskEnd> signInSteps(CancellationPtr cancellation);
    QCoro::Task<void> revoke(QString token, CancellationPtr cancellation);
    // The two halves of a refresh.
    QCoro::Task<void> refreshAccount(CancellationPtr cancellation);
    QCoro::Task<void> refreshDestination(CancellationPtr cancellation);
    QCoro::Task<void> runJob(QUuid id, QJsonObject body, std::optional<QString> token, CancellationPtr cancellation);
    QCoro::Task<TaskEnd> jobSteps(QUuid id, QJsonObject body, std::optional<QString> token,
                                  CancellationPtr cancellation);
    // Writes prefs to the file. The first write over a file that did not load moves that file
    // aside first, so the user's quick inserts are never overwritten with defaults.
    PrefsWrite writePrefs(const Preferences &prefs);
    // Starts a task of the model: it ends with the model at the latest.
    TaskHandle start(TaskBody body);
    void reportUnhandled(std::exception_ptr failure);
    // Every assignment is announced, also one that keeps the value.
    template <typename T>
    void assign(T &field, const T &value, void (AppModel::*changed)())
    {
        field = value;
        Q_EMIT(this->*changed)();
    }
    static bool isBlank(const QString &text);
    // Shows what render says now, and again whenever the interface language changes.
    void say(std::function<QString()> render);
    void sayFailure(const RequestFailure &failure);
    void sayEnd(const TaskEnd &end);
    // Refuses a source that is blank or too long; true when it did.
    bool refuseSource();
    // Brings the settings window forward for what an AI action needs.
    void askInSettings(SettingsNeed need);

    PreferencesStore m_store;
    bool m_fileToSetAside = false;        // the file exists but did not load
    std::optional<QString> m_setAsideNotice; // not shown yet: the save after the move failed
    std::unique_ptr<ParloAPI> m_api;
    SelectionService *m_selection;
    Clipboard *m_clipboard;
    Browser *m_browser;
    AccessibilityStatus *m_accessibilityStatus;
    Pause m_pause;

    Preferences m_prefs;
    std::optional<AccountState> m_account;
    QString m_message;
    std::function<QString()> m_messageRender; // empty for a fixed text
    QString m_confirmation;
    bool m_connecting = false;
    bool m_accessibility = false;
    QString m_source;
    QString m_draft;
    QString m_draftTarget;
    QString m_resultTranslation;
    bool m_busy = false;
    bool m_inserting = false;
    ParloAction m_action = ParloAction::reply;
    bool m_recordingShortcut = false;
    bool m_shortcutActive = true;
    bool m_shortcutGrabbable = true;
    QString m_settingsTab = QStringLiteral("account");
    QString m_layoutFrom = QStringLiteral("en");
    QString m_layoutTo = QStringLiteral("uk");
    qsizetype m_hoveredSnippet = 0;
    std::optional<DeletedSnippet> m_deletedSnippet;
    SettingsNeed m_settingsNeed = SettingsNeed::none;
    std::optional<QString> m_destination;

    // Cancelled when the model goes: every task of the model follows it, so none resumes
    // into a model that no longer exists.
    CancellationPtr m_lifetime = std::make_shared<Cancellation>();
    TaskHandle m_connectionTask;
    TaskHandle m_generationTask;
    std::optional<QUuid> m_generationID;
};

} // namespace parlo
