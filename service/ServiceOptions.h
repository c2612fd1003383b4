#pragma once

#include "Expected.h"
#include "LlmSettings.h"
#include "ServiceSwitches.h"

#include <QString>
#include <QStringList>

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
