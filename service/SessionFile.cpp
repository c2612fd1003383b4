/*
 * Turns the list of issued sessions into a small versioned JSON document and back, and keeps it on
 * disk between runs of the service. Writing goes from the sessions through encode into a temporary
 * file that takes the place of the old one; reading goes from a size-limited read through decode,
 * which checks each entry by itself. Damage to the document as a whole yields an empty list, while
 * a damaged entry costs only that entry. The object holds just the path, so each call looks at the
 * disk afresh.
 */
#include "SessionFile.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSaveFile>

#include <algorithm>
#include <optional>
#include <tuple>

using namespace Qt::StringLiterals;

namespace parlo {

namespace {

// decode accepts this number alone, so raising it makes files written before the change read as
// empty, which signs their sessions out.
constexpr int formatVersion = 1;

const QString versionKey = u"version"_s;
const QString sessionsKey = u"sessions"_s;
const QString hashKey = u"tokenSha256"_s;
const QString accountKey = u"account"_s;
const QString expiresKey = u"expiresAt"_s;

// The cast drops any fraction of a second, so an expiry of 10.9 s is stored and compared as 10.
qint64 secondsOf(StoredSession::Clock::time_point time)
{
    return std::chrono::duration_cast<std::chrono::seconds>(time.time_since_epoch()).count();
}

// Only lowercase digits pass, because hashOf writes lowercase and the hashes are compared as plain
// text. The \z anchor refuses a trailing newline, which $ would let through.
bool isTokenHash(const QString &text)
{
    static const QRegularExpression pattern(u"\\A[0-9a-f]{64}\\z"_s);
    return pattern.match(text).hasMatch();
}

// "2025-09-01T10:00:00Z"; only UTC, as written.
std::optional<qint64> utcSeconds(const QJsonValue &value)
{
    // A value that is not a string gives an empty text here and is refused by the check below.
    const QString text = value.toString();
    if (!value.isString() || !text.endsWith(u'Z'))
        return std::nullopt;
    // Qt's ISO parser also takes times with an offset or with no zone, which is why the Z is
    // demanded first.
    const QDateTime time = QDateTime::fromString(text, Qt::ISODate);
    if (!time.isValid() || time.timeSpec() != Qt::UTC)
        return std::nullopt;
    return time.toSecsSinceEpoch();
}

} // namespace

SessionFile::SessionFile(QString path) : m_path(std::move(path)) {}

QString SessionFile::defaultPath(const QString &xdgDataHome, const QString &home)
{
    // An unset or relative value falls back to the home folder: "data" with home "/home/a" gives a
    // base of "/home/a/.local/share".
    const QString base = QDir::isAbsolutePath(xdgDataHome) ? xdgDataHome : home + u"/.local/share"_s;
    return base + u"/kestrin-parlo/parlo-service-sessions.json"_s;
}

QString SessionFile::defaultPath()
{
    return defaultPath(qEnvironmentVariable("XDG_DATA_HOME"), QDir::homePath());
}

QString SessionFile::hashOf(const QString &token)
{
    return QString::fromLatin1(QCryptographicHash::hash(token.toUtf8(), QCryptographicHash::Sha256).toHex());
}

QByteArray SessionFile::encode(const QList<StoredSession> &sessions)
{
    // Sorting a copy by expiry, then hash, makes the bytes independent of the caller's order,
    // which is arbitrary for a list that came from decode.
    QList<StoredSession> ordered = sessions;
    std::sort(ordered.begin(), ordered.end(), [](const StoredSession &a, const StoredSession &b) {
        return std::tie(a.expiresAt, a.tokenHash) < std::tie(b.expiresAt, b.tokenHash);
    });
    QJsonArray list;
    for (const StoredSession &session : std::as_const(ordered)) {
        // Formatting in UTC is what produces the closing Z that utcSeconds insists on when the
        // file is read back.
        const QDateTime expires = QDateTime::fromSecsSinceEpoch(secondsOf(session.expiresAt), Qt::UTC);
        list.append(QJsonObject{{hashKey, session.tokenHash},
                                {accountKey, session.accountId},
                                {expiresKey, expires.toString(Qt::ISODate)}});
    }
    return QJsonDocument(QJsonObject{{versionKey, formatVersion}, {sessionsKey, list}}).toJson(QJsonDocument::Indented);
}

QList<StoredSession> SessionFile::decode(const QByteArray &bytes, const AccountCheck &known,
                                         StoredSession::Clock::time_point now)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return {};
    const QJsonObject root = document.object();
    const QJsonValue version = root.value(versionKey);
    // toInteger falls back to -1 for a number with a fraction, so a version of 1.5 is refused
    // rather than rounded to 1.
    if (!version.isDouble() || version.toInteger(-1) != formatVersion || !root.value(sessionsKey).isArray())
        return {};

    const qint64 nowSeconds = secondsOf(now);
    // 90 days are 7776000 seconds. With now at 1000, a stored expiry of 10000000 is cut to
    // 7777000, while one of 5000 stays.
    const qint64 lifetimeSeconds = std::chrono::duration_cast<std::chrono::seconds>(StoredSession::lifetime).count();
    QHash<QString, StoredSession> found;
    const QJsonArray list = root.value(sessionsKey).toArray();
    for (const QJsonValue &entry : list) {
        const QJsonObject session = entry.toObject();
        const QJsonValue hash = session.value(hashKey);
        const QJsonValue account = session.value(accountKey);
        const auto expires = utcSeconds(session.value(expiresKey));
        // The type checks come before `known` is asked, so it sees only real strings. An expiry
        // equal to now already counts as expired.
        if (!entry.isObject() || !hash.isString() || !isTokenHash(hash.toString()) || !account.isString()
            || !known(account.toString()) || !expires || *expires <= nowSeconds)
            continue;
        // Never longer than a session issued now: an expiry further out was not written by this
        // service on this clock (or the clock went back), and anything larger would overflow.
        const qint64 seconds = std::min(*expires, nowSeconds + lifetimeSeconds);
        StoredSession stored{hash.toString(), account.toString(),
                             StoredSession::Clock::time_point(std::chrono::seconds(seconds))};
        // Duplicates are compared after the cut to the longest lifetime; of two equal expiries the
        // first one read stays.
        const auto earlier = found.constFind(stored.tokenHash);
        if (earlier == found.constEnd() || earlier->expiresAt < stored.expiresAt)
            found.insert(stored.tokenHash, std::move(stored));
    }
    return found.values();
}

QList<StoredSession> SessionFile::read(const AccountCheck &known, StoredSession::Clock::time_point now) const
{
    // A folder, a pipe or a device is no session file; opening a pipe would wait for a writer.
    const QFileInfo info(m_path);
    if (!info.isFile())
        return {};
    QFile file(m_path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // Asking for one byte beyond the limit tells a file of exactly 1048576 bytes, which is
    // accepted, from a longer one without loading the rest.
    const QByteArray bytes = file.read(largestFile + 1);
    if (bytes.size() > largestFile)
        return {};
    return decode(bytes, known, now);
}

bool SessionFile::write(const QList<StoredSession> &sessions) const
{
    const QFileInfo info(m_path);
    const QString folder = info.absolutePath();
    if (!QFileInfo(folder).isDir()) {
        // Only the folder of the file is made owner-only; its parents are the user's.
        const bool made = QDir().mkpath(QFileInfo(folder).absolutePath())
            && QDir().mkdir(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        // mkdir also fails when another process made the folder in the meantime, so the folder is
        // looked for again before giving up.
        if (!made && !QFileInfo(folder).isDir())
            return false;
    }
    QSaveFile file(m_path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    // The temporary file takes the owner-only mode before anything is written to it, and keeps
    // it through the rename, whatever mode an earlier file had.
    const QByteArray bytes = encode(sessions);
    // The mode is set first, and its failure skips the write. A short write counts as a failure
    // too.
    if (!file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner) || file.write(bytes) != bytes.size()) {
        file.cancelWriting();
        return false;
    }
    return file.commit();
}

bool SessionFile::remove() const
{
    // exists() follows links and is false for a link whose target is gone; the second test lets
    // such a link be removed as well.
    const QFileInfo info(m_path);
    if (!info.exists() && !info.isSymLink())
        return true;
    return QFile::remove(m_path);
}

} // namespace parlo
