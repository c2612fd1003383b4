#include "PreferencesStore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QStandardPaths>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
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

// The whole file, or nothing when it cannot be read or is larger than `limit`.
std::optional<QByteArray> readAtMost(int fd, qint64 limit)
{
    QByteArray bytes;
    char buffer[65536];
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return std::nullopt;
        if (got == 0)
            return bytes;
        if (bytes.size() + got > limit)
            return std::nullopt;
        bytes.append(buffer, got);
    }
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

// The temporary files of saves sit beside the file as "NAME.tmp-XXXXXX".
const QByteArray temporaryInfix = ".tmp-";
constexpr int temporarySuffixLength = 6; // mkstemp's XXXXXX

// Locks the folder against other saves of this store and closes it again; the lock goes
// with the descriptor, also when the process is killed.
class FolderLock {
public:
    explicit FolderLock(const QByteArray &folder)
        : m_fd(::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC))
    {
        if (m_fd < 0)
            return;
        int result = 0;
        do
            result = ::flock(m_fd, LOCK_EX);
        while (result != 0 && errno == EINTR);
        m_locked = result == 0;
    }
    ~FolderLock()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    FolderLock(const FolderLock &) = delete;
    FolderLock &operator=(const FolderLock &) = delete;

    int fd() const { return m_fd; }
    bool locked() const { return m_locked; }

private:
    int m_fd = -1;
    bool m_locked = false;
};

// Removes the temporary files of saves that were killed before their rename. Only safe
// while the folder is locked: then no other save of this file is running.
void removeAbandonedTemporaries(const FolderLock &folder, const QByteArray &name)
{
    const int fd = ::dup(folder.fd());
    if (fd < 0)
        return;
    DIR *entries = ::fdopendir(fd);
    if (!entries) {
        ::close(fd);
        return;
    }
    ::rewinddir(entries);
    const QByteArray prefix = name + temporaryInfix;
    QList<QByteArray> abandoned;
    while (const dirent *entry = ::readdir(entries)) {
        const QByteArray candidate(entry->d_name);
        if (candidate.size() == prefix.size() + temporarySuffixLength && candidate.startsWith(prefix))
            abandoned.append(candidate);
    }
    for (const QByteArray &candidate : abandoned)
        ::unlinkat(folder.fd(), candidate.constData(), 0);
    ::closedir(entries);
}

// Writes into a fresh owner-only temporary file beside the target, flushes it to disk and
// renames it over the target, so readers see the old or the new file, never a mix; the
// folder is flushed too, so the rename itself survives a power cut. Saves of the same file
// take turns, and each one first clears away what a killed one left.
std::optional<StoreError> writeAtomically(const QString &path, const QByteArray &bytes)
{
    const QByteArray target = QFile::encodeName(path);
    const QFileInfo info(path);
    const FolderLock folder(QFile::encodeName(info.absolutePath()));
    // Without a lock (a file system that refuses one) another save may be writing its
    // temporary file right now, so nothing is cleared.
    if (folder.locked())
        removeAbandonedTemporaries(folder, QFile::encodeName(info.fileName()));

    QByteArray temporary = target + temporaryInfix + QByteArray(temporarySuffixLength, 'X');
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
    // The new file is in place either way; some file systems cannot flush a folder.
    if (folder.fd() >= 0)
        ::fsync(folder.fd());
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
    case Step::setAside:
        return u"The unreadable file “%1” could not be kept aside: %2."_s.arg(path, reason);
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

PreferencesStore::Loaded PreferencesStore::read() const
{
    const int fd = ::open(QFile::encodeName(m_url).constData(), O_RDONLY | O_CLOEXEC);
    // Only a file that is not there is a fresh start; a folder on the way that is a file
    // means there is none either.
    if (fd < 0)
        return {Preferences(), errno == ENOENT || errno == ENOTDIR ? Found::nothing : Found::unusable};
    const std::optional<QByteArray> bytes = readAtMost(fd, maximumFileSize);
    ::close(fd);
    if (!bytes)
        return {Preferences(), Found::unusable};
    auto decoded = decodeDocument<Preferences>(*bytes);
    if (!decoded)
        return {Preferences(), Found::unusable};
    Preferences prefs = std::move(*decoded).normalized();
    if (!supportedLocales.contains(prefs.locale))
        prefs.locale = u"en"_s;
    return {std::move(prefs), Found::settings};
}

Expected<std::optional<QString>, StoreError> PreferencesStore::setAside(const QDateTime &now) const
{
    const QFileInfo info(m_url);
    const QString stem = info.dir().filePath(info.completeBaseName() + u"-unreadable-"_s
                                             + now.toString(u"yyyy-MM-dd-HHmmss"_s));
    const QByteArray from = QFile::encodeName(m_url);
    for (int attempt = 1; attempt < 1000; ++attempt) {
        const QString candidate = stem + (attempt == 1 ? QString() : u"-"_s + QString::number(attempt)) + u".json"_s;
        const QByteArray to = QFile::encodeName(candidate);
        if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE) == 0)
            return std::optional<QString>(candidate);
        if (errno == EEXIST)
            continue;
        if ((errno == ENOENT || errno == ENOTDIR) && ::access(from.constData(), F_OK) != 0)
            return std::optional<QString>();
        return StoreError{StoreError::Step::setAside, m_url, errno};
    }
    return StoreError{StoreError::Step::setAside, m_url, EEXIST};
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
