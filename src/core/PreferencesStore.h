#pragma once

#include "Expected.h"
#include "Preferences.h"

#include <QDateTime>
#include <QString>

#include <optional>

namespace parlo {

// Why a save failed: the step that failed, the path it worked on and the system's reason.
struct StoreError {
    enum class Step { createFolder, encode, write, setPermissions, setAside };

    Step step = Step::write;
    QString path;
    int code = 0; // errno

    QString description() const;
    bool operator==(const StoreError &) const = default;
};

// Keeps the preferences in one JSON file. Holds nothing but the file's location: no cache,
// no merge; every save rewrites the whole file atomically.
class PreferencesStore {
public:
    // The default location, $XDG_CONFIG_HOME/Kestrin Parlo/preferences.json.
    PreferencesStore();
    // A given location is used as is.
    explicit PreferencesStore(QString url);

    static QString defaultLocation();
    const QString &url() const { return m_url; }

    // What a load found: the file's settings, no file at all (a fresh start), or a file
    // that could not be read or decoded.
    enum class Found { settings, nothing, unusable };
    struct Loaded {
        Preferences prefs;
        Found found = Found::nothing;
    };

    // Never fails and never writes: anything unreadable or undecodable gives the defaults.
    Preferences load() const { return read().prefs; }
    Loaded read() const;
    // Moves the file aside under a name that says it could not be used, beside it and never
    // over an earlier one; the new path, or nothing when there was no file any more.
    Expected<std::optional<QString>, StoreError> setAside(const QDateTime &now = QDateTime::currentDateTime()) const;
    // Writes a normalised copy; the first failing step ends the save and is returned.
    [[nodiscard]] std::optional<StoreError> save(const Preferences &prefs) const;

    // Files larger than this cannot be a preferences file and load as defaults.
    static constexpr qint64 maximumFileSize = 32 * 1024 * 1024;

private:
    QString m_url;
};

} // namespace parlo
