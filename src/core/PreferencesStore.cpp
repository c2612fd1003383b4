#include "PreferencesStore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QStandardPaths>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace parlo {

namespace {

const QStringList supportedLocales{u"en"_s, u"es"_s, u"uk"_s, u"ru"_s};

// Creates every missing folder of path with mode 0700; existing folders keep their mode.
std::optional<StoreError> createFolders(const QString &path)
{
    const QString absolute = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    QString current;
    const QStringList parts = absolute.split(u'/', Qt::SkipEmptyParts);
    for (const QString &part : parts) {
        current += u'/' + part;
        const QByteArray native = QFile::encodeName(current);
        struct stat info {};
        if (::stat(native.constData(), &info) == 0) {
            if (S_ISDIR(info.st_mode))
                continue;
            return StoreError{StoreError::Step::createFolder, current, ENOTDIR};
        }
        if (::mkdir(native.constData(), 0700) != 0 && errno != EEXIST)
            return StoreError{StoreError::Step::createFolder, current, errno};
        // The umask may have taken bits away; the folder is owner-only either way.
        ::chmod(native.constData(), 0700);
    }
    return std::nullopt;
}

bool writeAll(int fd, const QByteArray &bytes)
{
    const char *data = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t written = ::write(fd, data, size_t(left));
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += written;
        left -= written;
    }
    return true;
}

// Writes into a fresh owner-only temporary file beside the target, flushes it to disk and
// renames it over the target, so readers see the old or the new file, never a mix.
std::optional<StoreError> writeAtomically(const QString &path, const QByteArray &bytes)
{
    const QByteArray target = QFile::encodeName(path);
    QByteArray temporary = target + ".XXXXXX";
    const int fd = ::mkstemp(temporary.data());
    if (fd < 0)
        return StoreError{StoreError::Step::write, path, errno};
    const bool ok = writeAll(fd, bytes) && ::fdatasync(fd) == 0;
    const int writeErrno = errno;
    if (::close(fd) != 0 || !ok) {
        const int code = ok ? errno : writeErrno;
        ::unlink(temporary.constData());
        return StoreError{StoreError::Step::write, path, code};
    }
    if (::rename(temporary.constData(), target.constData()) != 0) {
        const int code = errno;
        ::unlink(temporary.constData());
        return StoreError{StoreError::Step::write, path, code};
    }
    return std::nullopt;
}

} // namespace

QString StoreError::description() const
{
    const QString reason = QString::fromLocal8Bit(std::strerror(code));
    switch (step) {
    case Step::createFolder:
        return u"The folder “%1” could not be created: %2."_s.arg(path, reason);
    case Step::encode:
        return u"The preferences could not be encoded."_s;
    case Step::write:
        return u"The file “%1” could not be saved: %2."_s.arg(path, reason);
    case Step::setPermissions:
        return u"The permissions of “%1” could not be set: %2."_s.arg(path, reason);
    }
    return reason;
}

PreferencesStore::PreferencesStore() : m_url(defaultLocation()) {}

PreferencesStore::PreferencesStore(QString url) : m_url(std::move(url)) {}

QString PreferencesStore::defaultLocation()
{
    QString base = qEnvironmentVariable("XDG_CONFIG_HOME");
    // Relative values are invalid by the XDG rules and are ignored.
    if (base.isEmpty() || !QDir::isAbsolutePath(base))
        base = QDir::homePath() + u"/.config"_s;
    return base + u"/Kestrin Parlo/preferences.json"_s;
}

Preferences PreferencesStore::load() const
{
    QFile file(m_url);
    if (!file.open(QIODevice::ReadOnly) || file.size() > maximumFileSize)
        return Preferences();
    const QByteArray bytes = file.read(maximumFileSize + 1);
    if (bytes.size() > maximumFileSize)
        return Preferences();
    auto decoded = decodeDocument<Preferences>(bytes);
    if (!decoded)
        return Preferences();
    Preferences prefs = std::move(*decoded).normalized();
    if (!supportedLocales.contains(prefs.locale))
        prefs.locale = u"en"_s;
    return prefs;
}

std::optional<StoreError> PreferencesStore::save(const Preferences &prefs) const
{
    const Preferences copy = prefs.normalized();
    if (auto error = createFolders(QFileInfo(m_url).absolutePath()))
        return error;
    const QByteArray bytes = QJsonDocument(copy.encode()).toJson(QJsonDocument::Compact);
    if (bytes.isEmpty())
        return StoreError{StoreError::Step::encode, m_url, 0};
    if (auto error = writeAtomically(m_url, bytes))
        return error;
    if (::chmod(QFile::encodeName(m_url).constData(), 0600) != 0)
        return StoreError{StoreError::Step::setPermissions, m_url, errno};
    return std::nullopt;
}

} // namespace parlo
