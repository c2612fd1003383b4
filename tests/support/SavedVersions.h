#pragma once

#include "Preferences.h"

#include <QString>

#include <optional>

namespace parlo {

// Preferences that carry a version number in every part of the file, so that a file made
// of pieces of two saves can never pass for either. The quick-insert texts are filled to
// their limit, which makes each save write a few hundred kilobytes.
namespace SavedVersions {

inline Preferences make(qint64 version)
{
    Preferences prefs;
    prefs.translationTarget = QStringLiteral("version %1").arg(version);
    const QString stamp = QStringLiteral("%1 ").arg(version);
    for (qsizetype slot = 0; slot < prefs.snippets.size(); ++slot) {
        Snippet &snippet = prefs.snippets[slot];
        snippet.label = QStringLiteral("v%1 slot %2").arg(version).arg(slot);
        QString text;
        // Three UTF-8 bytes a character outside the stamp, so the file is large.
        while (text.size() + stamp.size() + 1 <= Snippet::textLimit)
            text += stamp + QChar(0x4E00 + int((version + slot) % 64));
        snippet.text = text;
    }
    return prefs.normalized();
}

// The version a loaded record is, when it is exactly one of make()'s records.
inline std::optional<qint64> versionOf(const Preferences &prefs)
{
    const QString prefix = QStringLiteral("version ");
    if (!prefs.translationTarget.startsWith(prefix))
        return std::nullopt;
    bool ok = false;
    const qint64 version = prefs.translationTarget.mid(prefix.size()).toLongLong(&ok);
    if (!ok || !(prefs == make(version)))
        return std::nullopt;
    return version;
}

} // namespace SavedVersions

} // namespace parlo
