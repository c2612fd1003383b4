#pragma once

#include "Expected.h"
#include "LlmSettings.h"
#include "ServiceSwitches.h"

#include <QString>
#include <QStringList>

#include <chrono>
#include <optional>

namespace parlo {

// How parlo-service was started: address, seeds and the switches it begins with. The
// control endpoint's "reset" returns to exactly this.
struct ServiceOptions {
    // This user's own port (see LocalService), kept across starts.
    static constexpr int perUserPort = -1;
    int port = perUserPort;
    QString basePath = QStringLiteral("/parlo/");
    bool control = false;
    QStringList seedTokens;      // signed in to the demo account
    QStringList seedTokensOther; // signed in to the second account
    std::optional<qint64> allowance; // the demo account's plan size
    ServiceSwitches switches;
    // How long a job's creation, and then each fetch of it, waits for the model to finish (a
    // draft then goes out at once instead of at the client's next fetch). Both stay well below
    // the client's 20 seconds without data.
    std::chrono::milliseconds answerWait{5000};
    std::chrono::milliseconds fetchWait{10000};
    // The ports where the settings window looks for servers on this computer (tests); the
    // usual ones when absent.
    std::optional<QList<quint16>> modelPorts;
    LlmValues llm;                     // --llm-url and the other language-model keys, as given
    std::optional<QString> configPath; // --config; the default file when absent
    bool help = false;

    // Parses the arguments (the first is the program). Errors name the offending option.
    static Expected<ServiceOptions, QString> parse(const QStringList &arguments);
    static QString helpText();
    // "/parlo/" from "parlo", "/parlo" or "/parlo/"; none for a path with characters
    // outside letters, digits and "-._~/".
    static std::optional<QString> normalizedBasePath(const QString &path);
};

} // namespace parlo
