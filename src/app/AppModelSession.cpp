// Sign-in through the browser, sign-out and the account refresh.
#include "AppModel.h"

#include <algorithm>

using namespace Qt::StringLiterals;

namespace parlo {

void AppModel::connectAccount()
{
    m_connectionTask.cancel();
    setConnecting(true);
    setConfirmation(QString());
    setMessage(QString());
    m_connectionTask = start([this](CancellationPtr cancellation) { return signIn(std::move(cancellation)); });
}

QCoro::Task<void> AppModel::signIn(CancellationPtr cancellation)
{
    const TaskEnd end = co_await signInSteps(cancellation);
    // A sign-in superseded by a newer one leaves the newer one's state alone.
    if (m_connectionTask.cancellation() != cancellation)
        co_return;
    if (end.kind == TaskEnd::Kind::failed)
        sayEnd(end);
    else if (end.kind == TaskEnd::Kind::finished)
        sayText(u"savedOK"_s);
    setConnecting(false);
    setConfirmation(QString());
}

QCoro::Task<AppModel::TaskEnd> AppModel::signInSteps(CancellationPtr cancellation)
{
    using Kind = TaskEnd::Kind;
    const QString verifier = ParloAPI::verifier();

    ParloAPI::Options start;
    start.method = u"POST"_s;
    start.body = QJsonObject{{u"challenge"_s, ParloAPI::digest(verifier)}, {u"locale"_s, m_prefs.locale}};
    start.anonymous = true;
    start.cancellation = cancellation;
    const auto started = co_await m_api->request<DesktopStart>(u"auth/desktop/start"_s, start);
    if (!started)
        co_return TaskEnd{Kind::failed, {}, started.error()};

    const auto page = m_api->trustedVerificationURL(started->verificationUrl);
    if (!page)
        co_return TaskEnd{Kind::failed, u"Invalid connection address."_s};
    setConfirmation(started->confirmation);
    if (m_browser)
        m_browser->open(*page);

    const qint64 polls = started->expiresIn < 2 ? 0 : std::min(started->expiresIn / 2, maximumSignInPolls);
    std::optional<QString> token;
    for (qint64 i = 0; i < polls && !token; ++i) {
        if (!co_await m_pause(signInPollInterval, cancellation) || cancellation->isCancelled())
            co_return TaskEnd{Kind::cancelled, {}};
        ParloAPI::Options poll;
        poll.method = u"POST"_s;
        poll.body = QJsonObject{{u"id"_s, started->id}, {u"verifier"_s, verifier}};
        poll.anonymous = true;
        poll.cancellation = cancellation;
        const auto answer = co_await m_api->request<DesktopPoll>(u"auth/desktop/poll"_s, poll);
        if (!answer)
            co_return TaskEnd{Kind::failed, {}, answer.error()};
        if (answer->token && answer->status == u"connected")
            token = answer->token;
    }
    if (!token)
        co_return TaskEnd{Kind::failed, u"Connection expired. Please start again."_s};

    // A token that arrives after the sign-in was abandoned must not stay valid. It is revoked
    // even then, so only the model's own end cuts that request short.
    if (cancellation->isCancelled()) {
        co_await revoke(*token, m_lifetime);
        co_return TaskEnd{Kind::cancelled, {}};
    }
    const std::optional<QString> previous = m_api->vault().read();
    if (const auto refused = m_api->vault().save(*token)) {
        co_await revoke(*token, m_lifetime);
        co_return TaskEnd{Kind::failed, refused->description()};
    }
    clearDraft();
    setAccount(std::nullopt);
    if (previous && *previous != *token)
        co_await revoke(*previous, m_lifetime);
    if (cancellation->isCancelled())
        co_return TaskEnd{Kind::cancelled, {}};
    co_await refresh(cancellation);
    // Signed out while the account loaded: the sign-in has nothing left to report.
    if (cancellation->isCancelled())
        co_return TaskEnd{Kind::cancelled, {}};
    co_return TaskEnd{Kind::finished, {}};
}

QCoro::Task<void> AppModel::revoke(QString token, CancellationPtr cancellation)
{
    ParloAPI::Options logout;
    logout.method = u"POST"_s;
    logout.body = QJsonObject{};
    logout.token = token;
    logout.cancellation = std::move(cancellation);
    // The outcome does not matter: the token is gone on this side either way.
    co_await m_api->request<OK>(u"auth/logout"_s, logout);
}

void AppModel::disconnectAccount()
{
    // As in clearDraft: the job resumed by its cancellation must already find that it no
    // longer owns the status line.
    m_generationID.reset();
    m_generationTask.cancel();
    m_connectionTask.cancel();
    setConnecting(false);
    setConfirmation(QString());
    const std::optional<QString> token = m_api->vault().read();
    m_api->vault().remove();
    setAccount(std::nullopt);
    clearDraft();
    if (token) {
        start([this, token = *token](CancellationPtr cancellation) { return revoke(token, std::move(cancellation)); });
    }
}

QCoro::Task<void> AppModel::refresh(CancellationPtr cancellation)
{
    if (m_accessibilityStatus)
        setAccessibility(m_accessibilityStatus->isTrusted());
    if (!cancellation)
        cancellation = m_lifetime;
    // Both questions are asked at once; without a session the account is dropped before
    // this first returns.
    QCoro::Task<void> destination = refreshDestination(cancellation);
    co_await refreshAccount(cancellation);
    co_await std::move(destination);
}

QCoro::Task<void> AppModel::refreshDestination(CancellationPtr cancellation)
{
    if (m_api->base() == ParloAPI::production())
        co_return;
    // This user's own service says where it sends the text; a change of its settings shows
    // at the next refresh. Unanswered, what it said last still holds.
    ParloAPI::Options ask;
    ask.anonymous = true;
    ask.cancellation = std::move(cancellation);
    const auto said = co_await m_api->request<Destination>(u"destination"_s, ask);
    if (said && said->destination == u"local")
        setDestination(u"local"_s);
    else if (said && said->destination == u"model" && said->host && !said->host->isEmpty())
        setDestination(*said->host);
}

QCoro::Task<void> AppModel::refreshAccount(CancellationPtr cancellation)
{
    const std::optional<QString> token = m_api->vault().read();
    if (!token) {
        setAccount(std::nullopt);
        co_return;
    }
    ParloAPI::Options me;
    me.token = token;
    me.cancellation = std::move(cancellation);
    const auto state = co_await m_api->request<AccountState>(u"me"_s, me);

    // Abandoned by whoever waited for it, or a sign-in or sign-out happened meanwhile: this
    // answer belongs to another session.
    if ((!state && state.error().cancelled) || m_api->vault().read() != token)
        co_return;
    if (!state) {
        if (state.error().isAPIError(u"sign_in_required")) {
            m_api->vault().remove();
            setAccount(std::nullopt);
        }
        sayFailure(state.error());
        co_return;
    }
    setAccount(*state);
    const bool activePresent = std::any_of(state->profiles.begin(), state->profiles.end(),
                                           [this](const BusinessProfile &p) { return p.id == m_prefs.activeProfileId; });
    if (!activePresent) {
        const QString first = state->profiles.isEmpty() ? QString() : state->profiles.first().id;
        updatePrefs([&first](Preferences &prefs) { prefs.activeProfileId = first; });
    }
}

void AppModel::startRefresh()
{
    start([this](CancellationPtr cancellation) { return refresh(std::move(cancellation)); });
}

void AppModel::requestPermission()
{
    if (!m_selection)
        return;
    const bool pageOpened = m_selection->requestPermission();
    // Switching the accessibility bus on may be all it took: the card shows it at once.
    if (m_accessibilityStatus)
        setAccessibility(m_accessibilityStatus->isTrusted());
    // Otherwise, with no settings page to show, say where to turn it on.
    if (!m_accessibility && !pageOpened)
        sayText(u"accessibilityHelp"_s);
}

bool AppModel::openInBrowser(const QUrl &url)
{
    return m_browser && m_browser->open(url);
}

} // namespace parlo
