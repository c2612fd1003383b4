#pragma once

#include "Expected.h"

#include <QString>
#include <QUrl>

namespace parlo {

// The OpenAI-compatible server that the bundled service may write drafts with: how its address
// is checked, and the service's settings file ("key = value" lines) that holds the address and
// the model. Shared by the service, which reads the file, and the settings window, which writes it.
namespace ModelEndpoint {

enum class AddressProblem {
    notAnAddress, // not an http or https address with a host
    credentials,  // a user name or password in it: the key has a place of its own
    fragment,
    insecure,     // plain http to another computer: the text and the key would travel in the clear
};

// The chat-completions address for an address as typed or stored: https anywhere, or plain http
// to this computer only (127.0.0.1, localhost, [::1]); a base such as "http://127.0.0.1:8080/v1"
// gets "/chat/completions" added.
Expected<QUrl, AddressProblem> completions(const QString &typed);
// Kept when it already ends in "/chat/completions", otherwise that is added to its path.
QUrl completionsUrl(const QUrl &configured);
// The address as a person reads it: the base, without "/chat/completions".
QUrl base(const QUrl &configured);
// The model listing beside it: base + "/models".
QUrl modelsUrl(const QUrl &configured);
bool isLoopback(const QUrl &url);

// A model name that fits on one line of the file and in a JSON string without surprises:
// trimmed, not empty, no control characters.
bool isUsableModelName(const QString &name);

// "$XDG_CONFIG_HOME/kestrin-parlo/parlo-service.conf", with "~/.config" when XDG_CONFIG_HOME is
// unset or not an absolute path.
QString defaultConfigPath(const QString &xdgConfigHome, const QString &home);
QString defaultConfigPath(); // from the environment

// The two values of the file that the settings window owns, as written (the last line of each
// wins, as the service reads it); missing ones are empty.
struct FileValues {
    QString url;
    QString model;
    bool operator==(const FileValues &) const = default;
};
FileValues read(const QString &fileText);

// The file's text with "llm-url" and "llm-model" set (an empty url turns the model off; the
// model line is then kept for a later return). Every other line stays as it is, comments and
// the other keys included; earlier lines of the same keys are dropped. A new file starts with a
// comment that says what wrote it. Values must already be checked: no line breaks in them.
QString updated(const QString &fileText, const QString &url, const QString &model);

// Reads the file (none or unreadable: empty text; larger than 64 KiB: empty too).
QString readFile(const QString &path);
// Writes the text atomically (beside the file, then renamed), the file 0600 in a folder made
// 0700. The error names the path and the reason.
Expected<bool, QString> writeFile(const QString &path, const QString &text);

} // namespace ModelEndpoint

} // namespace parlo
