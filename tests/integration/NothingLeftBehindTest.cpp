// After a whole session (sign-in through the browser page, a job on a selected text, a
// sign-out) no file under HOME, the XDG folders or the temporary folder, and nothing any
// program printed, holds the session token, the sign-in verifier or the selected text; with
// every Qt logging category switched on.

#include "ParloAPI.h"
#include "ServiceProcess.h"

#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QUuid>

using namespace parlo;
using namespace Qt::StringLiterals;

namespace {

constexpr int probeLimitMs = 120000; // a guard only

// The environment of every program of the session: all of its folders inside `root`.
QProcessEnvironment isolatedEnvironment(const QString &root)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    const std::pair<const char *, const char *> folders[] = {
        {"HOME", "home"},
        {"XDG_CONFIG_HOME", "config"},
        {"XDG_DATA_HOME", "data"},
        {"XDG_CACHE_HOME", "cache"},
        {"XDG_STATE_HOME", "state"},
        {"XDG_RUNTIME_DIR", "runtime"},
        {"TMPDIR", "tmp"},
    };
    for (const auto &[variable, folder] : folders) {
        const QString path = root + u'/' + QString::fromLatin1(folder);
        QDir().mkpath(path);
        QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        environment.insert(QString::fromLatin1(variable), path);
    }
    environment.insert(u"QT_LOGGING_RULES"_s, u"*=true"_s);
    return environment;
}

// Where a blob holds one of the secrets, as UTF-8 or as UTF-16.
struct Secrets {
    QByteArray token;
    QByteArray selected;
    QString challenge; // SHA-256 of the verifier, which the service was sent openly

    // The names of the secrets in blob, joined: empty when there is none.
    std::string foundIn(const QByteArray &blob) const
    {
        QStringList found;
        for (const auto &[name, value] : {std::pair{"token", token}, std::pair{"selected text", selected}}) {
            const QString text = QString::fromUtf8(value);
            const QByteArray utf16(reinterpret_cast<const char *>(text.utf16()), text.size() * 2);
            if (blob.contains(value) || blob.contains(utf16))
                found.append(QString::fromLatin1(name));
        }
        // The verifier is 64 hexadecimal digits; any such run whose digest is the challenge
        // is the verifier itself.
        static const QRegularExpression hex(u"(?=([0-9a-f]{64}))"_s);
        const QString latin = QString::fromLatin1(blob);
        for (auto it = hex.globalMatch(latin); it.hasNext();) {
            if (ParloAPI::digest(it.next().captured(1)) == challenge) {
                found.append(u"verifier"_s);
                break;
            }
        }
        return found.join(u", "_s).toStdString();
    }
};

TEST(NothingLeftBehind, TheSearchFindsEverySecretInEveryForm)
{
    const QString verifier = ParloAPI::verifier();
    const Secrets secrets{"tok-123456789", "Zephyrine Larkspur", ParloAPI::digest(verifier)};
    const QString text = u"Zephyrine Larkspur"_s;
    const struct {
        QByteArray blob;
        std::string found;
    } cases[] = {
        {"nothing here", ""},
        {"Authorization: Bearer tok-123456789\r\n", "token"},
        {QByteArray(reinterpret_cast<const char *>(u"x tok-123456789 x"), 34), "token"},
        {"{\"text\":\"Zephyrine Larkspur\"}", "selected text"},
        {QByteArray(reinterpret_cast<const char *>(text.utf16()), text.size() * 2), "selected text"},
        {"verifier=" + verifier.toLatin1(), "verifier"},
        {"ab" + verifier.toLatin1() + "cd01", "verifier"},
        {ParloAPI::digest(verifier).toLatin1(), ""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(secrets.foundIn(c.blob), c.found) << c.blob.toStdString();
}

TEST(NothingLeftBehind, AfterSignInJobAndSignOut)
{
    QTemporaryDir tree;
    QTemporaryDir reportDir;
    ASSERT_TRUE(tree.isValid() && reportDir.isValid());
    const QProcessEnvironment environment = isolatedEnvironment(tree.path());

    ServiceProcess service(ServiceProcess::Options{{}, true, environment});
    ASSERT_TRUE(service.isRunning()) << service.errorString().toStdString();

    Secrets secrets;
    secrets.selected = "Zephyrine Larkspur asks about order " + QUuid::createUuid().toByteArray(QUuid::Id128);
    const QString report = reportDir.filePath(u"token"_s);
    QProcess probe;
    probe.setProgram(QStringLiteral(PARLO_SESSION_PROBE_PATH));
    probe.setArguments({service.baseUrl().toString(), report});
    probe.setProcessEnvironment(environment);
    probe.setWorkingDirectory(tree.path() + u"/home"_s);
    probe.start();
    ASSERT_TRUE(probe.waitForStarted());
    probe.write(secrets.selected + '\n');
    probe.closeWriteChannel();
    ASSERT_TRUE(probe.waitForFinished(probeLimitMs));
    const QByteArray probeOutput = probe.readAllStandardOutput() + probe.readAllStandardError();
    ASSERT_EQ(probe.exitStatus(), QProcess::NormalExit);
    ASSERT_EQ(probe.exitCode(), 0) << probeOutput.toStdString();
    EXPECT_TRUE(probeOutput.contains("signed in\n") && probeOutput.contains("draft ready\n")
                && probeOutput.contains("signed out\n"));

    QFile tokenFile(report);
    ASSERT_TRUE(tokenFile.open(QIODevice::ReadOnly));
    secrets.token = QByteArray::fromBase64(tokenFile.readAll().trimmed());
    ASSERT_GE(secrets.token.size(), 16);
    secrets.challenge =
        service.stats()[u"last"_s][u"auth/desktop/start"_s][u"json"_s][u"challenge"_s].toString();
    ASSERT_EQ(secrets.challenge.size(), 64);
    const QByteArray serviceOutput = service.output();

    // The search finds what is there: the session did write into the tree.
    EXPECT_TRUE(QFileInfo::exists(tree.path() + u"/config/Kestrin Parlo/preferences.json"_s));
    int files = 0;
    for (QDirIterator it(tree.path(), QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
         it.hasNext();) {
        const QString path = it.next();
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
        EXPECT_EQ(secrets.foundIn(file.readAll()), "") << path.toStdString();
        ++files;
    }
    EXPECT_GE(files, 1);
    EXPECT_EQ(secrets.foundIn(probeOutput), "") << "the session's output:\n" << probeOutput.toStdString();
    EXPECT_EQ(secrets.foundIn(serviceOutput), "") << "parlo-service's output:\n" << serviceOutput.toStdString();
    // Qt's logging was on; the search would have seen its lines.
    EXPECT_FALSE(probeOutput.trimmed().isEmpty());
}

} // namespace
