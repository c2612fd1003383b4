#pragma once

#include "Decoding.h"
#include "RingPreferences.h"
#include "Shortcut.h"
#include "Snippet.h"

#include <QJsonObject>
#include <QList>
#include <QString>

namespace parlo {

// Everything the user keeps on this machine.
struct Preferences {
    QString locale = QStringLiteral("en");
    QString translationTarget = QStringLiteral("English");
    QString activeProfileId;
    bool consent = false;
    // Where the text was allowed to go: "vendor", "local" or a language model's host. A
    // consent counts only for the destination it was given for.
    QString consentDestination;
    Shortcut shortcut;
    QList<Snippet> snippets = Snippet::normalized({});
    qint64 snippetCount = 3;
    QString snippetDisplay = QStringLiteral("numbers");
    RingPreferences menu;

    // Lenient at the top level (absent or null keys keep their defaults), strict inside
    // the nested records; snippets, snippetCount and menu come out repaired.
    static Decoded<Preferences> decode(const QJsonObject &json);
    // All ten keys, every time.
    QJsonObject encode() const;

    // snippets, snippetCount and menu repaired as every reader and writer applies them.
    Preferences normalized() const;

    bool operator==(const Preferences &) const = default;
};

} // namespace parlo
