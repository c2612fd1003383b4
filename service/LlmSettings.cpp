/*
 * Reads the language model's configuration and its API key. load() takes the file's text through
 * parseFile() into a map, and settings() lays the command line's values over it, then checks
 * address, model, timeout and concurrency in turn and stops at the first error. An empty optional
 * in a successful result means that no model is configured, which is not an error. LlmApiKey
 * stands apart from this path: it holds the environment's value and the keyring and looks the key
 * up when asked.
 */
#include "LlmSettings.h"

#include "ModelEndpoint.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>

#include <cmath>

using namespace Qt::StringLiterals;

namespace parlo {

namespace LlmConfig {

namespace {

const QString urlKey = u"llm-url"_s;
const QString modelKey = u"llm-model"_s;
const QString timeoutKey = u"llm-timeout"_s;
const QString concurrencyKey = u"llm-concurrency"_s;

constexpr double shortestTimeoutSeconds = 0.1;
constexpr double longestTimeoutSeconds = 600;
constexpr int mostConcurrent = 16;
constexpr qint64 largestFile = 64 * 1024;

// A key that looks like it holds a secret: such a value must not live in a plain file.
bool namesASecret(const QString &key)
{
    // The words match anywhere in the name and in either case, so "LLM_API_KEY" is caught. A
    // setting added to keys() must not contain one of them, or parseFile() refuses it.
    static const QRegularExpression secret(u"key|token|secret|password"_s, QRegularExpression::CaseInsensitiveOption);
    return secret.match(key).hasMatch();
}

Expected<QUrl, QString> endpoint(const QString &text)
{
    const auto url = ModelEndpoint::completions(text);
    if (url)
        return *url;
    switch (url.error()) {
    case ModelEndpoint::AddressProblem::notAnAddress:
        break;
    case ModelEndpoint::AddressProblem::credentials:
        return u"llm-url must not carry a user name or password; the API key comes from "
               "PARLO_LLM_API_KEY or the keyring"_s;
    case ModelEndpoint::AddressProblem::fragment:
        return u"llm-url must not have a fragment"_s;
    case ModelEndpoint::AddressProblem::insecure:
        return u"llm-url must use https unless it is on this computer (127.0.0.1, localhost, [::1])"_s;
    }
    return u"llm-url must be an http or https address"_s;
}

} // namespace

QStringList keys()
{
    return {urlKey, modelKey, timeoutKey, concurrencyKey};
}

Expected<LlmValues, QString> parseFile(const QString &text)
{
    LlmValues values;
    const QStringList lines = text.split(u'\n');
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QString line = lines[i].trimmed();
        if (line.isEmpty() || line.startsWith(u'#'))
            continue;
        // Only the first "=" splits the line, so a value may hold more of them: "llm-model = a=b"
        // gives "a=b".
        const qsizetype equals = line.indexOf(u'=');
        const QString where = u"line %1"_s.arg(i + 1);
        if (equals < 0)
            return QString(where + u": expected \"key = value\""_s);
        const QString key = line.left(equals).trimmed();
        // Tested before the list of known keys, so a secret put in the file gets advice on where
        // it belongs rather than "unknown key".
        if (namesASecret(key))
            return QString(where + u": the API key is never read from a file; set PARLO_LLM_API_KEY or store it "
                                   "in the keyring"_s);
        if (!keys().contains(key))
            return QString(where + u": unknown key \"%1\" (known: %2)"_s.arg(key, keys().join(u", "_s)));
        values.insert(key, line.mid(equals + 1).trimmed());
    }
    return values;
}

Expected<std::optional<LlmSettings>, QString> settings(const LlmValues &file, const LlmValues &commandLine)
{
    LlmValues values = file;
    values.insert(commandLine);

    const QString address = values.value(urlKey).trimmed();
    // Asks whether the key is present, not whether its value is empty: an empty llm-url may stand
    // beside the other keys, while those keys with no llm-url at all are an error.
    if (!values.contains(urlKey)) {
        for (const QString &key : {modelKey, timeoutKey, concurrencyKey}) {
            if (values.contains(key))
                return u"%1 needs llm-url"_s.arg(key);
        }
    }
    // An empty llm-url (say, "--llm-url ''" over the file's) turns the model off.
    if (address.isEmpty())
        return std::optional<LlmSettings>();

    LlmSettings settings;
    auto url = endpoint(address);
    if (!url)
        return url.error();
    settings.url = *url;

    settings.model = values.value(modelKey).trimmed();
    if (settings.model.isEmpty())
        return u"llm-model is needed with llm-url (the model's name as the server knows it)"_s;

    if (values.contains(timeoutKey)) {
        bool ok = false;
        const double seconds = values.value(timeoutKey).trimmed().toDouble(&ok);
        if (!ok || !std::isfinite(seconds) || seconds < shortestTimeoutSeconds || seconds > longestTimeoutSeconds)
            return u"llm-timeout wants seconds from 0.1 to 600"_s;
        // Fractions are kept to the millisecond: "2.5" gives 2500 ms.
        settings.timeout = std::chrono::milliseconds(std::llround(seconds * 1000));
    }
    if (values.contains(concurrencyKey)) {
        bool ok = false;
        const int concurrency = values.value(concurrencyKey).trimmed().toInt(&ok);
        if (!ok || concurrency < 1 || concurrency > mostConcurrent)
            return u"llm-concurrency wants a number from 1 to 16"_s;
        settings.concurrency = concurrency;
    }
    return std::optional<LlmSettings>(settings);
}

QUrl completionsUrl(const QUrl &configured)
{
    return ModelEndpoint::completionsUrl(configured);
}

QString defaultPath(const QString &xdgConfigHome, const QString &home)
{
    return ModelEndpoint::defaultConfigPath(xdgConfigHome, home);
}

QString destination(const QUrl &url)
{
    QUrl bare = url;
    // authority() would include the user part, so it is removed first and cannot show up in the
    // result.
    bare.setUserInfo(QString());
    return bare.authority(QUrl::FullyEncoded).toLower();
}

Expected<std::optional<LlmSettings>, QString> load(const std::optional<QString> &path, const LlmValues &commandLine)
{
    const QString file = path.value_or(defaultPath(qEnvironmentVariable("XDG_CONFIG_HOME"), QDir::homePath()));
    LlmValues fromFile;
    QFile config(file);
    // A named file goes on to open() even when it does not exist, so that its absence is reported;
    // a missing default file just leaves the map empty.
    if (config.exists() || path) {
        if (!config.open(QIODevice::ReadOnly))
            return u"cannot read the configuration file %1"_s.arg(file);
        // Checked before readAll(), so an oversized file is not read into memory; exactly 65536
        // bytes still pass.
        if (config.size() > largestFile)
            return u"the configuration file %1 is larger than 64 KiB"_s.arg(file);
        auto parsed = parseFile(QString::fromUtf8(config.readAll()));
        if (!parsed)
            return QString(file + u", "_s + parsed.error());
        fromFile = *parsed;
    }
    return settings(fromFile, commandLine);
}

} // namespace LlmConfig

LlmApiKey::LlmApiKey(QByteArray fromEnvironment, std::shared_ptr<SecretStore> keyring)
    : m_fromEnvironment(std::move(fromEnvironment)), m_keyring(std::move(keyring))
{
}

LlmApiKey::Lookup LlmApiKey::current()
{
    // An environment value that is not blank decides alone: when check() finds it unusable, the
    // keyring is not tried.
    if (!m_fromEnvironment.trimmed().isEmpty())
        return check(m_fromEnvironment);
    if (!m_keyring)
        return {};
    const SecretLookup stored =
        m_keyring->find(QString::fromUtf16(keyringService), QString::fromUtf16(keyringAccount));
    if (stored.status != SecretStatus::success)
        return {};
    return check(stored.data);
}

LlmApiKey::Lookup LlmApiKey::check(const QByteArray &stored)
{
    const QByteArray key = stored.trimmed();
    if (key.isEmpty())
        return {};
    for (const char c : key) {
        // The range leaves out the space, so "ab cd" is unusable; bytes above 127 fall outside it
        // whether char is signed or not.
        if (c < '!' || c > '~')
            return {State::unusable, {}};
    }
    return {State::usable, key};
}

} // namespace parlo
