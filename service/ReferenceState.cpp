/*
 * Keeps accounts, sign-in requests, sessions and draft jobs in memory and answers service calls
 * about them. A sign-in is started with a challenge, confirmed for an account, then polled with
 * the matching verifier, which trades the request for a token. accountOf turns that token into an
 * account for the calls that need one. generate stores a job that ends either through finishJob,
 * when a draft handler took it, or through repeated fetchJob calls that follow its JobPlan.
 * Nothing here takes a lock, so calls must come one at a time.
 */
#include "ReferenceState.h"

#include "DraftWriter.h"
#include "Graphemes.h"
#include "RandomText.h"
#include "ServiceJson.h"

#include <QCryptographicHash>
#include <QFileInfo>
#include <QJsonArray>
#include <QRegularExpression>
#include <QSet>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace parlo {

namespace {

// One reply serves a missing, unknown or expired token and a token whose account is gone, since
// accountOf gives no reason.
ServiceReply signInRequired()
{
    return ServiceReply::error(401, u"sign_in_required"_s, u"Please sign in to Kestrin Parlo again."_s);
}

ServiceReply signInNotFound()
{
    return ServiceReply::error(404, u"not_found"_s, u"This sign-in request is unknown. Please start again."_s);
}

ServiceReply signInExpired()
{
    return ServiceReply::error(410, u"expired"_s, u"Connection expired. Please start again."_s);
}

bool isLowerHex(const QString &text, qsizetype length)
{
    // The pattern accepts any length, even none; the size check below sets it. The anchors cover
    // the whole string, so a trailing newline does not pass.
    static const QRegularExpression pattern(u"\\A[0-9a-f]*\\z"_s);
    return text.size() == length && pattern.match(text).hasMatch();
}

// Only the lowercase form passes, so one identifier has one spelling. That matters because it
// becomes part of the key that recognises a retry.
bool isCanonicalUuid(const QString &text)
{
    static const QRegularExpression pattern(u"\\A[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}\\z"_s);
    return pattern.match(text).hasMatch();
}

// Hashes the characters of the text, not the bytes its hexadecimal digits spell. A client has to
// compute its challenge from the verifier in the same way.
QString sha256Hex(const QString &text)
{
    return QString::fromLatin1(QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Sha256).toHex());
}

// Compares two secrets without stopping at the first difference.
bool sameSecret(const QString &a, const QString &b)
{
    // The early return tells nothing here: the digest has 64 characters, and startSignIn accepts
    // only challenges of that length.
    if (a.size() != b.size())
        return false;
    // Collects the differing bits of each pair, so it ends at zero only when all characters match.
    char16_t difference = 0;
    for (qsizetype i = 0; i < a.size(); ++i)
        difference |= a[i].unicode() ^ b[i].unicode();
    return difference == 0;
}

// Reads the string keys a request body must carry; the first missing one is the error.
std::optional<ServiceReply> requireStrings(const QJsonObject &body, const QStringList &keys)
{
    for (const QString &key : keys) {
        // A key with a number or null is refused like a missing one, but an empty string passes;
        // callers check the content themselves.
        if (!body.value(key).isString())
            return ServiceReply::error(400, u"invalid_request"_s,
                                       u"The request needs the text \"%1\"."_s.arg(key));
    }
    return std::nullopt;
}

// Keeps the same identifier from two accounts apart. The identifier has a fixed length and no
// newline, so two different pairs cannot give the same key.
QString requestKey(const QString &accountId, const QString &requestId)
{
    return accountId + u'\n' + requestId;
}

} // namespace

ReferenceState::ReferenceState(Clock clock, ReferenceLimits limits) : m_clock(std::move(clock)), m_limits(limits) {}

void ReferenceState::addAccount(const AccountState &account)
{
    m_accounts.insert(account.account.id, account);
}

bool ReferenceState::hasAccount(const QString &accountId) const
{
    return m_accounts.contains(accountId);
}

bool ReferenceState::setAllowance(const QString &accountId, qint64 actions)
{
    // Checked first because entitlementOf would otherwise add an empty account under the unknown
    // id.
    if (!hasAccount(accountId))
        return false;
    Entitlement &plan = entitlementOf(accountId);
    plan.actions = actions;
    plan.used = 0;
    plan.remaining = actions;
    return true;
}

std::optional<AccountState> ReferenceState::account(const QString &accountId) const
{
    const auto it = m_accounts.constFind(accountId);
    if (it == m_accounts.constEnd())
        return std::nullopt;
    return *it;
}

// Collects ids from both seeded tokens and running sessions. The set makes an account with several
// sessions appear once, and ids without an account are dropped.
QList<PlansPage::SignedIn> ReferenceState::signedIn() const
{
    QSet<QString> ids(m_tokens.cbegin(), m_tokens.cend());
    const auto now = m_keeping.now();
    for (const Session &session : m_sessions) {
        if (now < session.expiresAt)
            ids.insert(session.accountId);
    }
    QList<PlansPage::SignedIn> accounts;
    for (const QString &id : ids) {
        const auto it = m_accounts.constFind(id);
        if (it != m_accounts.constEnd())
            accounts.append({it->account, it->entitlement});
    }
    // A set has no fixed order, so sorting by email keeps the page the same from one view to the
    // next.
    std::sort(accounts.begin(), accounts.end(), [](const auto &a, const auto &b) {
        return a.account.email < b.account.email;
    });
    return accounts;
}

// Replaces the sessions held in memory with those in the file. Accounts have to be added before
// this call, because the reader is given hasAccount to judge the stored ids.
void ReferenceState::keepSessions(SessionKeeping keeping)
{
    m_keeping = std::move(keeping);
    m_sessions.clear();
    if (m_keeping.path.isEmpty())
        return;
    const auto stored = SessionFile(m_keeping.path).read([this](const QString &id) { return hasAccount(id); },
                                                         m_keeping.now());
    for (const StoredSession &session : stored)
        m_sessions.insert(session.tokenHash, {session.accountId, session.expiresAt});
    // Applies the session limit to what was loaded; no room is asked for, as nothing is about to
    // be added.
    trimSessions(0);
}

void ReferenceState::forgetSessions()
{
    const bool known = !m_sessions.isEmpty();
    m_sessions.clear();
    // The file is looked at as well, because it can still hold sessions when memory has none.
    // Seeded tokens are not touched by this.
    if (known || QFileInfo::exists(m_keeping.path))
        saveSessions(true);
}

// A seeded token is held as it is, has no end time and is not written to the session file.
void ReferenceState::addToken(const QString &token, const QString &accountId)
{
    m_tokens.insert(token, accountId);
}

QString ReferenceState::issueToken(const QString &accountId)
{
    const QString token = RandomText::hex(32);
    // Asks for one free place before the insert, so the new session cannot itself be the one
    // trimmed.
    trimSessions(1);
    // Whole seconds, as the file keeps them, so a restart changes nothing.
    const auto expiresAt =
        std::chrono::time_point_cast<std::chrono::seconds>(m_keeping.now() + StoredSession::lifetime);
    // Only the hash goes into the map and from there to the file. The token itself leaves through
    // the return value.
    m_sessions.insert(SessionFile::hashOf(token), {accountId, expiresAt});
    // Written before the token is handed out: once a client has it, it survives a restart.
    saveSessions(false);
    return token;
}

std::optional<QString> ReferenceState::accountOf(const std::optional<QString> &token) const
{
    if (!token)
        return std::nullopt;
    QString accountId;
    // Seeded tokens are tried first, as they are; issued ones are found by hash and end at the
    // very second of expiresAt.
    if (const auto seeded = m_tokens.constFind(*token); seeded != m_tokens.constEnd()) {
        accountId = *seeded;
    } else {
        const auto issued = m_sessions.constFind(SessionFile::hashOf(*token));
        if (issued == m_sessions.constEnd() || m_keeping.now() >= issued->expiresAt)
            return std::nullopt;
        accountId = issued->accountId;
    }
    // A token can name an account that was not added. Refusing it here lets the callers use the
    // account without looking again.
    if (!m_accounts.contains(accountId))
        return std::nullopt;
    return accountId;
}

ServiceReply ReferenceState::me(const std::optional<QString> &token) const
{
    const auto accountId = accountOf(token);
    if (!accountId)
        return signInRequired();
    return ServiceReply::ok(ServiceJson::encode(m_accounts.value(*accountId)));
}

ServiceReply ReferenceState::logout(const std::optional<QString> &token)
{
    if (!accountOf(token))
        return signInRequired();
    // Reading the token is valid here, since accountOf finds no account without one. Both stores
    // are cleared, but only an issued session needs the file written again.
    m_tokens.remove(*token);
    if (m_sessions.remove(SessionFile::hashOf(*token)) > 0) {
        trimSessions(0);
        saveSessions(true);
    }
    return ServiceReply::ok({{u"ok"_s, true}});
}

ServiceReply ReferenceState::startSignIn(const QJsonObject &body, const SignInSettings &settings)
{
    if (auto error = requireStrings(body, {u"challenge"_s, u"locale"_s}))
        return *error;
    const QString challenge = body.value(u"challenge"_s).toString();
    if (!isLowerHex(challenge, 64))
        return ServiceReply::error(400, u"invalid_challenge"_s,
                                   u"The sign-in challenge must be 64 lowercase hexadecimal digits."_s);

    // Done before the insert, so the number of requests stays within the limit.
    makeRoomForSignIn();
    QString id;
    do {
        id = RandomText::hex(16);
    } while (m_signIns.contains(id));
    SignInRequest request{challenge, body.value(u"locale"_s).toString(), RandomText::digits(6),
                          m_clock() + std::chrono::seconds(settings.ttlSeconds), settings.autoConfirmAccount};
    const QString address = settings.verificationBase + u"?request="_s + id;
    // Copied now because the request is moved into the map before the reply is built.
    const QString confirmation = request.confirmation;
    m_signIns.insert(id, std::move(request));
    return ServiceReply::ok({{u"id"_s, id},
                             {u"confirmation"_s, confirmation},
                             {u"verificationUrl"_s, address},
                             {u"expiresIn"_s, settings.ttlSeconds}});
}

// The checks run from unknown to expired to wrong verifier, and only then is the state told. A
// caller without the verifier therefore gets no word on whether the sign-in was confirmed.
ServiceReply ReferenceState::pollSignIn(const QJsonObject &body)
{
    if (auto error = requireStrings(body, {u"id"_s, u"verifier"_s}))
        return *error;
    const auto it = m_signIns.find(body.value(u"id"_s).toString());
    if (it == m_signIns.end())
        return signInNotFound();
    if (isExpired(*it))
        return signInExpired();
    const QString verifier = body.value(u"verifier"_s).toString();
    if (!isLowerHex(verifier, 64) || !sameSecret(sha256Hex(verifier), it->challenge))
        return ServiceReply::error(400, u"invalid_verifier"_s,
                                   u"This sign-in could not be verified. Please start again."_s);
    // A confirmation for an account that does not exist also reads as pending, so no token is
    // issued for it.
    if (!it->confirmedFor || !hasAccount(*it->confirmedFor))
        return ServiceReply::ok({{u"status"_s, u"pending"_s}});
    // issueToken changes sessions only, so the iterator into the sign-in requests is still valid
    // for the erase that follows.
    const QString token = issueToken(*it->confirmedFor);
    // The token is handed out once; the request is used up with it.
    m_signIns.erase(it);
    return ServiceReply::ok({{u"status"_s, u"connected"_s}, {u"token"_s, token}});
}

// Changes nothing, so the page can be loaded again at will. An unknown request gives a default
// view, and an expired one keeps only its locale, so the message can still appear in the user's
// language.
SignInView ReferenceState::signInView(const QString &requestId, const QString &signingIn) const
{
    const auto it = m_signIns.constFind(requestId);
    if (it == m_signIns.constEnd())
        return {};
    if (isExpired(*it))
        return {SignInView::Status::expired, {}, it->locale, {}};
    if (it->confirmedFor)
        return {SignInView::Status::confirmed, it->confirmation, it->locale, emailOf(*it->confirmedFor)};
    return {SignInView::Status::pending, it->confirmation, it->locale, emailOf(signingIn)};
}

SignInView ReferenceState::confirmSignIn(const QString &requestId, const QString &confirmation,
                                         const QString &accountId)
{
    const auto it = m_signIns.find(requestId);
    if (it == m_signIns.end())
        return {};
    if (isExpired(*it))
        return {SignInView::Status::expired, {}, it->locale, {}};
    if (it->confirmation != confirmation)
        return {SignInView::Status::wrongConfirmation, it->confirmation, it->locale, emailOf(accountId)};
    // The first confirmation wins. A second one for another account still reports confirmed, but
    // shows the email of the account that was stored first.
    if (!it->confirmedFor)
        it->confirmedFor = accountId;
    return {SignInView::Status::confirmed, it->confirmation, it->locale, emailOf(*it->confirmedFor)};
}

ServiceReply ReferenceState::generate(const std::optional<QString> &token, const QJsonObject &body,
                                      const JobPlan &plan)
{
    const auto accountId = accountOf(token);
    if (!accountId)
        return signInRequired();
    if (auto error = requireStrings(body, {u"action"_s, u"text"_s, u"profileId"_s, u"translationTarget"_s,
                                           u"interfaceLanguage"_s, u"requestId"_s}))
        return *error;

    const auto action = ParloActions::fromRawValue(body.value(u"action"_s).toString());
    if (!action || !ParloActions::isWriting(*action))
        return ServiceReply::error(400, u"invalid_action"_s,
                                   u"The action is one of reply, translate, rewrite and summarize."_s);
    const QString requestId = body.value(u"requestId"_s).toString();
    if (!isCanonicalUuid(requestId))
        return ServiceReply::error(400, u"invalid_request_id"_s,
                                   u"The request identifier must be a lowercase UUID."_s);
    // accountOf has proved that the account exists, so this lookup adds nothing to the map.
    const AccountState &owner = m_accounts[*accountId];
    const QString profileId = body.value(u"profileId"_s).toString();
    const auto profile = std::find_if(owner.profiles.cbegin(), owner.profiles.cend(),
                                      [&](const BusinessProfile &p) { return p.id == profileId; });
    if (profile == owner.profiles.cend())
        return ServiceReply::error(404, u"profile_not_found"_s, u"This business profile was not found."_s);
    const QString text = body.value(u"text"_s).toString();
    if (text.trimmed().isEmpty())
        return ServiceReply::error(400, u"empty_text"_s, u"Select some text first."_s);
    if (Graphemes::exceeds(text, maximumTextLength))
        return ServiceReply::error(400, u"text_too_long"_s, u"Select at most 16,000 characters."_s);

    // A repeated request identifier is a retry of the same job, not a second one.
    const QString key = requestKey(*accountId, requestId);
    // Looked up before the allowance check, so a retry of the job that used the last action still
    // gets its answer. It also comes before makeRoomForJob, which could otherwise drop that very
    // job.
    if (const auto known = m_jobsByRequest.constFind(key); known != m_jobsByRequest.constEnd())
        return ServiceReply::ok(ServiceJson::encode(m_jobs.value(*known).job));

    const Entitlement &allowance = owner.entitlement;
    // This only checks that an action is left. The charge is made in complete(), so a job that
    // fails costs nothing.
    if (!allowance.isUnlimited() && allowance.remaining <= 0)
        return ServiceReply::error(402, u"limit_reached"_s, u"No AI actions are left on your plan."_s);

    makeRoomForJob();
    StoredJob stored;
    do {
        stored.job.id = u"job_"_s + RandomText::hex(12);
    } while (m_jobs.contains(stored.job.id));
    stored.job.status = plan.runningStatus;
    stored.accountId = *accountId;
    stored.requestId = requestId;
    stored.plan = plan;
    stored.action = *action;
    stored.text = text;
    stored.profile = *profile;
    stored.translationTarget = body.value(u"translationTarget"_s).toString();
    stored.interfaceLanguage = body.value(u"interfaceLanguage"_s).toString();
    // Fixed when the job is created, so a later change of handler does not alter who may finish
    // it.
    stored.handedOver = bool(m_draftHandler);
    // Finished before it is copied and stored, so the first reply already carries the draft.
    if (plan.outcome == JobOutcome::immediate && !stored.handedOver)
        finish(stored);
    const QString id = stored.job.id;
    m_jobsByRequest.insert(key, id);
    m_jobOrder.append(id);
    const Job created = stored.job;
    const DraftRequest request{stored.action, stored.text, stored.profile, stored.translationTarget,
                               stored.interfaceLanguage};
    // Stored before the handler runs, because a handler that answers at once calls finishJob,
    // which must find the job. The reply uses the copy made earlier and shows the running status
    // even then.
    m_jobs.insert(id, std::move(stored));
    if (m_draftHandler)
        m_draftHandler(id, request);
    return ServiceReply::ok(ServiceJson::encode(created));
}

void ReferenceState::setDraftHandler(DraftHandler handler)
{
    m_draftHandler = std::move(handler);
}

// Returns false for a job that was dropped, has already ended or was never handed to the handler,
// so a late or second answer changes nothing and is not charged.
bool ReferenceState::finishJob(const QString &jobId, const Expected<AIResult, JobError> &outcome)
{
    const auto it = m_jobs.find(jobId);
    if (it == m_jobs.end() || it->finished || !it->handedOver)
        return false;
    if (outcome)
        complete(*it, *outcome);
    else
        fail(*it, outcome.error());
    return true;
}

// Only looks: unlike fetchJob it does not count as a fetch, so asking does not bring a planned job
// closer to its end.
bool ReferenceState::awaitsModel(const std::optional<QString> &token, const QString &jobId) const
{
    const auto accountId = accountOf(token);
    const auto it = m_jobs.constFind(jobId);
    return accountId && it != m_jobs.constEnd() && it->accountId == *accountId && it->handedOver && !it->finished;
}

std::optional<Job> ReferenceState::job(const std::optional<QString> &token, const QString &jobId) const
{
    const auto accountId = accountOf(token);
    const auto it = m_jobs.constFind(jobId);
    if (!accountId || it == m_jobs.constEnd() || it->accountId != *accountId)
        return std::nullopt;
    return it->job;
}

ServiceReply ReferenceState::fetchJob(const std::optional<QString> &token, const QString &jobId)
{
    const auto accountId = accountOf(token);
    if (!accountId)
        return signInRequired();
    const auto it = m_jobs.find(jobId);
    // Another account's job answers exactly like a job that does not exist.
    if (it == m_jobs.end() || it->accountId != *accountId)
        return ServiceReply::error(404, u"not_found"_s, u"This job was not found."_s);
    advance(*it);
    return ServiceReply::ok(ServiceJson::encode(it->job));
}

ServiceReply ReferenceState::saveProfile(const std::optional<QString> &token, const QString &profileId,
                                         const QJsonObject &body)
{
    const auto accountId = accountOf(token);
    if (!accountId)
        return signInRequired();
    auto decoded = BusinessProfile::decode(body);
    if (!decoded)
        return ServiceReply::error(400, u"invalid_profile"_s, decoded.error().description());
    // The id in the body must equal the one in the address, so a save cannot change a profile's id
    // or overwrite another one.
    if (decoded->id != profileId)
        return ServiceReply::error(400, u"id_mismatch"_s, u"The profile does not match its address."_s);
    QList<BusinessProfile> &profiles = m_accounts[*accountId].profiles;
    const auto stored = std::find_if(profiles.begin(), profiles.end(),
                                     [&](const BusinessProfile &p) { return p.id == profileId; });
    // Only an existing profile is replaced. Jobs hold their own copy, so those already created
    // keep the old wording and prices.
    if (stored == profiles.end())
        return ServiceReply::error(404, u"profile_not_found"_s, u"This business profile was not found."_s);
    *stored = *decoded;
    return ServiceReply::ok({{u"profile"_s, stored->encode()}});
}

bool ReferenceState::isExpired(const SignInRequest &request) const
{
    return m_clock() >= request.expiresAt;
}

// room is the number of sessions about to be added. With a limit of 3 and 3 running sessions, room
// 1 drops the one that ends first, while room 0 drops none.
void ReferenceState::trimSessions(qsizetype room)
{
    const auto now = m_keeping.now();
    m_sessions.removeIf([now](decltype(m_sessions)::iterator entry) { return now >= entry->expiresAt; });
    while (!m_sessions.isEmpty() && m_sessions.size() + room > m_limits.sessions) {
        const auto endsFirst = [](const Session &a, const Session &b) { return a.expiresAt < b.expiresAt; };
        const auto first = std::min_element(m_sessions.begin(), m_sessions.end(), endsFirst);
        m_sessions.erase(first);
    }
}

// revoking says that a session was taken away. If the write then fails, the old file would bring
// that session back after a restart, so the file is removed, at the cost of the other stored
// sessions. When a token is issued, the old file holds nothing revoked and may stay.
void ReferenceState::saveSessions(bool revoking)
{
    if (m_keeping.path.isEmpty())
        return;
    QList<StoredSession> sessions;
    sessions.reserve(m_sessions.size());
    for (auto it = m_sessions.cbegin(); it != m_sessions.cend(); ++it)
        sessions.append({it.key(), it->accountId, it->expiresAt});
    const SessionFile file(m_keeping.path);
    // A session that cannot be written merely ends with the service; the token still works.
    if (!file.write(sessions) && revoking)
        file.remove();
}

QString ReferenceState::emailOf(const QString &accountId) const
{
    const auto it = m_accounts.constFind(accountId);
    return it == m_accounts.constEnd() ? QString() : it->account.email;
}

void ReferenceState::makeRoomForSignIn()
{
    const auto now = m_clock();
    for (auto it = m_signIns.begin(); it != m_signIns.end();) {
        // Expired requests stay for a while, so that a late poll is told the request expired
        // rather than that it is unknown.
        if (now >= it->expiresAt + m_limits.expiredSignInKept)
            it = m_signIns.erase(it);
        else
            ++it;
    }
    // Stops one below the limit to leave a place for the new request: with a limit of 5 and 5
    // held, one goes. The one that expires first is chosen, even if it is still waiting.
    while (!m_signIns.isEmpty() && m_signIns.size() >= m_limits.signIns) {
        const auto first = std::min_element(m_signIns.begin(), m_signIns.end(),
                                            [](const SignInRequest &a, const SignInRequest &b) {
                                                return a.expiresAt < b.expiresAt;
                                            });
        m_signIns.erase(first);
    }
}

// Drops the oldest finished job, or the oldest of all when none has finished. With A running and B
// and C finished, B goes first, so running work is kept as long as possible.
void ReferenceState::makeRoomForJob()
{
    while (!m_jobOrder.isEmpty() && m_jobs.size() >= m_limits.jobs) {
        auto oldest = std::find_if(m_jobOrder.begin(), m_jobOrder.end(), [&](const QString &id) {
            const auto job = m_jobs.constFind(id);
            return job != m_jobs.constEnd() && job->finished;
        });
        if (oldest == m_jobOrder.end())
            oldest = m_jobOrder.begin();
        if (const auto job = m_jobs.constFind(*oldest); job != m_jobs.constEnd()) {
            // The retry entry goes with the job; left behind, it would answer a repeated request
            // with an empty job. It is removed first because its key is read from the job.
            m_jobsByRequest.remove(requestKey(job->accountId, job->requestId));
            m_jobs.erase(job);
        }
        m_jobOrder.erase(oldest);
    }
}

void ReferenceState::advance(StoredJob &stored)
{
    if (stored.finished || stored.handedOver)
        return;
    ++stored.fetches;
    // With polls at 2, the first two fetches still show the job running and the third ends it;
    // with 0 the first fetch does. An outcome of never counts fetches without ending.
    if (stored.plan.outcome != JobOutcome::never && stored.fetches > stored.plan.polls)
        finish(stored);
}

void ReferenceState::finish(StoredJob &stored)
{
    switch (stored.plan.outcome) {
    case JobOutcome::complete:
    case JobOutcome::immediate:
    // Listed to complete the switch: advance holds such jobs back, and generate finishes only
    // immediate ones.
    case JobOutcome::never:
        complete(stored, writeDraft({stored.action, stored.text, stored.profile, stored.translationTarget,
                                     stored.interfaceLanguage}));
        return;
    case JobOutcome::fail:
        fail(stored, JobError{stored.plan.errorCode, stored.plan.errorMessage});
        return;
    case JobOutcome::failWithoutError:
        fail(stored, std::nullopt);
        return;
    }
}

// The place where an action is charged. From 1 remaining and 4 used, the account goes to 0 and 5;
// an unlimited plan only counts the use.
void ReferenceState::complete(StoredJob &stored, AIResult result)
{
    stored.finished = true;
    Entitlement &allowance = entitlementOf(stored.accountId);
    stored.job.status = u"complete"_s;
    stored.job.result = std::move(result);
    allowance.used += 1;
    // Several jobs can start while one action is left, so the count is held at zero when they all
    // complete.
    if (!allowance.isUnlimited())
        allowance.remaining = std::max<qint64>(0, allowance.remaining - 1);
    // Copied after the charge, so the job shows the balance it left behind and keeps it when later
    // jobs change the account.
    stored.job.entitlement = allowance;
}

// Ends the job without a charge, so the copied entitlement is the balance as it stood. The error
// may be absent, for plans that fail without one.
void ReferenceState::fail(StoredJob &stored, std::optional<JobError> error)
{
    stored.finished = true;
    stored.job.status = u"failed"_s;
    stored.job.error = std::move(error);
    stored.job.entitlement = entitlementOf(stored.accountId);
}

// Indexing adds an empty account for an unknown id, so callers pass only ids known to exist:
// setAllowance checks first, and a job's owner was found when it was created.
Entitlement &ReferenceState::entitlementOf(const QString &accountId)
{
    return m_accounts[accountId].entitlement;
}

} // namespace parlo
