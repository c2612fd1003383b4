#pragma once

#include "StartAtLogin.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>

namespace parlo {

// Starting at login the way desktops agree on: a desktop entry named kestrin-parlo.desktop in
// the autostart folder of the user's configuration. An entry of the same name in a system
// folder (a package may install one) counts until the user's own entry overrides it, so turning
// the setting off over a system entry writes a hidden user entry instead of removing a file.
class AutostartEntry final : public StartAtLogin {
public:
    // The entry that starts `program` (an absolute path) with `arguments` (those that say which
    // service it talks to, so that a start at login reaches the same one), in the folders the
    // environment names.
    explicit AutostartEntry(QString program, QStringList arguments = {});
    // The same with the folders given: `configHome` holds the user's entry, `configDirs` the
    // system-wide ones, most important first.
    AutostartEntry(QString program, QString configHome, QStringList configDirs, QStringList arguments = {});

    bool enabled() const override;
    bool setEnabled(bool enabled) override;
    // The user's autostart folder.
    QString location() const override;
    // The user's entry file.
    QString path() const;

    // $XDG_CONFIG_HOME when it is an absolute path, else ~/.config.
    static QString configHome();
    // The absolute folders of $XDG_CONFIG_DIRS, else /etc/xdg.
    static QStringList configDirs();

    // The entry that starts program with the arguments.
    static QByteArray contents(const QString &program, const QStringList &arguments = {});
    // program as the value of the Exec key: quoted when it holds a character the command line
    // of a desktop entry reserves, escaped for the quotes and then for the file's strings.
    static QString execValue(const QString &program);

private:
    // Whether the entry file at path starts the program at login; none when there is no such
    // file. An entry is off when it is hidden or turned off for GNOME.
    static std::optional<bool> starts(const QString &path);
    // Whether a system-wide entry would start the program without the user's entry.
    bool systemStarts() const;

    QString m_program;
    QStringList m_arguments;
    QString m_configHome;
    QStringList m_configDirs;
};

} // namespace parlo
