/*
 * Carries the chosen source of drafts into the service's settings file, the keyring and the
 * running service, and keeps an outcome for the window to show. The methods that ask the service
 * cancel the task they replace and start a coroutine, which stores the answer and emits `changed`,
 * or returns without touching any state when it was cancelled meanwhile. Test and save share
 * `m_work` and `m_step`: a save replaces a running test, but nothing replaces a running save.
 * Saving keeps a fixed order: keyring, file, then the service's reload.
 */
#include "ModelSetup.h"

#include "AppModel.h"
#include "SecretStore.h"

#include <QLocale>

using namespace Qt::StringLiterals;

namespace parlo {

namespace {

// Visible ASCII only, as the service takes it into an Authorization header.
bool isUsableKey(const QString &key)
{
    // Without this the loop below would have nothing to object to and an empty key would pass as
    // usable.
    if (key.isEmpty())
        return false;
    for (const QChar c : key) {
        // The range runs from the character after the space to the last one before DEL. Callers
        // trim first, so a space can only sit inside the key: "ab c" fails at its third character.
        if (c.unicode() < u'!' || c.unicode() > u'~')
            return false;
    }
    return true;
}

ParloAPI::Options question(QJsonObject body, CancellationPtr cancellation)
{
    ParloAPI::Options options;
    options.method = u"POST"_s;
    options.body = std::move(body);
    // The service answers these for its own user alone; no session is needed, so none is sent.
    options.anonymous = true;
    options.cancellation = std::move(cancellation);
    return options;
}

QString itemService()
{
    return QString::fromUtf16(ModelSetup::keyringService);
}

QString itemAccount()
{
    return QString::fromUtf16(ModelSetup::keyringAccount);
}

} // namespace

ModelSetup::ModelSetup(AppModel &model, QString configPath, QObject *parent)
    : QObject(parent), m_model(model), m_configPath(std::move(configPath))
{
    load();
}

// `start` hands `m_lifetime` to every task, so this one call reaches a search, a listing and a
// test or save alike.
ModelSetup::~ModelSetup()
{
    m_lifetime->cancel();
}

bool ModelSetup::applies(const QUrl &serviceBase)
{
    return serviceBase != ParloAPI::production() && ModelEndpoint::isLoopback(serviceBase);
}

TaskHandle ModelSetup::start(TaskBody body)
{
    return launch(std::move(body), {}, m_lifetime);
}

void ModelSetup::load()
{
    const ModelEndpoint::FileValues values = ModelEndpoint::read(ModelEndpoint::readFile(m_configPath));
    m_saved = {values.url.isEmpty() ? Source::standIn : Source::endpoint, values.url, values.model};
    const auto &store = m_model.api().vault().store();
    // Any status but success counts as no key, a missing store included; the key itself is not
    // kept here.
    m_keySaved = store && store->find(itemService(), itemAccount()).status == SecretStatus::success;
    Q_EMIT changed();
}

QString ModelSetup::summary() const
{
    if (m_saved.source == Source::standIn)
        return m_model.text(u"modelNowStandIn"_s);
    const auto url = endpointFor(m_saved.address);
    // An address in the file that does not pass the check is shown as it was written, so the line
    // still tells what is there.
    const QString where = url ? ModelEndpoint::base(*url).authority() : m_saved.address;
    // Both values go into one `arg` call, which replaces in a single pass: a model name containing
    // "%2" is not filled in again.
    return m_model.text(u"modelNowEndpoint"_s).arg(m_saved.model, where);
}

std::optional<QUrl> ModelSetup::endpointFor(const QString &address)
{
    const auto url = ModelEndpoint::completions(address);
    if (!url)
        return std::nullopt;
    return *url;
}

std::optional<QString> ModelSetup::problem(Source source, const QString &address, const QString &model,
                                           const QString &typedKey)
{
    if (source == Source::standIn)
        return std::nullopt;
    const auto url = ModelEndpoint::completions(address);
    if (!url) {
        switch (url.error()) {
        case ModelEndpoint::AddressProblem::credentials:
            return u"modelAddressCredentials"_s;
        case ModelEndpoint::AddressProblem::insecure:
            return u"modelAddressInsecure"_s;
        case ModelEndpoint::AddressProblem::notAnAddress:
        case ModelEndpoint::AddressProblem::fragment:
            break;
        }
        return u"modelAddressMissing"_s;
    }
    if (!ModelEndpoint::isUsableModelName(model.trimmed()))
        return u"modelNameMissing"_s;
    if (!typedKey.trimmed().isEmpty() && !isUsableKey(typedKey.trimmed()))
        return u"modelKeyInvalid"_s;
    return std::nullopt;
}

QString ModelSetup::failureKey(const QString &code)
{
    if (code == u"model_unauthorized")
        return u"modelRefusedKey"_s;
    if (code == u"model_unreachable")
        return u"modelUnreachable"_s;
    if (code == u"model_bad_answer" || code == u"model_empty_answer" || code == u"model_redirected")
        return u"modelNotCompatible"_s;
    if (code == u"model_not_found")
        return u"modelNotFound"_s;
    if (code == u"model_timeout")
        return u"modelSlow"_s;
    if (code == u"model_busy")
        return u"modelBusy"_s;
    return u"modelFailed"_s;
}

// Keeps a function instead of a finished text, so `outcome` renders it anew in the language of the
// moment. What it captures must be held by value, as it runs long after the caller has returned.
void ModelSetup::say(Tone tone, std::function<QString()> render)
{
    m_tone = tone;
    m_outcome = std::move(render);
    Q_EMIT changed();
}

void ModelSetup::sayKey(Tone tone, const QString &key)
{
    say(tone, [this, key] { return m_model.text(key); });
}

void ModelSetup::search()
{
    // The cancelled search leaves `m_searching` alone, so it cannot clear the flag that now
    // belongs to the new one.
    m_search.cancel();
    m_searching = true;
    Q_EMIT changed();
    m_search = start([this](CancellationPtr cancellation) { return runSearch(std::move(cancellation)); });
}

QCoro::Task<void> ModelSetup::runSearch(CancellationPtr cancellation)
{
    // The token is copied into the request, not moved, because it is looked at again after the
    // wait.
    const auto answer =
        co_await m_model.api().request<LocalModelServers>(u"model/servers"_s, question({}, cancellation));
    if (cancellation->isCancelled())
        co_return;
    m_searching = false;
    m_searched = true;
    m_found = answer ? answer->servers : QList<LocalModelServer>();
    if (!answer) {
        // Mostly a service that is not running: the same words as everywhere else.
        const RequestFailure failure = answer.error();
        say(Tone::bad, [this, failure] { return m_model.describe(failure); });
        co_return;
    }
    Q_EMIT changed();
}

void ModelSetup::listModels(const QString &address, const QString &typedKey)
{
    // Cancelled even when the new address turns out unusable; otherwise a late answer for the old
    // address would refill the list cleared below.
    m_listing.cancel();
    if (!endpointFor(address)) {
        m_models.clear();
        Q_EMIT changed();
        return;
    }
    m_listing = start([this, address, typedKey](CancellationPtr cancellation) {
        return runListing(address, typedKey, std::move(cancellation));
    });
}

// Takes its strings by value: the coroutine outlives the call that started it, and references
// would dangle after the first wait.
QCoro::Task<void> ModelSetup::runListing(QString address, QString typedKey, CancellationPtr cancellation)
{
    QJsonObject body{{u"url"_s, address.trimmed()}};
    // The form may still be half filled in, as `problem` was not asked here: an unusable key is
    // left out and the listing is requested without it.
    if (isUsableKey(typedKey.trimmed()))
        body.insert(u"apiKey"_s, typedKey.trimmed());
    const auto answer = co_await m_model.api().request<ModelListing>(u"model/models"_s, question(body, cancellation));
    if (cancellation->isCancelled())
        co_return;
    // A server without a listing still takes a typed name.
    m_models = answer ? answer->models : QStringList();
    Q_EMIT changed();
}

void ModelSetup::test(const QString &address, const QString &model, const QString &typedKey)
{
    // A test started now would cancel the save through `m_work`, perhaps between writing the file
    // and the reload.
    if (m_step == Step::saving)
        return;
    if (const auto wrong = problem(Source::endpoint, address, model, typedKey)) {
        sayKey(Tone::bad, *wrong);
        return;
    }
    m_work.cancel();
    m_step = Step::testing;
    sayKey(Tone::plain, u"modelTesting"_s);
    m_work = start([this, address, model, typedKey](CancellationPtr cancellation) {
        return runTest(address, model, typedKey, std::move(cancellation));
    });
}

QCoro::Task<void> ModelSetup::runTest(QString address, QString model, QString typedKey, CancellationPtr cancellation)
{
    QJsonObject body{{u"url"_s, address.trimmed()}, {u"model"_s, model.trimmed()}};
    // A non-empty key has already passed `problem` in `test`, so it needs no second check.
    if (!typedKey.trimmed().isEmpty())
        body.insert(u"apiKey"_s, typedKey.trimmed());
    const auto answer =
        co_await m_model.api().request<ModelTestResult>(u"model/test"_s, question(body, cancellation));
    if (cancellation->isCancelled())
        co_return;
    m_step = Step::idle;
    if (!answer) {
        const RequestFailure failure = answer.error();
        say(Tone::bad, [this, failure] { return m_model.describe(failure); });
        co_return;
    }
    if (!answer->ok) {
        // A refusal that brings no error gives an empty code, which `failureKey` turns into the
        // general "modelFailed".
        sayKey(Tone::bad, failureKey(answer->error ? answer->error->code : QString()));
        co_return;
    }
    const qint64 ms = answer->milliseconds;
    const QString name = model.trimmed();
    say(Tone::good, [this, name, ms] {
        // The locale is read at each rendering, so the decimal sign follows the language too. For
        // example, 850 ms reads 0.85 and 1240 ms reads 1.2.
        const QLocale locale(m_model.prefs().locale);
        // Tenths of a second, or hundredths under one, so a quick answer does not read as none.
        return m_model.text(u"modelWorks"_s).arg(name, locale.toString(double(ms) / 1000.0, 'f', ms < 1000 ? 2 : 1));
    });
}

void ModelSetup::save(Source source, const QString &address, const QString &model, const QString &typedKey)
{
    if (m_step == Step::saving)
        return;
    if (const auto wrong = problem(source, address, model, typedKey)) {
        sayKey(Tone::bad, *wrong);
        return;
    }
    // A running test returns on cancellation before it sets `m_step` to idle, so it cannot undo
    // the `saving` set next.
    m_work.cancel();
    m_step = Step::saving;
    Q_EMIT changed();
    m_work = start([this, source, address, model, typedKey](CancellationPtr cancellation) {
        return runSave(source, address, model, typedKey, std::move(cancellation));
    });
}

QCoro::Task<void> ModelSetup::runSave(Source source, QString address, QString model, QString typedKey,
                                      CancellationPtr cancellation)
{
    const QString key = typedKey.trimmed();
    const auto &store = m_model.api().vault().store();
    // The key first: a locked keyring is the likelier refusal, and then nothing changes at all.
    if (source == Source::endpoint && !key.isEmpty()) {
        SecretStatus stored = store ? store->update(itemService(), itemAccount(), key.toUtf8())
                                    : SecretStatus::refused;
        // `update` only changes an existing item, so the first key is added. Any other refusal is
        // final and ends the save before the file is touched.
        if (stored == SecretStatus::notFound)
            stored = store->add(itemService(), itemAccount(), key.toUtf8());
        if (stored != SecretStatus::success) {
            m_step = Step::idle;
            sayKey(Tone::bad, u"modelKeyringRefused"_s);
            co_return;
        }
        Q_EMIT keyStored();
    }
    // The address as the service would read it back, fully encoded: nothing typed can add a line.
    const auto endpoint = endpointFor(address);
    const QString url = source == Source::endpoint && endpoint
        ? ModelEndpoint::base(*endpoint).toString(QUrl::FullyEncoded)
        : QString();
    const QString name = source == Source::endpoint ? model.trimmed() : m_saved.model;
    const auto written = ModelEndpoint::writeFile(
        m_configPath, ModelEndpoint::updated(ModelEndpoint::readFile(m_configPath), url, name));
    // Runs after a failed write as well, so `saved` shows what the file really holds and not what
    // was asked for.
    load();
    if (!written) {
        m_step = Step::idle;
        const QString reason = written.error();
        say(Tone::bad, [this, reason] { return m_model.text(u"modelFileFailed"_s).arg(reason); });
        co_return;
    }

    const auto reloaded = co_await m_model.api().request<Destination>(u"model/reload"_s, question({}, cancellation));
    if (cancellation->isCancelled())
        co_return;
    m_step = Step::idle;
    // Whatever the service says now is where the text goes: the consent box follows it.
    m_model.startRefresh();
    if (!reloaded) {
        const RequestFailure failure = reloaded.error();
        if (failure.kind == RequestFailure::Kind::api) {
            const QString message = failure.text;
            say(Tone::bad, [this, message] { return m_model.text(u"modelServiceRefused"_s).arg(message); });
        } else {
            // Not running: it reads the file when it starts.
            sayKey(Tone::plain, u"modelSavedLater"_s);
        }
        co_return;
    }
    const QString expected = url.isEmpty() ? QString() : endpoint->authority(QUrl::FullyEncoded).toLower();
    const QString inUse = reloaded->destination == u"model" ? reloaded->host.value_or(QString()) : QString();
    sayKey(inUse == expected ? Tone::good : Tone::bad, inUse == expected ? u"modelSaved"_s : u"modelOverridden"_s);
}

void ModelSetup::removeKey()
{
    if (const auto &store = m_model.api().vault().store())
        store->removeAll(itemService(), itemAccount());
    // Looks the item up again, so the message rests on what the keyring holds now and not on the
    // result of `removeAll`.
    load();
    if (!m_keySaved)
        sayKey(Tone::plain, u"modelKeyRemoved"_s);
    else
        sayKey(Tone::bad, u"modelKeyNotRemoved"_s);
}

} // namespace parlo
