/*
 * Replaces a file in steps: prepare the folder, fill and flush a temporary file beside the target,
 * then rename it over the target. A failure after the temporary is opened removes it.
 */
#include "PrivateFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace parlo {

namespace {

QString failure(const QString &path, int error)
{
    return u"%1: %2"_s.arg(path, QString::fromLocal8Bit(std::strerror(error)));
}

} // namespace

Expected<bool, QString> writePrivateFile(const QString &path, const QByteArray &bytes)
{
    const QString folder = QFileInfo(path).path();
    if (!QDir().mkpath(folder))
        return failure(folder, errno);
    ::chmod(QFile::encodeName(folder).constData(), 0700);
    const QByteArray target = QFile::encodeName(path);
    const QByteArray temporary = target + ".new-" + QByteArray::number(::getpid());
    const int fd = ::open(temporary.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return failure(path, errno);
    // The mode given to open() applies only to a newly created file, so fchmod() also covers a
    // leftover temporary. Flushing comes before the rename, so the target's name isn't given to
    // unflushed data.
    const bool written = ::write(fd, bytes.constData(), size_t(bytes.size())) == ssize_t(bytes.size())
        && ::fchmod(fd, 0600) == 0 && ::fsync(fd) == 0;
    // Kept now because close() may overwrite errno.
    const int error = errno;
    ::close(fd);
    if (!written || ::rename(temporary.constData(), target.constData()) != 0) {
        const int reason = written ? errno : error;
        ::unlink(temporary.constData());
        return failure(path, reason);
    }
    return true;
}

} // namespace parlo
