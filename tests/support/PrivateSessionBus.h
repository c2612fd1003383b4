#pragma once

#include <QByteArray>
#include <QDBusConnection>
#include <QList>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

#include <memory>
#include <optional>
#include <utility>

namespace parlo {

// A D-Bus session of its own for one test process: a bus daemon that activates no services,
// private HOME and XDG folders (the runtime folder with mode 0700), and on request a
// gnome-keyring whose login collection is unlocked with a password.
//
// From construction to destruction the process environment points at this session. Create it
// before anything in the process first talks to the session bus: GLib keeps its session-bus
// connection while anyone holds it. Every process started here is ended by its pid.
class PrivateSessionBus {
public:
    static const QString secretsName; // org.freedesktop.secrets

    PrivateSessionBus();
    ~PrivateSessionBus();
    PrivateSessionBus(const PrivateSessionBus &) = delete;
    PrivateSessionBus &operator=(const PrivateSessionBus &) = delete;

    // Whether the bus is up; otherwise errorString() says why.
    bool isRunning() const { return !m_address.isEmpty(); }
    const QString &errorString() const { return m_error; }
    const QString &address() const { return m_address; }
    // A Qt connection of this helper's own to the bus, for probing from tests.
    QDBusConnection connection() const;

    // Starts gnome-keyring with only its secrets component, unlocking (or first creating) the
    // login keyring with `password`, and waits until it owns the Secret Service name and the
    // default collection exists. The keyring's files survive stopKeyring, so a restart with
    // the same password finds the same items.
    bool startKeyring(const QByteArray &password);
    void stopKeyring();
    // Stops the keyring daemon in its tracks (SIGSTOP) and lets it go on (SIGCONT). While it is
    // paused it keeps the Secret Service name and its connections but answers nothing, as a
    // hung daemon does; what was sent to it meanwhile is answered after it resumes.
    bool pauseKeyring();
    void resumeKeyring();

    // Locks the default collection through the Secret Service, as the desktop's lock command
    // does, and reports whether it reads back as locked.
    bool lockDefaultCollection();
    std::optional<bool> defaultCollectionLocked() const;
    // The object path of the default collection; empty when there is none.
    QString defaultCollectionPath() const;

private:
    bool waitForKeyring();
    void setEnvironment(const char *name, const QByteArray &value);

    QTemporaryDir m_root;
    std::unique_ptr<QProcess> m_bus;
    std::unique_ptr<QProcess> m_keyring;
    QString m_address;
    QString m_connectionName;
    QString m_error;
    QList<std::pair<QByteArray, std::optional<QByteArray>>> m_savedEnvironment;
};

} // namespace parlo
