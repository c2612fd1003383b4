/*
 * Works out which loopback port a user's service may take and keeps two small per-user files: the
 * running service's address and the port chosen earlier. Both are written through
 * writeAtomically() and read back through ownText(), which treats a file that fails its checks
 * like a missing one. expected() joins the two, asking for the published address first and
 * building one from the remembered port otherwise. Nothing is cached: paths come from the
 * environment on each call, and an empty path means there is no folder to use.
 */
#include "LocalService.h"

#include "PrivateFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace parlo::LocalService {

namespace {

const QString folderName = u"kestrin-parlo"_s;

QString folderBelow(const QString &root)
{
    // An empty root must stay empty: joined with the folder name it would become a path directly
    // under "/".
    return root.isEmpty() ? QString() : root + u'/' + folderName;
}

QString stateHome()
{
    const QString state = qEnvironmentVariable("XDG_STATE_HOME");
    if (!state.isEmpty())
        return state;
    const QString home = QDir::homePath();
    return home.isEmpty() ? QString() : home + u"/.local/state"_s;
}

// The whole text of a small file of this user's own that no one else may write.
std::optional<QString> ownText(const QString &path)
{
    if (path.isEmpty())
        return std::nullopt;
    // O_NOFOLLOW makes the open fail when the last path component is a symbolic link. The checks
    // below use the descriptor, not the path, so the file examined is the file read.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    struct stat info{};
    QByteArray bytes;
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_uid == ::getuid()
        && (info.st_mode & (S_IWGRP | S_IWOTH)) == 0 && info.st_size < 4096) {
        bytes.resize(qsizetype(info.st_size));
        // A short read discards everything, so half an address or port is never parsed.
        if (::read(fd, bytes.data(), size_t(bytes.size())) != ssize_t(bytes.size()))
            bytes.clear();
    }
    ::close(fd);
    if (bytes.isEmpty())
        return std::nullopt;
    return QString::fromUtf8(bytes).trimmed();
}

// The address is written so that a reader sees the old one or the new, never half of it.
Expected<bool, QString> writeAtomically(const QString &path, const QByteArray &text)
{
    if (path.isEmpty())
        return u"no folder to write the address into"_s;
    const Expected<bool, QString> written = writePrivateFile(path, text);
    if (!written)
        return QString(u"cannot write "_s + written.error());
    return true;
}

} // namespace

QList<quint16> candidatePorts(uint uid)
{
    // Seventeen tries: a free one among them is all but certain, and the list stays short
    // enough that a start never hunts for long.
    constexpr uint tries = 17;
    constexpr uint stride = 1009; // prime, so that the tries of one uid never repeat
    QList<quint16> ports;
    // For uid 1000 the first ports are 21000, 22009 and 23018; the tenth wraps round the range to
    // 20081.
    for (uint i = 0; i < tries; ++i)
        ports.append(quint16(firstPort + (uid + i * stride) % portCount));
    return ports;
}

QUrl addressFor(quint16 port)
{
    QUrl url;
    url.setScheme(u"http"_s);
    url.setHost(u"127.0.0.1"_s);
    url.setPort(port);
    url.setPath(basePath.toString());
    return url;
}

std::optional<QUrl> addressFromText(const QString &text)
{
    const QUrl url(text.trimmed(), QUrl::StrictMode);
    if (!url.isValid() || url.scheme() != u"http" || url.port() <= 0 || !url.userInfo().isEmpty())
        return std::nullopt;
    if (url.host() != u"127.0.0.1" && url.host() != u"localhost")
        return std::nullopt;
    if (!url.path().startsWith(u'/') || url.hasQuery() || url.hasFragment())
        return std::nullopt;
    return url;
}

QString publishedFile()
{
    const QString folder = folderBelow(qEnvironmentVariable("XDG_RUNTIME_DIR"));
    return folder.isEmpty() ? QString() : folder + u"/parlo-service-address"_s;
}

QString rememberedFile()
{
    const QString folder = folderBelow(stateHome());
    return folder.isEmpty() ? QString() : folder + u"/parlo-service-port"_s;
}

std::optional<QUrl> published()
{
    const auto text = ownText(publishedFile());
    if (!text)
        return std::nullopt;
    return addressFromText(*text);
}

std::optional<quint16> remembered()
{
    const auto text = ownText(rememberedFile());
    if (!text)
        return std::nullopt;
    bool ok = false;
    const uint port = text->toUInt(&ok);
    // The range is checked before narrowing: 70000 would otherwise turn into port 4464.
    if (!ok || port == 0 || port > 0xFFFF)
        return std::nullopt;
    return quint16(port);
}

Expected<bool, QString> publish(const QUrl &address)
{
    return writeAtomically(publishedFile(), address.toString().toUtf8() + '\n');
}

void withdraw()
{
    // The remembered port stays, so expected() still yields an address after this.
    const QString path = publishedFile();
    if (!path.isEmpty())
        QFile::remove(path);
}

Expected<bool, QString> remember(quint16 port)
{
    return writeAtomically(rememberedFile(), QByteArray::number(port) + '\n');
}

std::optional<QUrl> expected()
{
    if (auto address = published())
        return address;
    if (auto port = remembered())
        return addressFor(*port);
    return std::nullopt;
}

} // namespace parlo::LocalService
