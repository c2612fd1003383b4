/*
 * Runs a bus daemon, and on request a keyring daemon, as child processes inside a temporary
 * folder, and points the process environment at them. The constructor prepares the folder, the
 * configuration and the environment, starts the bus and takes its address from its output; a
 * non-empty address is what marks success. The keyring calls build on that address and talk to the
 * daemon through one named D-Bus connection. The destructor undoes this in reverse: connection,
 * keyring, bus, then environment.
 */
#include "PrivateSessionBus.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusReply>
#include <QDBusVariant>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QThread>
#include <QUuid>

#include <csignal>

#include <sys/prctl.h>
#include <sys/types.h>

using namespace Qt::StringLiterals;

namespace parlo {

namespace {

// Limits one wait, not a whole start: process start, address and keyring readiness are each given
// this long.
constexpr int startLimitMs = 10000;
constexpr int stopLimitMs = 5000;

const QString servicePath = u"/org/freedesktop/secrets"_s;
const QString serviceInterface = u"org.freedesktop.Secret.Service"_s;

// A session bus that only listens and lets everyone talk; with no service directories nothing
// is ever activated, so a missing Secret Service stays missing.
QByteArray busConfiguration(const QString &socketDir)
{
    // With `unix:dir=` the daemon picks the socket's name inside the folder, so the address is
    // known only once the daemon prints it.
    return QStringLiteral(
               "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
               " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
               "<busconfig>\n"
               "  <type>session</type>\n"
               "  <listen>unix:dir=%1</listen>\n"
               "  <auth>EXTERNAL</auth>\n"
               "  <policy context=\"default\">\n"
               "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
               "    <allow eavesdrop=\"true\"/>\n"
               "    <allow own=\"*\"/>\n"
               "  </policy>\n"
               "</busconfig>\n")
        .arg(socketDir)
        .toUtf8();
}

// A daemon ends with the test process even when that is killed (a ctest time-out, a crash),
// so nothing is left running on its private bus. One that may be paused gets SIGKILL: a stopped
// process would keep a SIGTERM pending for ever.
std::unique_ptr<QProcess> newDaemonProcess(int deathSignal = SIGTERM)
{
    auto process = std::make_unique<QProcess>();
    // Runs in the child between fork and exec; the setting survives the exec. Linux ties it to the
    // thread that started the child, so that thread must outlive the daemon.
    process->setChildProcessModifier([deathSignal] { ::prctl(PR_SET_PDEATHSIG, deathSignal); });
    return process;
}

// Signals this pid only.
void signalProcess(const QProcess &process, int signal)
{
    // A process that is not running has pid 0, and kill(0, …) would signal the test's whole
    // process group.
    if (process.state() != QProcess::NotRunning)
        ::kill(pid_t(process.processId()), signal);
}

// Ends the process and empties the pointer; a null pointer is accepted. A daemon that ignores
// SIGTERM for the first limit is killed and waited for again, so this can block for twice the
// limit.
void stop(std::unique_ptr<QProcess> &process)
{
    if (!process)
        return;
    if (process->state() != QProcess::NotRunning) {
        signalProcess(*process, SIGCONT); // a paused daemon would not act on the SIGTERM
        process->terminate(); // SIGTERM to this pid only
        if (!process->waitForFinished(stopLimitMs)) {
            process->kill();
            process->waitForFinished(stopLimitMs);
        }
    }
    process.reset();
}

} // namespace

const QString PrivateSessionBus::secretsName = u"org.freedesktop.secrets"_s;

// On failure it returns early with m_error set and m_address empty. Environment changes made by
// then stay in place until the destructor restores them.
PrivateSessionBus::PrivateSessionBus() : m_root(QDir::tempPath() + u"/parlo-session-XXXXXX"_s)
{
    if (!m_root.isValid()) {
        m_error = u"no temporary folder: "_s + m_root.errorString();
        return;
    }
    const QDir root(m_root.path());
    for (const auto *sub : {"home", "data", "config", "cache", "runtime"})
        root.mkpath(QString::fromLatin1(sub));
    const QString runtime = root.filePath(u"runtime"_s);
    QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

    const QString configPath = root.filePath(u"bus.conf"_s);
    QFile config(configPath);
    if (!config.open(QIODevice::WriteOnly) || config.write(busConfiguration(runtime)) < 0) {
        m_error = u"cannot write the bus configuration"_s;
        return;
    }
    // Flushes the buffered text to disk before the daemon reads it.
    config.close();

    setEnvironment("HOME", root.filePath(u"home"_s).toUtf8());
    setEnvironment("XDG_DATA_HOME", root.filePath(u"data"_s).toUtf8());
    setEnvironment("XDG_CONFIG_HOME", root.filePath(u"config"_s).toUtf8());
    setEnvironment("XDG_CACHE_HOME", root.filePath(u"cache"_s).toUtf8());
    setEnvironment("XDG_RUNTIME_DIR", runtime.toUtf8());

    m_bus = newDaemonProcess();
    m_bus->setStandardErrorFile(root.filePath(u"dbus-daemon.log"_s));
    // Without --nofork the daemon could detach, and the pid, state and death signal held here
    // would no longer be its own.
    m_bus->start(u"dbus-daemon"_s, {u"--config-file="_s + configPath, u"--nofork"_s, u"--print-address"_s});
    if (!m_bus->waitForStarted(startLimitMs)) {
        m_error = u"dbus-daemon did not start: "_s + m_bus->errorString();
        return;
    }
    const QDeadlineTimer deadline(startLimitMs);
    // Data may arrive without a full line, so this waits again until there is a line, the daemon
    // exits or the time is up.
    while (!m_bus->canReadLine() && m_bus->state() == QProcess::Running && !deadline.hasExpired())
        m_bus->waitForReadyRead(int(deadline.remainingTime()));
    const QString address = QString::fromUtf8(m_bus->readLine()).trimmed();
    if (address.isEmpty()) {
        m_error = u"dbus-daemon printed no address"_s;
        return;
    }
    // Set only now, since the address does not exist before the daemon runs.
    setEnvironment("DBUS_SESSION_BUS_ADDRESS", address.toUtf8());
    m_address = address;
    m_connectionName = u"parlo-private-session-"_s + QUuid::createUuid().toString(QUuid::WithoutBraces);
}

PrivateSessionBus::~PrivateSessionBus()
{
    if (!m_connectionName.isEmpty())
        QDBusConnection::disconnectFromBus(m_connectionName);
    stop(m_keyring);
    stop(m_bus);
    // Newest first, so a variable set twice ends at its oldest value: A changed to B and then C is
    // saved as A, B and restored as B, then A.
    for (auto it = m_savedEnvironment.crbegin(); it != m_savedEnvironment.crend(); ++it) {
        if (it->second)
            qputenv(it->first.constData(), *it->second);
        else
            qunsetenv(it->first.constData());
    }
}

void PrivateSessionBus::setEnvironment(const char *name, const QByteArray &value)
{
    const QByteArray key(name);
    // Keeps "not set" apart from "set but empty", so that the destructor can unset the former.
    m_savedEnvironment.append({key, qEnvironmentVariableIsSet(name) ? std::optional(qgetenv(name)) : std::nullopt});
    qputenv(name, value);
}

QDBusConnection PrivateSessionBus::connection() const
{
    // Qt returns the existing connection when the name is already in use, so the first call
    // connects and later ones share it.
    return QDBusConnection::connectToBus(m_address, m_connectionName);
}

// When the wait for readiness fails, the daemon is left in m_keyring; the next start,
// stopKeyring() or the destructor ends it.
bool PrivateSessionBus::startKeyring(const QByteArray &password)
{
    if (!isRunning())
        return false;
    // The previous daemon has to give up the Secret Service name before a new one can take it.
    stopKeyring();
    m_keyring = newDaemonProcess(SIGKILL);
    m_keyring->setStandardOutputFile(QProcess::nullDevice());
    // Appends, so the log of a daemon stopped earlier survives a restart.
    m_keyring->setStandardErrorFile(QDir(m_root.path()).filePath(u"gnome-keyring.log"_s), QIODevice::Append);
    m_keyring->start(u"gnome-keyring-daemon"_s, {u"--unlock"_s, u"--foreground"_s, u"--components=secrets"_s});
    if (!m_keyring->waitForStarted(startLimitMs)) {
        m_error = u"gnome-keyring-daemon did not start: "_s + m_keyring->errorString();
        return false;
    }
    // The password is read from stdin up to its end.
    // Without an event loop the pipe is only fed while we wait for it.
    m_keyring->write(password);
    m_keyring->waitForBytesWritten(startLimitMs);
    m_keyring->closeWriteChannel();
    return waitForKeyring();
}

bool PrivateSessionBus::waitForKeyring()
{
    const QDeadlineTimer deadline(startLimitMs);
    QDBusConnectionInterface *bus = connection().interface();
    while (!deadline.hasExpired()) {
        // Checked in each round so that a daemon that has exited is reported at once instead of
        // after the full limit.
        if (m_keyring->state() != QProcess::Running) {
            m_error = u"gnome-keyring-daemon exited"_s;
            return false;
        }
        // Owning the name is not enough, as the default collection may appear later. The name is
        // tested first, so the collection is asked for only once there is an owner. A failed query
        // counts as not registered.
        if (bus && bus->isServiceRegistered(secretsName).value() && !defaultCollectionPath().isEmpty())
            return true;
        QThread::msleep(20);
    }
    m_error = u"gnome-keyring-daemon did not take the Secret Service name"_s;
    return false;
}

void PrivateSessionBus::stopKeyring()
{
    stop(m_keyring);
    if (!isRunning())
        return;
    // Wait until the bus has seen the name go, so the next test finds no stale owner.
    QDBusConnectionInterface *bus = connection().interface();
    const QDeadlineTimer deadline(stopLimitMs);
    while (bus && bus->isServiceRegistered(secretsName).value() && !deadline.hasExpired())
        QThread::msleep(20);
}

bool PrivateSessionBus::pauseKeyring()
{
    if (!m_keyring || m_keyring->state() != QProcess::Running)
        return false;
    // SIGSTOP cannot be caught or ignored. QProcess still reports the daemon as running, so stop()
    // goes on to handle it.
    return ::kill(pid_t(m_keyring->processId()), SIGSTOP) == 0;
}

void PrivateSessionBus::resumeKeyring()
{
    if (m_keyring)
        signalProcess(*m_keyring, SIGCONT);
}

QString PrivateSessionBus::defaultCollectionPath() const
{
    QDBusMessage call = QDBusMessage::createMethodCall(secretsName, servicePath, serviceInterface, u"ReadAlias"_s);
    call << u"default"_s;
    const QDBusReply<QDBusObjectPath> reply = connection().call(call);
    // The Secret Service answers "/" when the alias points to no collection; that and a failed
    // call both give an empty path.
    if (!reply.isValid() || reply.value().path() == u"/")
        return {};
    return reply.value().path();
}

// Gives nullopt when there is no default collection or the property cannot be read, so that
// neither passes for unlocked.
std::optional<bool> PrivateSessionBus::defaultCollectionLocked() const
{
    const QString path = defaultCollectionPath();
    if (path.isEmpty())
        return std::nullopt;
    QDBusMessage get = QDBusMessage::createMethodCall(secretsName, path, u"org.freedesktop.DBus.Properties"_s,
                                                      u"Get"_s);
    get << u"org.freedesktop.Secret.Collection"_s << u"Locked"_s;
    const QDBusReply<QDBusVariant> reply = connection().call(get);
    if (!reply.isValid())
        return std::nullopt;
    return reply.value().variant().toBool();
}

bool PrivateSessionBus::lockDefaultCollection()
{
    const QString path = defaultCollectionPath();
    if (path.isEmpty())
        return false;
    // Lock(objects) -> (locked, prompt); gnome-keyring locks at once without a prompt.
    QDBusMessage lock = QDBusMessage::createMethodCall(secretsName, servicePath, serviceInterface, u"Lock"_s);
    // Wrapped as a typed list so that it is sent as an array of object paths, which the method's
    // signature requires.
    lock << QVariant::fromValue(QList<QDBusObjectPath>{QDBusObjectPath(path)});
    const QDBusMessage reply = connection().call(lock);
    if (reply.type() != QDBusMessage::ReplyMessage)
        return false;
    // Reads the state back instead of relying on the reply's lists. An unreadable state is
    // nullopt, which does not equal true, so it counts as failure.
    return defaultCollectionLocked() == true;
}

} // namespace parlo
