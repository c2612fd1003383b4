// Choosing a ring action, the AI job, and delivering the draft.
#include "AppModel.h"

#include "Graphemes.h"

using namespace Qt::StringLiterals;

namespace parlo {

namespace {

template <typename Callback, typename... Args>
void call(const Callback &callback, Args &&...args)
{
    if (callback)
        callback(std::forward<Args>(args)...);
}

QString tooLongText()
{
    return u"Select at most 16,000 characters."_s;
}

} // namespace

void AppModel::choose(ParloAction chosen)
{
    // The ring shows the quick inserts itself.
    if (chosen == ParloAction::saved)
        return;
    setAction(chosen);
    setMessage(QString());
    // A draft is offered only with the action and the text it was made from.
    setDraft(QString());
    setResultTranslation(QString());
    call(showResult);
    if (chosen == ParloAction::fixLayout) {
        if (selectionTooLong && isBlank(m_source))
            setMessage(tooLongText());
        else
            updateLayoutDirection();
        return;
    }
    if (!m_account) {
        askInSettings(SettingsNeed::signIn);
        return;
    }
    if (!refuseSource())
        generate();
}

bool AppModel::refuseSource()
{
    if (isBlank(m_source)) {
        // A selection too long to take leaves no text, but not for want of one.
        if (selectionTooLong)
            setMessage(tooLongText());
        else
            sayText(u"selectFirst"_s);
    } else if (Graphemes::exceeds(m_source, maximumSourceLength)) { // counted before trimming
        setMessage(tooLongText());
    } else {
        return false;
    }
    // Whatever draft there was, it was not made from this text.
    setDraft(QString());
    setResultTranslation(QString());
    return true;
}

void AppModel::askInSettings(SettingsNeed need)
{
    setSettingsNeed(need);
    call(showSettings);
}

void AppModel::generate()
{
    if (m_action == ParloAction::fixLayout) {
        updateLayout();
        return;
    }
    if (m_busy)
        return;
    if (!consentGiven()) {
        // The settings window comes forward and says it beside the consent box.
        setMessage(QString());
        askInSettings(SettingsNeed::consent);
        return;
    }
    const std::optional<BusinessProfile> active = profile();
    if (!active) {
        call(showSettings);
        return;
    }
    if (refuseSource())
        return;

    setBusy(true);
    setMessage(QString());
    setDraft(QString());
    setResultTranslation(QString());
    m_draftTarget = m_prefs.translationTarget;
    const QUuid id = QUuid::createUuid();
    m_generationID = id;
    const std::optional<QString> token = m_api->vault().read();
    const QJsonObject body{
        {u"action"_s, ParloActions::rawValue(m_action)},
        {u"text"_s, m_source},
        {u"profileId"_s, active->id},
        {u"translationTarget"_s, m_prefs.translationTarget},
        {u"interfaceLanguage"_s, m_prefs.locale},
        {u"requestId"_s, QUuid::createUuid().toString(QUuid::WithoutBraces).toLower()},
    };
    m_generationTask = start(
        [this, id, body, token](CancellationPtr cancellation) { return runJob(id, body, token, std::move(cancellation)); });
}

QCoro::Task<void> AppModel::runJob(QUuid id, QJsonObject body, std::optional<QString> token,
                                   CancellationPtr cancellation)
{
    const TaskEnd end = co_await jobSteps(id, std::move(body), std::move(token), cancellation);
    if (end.kind == TaskEnd::Kind::failed && m_generationID == id) {
        sayEnd(end);
        co_await refresh(cancellation);
    }
    if (m_generationID == id)
        setBusy(false);
}

QCoro::Task<AppModel::TaskEnd> AppModel::jobSteps(QUuid id, QJsonObject body, std::optional<QString> token,
                                                  CancellationPtr cancellation)
{
    using Kind = TaskEnd::Kind;
    // A request aborted by our own cancellation ends the job quietly.
    auto failure = [](const RequestFailure &error) {
        return error.cancelled ? TaskEnd{Kind::cancelled, {}} : TaskEnd{Kind::failed, {}, error};
    };

    ParloAPI::Options create;
    create.method = u"POST"_s;
    create.body = std::move(body);
    create.token = token;
    create.cancellation = cancellation;
    auto created = co_await m_api->request<Job>(u"generate"_s, create);
    if (!created)
        co_return failure(created.error());
    Job job = std::move(*created);

    for (int fetches = 0;; ++fetches) {
        // These checks and the writing of the result run without giving up the thread,
        // so a cancelled job can never write a draft.
        if (cancellation->isCancelled() || m_api->vault().read() != token)
            co_return TaskEnd{Kind::cancelled, {}};
        if (job.status == u"complete" && job.result) {
            setDraft(job.result->reply);
            setResultTranslation(job.result->translation.value_or(QString()));
            co_await refresh(cancellation);
            co_return TaskEnd{Kind::finished, {}};
        }
        if (job.status == u"failed")
            co_return TaskEnd{Kind::failed, job.error ? job.error->message : u"Please try again."_s};

        if (!co_await m_pause(jobPollInterval, cancellation))
            co_return TaskEnd{Kind::cancelled, {}};
        ParloAPI::Options fetch;
        fetch.token = token;
        fetch.cancellation = cancellation;
        auto fetched = co_await m_api->request<Job>(u"jobs/"_s + job.id, fetch);
        if (!fetched)
            co_return failure(fetched.error());
        job = std::move(*fetched);
        if (fetches == maximumJobFetches - 1) {
            if (m_generationID == id)
                setMessage(u"Still processing. Refresh your account before retrying."_s);
            co_return TaskEnd{Kind::budgetUsed, {}};
        }
    }
}

void AppModel::copyDraft()
{
    if (m_draft.isEmpty())
        return;
    if (m_clipboard)
        m_clipboard->setText(m_draft);
    sayText(u"copied"_s);
}

void AppModel::insertDraft()
{
    if (m_draft.isEmpty() || m_inserting)
        return;
    if (!context || !m_selection) {
        sayText(u"insertNoSelection"_s);
        return;
    }
    // Decided when the text was captured: a read-only field or a terminal is not asked.
    if (!context->writable) {
        sayText(u"fieldNotWritable"_s);
        return;
    }
    // The insertion may run the event loop while it waits for a paste; the draft it
    // inserts is the one of now.
    const QString draft = m_draft;
    const SelectionContext target = *context;
    setInserting(true);
    const InsertResult result = m_selection->insert(draft, target);
    setInserting(false);
    if (result == InsertResult::inserted) {
        call(closeOverlays);
        context.reset();
        return;
    }
    sayText(insertRefusalKey(result));
}

QString AppModel::insertRefusalKey(InsertResult result)
{
    switch (result) {
    case InsertResult::changed:
        return u"fieldChanged"_s;
    case InsertResult::keysHeld:
        return u"fieldKeysHeld"_s;
    case InsertResult::unverified:
        return u"fieldUnverified"_s;
    // Pasting the draft into a field that already holds part of it would double it.
    case InsertResult::altered:
        return u"fieldAltered"_s;
    case InsertResult::inserted:
    case InsertResult::unwritable:
        break;
    }
    return u"fieldNotWritable"_s;
}

void AppModel::useCopiedText()
{
    const std::optional<QString> copied = m_clipboard ? m_clipboard->text() : std::nullopt;
    if (!copied)
        return;
    setSource(Graphemes::prefix(*copied, maximumSourceLength));
    context.reset();
    selectionTooLong = false;
}

} // namespace parlo
