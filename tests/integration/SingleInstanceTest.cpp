#include "PrivateSessionBus.h"
#include "SingleInstance.h"

#include <QDBusConnectionInterface>
#include <QProcess>
#include <QSet>

#include <gtest/gtest.h>

#include <csignal>
#include <memory>

#include <sys/prctl.h>

// Starts of the program on a private session bus, each a process of its own as when a user
// launches it again: the first one runs, later ones hand their request over and end.

using namespace parlo;
using namespace Qt::StringLiterals;

namespace {

// Generous: a limit only a broken start reaches.
constexpr int limitMs = 30000;

// One start of the probe; killed with the test if it is still running.
class Start {
public:
    explicit Start(const QStringList &arguments, const QStringList &environment = {})
    {
        m_process.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
        if (!environment.isEmpty()) {
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            for (const QString &pair : environment)
                env.insert(pair.section(u'=', 0, 0), pair.section(u'=', 1));
            m_process.setProcessEnvironment(env);
        }
        m_process.start(QStringLiteral(PARLO_INSTANCE_PROBE), arguments);
    }
    ~Start()
    {
        if (m_process.state() == QProcess::NotRunning)
            return;
        ::kill(static_cast<pid_t>(m_process.processId()), SIGCONT);
        m_process.kill();
        m_process.waitForFinished(limitMs);
    }
    Start(const Start &) = delete;
    Start &operator=(const Start &) = delete;

    // The next line it prints; empty when it printed none before it ended.
    QString line()
    {
        while (!m_process.canReadLine()) {
            if (!m_process.waitForReadyRead(limitMs))
                return QString();
        }
        return QString::fromUtf8(m_process.readLine()).trimmed();
    }
    // Its exit code once it has ended; -1 when it did not end.
    int exitCode()
    {
        if (!m_process.waitForFinished(limitMs) || m_process.exitStatus() != QProcess::NormalExit)
            return -1;
        return m_process.exitCode();
    }
    void signal(int number) { ::kill(static_cast<pid_t>(m_process.processId()), number); }

private:
    QProcess m_process;
};

class SingleInstanceTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(bus.isRunning()) << bus.errorString().toStdString(); }

    bool nameOwned() const
    {
        return bus.connection().interface()->isServiceRegistered(SingleInstance::serviceName).value();
    }

    PrivateSessionBus bus;
};

// A later start hands its request to the running one and ends with 0.
TEST_F(SingleInstanceTest, LaterStartsHandTheirRequestToTheRunningOne)
{
    Start first({});
    ASSERT_EQ(first.line(), u"primary"_s);
    EXPECT_TRUE(nameOwned());
    struct Row {
        QStringList arguments;
        QString received;
    };
    const Row rows[] = {
        {{}, u"showSettings"_s},
        {{u"--settings"_s}, u"showSettings"_s},
        {{u"--toggle"_s}, u"toggleRing"_s},
        {{u"--show-saved"_s}, u"showSaved"_s},
        {{u"--toggle"_s, u"--test-server"_s, u"http://127.0.0.1:1/parlo/"_s}, u"toggleRing"_s},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.arguments.join(u' ').toStdString());
        Start later(row.arguments);
        EXPECT_EQ(later.line(), u"forwarded"_s);
        EXPECT_EQ(later.exitCode(), 0);
        EXPECT_EQ(first.line(), row.received);
    }
    // A start at login over the running program asks nothing of it: the next request is the
    // first thing it hears.
    Start atLogin({u"--tray"_s});
    EXPECT_EQ(atLogin.line(), u"forwarded"_s);
    EXPECT_EQ(atLogin.exitCode(), 0);
    Start after({u"--show-saved"_s});
    EXPECT_EQ(after.line(), u"forwarded"_s);
    EXPECT_EQ(first.line(), u"showSaved"_s);
}

// The desktop's activation token travels with the request, so that the running program may
// take the focus with it; what is no token is not handed on.
TEST_F(SingleInstanceTest, ALaterStartHandsOnItsActivationToken)
{
    Start first({});
    ASSERT_EQ(first.line(), u"primary"_s);
    struct Row {
        QStringList arguments;
        QString token;
        QStringList received;
    };
    const Row rows[] = {
        {{u"--toggle"_s}, u"sway-7f3a_TIME42"_s, {u"token sway-7f3a_TIME42"_s, u"toggleRing"_s}},
        {{u"--settings"_s}, u"kwin-1"_s, {u"token kwin-1"_s, u"showSettings"_s}},
        {{u"--show-saved"_s}, u"two words"_s, {u"showSaved"_s}},
        {{u"--toggle"_s}, QString(), {u"toggleRing"_s}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.token.toStdString());
        Start later(row.arguments, {u"XDG_ACTIVATION_TOKEN="_s + row.token});
        EXPECT_EQ(later.line(), u"forwarded"_s);
        for (const QString &expected : row.received)
            EXPECT_EQ(first.line(), expected);
    }
}

// The bus frees the name of a process that ends in any way, so a crash leaves nothing behind
// that could keep the next start from running.
TEST_F(SingleInstanceTest, ACrashedInstanceLeavesNothingStale)
{
    {
        Start crashed({});
        ASSERT_EQ(crashed.line(), u"primary"_s);
        crashed.signal(SIGKILL);
        EXPECT_EQ(crashed.exitCode(), -1);
    }
    Start next({u"--toggle"_s});
    EXPECT_EQ(next.line(), u"primary"_s);
    EXPECT_TRUE(nameOwned());
}

// Two starts at the same moment: one runs and the other hands its request to it.
TEST_F(SingleInstanceTest, OfTwoStartsAtOnceOneRuns)
{
    Start a({u"--toggle"_s});
    Start b({u"--toggle"_s});
    const QString first = a.line();
    const QString second = b.line();
    ASSERT_EQ(QSet<QString>({first, second}), QSet<QString>({u"primary"_s, u"forwarded"_s}));
    Start &running = first == u"primary"_s ? a : b;
    EXPECT_EQ(running.line(), u"toggleRing"_s);
}

// A running instance that does not answer is not replaced: the later start ends with an error.
TEST_F(SingleInstanceTest, ASilentInstanceIsNotReplaced)
{
    Start hung({});
    ASSERT_EQ(hung.line(), u"primary"_s);
    hung.signal(SIGSTOP);
    Start later({}, {u"PARLO_ANSWER_TIMEOUT_MS=300"_s});
    EXPECT_EQ(later.line(), u"failed"_s);
    EXPECT_EQ(later.exitCode(), 1);
    hung.signal(SIGCONT);
    EXPECT_EQ(hung.line(), u"showSettings"_s) << "the request waited for it";
}

// Without a session bus every start runs by itself.
TEST_F(SingleInstanceTest, WithoutASessionBusEveryStartRuns)
{
    const QStringList noBus{u"DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent/bus"_s};
    Start a({}, noBus);
    Start b({}, noBus);
    EXPECT_EQ(a.line(), u"primary without bus"_s);
    EXPECT_EQ(b.line(), u"primary without bus"_s);
}

// Requests that come before the program is ready to act wait for it, in order.
TEST(SingleInstanceQueueTest, RequestsWaitForTheHandler)
{
    SingleInstance instance(QDBusConnection(u"none"_s));
    instance.Toggle();
    instance.ShowSaved();
    QList<Request> received;
    instance.setHandler([&received](Request request) { received.append(request); });
    EXPECT_EQ(received, (QList<Request>{Request::toggleRing, Request::showSaved}));
    instance.Activate();
    EXPECT_EQ(received, (QList<Request>{Request::toggleRing, Request::showSaved, Request::showSettings}));
}

} // namespace
