#pragma once

#include <QJsonObject>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QUrl>

#include <memory>
#include <optional>

namespace parlo {

// Runs parlo-service for a test: starts it on a free loopback port, reads the base URL from
// its "listening …" line, and ends it in the destructor. Unless told otherwise it passes
// --port 0 and --control. The control helpers send blocking requests and never run Qt's
// event loop, so a test may call them anywhere, also between the awaits of a coroutine.
class ServiceProcess {
public:
    struct Options {
        QStringList arguments; // more switches, e.g. {"--seed-token", "t", "--job-polls", "0"}
        bool control = true;   // pass --control
        // The test's own when absent, less PARLO_LLM_API_KEY and with XDG_CONFIG_HOME in an empty
        // folder of its own, so that a language model configured for the user never answers a test.
        // XDG_DATA_HOME, where the service keeps its sessions, is an empty folder of its own
        // unless the environment given names one, so no test reads or writes the user's.
        std::optional<QProcessEnvironment> environment = std::nullopt;
    };

    ServiceProcess();
    explicit ServiceProcess(Options options);
    ~ServiceProcess();
    ServiceProcess(const ServiceProcess &) = delete;
    ServiceProcess &operator=(const ServiceProcess &) = delete;

    // False when the service did not start or has ended; errorString() then says why.
    bool isRunning() const;
    // Why the start or the last control request failed.
    QString errorString() const { return m_error; }

    QUrl baseUrl() const { return m_baseUrl; }     // "http://127.0.0.1:PORT/parlo/"
    QString basePath() const { return m_baseUrl.path(); }
    int port() const { return m_baseUrl.port(); }
    QUrl apiUrl(const QString &path) const;          // baseUrl + "api/" + path

    // POST _control: switches and actions as --help lists them. Returns the answer, or
    // none when the request failed (errorString() says why).
    std::optional<QJsonObject> control(const QJsonObject &order);
    // Back to the state and switches the service started with; clears the counts.
    bool reset();
    // A fresh session token of an account ("demo" or "other"); empty on failure.
    QString issueToken(const QString &account = QStringLiteral("demo"));
    // GET _control/stats: {total, counts {endpoint: n}, last {endpoint: request}, latest}.
    QJsonObject stats();
    // Requests counted for one endpoint ("me", "jobs", "auth/desktop/poll", …).
    int count(const QString &endpoint);
    // Confirms a sign-in request the way the Confirm button of the browser page does.
    bool confirm(const QString &requestId, const QString &confirmation);

    // Ends the service as SIGTERM does and starts it again with the same switches and
    // environment, so with the same data folder and the sessions it issued. It asks for the same
    // port, so a client's base URL still holds, and takes a free one if that is taken meanwhile
    // (baseUrl() tells). False when the new one did not start; errorString() says why.
    bool restart();
    // The XDG_DATA_HOME the service runs with, where it keeps its sessions.
    QString dataHome() const;
    // The service's process id, for a signal; 0 when it does not run.
    qint64 pid() const;

    // Everything the service has printed so far, on stdout and stderr.
    QByteArray output();

    // The service program this build made.
    static QString program();

private:
    struct Answer {
        int status = 0;
        QByteArray body;
    };
    std::optional<Answer> send(const QByteArray &method, const QString &path, const QByteArray &body,
                               const QByteArray &contentType);
    std::optional<QJsonObject> jsonAnswer(const std::optional<Answer> &answer);
    void start(const QStringList &arguments);
    void stop();

    QStringList m_arguments;
    QProcessEnvironment m_environment;
    std::unique_ptr<QTemporaryDir> m_configHome;
    std::unique_ptr<QTemporaryDir> m_dataHome;
    std::unique_ptr<QProcess> m_process;
    QByteArray m_output;
    QUrl m_baseUrl;
    QString m_error;
};

} // namespace parlo
