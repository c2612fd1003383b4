#pragma once

#include "Expected.h"
#include "ModelDrafts.h"
#include "ModelProbe.h"
#include "ReferenceState.h"
#include "RequestStats.h"
#include "ServiceOptions.h"
#include "ServiceSwitches.h"

#include <QByteArray>
#include <QString>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace httplib {
class Server;
struct Request;
struct Response;
} // namespace httplib

namespace parlo {

// One HTTP answer: status, body and its content type (none for an empty body).
struct HttpAnswer {
    int status = 200;
    QByteArray body;
    QByteArray contentType;
};

// Where the language model's settings come from, read again whenever the settings window (or
// SIGHUP) asks: the configuration file and the command line, and the stored API key.
struct ModelSource {
    std::function<Expected<std::optional<LlmSettings>, QString>()> load;
    ChatCompletions::KeyLookup key; // the environment's or the keyring's, asked at each use
    QList<UsualServer> usualServers = ModelListing::usualServers();
};

// Where the text of new jobs goes: the model's host ("127.0.0.1:8080"), empty for the stand-in
// drafts.
struct ModelInUse {
    QString host;
};

// The HTTP side of parlo-service: routes the interface's endpoints, the browser page and
// the optional control endpoints onto one ReferenceState, applies the scripted faults and
// counts requests. The HTTP library serves each connection on a thread of its own pool, so
// all state sits behind one mutex; delays are waited out without holding it. With a language
// model (`drafts`, which lives on the thread that runs Qt's event loop) a new job is handed to
// that thread and finished from there when the model has answered. A job's creation and its
// fetches wait a while for the model (ServiceOptions::answerWait, fetchWait), so that a draft
// goes out as soon as the model has written it.
class ServiceServer {
public:
    // `modelHost` is where `drafts` sends the text (LlmConfig::destination); empty without a model.
    explicit ServiceServer(ServiceOptions options, std::unique_ptr<ModelDrafts> drafts = nullptr,
                           QString modelHost = {});
    ~ServiceServer();
    ServiceServer(const ServiceServer &) = delete;
    ServiceServer &operator=(const ServiceServer &) = delete;

    // Binds 127.0.0.1 at the configured port (0 picks a free one, `perUserPort` this
    // user's own) and returns the port.
    Expected<int, QString> bind();
    // Serves until stop(); returns false when serving failed. Call after bind().
    bool run();
    void stop();

    // "http://127.0.0.1:PORT/BASE/", known after bind().
    QString baseUrl() const { return m_baseUrl; }

    // Enables the settings window's model endpoints (api/model/…) with this source. Call
    // before run(), on the thread that runs Qt's event loop, like the constructor.
    void setModelSource(ModelSource source);
    // Reads the model's settings again and writes new jobs' drafts with them (jobs already
    // with the model finish with the old ones). Answers where the text of new jobs goes (the
    // model's host, empty for the stand-in drafts), or why the settings were refused, the
    // current ones then staying. Blocks until the event-loop thread has done it: call it from
    // another thread.
    Expected<ModelInUse, QString> reloadModel();

private:
    // The first free port of this user's: the one kept from the last start, then the ones
    // derived from the uid; ports of other users are passed over.
    Expected<int, QString> bindPerUser();
    void route();
    void routeControl();
    void reset();

    // "127.0.0.1:PORT" or "localhost:PORT" as the request named it, or none for a request
    // sent to any other host, which is refused before it is routed.
    std::optional<QString> authorityOf(const httplib::Request &request) const;

    using Lock = std::unique_lock<std::mutex>;
    // Counts the request, applies a fault for `endpoint` if one is set, and otherwise
    // writes what `handle` answers (called with the lock held, which it may release while it
    // waits).
    void serve(const QString &endpoint, const httplib::Request &request, httplib::Response &response,
               const std::function<HttpAnswer(Lock &)> &handle);
    // Waits, for at most `limit`, while the model writes the job `jobId` of the token's
    // account; at once for any other job (called with the lock held).
    void waitForModel(Lock &lock, const std::optional<QString> &token, const QString &jobId,
                      std::chrono::milliseconds limit);
    // Uses new settings, or none, for new jobs (called on the event-loop thread).
    void useModel(const std::optional<LlmSettings> &settings);
    void routeModel(const std::string &api);
    // A garbage body of the fault's size, written piece by piece.
    void writeGarbage(const QString &endpoint, const Fault &fault, httplib::Response &response);
    // Half of the answer's body, then a reset connection.
    void writeCut(const QString &endpoint, const HttpAnswer &answer, const httplib::Request &request,
                  httplib::Response &response);

    // Passes a new job to the language model; called with the lock held.
    void handOver(const QString &jobId, const DraftRequest &request);

    ServiceOptions m_options;
    // Made with the first model and kept: jobs already sent finish on it after a change.
    std::unique_ptr<ModelDrafts> m_drafts;
    QString m_modelHost; // empty: the stand-in drafts
    std::optional<ModelSource> m_modelSource;
    std::unique_ptr<ModelProbe> m_probe; // lives on the event-loop thread
    std::unique_ptr<httplib::Server> m_http;
    int m_port = 0;
    QString m_baseUrl;

    std::mutex m_mutex;
    std::condition_variable m_jobEnded; // a job the model wrote has finished
    ReferenceState m_state;
    ServiceSwitches m_switches;
    RequestStats m_stats;
};

} // namespace parlo
