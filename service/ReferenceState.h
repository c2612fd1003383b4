#pragma once

#include "DraftWriter.h"
#include "Expected.h"
#include "ParloAction.h"
#include "ServiceRecords.h"
#include "ServiceReply.h"
#include "ServiceSwitches.h"

#include <QHash>
#include <QList>
#include <QJsonObject>
#include <QString>

#include <chrono>
#include <functional>
#include <optional>

namespace parlo {

// How a new sign-in request is made.
struct SignInSettings {
    QString verificationBase; // the page address, "http://127.0.0.1:PORT/BASE/" or with "localhost"
    qint64 ttlSeconds = 600;
    std::optional<QString> autoConfirmAccount; // confirmed for this account at once
};

// How much the service keeps. Everything lives in memory, any program on the machine may
// start sign-ins without signing in, and a failed or never-ending job costs no allowance,
// so a service left running for days must not grow without end. The numbers are far above
// what one user or one test suite keeps alive at once.
struct ReferenceLimits {
    qsizetype signIns = 1000; // sign-in requests, pending or expired
    qsizetype jobs = 1000;    // jobs, running or finished
    // An expired sign-in request is still known for this long, so a late poll hears
    // "expired" rather than "unknown"; after that it is forgotten.
    std::chrono::seconds expiredSignInKept = std::chrono::minutes(10);
};

// What the browser page learns about a sign-in request: its state and number, the interface
// language the start request carried, and the e-mail of the account it signs in (the one it
// was confirmed for, or the one a confirmation would choose now).
struct SignInView {
    enum class Status { unknown, expired, pending, confirmed, wrongConfirmation };
    Status status = Status::unknown;
    QString confirmation;
    QString locale;
    QString account;
};

// The reference service's memory: accounts, session tokens, browser sign-in requests and
// jobs, with every rule of the interface, and no HTTP. Not thread-safe: the HTTP layer holds
// one lock around every call. Each operation answers with the status and JSON body the
// service sends; tokens and verifiers never leave it except as the issued token.
class ReferenceState {
public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;
    // Hands a new job's request to whoever writes its draft (the language model); called
    // once per job, while the caller holds the HTTP layer's lock, so it must only pass the
    // work on. The draft comes back through finishJob.
    using DraftHandler = std::function<void(const QString &jobId, const DraftRequest &request)>;

    static constexpr qsizetype maximumTextLength = 16000;

    explicit ReferenceState(Clock clock = &std::chrono::steady_clock::now, ReferenceLimits limits = {});

    void addAccount(const AccountState &account);
    bool hasAccount(const QString &accountId) const;
    // Gives the account a plan of `actions` with none used.
    bool setAllowance(const QString &accountId, qint64 actions);
    std::optional<AccountState> account(const QString &accountId) const;

    // Seeds a known token (tests) or issues a fresh one.
    void addToken(const QString &token, const QString &accountId);
    QString issueToken(const QString &accountId);
    std::optional<QString> accountOf(const std::optional<QString> &token) const;

    // GET me
    ServiceReply me(const std::optional<QString> &token) const;
    // POST auth/logout
    ServiceReply logout(const std::optional<QString> &token);

    // POST auth/desktop/start {challenge, locale}
    ServiceReply startSignIn(const QJsonObject &body, const SignInSettings &settings);
    // POST auth/desktop/poll {id, verifier}
    ServiceReply pollSignIn(const QJsonObject &body);
    // The browser side: show a request (`signingIn` is the account a confirmation would
    // choose), and confirm it for an account.
    SignInView signInView(const QString &requestId, const QString &signingIn = {}) const;
    SignInView confirmSignIn(const QString &requestId, const QString &confirmation, const QString &accountId);

    // POST generate {action, text, profileId, translationTarget, interfaceLanguage, requestId}
    ServiceReply generate(const std::optional<QString> &token, const QJsonObject &body, const JobPlan &plan);
    // GET jobs/{id}
    ServiceReply fetchJob(const std::optional<QString> &token, const QString &jobId);

    // With a handler, new jobs are written by it: they stay running, whatever the plan's
    // outcome and polls, until finishJob. Without one (the default) drafts are predictable.
    void setDraftHandler(DraftHandler handler);
    // Ends a job that the handler writes: complete with the draft (the allowance counts it) or
    // failed with the error. False when the job is unknown (forgotten) or already finished.
    bool finishJob(const QString &jobId, const Expected<AIResult, JobError> &outcome);
    // PUT profiles/{id}
    ServiceReply saveProfile(const std::optional<QString> &token, const QString &profileId, const QJsonObject &body);

private:
    struct SignInRequest {
        QString challenge;
        QString locale;
        QString confirmation;
        std::chrono::steady_clock::time_point expiresAt;
        std::optional<QString> confirmedFor;
    };

    struct StoredJob {
        Job job;
        QString accountId;
        QString requestId;
        JobPlan plan;
        int fetches = 0;
        bool finished = false;
        bool handedOver = false; // written by the draft handler
        ParloAction action = ParloAction::reply;
        QString text;
        BusinessProfile profile;
        QString translationTarget;
        QString interfaceLanguage;
    };

    bool isExpired(const SignInRequest &request) const;
    QString emailOf(const QString &accountId) const;
    // Makes room for one more sign-in request: drops those expired for long, then, at the
    // limit, the ones that expire first.
    void makeRoomForSignIn();
    // Makes room for one more job: at the limit the oldest finished job goes, or the oldest
    // running one when none has finished.
    void makeRoomForJob();
    void advance(StoredJob &stored);
    void finish(StoredJob &stored);
    void complete(StoredJob &stored, AIResult result);
    void fail(StoredJob &stored, std::optional<JobError> error);
    Entitlement &entitlementOf(const QString &accountId);

    Clock m_clock;
    ReferenceLimits m_limits;
    QHash<QString, AccountState> m_accounts;
    QHash<QString, QString> m_tokens; // token -> account id
    QHash<QString, SignInRequest> m_signIns;
    QHash<QString, StoredJob> m_jobs;
    QHash<QString, QString> m_jobsByRequest; // account id + request id -> job id
    QList<QString> m_jobOrder;               // job ids, oldest first
    DraftHandler m_draftHandler;
};

} // namespace parlo
