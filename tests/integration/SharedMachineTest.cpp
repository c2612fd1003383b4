// One computer, several users. Each user's service listens on an address of that user's own,
// publishes it and keeps it across restarts. With two users, this process's own and the
// unprivileged "nobody" (65534), whose processes run under setpriv: each job reaches its own
// user's service only, a client pointed at the other user's address refuses and sends
// nothing, and a service gives another user's connection no answer at all. Switching uids
// needs root (as CI runs); elsewhere those tests skip and say so.

#include "LocalService.h"
#include "MemorySecretStore.h"
#include "ServiceProcess.h"
#include "ParloAPI.h"
#include "ServiceRecords.h"
#include "Spin.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QUuid>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace parlo;
using namespace Qt::StringLiterals;

namespace {

constexpr uint otherUid = 65534;
const QString otherId = QString::number(otherUid);

// A folder the other user may use: its home and XDG folders, and copies of the programs,
// since the build tree itself may lie where that user cannot read.
class OtherUserFolder {
public:
    OtherUserFolder()
    {
        ::chmod(QFile::encodeName(m_root.path()).constData(), 0755);
        for (const char *name : {"home", "config", "data", "state", "runtime"}) {
            const QString path = m_root.path() + u'/' + QString::fromLatin1(name);
            QDir().mkpath(path);
            ::chown(QFile::encodeName(path).constData(), otherUid, otherUid);
            ::chmod(QFile::encodeName(path).constData(), 0700);
        }
    }
    QString path(const char *name) const { return m_root.path() + u'/' + QString::fromLatin1(name); }
    // A copy of the program that the other user may run.
    QString copy(const QString &program) const
    {
        const QString target = m_root.path() + u'/' + QFileInfo(program).fileName();
        QFile::copy(program, target);
        ::chmod(QFile::encodeName(target).constData(), 0755);
        return target;
    }
    QProcessEnvironment environment() const
    {
        QProcessEnvironment environment;
        environment.insert(u"PATH"_s, u"/usr/bin:/bin"_s);
        environment.insert(u"HOME"_s, path("home"));
        environment.insert(u"XDG_CONFIG_HOME"_s, path("config"));
        environment.insert(u"XDG_DATA_HOME"_s, path("data"));
        environment.insert(u"XDG_STATE_HOME"_s, path("state"));
        environment.insert(u"XDG_RUNTIME_DIR"_s, path("runtime"));
        environment.insert(u"QT_QPA_PLATFORM"_s, u"offscreen"_s);
        return environment;
    }

private:
    QTemporaryDir m_root;
};

QStringList asOther(const QString &program, const QStringList &arguments)
{
    return QStringList{u"--reuid"_s, otherId, u"--regid"_s, otherId, u"--clear-groups"_s, u"--"_s, program} + arguments;
}

// A service started as `uid` (this process's own, or the other user through setpriv), ended
// with its process.
class Service {
public:
    Service(const QString &program, const QStringList &arguments, const QProcessEnvironment &environment,
            bool asOtherUser)
    {
        m_process.setProcessEnvironment(environment);
        if (asOtherUser)
            m_process.start(u"setpriv"_s, asOther(program, arguments));
        else
            m_process.start(program, arguments);
        if (!m_process.waitForStarted(15000))
            return;
        while (!m_process.canReadLine() && m_process.waitForReadyRead(15000)) {
        }
        const QString line = QString::fromUtf8(m_process.readLine()).trimmed();
        if (line.startsWith(u"listening "_s))
            m_base = QUrl(line.mid(10));
        else
            m_error = line + QString::fromLocal8Bit(m_process.readAllStandardError());
    }
    ~Service()
    {
        m_process.terminate();
        if (!m_process.waitForFinished(5000))
            m_process.kill();
        m_process.waitForFinished(5000);
    }
    const QUrl &base() const { return m_base; }
    QString error() const { return m_error; }
    // Ends the service as the session does, with SIGTERM.
    void stop()
    {
        m_process.terminate();
        m_process.waitForFinished(5000);
    }

private:
    QProcess m_process;
    QUrl m_base;
    QString m_error;
};

QString pythonListener()
{
    return uR"(import socket, sys
s = socket.socket(); s.bind(("127.0.0.1", int(sys.argv[2]))); s.listen(8)
print(s.getsockname()[1], flush=True)
s.settimeout(float(sys.argv[1]))
got = 0
try:
    while True:
        c, _ = s.accept(); got += len(c.recv(65536)) + 1; c.close()
except Exception:
    pass
print(got, flush=True)
)"_s;
}

bool canSwitchUsers()
{
    if (::geteuid() != 0)
        return false;
    QProcess setpriv;
    setpriv.start(u"setpriv"_s, {u"--version"_s});
    return setpriv.waitForFinished(5000) && setpriv.exitStatus() == QProcess::NormalExit && setpriv.exitCode() == 0;
}

const char *switchingNeedsRoot = "switching to another uid needs root and setpriv; run as root (as CI does) to check two users";

// This user's service with `--port auto`, in folders of the test's own.
class PerUserAddress : public ::testing::Test {
protected:
    QProcessEnvironment environment() const
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.remove(u"PARLO_LLM_API_KEY"_s);
        for (const char *name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME", "XDG_RUNTIME_DIR"})
            environment.insert(QString::fromLatin1(name), m_folders.path() + u'/' + QString::fromLatin1(name));
        return environment;
    }
    // The files as the program reads them, with this test's folders.
    template <typename Read>
    auto withFolders(Read read) const
    {
        const QProcessEnvironment env = environment();
        const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
        const QByteArray state = qgetenv("XDG_STATE_HOME");
        qputenv("XDG_RUNTIME_DIR", env.value(u"XDG_RUNTIME_DIR"_s).toLocal8Bit());
        qputenv("XDG_STATE_HOME", env.value(u"XDG_STATE_HOME"_s).toLocal8Bit());
        auto result = read();
        qputenv("XDG_RUNTIME_DIR", runtime);
        qputenv("XDG_STATE_HOME", state);
        return result;
    }
    std::unique_ptr<Service> start() const
    {
        return std::make_unique<Service>(ServiceProcess::program(), QStringList{u"--port"_s, u"auto"_s},
                                         environment(), false);
    }

    QTemporaryDir m_folders;
};

TEST_F(PerUserAddress, PublishedKeptAndTheSameAfterARestart)
{
    auto first = start();
    ASSERT_TRUE(first->base().isValid()) << first->error().toStdString();
    const QUrl address = first->base();
    EXPECT_TRUE(LocalService::candidatePorts(::getuid()).contains(quint16(address.port())));
    EXPECT_EQ(address.path(), u"/parlo/"_s);
    EXPECT_EQ(withFolders([] { return LocalService::published(); }), address);
    EXPECT_EQ(withFolders([] { return LocalService::remembered(); }), quint16(address.port()));
    EXPECT_EQ(withFolders([] { return LocalService::expected(); }), address);

    // A second service of the same user does not move the address.
    QProcess second;
    second.setProcessEnvironment(environment());
    second.start(ServiceProcess::program(), {u"--port"_s, u"auto"_s});
    ASSERT_TRUE(second.waitForFinished(15000));
    EXPECT_EQ(second.exitCode(), 1);
    EXPECT_TRUE(QString::fromLocal8Bit(second.readAllStandardError()).contains(u"already runs for this user at "_s + address.toString()));
    EXPECT_EQ(withFolders([] { return LocalService::published(); }), address);

    // Stopped, the address is withdrawn but kept; started again, it is the same.
    first->stop();
    EXPECT_EQ(withFolders([] { return LocalService::published(); }), std::nullopt);
    EXPECT_EQ(withFolders([] { return LocalService::expected(); }), address);
    auto again = start();
    EXPECT_EQ(again->base(), address) << again->error().toStdString();
}

// The kept port held by another user: the service takes the next port of its user's own.
TEST_F(PerUserAddress, APortOfAnotherUserIsPassedOver)
{
    if (!canSwitchUsers())
        GTEST_SKIP() << switchingNeedsRoot;
    const QList<quint16> ports = LocalService::candidatePorts(::getuid());
    QProcess squatter;
    squatter.start(u"setpriv"_s, asOther(u"/usr/bin/python3"_s,
                                         {u"-c"_s, pythonListener(), u"20"_s, QString::number(ports.first())}));
    ASSERT_TRUE(squatter.waitForReadyRead(15000));
    ASSERT_EQ(QString::fromUtf8(squatter.readLine()).trimmed().toInt(), ports.first()) << "the port was free";

    auto service = start();
    ASSERT_TRUE(service->base().isValid()) << service->error().toStdString();
    EXPECT_NE(service->base().port(), ports.first());
    EXPECT_TRUE(ports.contains(quint16(service->base().port())));
    EXPECT_EQ(withFolders([] { return LocalService::published(); }), service->base());
    squatter.kill();
    squatter.waitForFinished(5000);
}

class TwoUsers : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!canSwitchUsers())
            GTEST_SKIP() << switchingNeedsRoot;
        const QStringList arguments{u"--port"_s, u"0"_s, u"--job-polls"_s, u"0"_s};
        QProcessEnvironment own = QProcessEnvironment::systemEnvironment();
        own.remove(u"PARLO_LLM_API_KEY"_s);
        own.insert(u"XDG_CONFIG_HOME"_s, m_ownConfig.path());
        own.insert(u"XDG_DATA_HOME"_s, m_ownConfig.path());
        m_ownService = std::make_unique<Service>(ServiceProcess::program(),
                                                 arguments + QStringList{u"--seed-token"_s, u"own-token"_s}, own, false);
        m_otherService = std::make_unique<Service>(m_other.copy(ServiceProcess::program()),
                                                   arguments + QStringList{u"--seed-token"_s, u"other-token"_s},
                                                   m_other.environment(), true);
        ASSERT_TRUE(m_ownService->base().isValid()) << m_ownService->error().toStdString();
        ASSERT_TRUE(m_otherService->base().isValid()) << m_otherService->error().toStdString();
    }

    // The other user's client, one job against `base`.
    QString otherClient(const QUrl &base, const QString &token)
    {
        QProcess probe;
        probe.setProcessEnvironment(m_other.environment());
        probe.start(u"setpriv"_s, asOther(m_other.copy(QStringLiteral(PARLO_USER_PROBE_PATH)),
                                          {base.toString(), token}));
        probe.waitForFinished(60000);
        return QString::fromUtf8(probe.readAllStandardOutput()).trimmed();
    }

    // This user's client, one job against `base`.
    static Response<Job> ownJob(const QUrl &base, const QString &token)
    {
        ParloAPI api(base, std::make_shared<MemorySecretStore>());
        ParloAPI::Options create;
        create.method = u"POST"_s;
        create.token = token;
        create.body = QJsonObject{{u"action"_s, u"reply"_s},
                                  {u"text"_s, u"Mine alone."_s},
                                  {u"profileId"_s, u"bakery"_s},
                                  {u"translationTarget"_s, u"Deutsch"_s},
                                  {u"interfaceLanguage"_s, u"en"_s},
                                  {u"requestId"_s, QUuid::createUuid().toString(QUuid::WithoutBraces)}};
        auto answer = await(api.request<Job>(u"generate"_s, create), 30000);
        if (!answer)
            return RequestFailure::transportFailure(u"no answer in time"_s, false);
        return std::move(*answer);
    }

    QTemporaryDir m_ownConfig;
    OtherUserFolder m_other;
    std::unique_ptr<Service> m_ownService;
    std::unique_ptr<Service> m_otherService;
};

TEST_F(TwoUsers, EachClientsJobReachesItsOwnServiceOnly)
{
    const auto mine = ownJob(m_ownService->base(), u"own-token"_s);
    ASSERT_TRUE(mine) << mine.error().text.toStdString();
    EXPECT_EQ(otherClient(m_otherService->base(), u"other-token"_s).section(u' ', 0, 0), u"complete"_s);

    // Pointed at the other user's service, each client refuses before it sends anything.
    const auto crossed = ownJob(m_otherService->base(), u"other-token"_s);
    ASSERT_FALSE(crossed);
    EXPECT_EQ(crossed.error().transport, RequestFailure::Transport::otherUser);
    EXPECT_EQ(otherClient(m_ownService->base(), u"own-token"_s),
              u"failed %1 "_s.arg(int(RequestFailure::Transport::otherUser))
                  + u"The address is served by another user of this computer."_s);
}

// Whatever listens at the other user's address sees no connection from a client that refused.
TEST_F(TwoUsers, ARefusingClientSendsNothingNotEvenAToken)
{
    QProcess listener;
    listener.setProcessEnvironment(m_other.environment());
    listener.start(u"setpriv"_s, asOther(u"/usr/bin/python3"_s, {u"-c"_s, pythonListener(), u"3"_s, u"0"_s}));
    ASSERT_TRUE(listener.waitForReadyRead(15000)) << "python3 is needed for the listener";
    const int port = QString::fromUtf8(listener.readLine()).trimmed().toInt();
    ASSERT_GT(port, 0);

    const auto refused = ownJob(QUrl(u"http://127.0.0.1:%1/parlo/"_s.arg(port)), u"own-token"_s);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().transport, RequestFailure::Transport::otherUser);
    const auto viaLocalhost = ownJob(QUrl(u"http://localhost:%1/parlo/"_s.arg(port)), u"own-token"_s);
    ASSERT_FALSE(viaLocalhost);
    EXPECT_EQ(viaLocalhost.error().transport, RequestFailure::Transport::otherUser);

    ASSERT_TRUE(listener.waitForFinished(15000));
    EXPECT_EQ(QString::fromUtf8(listener.readAllStandardOutput()).trimmed(), u"0"_s)
        << "the listener was connected to";
}

// A request sent over a raw connection to the other user's service gets no HTTP answer: the
// connection is closed unread.
TEST_F(TwoUsers, AServiceAnswersNoOtherUser)
{
    const int connection = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(connection, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(quint16(m_otherService->base().port()));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::connect(connection, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
    const QByteArray request = "GET /parlo/api/me HTTP/1.1\r\nHost: 127.0.0.1:"
        + QByteArray::number(m_otherService->base().port()) + "\r\nAuthorization: Bearer other-token\r\n\r\n";
    ::send(connection, request.constData(), size_t(request.size()), MSG_NOSIGNAL);
    timeval limit{15, 0};
    ::setsockopt(connection, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    char answer[256];
    const ssize_t received = ::recv(connection, answer, sizeof answer, 0);
    ::close(connection);
    EXPECT_LE(received, 0) << "answered: " << std::string(answer, size_t(std::max<ssize_t>(received, 0)));

    // The same request from the service's own user is answered.
    ParloAPI api(m_ownService->base(), std::make_shared<MemorySecretStore>());
    ParloAPI::Options me;
    me.token = u"own-token"_s;
    const auto account = await(api.request<AccountState>(u"me"_s, me));
    ASSERT_TRUE(account && *account) << (account ? account->error().text.toStdString() : "no answer");
    EXPECT_EQ((*account)->account.email, u"demo@kestrin.example"_s);
}

} // namespace
