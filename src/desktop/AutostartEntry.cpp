/*
 * Switches starting at login by writing, hiding or deleting one desktop entry, and tells the state
 * by reading such entries back. No state is cached: every question goes to disk, first to the
 * user's file and then to the system folders in order. Switching off asks the system folders too,
 * since they decide whether deleting the user's file is enough. The entry's text is put together
 * from the program and its arguments, each escaped on its own, and is replaced on disk in one
 * step.
 */
#include "AutostartEntry.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace parlo {

namespace {

const QString entryName = u"kestrin-parlo.desktop"_s;

QString autostartFolder(const QString &configFolder)
{
    return configFolder + u"/autostart"_s;
}

// The value of key in the [Desktop Entry] group; none when the key is absent.
std::optional<QString> entryValue(const QByteArray &text, QStringView key)
{
    // Keys count only between the [Desktop Entry] header and the next header, so a Hidden key in
    // another group is passed over.
    bool inEntry = false;
    for (const QByteArray &rawLine : text.split('\n')) {
        const QString line = QString::fromUtf8(rawLine).trimmed();
        if (line.startsWith(u'[')) {
            inEntry = line == u"[Desktop Entry]";
            continue;
        }
        if (!inEntry || line.startsWith(u'#'))
            continue;
        const qsizetype equals = line.indexOf(u'=');
        // Above 0 rules out both a line without an equals sign (-1) and one with an empty key (0).
        // The first match wins.
        if (equals > 0 && QStringView(line).first(equals).trimmed() == key)
            return line.mid(equals + 1).trimmed();
    }
    return std::nullopt;
}

bool writeFile(const QString &path, const QByteArray &contents)
{
    // The autostart folder may not exist yet, and QSaveFile does not create it.
    if (!QDir().mkpath(QFileInfo(path).absolutePath()))
        return false;
    // QSaveFile writes to a temporary file and renames it on commit, so a failure leaves the old
    // entry whole. A failed write makes commit return false, which is why its own result is not
    // looked at.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.write(contents);
    return file.commit();
}

} // namespace

AutostartEntry::AutostartEntry(QString program, QStringList arguments)
    : AutostartEntry(std::move(program), configHome(), configDirs(), std::move(arguments))
{
}

AutostartEntry::AutostartEntry(QString program, QString configHome, QStringList configDirs, QStringList arguments)
    : m_program(std::move(program))
    , m_arguments(std::move(arguments))
    , m_configHome(std::move(configHome))
    , m_configDirs(std::move(configDirs))
{
}

QString AutostartEntry::configHome()
{
    // Relative values are invalid by the base-directory rules and are ignored.
    const QString fromEnvironment = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (!fromEnvironment.isEmpty() && QDir::isAbsolutePath(fromEnvironment))
        return QDir::cleanPath(fromEnvironment);
    return QDir::homePath() + u"/.config"_s;
}

QStringList AutostartEntry::configDirs()
{
    QStringList folders;
    const QString fromEnvironment = qEnvironmentVariable("XDG_CONFIG_DIRS");
    for (const QString &folder : fromEnvironment.split(u':', Qt::SkipEmptyParts)) {
        if (QDir::isAbsolutePath(folder))
            folders.append(QDir::cleanPath(folder));
    }
    // Reached when the variable is unset and also when it holds nothing but relative folders.
    if (folders.isEmpty())
        folders.append(u"/etc/xdg"_s);
    return folders;
}

QString AutostartEntry::location() const
{
    return autostartFolder(m_configHome);
}

QString AutostartEntry::path() const
{
    return location() + u'/' + entryName;
}

QString AutostartEntry::execValue(const QString &program)
{
    static const QString reserved = u" \t\n\"'\\><~|&;$*?#()`"_s;
    const bool quote = std::any_of(program.begin(), program.end(), [](QChar c) { return reserved.contains(c); });
    QString argument;
    for (const QChar c : program) {
        // These four stay special inside double quotes. With the second pass below, /opt/a$b first
        // becomes "/opt/a\$b" and ends up in the file as "/opt/a\\$b".
        if (quote && (c == u'"' || c == u'`' || c == u'$' || c == u'\\'))
            argument += u'\\';
        argument += c;
        // A lone percent sign would start a field code.
        if (c == u'%')
            argument += u'%';
    }
    if (quote)
        argument = u'"' + argument + u'"';
    // The file's string escapes come on top of the quoting: a backslash of the command line
    // is written twice, and line breaks and tabs as escapes.
    QString value;
    for (const QChar c : argument) {
        if (c == u'\\')
            value += u"\\\\"_s;
        else if (c == u'\n')
            value += u"\\n"_s;
        else if (c == u'\t')
            value += u"\\t"_s;
        else if (c == u'\r')
            value += u"\\r"_s;
        else
            value += c;
    }
    return value;
}

QByteArray AutostartEntry::contents(const QString &program, const QStringList &arguments)
{
    // Escaping each argument separately keeps a space inside an argument from splitting it; only
    // the spaces added here separate.
    QString exec = execValue(program);
    for (const QString &argument : arguments)
        exec += u' ' + execValue(argument);
    return (u"[Desktop Entry]\n"
            "Type=Application\n"
            "Name=Kestrin Parlo\n"
            "Exec="_s
            + exec
            + u"\n"
              "Icon=kestrin-parlo\n"
              "X-GNOME-Autostart-enabled=true\n"_s)
        .toUtf8();
}

std::optional<bool> AutostartEntry::starts(const QString &path)
{
    QFile file(path);
    // A file that exists but cannot be opened counts as absent, so the next folder gets to decide.
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray text = file.readAll();
    // A missing key gives an empty optional, which equals no string, so an entry with neither key
    // counts as on.
    if (entryValue(text, u"Hidden") == u"true")
        return false;
    if (entryValue(text, u"X-GNOME-Autostart-enabled") == u"false")
        return false;
    return true;
}

bool AutostartEntry::systemStarts() const
{
    // The first system folder that has the entry decides, as a user entry would over it.
    for (const QString &folder : m_configDirs) {
        // An entry that is off also ends the search: a hidden one in the first folder hides one
        // that is on in the second.
        if (const std::optional<bool> system = starts(autostartFolder(folder) + u'/' + entryName))
            return *system;
    }
    return false;
}

bool AutostartEntry::enabled() const
{
    if (const std::optional<bool> user = starts(path()))
        return *user;
    return systemStarts();
}

bool AutostartEntry::setEnabled(bool enabled)
{
    // Written even when an entry exists, which renews the program path and arguments and replaces
    // a hidden entry.
    if (enabled)
        return writeFile(path(), contents(m_program, m_arguments));
    if (systemStarts()) {
        return writeFile(path(), QByteArrayLiteral("[Desktop Entry]\n"
                                                   "Type=Application\n"
                                                   "Name=Kestrin Parlo\n"
                                                   "Hidden=true\n"));
    }
    // No system entry would start the program here, so having no user file means off, and a file
    // already absent is a success.
    QFile file(path());
    return !file.exists() || file.remove();
}

} // namespace parlo
