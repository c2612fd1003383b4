/*
 * Turns the constructor's options into one argument list and one environment, both kept so that a
 * restart reuses them. start() makes a new QProcess and sets m_baseUrl only once the address line
 * parses, so an empty m_baseUrl marks a failed start for isRunning() and send(). Requests go
 * through send(), and those that expect JSON also through jsonAnswer(); both leave the reason for
 * a failure in m_error. m_output gathers text across processes, so it must be filled from the old
 * process before start() replaces it.
 */
#include "ServiceProcess.h"

#include <httplib.h>

#include <QJsonDocument>
#include <QUrlQuery>

#include <csignal>

#include <sys/prctl.h>

using namespace Qt::StringLiterals;

namespace parlo {

namespace {

constexpr int startTimeoutMs = 15000;
constexpr int stopTimeoutMs = 5000;
constexpr int requestTimeoutSeconds = 20;

} // namespace

ServiceProcess::ServiceProcess() : ServiceProcess(Options{}) {}

ServiceProcess::ServiceProcess(Options options)
{
    m_arguments = options.arguments;
    // restart() looks up "--port" and replaces the entry after it, so the list must hold the
    // switch with its value as a separate entry.
    if (!m_arguments.contains(u"--port"_s))
        m_arguments << u"--port"_s << u"0"_s;
    if (options.control && !m_arguments.contains(u"--control"_s))
        m_arguments << u"--control"_s;

    if (options.environment) {
        m_environment = *options.environment;
    } else {
        m_configHome = std::make_unique<QTemporaryDir>();
        m_environment = QProcessEnvironment::systemEnvironment();
        m_environment.remove(u"PARLO_LLM_API_KEY"_s);
        m_environment.insert(u"XDG_CONFIG_HOME"_s, m_configHome->path());
    }
    // A given environment is otherwise used as it stands. The folder is a member, so sessions
    // outlive a restart and go only after the destructor has stopped the service.
    if (!options.environment || !options.environment->contains(u"XDG_DATA_HOME"_s)) {
        m_dataHome = std::make_unique<QTemporaryDir>();
        m_environment.insert(u"XDG_DATA_HOME"_s, m_dataHome->path());
    }
    start(m_arguments);
}

void ServiceProcess::start(const QStringList &arguments)
{
    m_baseUrl.clear();
    m_process = std::make_unique<QProcess>();
    m_process->setProgram(program());
    m_process->setArguments(arguments);
    m_process->setProcessChannelMode(QProcess::SeparateChannels);
    m_process->setProcessEnvironment(m_environment);
    // A test that crashes must not leave the service behind.
    m_process->setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
    m_process->start();
    if (!m_process->waitForStarted(startTimeoutMs)) {
        m_error = u"parlo-service did not start: "_s + m_process->errorString();
        return;
    }
    // Blocks without an event loop until a whole line is there. The limit applies to each wait,
    // not to the sum, and a process that exits early also ends the wait.
    while (!m_process->canReadLine()) {
        if (!m_process->waitForReadyRead(startTimeoutMs)) {
            m_error = u"parlo-service did not report its address: "_s
                + QString::fromLocal8Bit(m_process->readAllStandardError()).trimmed();
            return;
        }
    }
    const QByteArray printed = m_process->readLine();
    // readLine() takes the line out of the process's buffer, so output() would miss it if it were
    // not added here.
    m_output += printed;
    const QString line = QString::fromUtf8(printed).trimmed();
    const QString prefix = u"listening "_s;
    const QUrl url(line.mid(prefix.size()));
    if (!line.startsWith(prefix) || !url.isValid() || url.port() <= 0) {
        m_error = u"parlo-service printed an unexpected line: "_s + line;
        return;
    }
    m_baseUrl = url;
}

ServiceProcess::~ServiceProcess()
{
    stop();
}

void ServiceProcess::stop()
{
    if (m_process->state() == QProcess::NotRunning)
        return;
    m_process->terminate();
    // SIGTERM gets five seconds before SIGKILL, so a hung service cannot block the test run.
    if (!m_process->waitForFinished(stopTimeoutMs)) {
        m_process->kill();
        m_process->waitForFinished(stopTimeoutMs);
    }
}

bool ServiceProcess::restart()
{
    // stop() leaves m_baseUrl alone, but start() clears it, so the port is read first. After a
    // failed start it is -1 and the first attempt is skipped.
    const int lastPort = port();
    stop();
    output(); // keeps what the ended service printed
    m_error.clear();
    if (lastPort > 0) {
        QStringList samePort = m_arguments;
        // Works on a copy: {"--port", "0"} becomes {"--port", "41873"}, while m_arguments keeps
        // the 0 for the second attempt.
        samePort[samePort.indexOf(u"--port"_s) + 1] = QString::number(lastPort);
        start(samePort);
        if (isRunning())
            return true;
        // Another program took the port meanwhile; what this attempt printed is of no interest.
        stop();
        m_error.clear();
    }
    start(m_arguments);
    return isRunning();
}

qint64 ServiceProcess::pid() const
{
    return m_process ? m_process->processId() : 0;
}

QString ServiceProcess::dataHome() const
{
    return m_environment.value(u"XDG_DATA_HOME"_s);
}

bool ServiceProcess::isRunning() const
{
    return !m_baseUrl.isEmpty() && m_process->state() == QProcess::Running;
}

QByteArray ServiceProcess::output()
{
    m_output += m_process->readAllStandardOutput();
    m_output += m_process->readAllStandardError();
    return m_output;
}

QString ServiceProcess::program()
{
    return QStringLiteral(PARLO_SERVICE_PATH);
}

QUrl ServiceProcess::apiUrl(const QString &path) const
{
    // The base path ends in a slash, so "me" resolves to /parlo/api/me; without that slash "parlo"
    // would be replaced.
    return m_baseUrl.resolved(QUrl(u"api/"_s + path));
}

std::optional<ServiceProcess::Answer> ServiceProcess::send(const QByteArray &method, const QString &path,
                                                           const QByteArray &body, const QByteArray &contentType)
{
    if (m_baseUrl.isEmpty()) {
        m_error = u"parlo-service is not running"_s;
        return std::nullopt;
    }
    httplib::Client client("127.0.0.1", port());
    client.set_read_timeout(requestTimeoutSeconds);
    const std::string target = QString(basePath() + path).toStdString();
    // Any method other than "GET" is sent as a POST; a GET ignores body and contentType.
    const httplib::Result result = method == "GET"
        ? client.Get(target)
        : client.Post(target, body.toStdString(), contentType.toStdString());
    if (!result) {
        m_error = u"control request failed: "_s + QString::fromStdString(httplib::to_string(result.error()));
        return std::nullopt;
    }
    return Answer{result->status, QByteArray::fromStdString(result->body)};
}

std::optional<QJsonObject> ServiceProcess::jsonAnswer(const std::optional<Answer> &answer)
{
    if (!answer)
        return std::nullopt;
    // A body that is not a JSON object becomes an empty object, so with status 200 the caller gets
    // an empty answer, not none.
    const QJsonObject object = QJsonDocument::fromJson(answer->body).object();
    if (answer->status != 200) {
        m_error = u"control request answered %1: %2"_s.arg(answer->status).arg(object.value(u"message"_s).toString());
        return std::nullopt;
    }
    return object;
}

std::optional<QJsonObject> ServiceProcess::control(const QJsonObject &order)
{
    return jsonAnswer(send("POST", u"_control"_s, QJsonDocument(order).toJson(QJsonDocument::Compact),
                           "application/json"));
}

bool ServiceProcess::reset()
{
    return control({{u"reset"_s, true}}).has_value();
}

QString ServiceProcess::issueToken(const QString &account)
{
    const auto answer = control({{u"issueToken"_s, account}});
    return answer ? answer->value(u"token"_s).toString() : QString();
}

QJsonObject ServiceProcess::stats()
{
    return jsonAnswer(send("GET", u"_control/stats"_s, {}, {})).value_or(QJsonObject());
}

int ServiceProcess::count(const QString &endpoint)
{
    // Gives 0 for an endpoint with no count and also when the stats request failed.
    return stats().value(u"counts"_s).toObject().value(endpoint).toInt();
}

bool ServiceProcess::confirm(const QString &requestId, const QString &confirmation)
{
    QUrlQuery form;
    form.addQueryItem(u"request"_s, requestId);
    form.addQueryItem(u"confirmation"_s, confirmation);
    // An empty path posts the form to the base path itself. The answer skips jsonAnswer(), so its
    // body need not be JSON.
    const auto answer =
        send("POST", QString(), form.toString(QUrl::FullyEncoded).toUtf8(), "application/x-www-form-urlencoded");
    return answer && answer->status == 200;
}

} // namespace parlo
