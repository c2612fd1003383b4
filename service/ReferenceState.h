#pragma once

#include "DraftWriter.h"
#include "Expected.h"
#include "ParloAction.h"
#include "ServiceRecords.h"
#include "ServiceReply.h"
#include "ServiceSwitches.h"
#include "PlansPage.h"
#include "SessionFile.h"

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

// How much the service keeps. Everything but the sessions lives in memory, any program on the
// machine may start sign-ins without signing in (and confirm them through the page's form), and
// a failed or never-ending job costs no allowance, so a service left running for days must not
// grow without end. The numbers are far above what one user or one test suite keeps alive at once.
struct ReferenceLimits {
    qsizetype signIns = 1000;  // sign-in requests, pending or expired
    qsizetype jobs = 1000;     // jobs, running or finished
    qsizetype sessions = 1000; // issued tokens; at the limit the one that expires first goes
    // An expired sign-in request is still known for this long, so a late poll hears
    // "expired" rather than "unknown"; after that it is forgotten.
    std::chrono::seconds expiredSignInKept = std::chrono::minutes(10);
};

// Where the issued sessions outlive the service, and the wall clock their expiry is read on.
struct SessionKeeping {
    QString path; // the sessions file; empty keeps them in memory only
    std::function<StoredSession::Clock::time_point()> now = &StoredSession::Clock::now;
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
// service sends; tokens and verifiers never leave it except as the issued token. An issued
// token is kept only as its hash, in memory and in the sessions file, which is written when a
// token is issued or revoked.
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
    // The accounts with a session now (seeded, or issued and not expired), with their
    // plans, in the order of their e-mail addresses.
    QList<PlansPage::SignedIn> signedIn() const;

    // From now on issued sessions are kept as `keeping` says: replaces them with the ones its file
    // holds (for known accounts, not expired), so call it after the accounts are added. A file
    // that cannot be read, or its damaged entries, sign those sessions out.
    void keepSessions(SessionKeeping keeping);
    // Signs out every issued session, in the file as well; seeded tokens stay.
    void forgetSessions();

    // Seeds a known token (tests; in memory only, without expiry) or issues a fresh one, which
    // lasts StoredSession::lifetime and is written to the sessions file.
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

    // Whether the handler still writes the job `jobId` of the token's account (false for any
    // job of the predictable drafts, another account's or an unknown one).
    bool awaitsModel(const std::optional<QString> &token, const QString &jobId) const;
    // The job of the token's account as it stands, without counting a fetch.
    std::optional<Job> job(const std::optional<QString> &token, const QString &jobId) const;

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

    struct Session {
        QString accountId;
        StoredSession::Clock::time_point expiresAt;
    };

    bool isExpired(const SignInRequest &request) const;
    // Drops the sessions that have ended, then at the limit the ones that end first, so that
    // `room` more fit.
    void trimSessions(qsizetype room);
    // Writes the issued sessions to the file. A revocation that cannot be written removes the
    // file instead: a signed-out token must not come back with the next start.
    void saveSessions(bool revoking);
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
    QHash<QString, QString> m_tokens;    // seeded token -> account id
    QHash<QString, Session> m_sessions;  // SHA-256 of an issued token -> its session
    SessionKeeping m_keeping;
    QHash<QString, SignInRequest> m_signIns;
    QHash<QString, StoredJob> m_jobs;
    QHash<QString, QString> m_jobsByRequest; // account id + request id -> job id
    QList<QString> m_jobOrder;               // job ids, oldest first
    DraftHandler m_draftHandler;
};

} // namespace parlo
