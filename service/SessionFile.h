#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <chrono>
#include <functional>

namespace parlo {

// One issued session as it is kept on disk.
struct StoredSession {
    using Clock = std::chrono::system_clock;

    // How long an issued session lasts from its issue, on the wall clock so that it holds across
    // restarts. Long enough that someone who uses the program now and then is not asked to sign
    // in again within a season; short enough that a token left in the keyring of a machine given
    // away, or copied from a backup, stops working by itself.
    static constexpr std::chrono::seconds lifetime = std::chrono::days(90);

    QString tokenHash; // SHA-256 of the token's UTF-8 text, 64 lowercase hex digits
    QString accountId;
    Clock::time_point expiresAt; // whole seconds

    friend bool operator==(const StoredSession &, const StoredSession &) = default;
};

// The file in which parlo-service keeps the sessions it issued, so that a restart (each login
// starts it, a crash restarts it) does not sign the user out. It holds a hash of each token,
// never the token: whoever reads the file cannot sign in with it. Nothing in it is trusted: a
// file that cannot be read, is not what this class writes or holds damaged entries signs those
// sessions (or all of them) out, and the next write replaces it with a good one.
class SessionFile {
public:
    using AccountCheck = std::function<bool(const QString &accountId)>;

    // Larger files are not read: far above what the service keeps.
    static constexpr qint64 largestFile = 1024 * 1024;

    explicit SessionFile(QString path);

    // $XDG_DATA_HOME/kestrin-parlo/parlo-service-sessions.json, or below ~/.local/share when
    // XDG_DATA_HOME is not an absolute path (the base directory rules).
    static QString defaultPath(const QString &xdgDataHome, const QString &home);
    static QString defaultPath(); // from this process's environment

    static QString hashOf(const QString &token);

    // The sessions the file holds that are well-formed, for an account `known` accepts and not
    // yet expired at `now`; one hash given twice counts with its later expiry. None for a file
    // that is missing, not a regular file, unreadable, too large or damaged as a whole.
    QList<StoredSession> read(const AccountCheck &known, StoredSession::Clock::time_point now) const;
    // Replaces the file with exactly these sessions, owner-only (0600; a folder it makes is
    // 0700), through a temporary file that is synced and renamed, so a failed write leaves the
    // old file as it was. False when it could not be written.
    bool write(const QList<StoredSession> &sessions) const;
    // Removes the file; true when it is gone (or never was).
    bool remove() const;

    QString path() const { return m_path; }

    static QByteArray encode(const QList<StoredSession> &sessions);
    static QList<StoredSession> decode(const QByteArray &bytes, const AccountCheck &known,
                                       StoredSession::Clock::time_point now);

private:
    QString m_path;
};

} // namespace parlo
