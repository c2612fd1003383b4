#pragma once

#include "Expected.h"
#include "SecretStore.h"

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QUrl>

#include <chrono>
#include <memory>
#include <optional>

namespace parlo {

// Where parlo-service sends its jobs for real drafts: an OpenAI-compatible chat-completions
// endpoint. Without one the service writes its predictable drafts.
struct LlmSettings {
    static constexpr std::chrono::milliseconds defaultTimeout{90'000};
    static constexpr int defaultConcurrency = 2;

    QUrl url;      // the chat-completions address itself, ".../chat/completions"
    QString model; // sent as the request's "model"
    // From the job's start until the model has answered, waiting for a free place included.
    // Below the application's patience of about two minutes, so the user hears why.
    std::chrono::milliseconds timeout = defaultTimeout;
    int concurrency = defaultConcurrency; // upstream requests at once; the rest wait

    bool operator==(const LlmSettings &) const = default;
};

// The keys as written, the same on the command line ("--llm-url URL") and in the file
// ("llm-url = URL"), each with its value as text.
using LlmValues = QMap<QString, QString>;

namespace LlmConfig {

QStringList keys(); // llm-url, llm-model, llm-timeout, llm-concurrency

// The configuration file: one "key = value" a line; blank lines and lines starting with "#"
// are skipped; a later line wins over an earlier one. An unknown key, a line without "=" or
// an API key in the file is an error naming the line (never its value).
Expected<LlmValues, QString> parseFile(const QString &text);

// The settings from the file's values and the command line's, the command line winning;
// none with an empty llm-url (which turns the model off) or without one (then the other keys
// are an error). The address must be https, or plain http to this computer only
// (127.0.0.1, localhost, [::1]), without user name or password; a base such as
// "http://127.0.0.1:8080/v1" gets "/chat/completions" added. llm-model is required with it;
// llm-timeout is seconds (0.1 to 600), llm-concurrency 1 to 16. Errors name the key, never
// its value.
Expected<std::optional<LlmSettings>, QString> settings(const LlmValues &file, const LlmValues &commandLine);

// The chat-completions address for a configured one: kept when it already ends in
// "/chat/completions", otherwise that is added to its path.
QUrl completionsUrl(const QUrl &configured);

// Where a job's text goes for an address: its host, with the port when the address names one
// ("127.0.0.1:11434", "api.example.com", "[::1]:8080"), lowercase.
QString destination(const QUrl &url);

// "$XDG_CONFIG_HOME/kestrin-parlo/parlo-service.conf", with "~/.config" when XDG_CONFIG_HOME
// is unset or not an absolute path.
QString defaultPath(const QString &xdgConfigHome, const QString &home);

// Reads the file at `path`, or at the default path when none is given (a missing default
// file is no error, a missing named one is), and combines it with the command line.
Expected<std::optional<LlmSettings>, QString> load(const std::optional<QString> &path, const LlmValues &commandLine);

} // namespace LlmConfig

// The language model's API key: from the environment variable PARLO_LLM_API_KEY, or else
// from the keyring item with the attributes service "ai.kestrin.parlo.llm" and account
// "api-key". Never from the command line or a file, never printed. The keyring is asked at
// every job, so a keyring unlocked after the service started, or a key changed there, is
// found without a restart.
class LlmApiKey {
public:
    static constexpr const char *environmentVariable = "PARLO_LLM_API_KEY";
    static constexpr const char16_t *keyringService = u"ai.kestrin.parlo.llm";
    static constexpr const char16_t *keyringAccount = u"api-key";

    enum class State { none, usable, unusable };
    struct Lookup {
        State state = State::none;
        QByteArray key; // set when usable
    };

    // `fromEnvironment` is the variable's value (empty or absent: none); `keyring` may be null.
    LlmApiKey(QByteArray fromEnvironment, std::shared_ptr<SecretStore> keyring);

    Lookup current();

    // A stored key as it goes into the Authorization header: surrounding white space (a line
    // break left by the tool that stored it) removed; empty is none; anything but visible
    // ASCII inside makes it unusable, so no header can be split or forged with it.
    static Lookup check(const QByteArray &stored);

private:
    QByteArray m_fromEnvironment;
    std::shared_ptr<SecretStore> m_keyring;
};

} // namespace parlo
