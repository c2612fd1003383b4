#include "ServiceServer.h"

#include "ConfirmationPage.h"
#include "ConnectionDrop.h"
#include "DemoAccounts.h"
#include "FaultBodies.h"
#include "LocalService.h"
#include "LoopbackHost.h"
#include "ModelEndpoint.h"
#include "PlansPage.h"
#include "ServiceJson.h"
#include "SocketOwners.h"

#include <httplib.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QUrlQuery>

#include <future>
#include <thread>

#include <sys/socket.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace parlo {

namespace {

constexpr size_t maximumBodyBytes = 8 * 1024 * 1024;
constexpr size_t connectionThreads = 32;
// One request per connection: an idle kept-alive connection would hold one of the pool's
// threads for seconds, and tests open many clients against one service.
constexpr size_t requestsPerConnection = 1;

QString text(const std::string &bytes)
{
    return QString::fromStdString(bytes);
}

std::string bytesOf(const QString &value)
{
    return value.toStdString();
}

std::string regexEscaped(const QString &path)
{
    static const QString special = u"\\^$.|?*+()[]{}"_s;
    QString escaped;
    for (const QChar c : path) {
        if (special.contains(c))
            escaped.append(u'\\');
        escaped.append(c);
    }
    return bytesOf(escaped);
}

HttpAnswer json(const ServiceReply &reply)
{
    return {reply.status, ServiceJson::compact(reply.body), QByteArrayLiteral("application/json")};
}

HttpAnswer html(const HtmlPage::Page &page)
{
    return {page.status, page.html.toUtf8(), QByteArrayLiteral("text/html; charset=utf-8")};
}

void write(const HttpAnswer &answer, httplib::Response &response)
{
    response.status = answer.status;
    if (answer.contentType.isEmpty())
        return;
    response.set_content(answer.body.constData(), size_t(answer.body.size()), answer.contentType.toStdString());
}

std::optional<QString> header(const httplib::Request &request, const char *name)
{
    if (!request.has_header(name))
        return std::nullopt;
    return text(request.get_header_value(name));
}

// The bearer token of a request, when it carries one.
std::optional<QString> bearer(const httplib::Request &request)
{
    if (!request.has_header("Authorization"))
        return std::nullopt;
    const QString value = text(request.get_header_value("Authorization"));
    if (!value.startsWith(u"Bearer "_s, Qt::CaseInsensitive))
        return std::nullopt;
    const QString token = value.mid(7).trimmed();
    if (token.isEmpty())
        return std::nullopt;
    return token;
}

// The JSON object a POST or PUT carries, or the answer that refuses it.
Expected<QJsonObject, ServiceReply> jsonBody(const httplib::Request &request)
{
    const QString type = text(request.get_header_value("Content-Type"));
    if (!type.startsWith(u"application/json"_s, Qt::CaseInsensitive))
        return ServiceReply::error(415, u"unsupported_media_type"_s,
                                   u"The request must be sent as application/json."_s);
    QJsonParseError error{};
    const QJsonDocument document =
        QJsonDocument::fromJson(QByteArray::fromStdString(request.body), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return ServiceReply::error(400, u"invalid_request"_s, u"The request body must be a JSON object."_s);
    return document.object();
}

template <typename Handle>
HttpAnswer withBody(const httplib::Request &request, Handle &&handle)
{
    auto body = jsonBody(request);
    if (!body)
        return json(body.error());
    return json(handle(*body));
}

// Runs `work` on `context`'s thread (the event loop's) and waits at most `limit` for the value
// it hands to its callback. Must not be called on that thread.
template <typename T, typename Work>
std::optional<T> awaitOn(QObject *context, Work work, std::chrono::milliseconds limit)
{
    auto promise = std::make_shared<std::promise<T>>();
    std::future<T> future = promise->get_future();
    QMetaObject::invokeMethod(
        context, [promise, work = std::move(work)]() mutable { work([promise](T value) { promise->set_value(std::move(value)); }); },
        Qt::QueuedConnection);
    if (future.wait_for(limit) != std::future_status::ready)
        return std::nullopt;
    return future.get();
}

// Bounds on the settings window's questions: each answers well within the client's 20 seconds
// without data.
constexpr std::chrono::milliseconds listingTime{4000};
constexpr std::chrono::milliseconds searchTime{700};
constexpr std::chrono::milliseconds testTime{15000};
constexpr std::chrono::milliseconds eventThreadSlack{1000};

ServiceReply failureReply(const QString &key, const QString &message)
{
    return ServiceReply::error(400, u"invalid_model_settings"_s, key.isEmpty() ? message : key + u": "_s + message);
}

// The address of a settings-window request, checked as the file's llm-url is.
Expected<QUrl, ServiceReply> requestedEndpoint(const QJsonObject &body)
{
    const QJsonValue url = body.value(u"url"_s);
    if (!url.isString())
        return failureReply(u"url"_s, u"an http or https address is needed"_s);
    auto checked = LlmConfig::settings({}, {{u"llm-url"_s, url.toString()}, {u"llm-model"_s, u"-"_s}});
    if (!checked || !*checked)
        return failureReply(QString(), checked ? u"llm-url must be an http or https address"_s : checked.error());
    return (*checked)->url;
}

// The key a settings-window request names: the one typed (not yet saved), else the stored one.
Expected<LlmApiKey::Lookup, ServiceReply> requestedKey(const QJsonObject &body, const ChatCompletions::KeyLookup &stored)
{
    const QJsonValue typed = body.value(u"apiKey"_s);
    if (typed.isUndefined() || typed.isNull() || (typed.isString() && typed.toString().isEmpty()))
        return stored ? stored() : LlmApiKey::Lookup{};
    if (!typed.isString())
        return failureReply(u"apiKey"_s, u"a text is needed"_s);
    return LlmApiKey::check(typed.toString().toUtf8());
}

QJsonObject failureJson(const ChatFailure &failure)
{
    return {{u"code"_s, failure.code}, {u"message"_s, failure.message}};
}

} // namespace

ServiceServer::ServiceServer(ServiceOptions options, std::unique_ptr<ModelDrafts> drafts, QString modelHost)
    : m_options(std::move(options))
    , m_drafts(std::move(drafts))
    , m_modelHost(m_drafts ? std::move(modelHost) : QString())
    , m_probe(std::make_unique<ModelProbe>())
    , m_http(std::make_unique<httplib::Server>())
{
    reset();
    m_http->new_task_queue = [] { return new httplib::ThreadPool(connectionThreads); };
    m_http->set_payload_max_length(maximumBodyBytes);
    m_http->set_keep_alive_max_count(requestsPerConnection);
    // An answer goes out as it is written: without this, a held answer's second write waited
    // for the client's delayed acknowledgement (up to 40 ms on Linux).
    m_http->set_tcp_nodelay(true);
    m_http->set_default_headers({{"Cache-Control", "no-store"}});
    // The library would share the port (SO_REUSEPORT) with any later socket of the same
    // user, and the kernel would then split the connections between two services that know
    // different jobs. A port is one service's alone; only a quick restart may take it back
    // from the connections the last one left waiting.
    m_http->set_socket_options([](socket_t socket) {
        int yes = 1;
        ::setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    });
    // Checked before routing, so the browser page, its form and the control endpoints are
    // covered as well as the interface.
    m_http->set_pre_routing_handler([this](const httplib::Request &request, httplib::Response &response) {
        // Every answer is one whole JSON object or page; the library would otherwise cut it (an
        // error's as well) to the byte ranges a Range header asks for. The request is the
        // library's own, handed over as const only.
        const_cast<httplib::Request &>(request).ranges.clear();
        if (authorityOf(request))
            return httplib::Server::HandlerResponse::Unhandled;
        write(json(ServiceReply::error(
                  421, u"invalid_host"_s,
                  u"This service answers only at 127.0.0.1:%1 and localhost:%1."_s.arg(m_port))),
              response);
        return httplib::Server::HandlerResponse::Handled;
    });
    m_http->set_exception_handler([](const httplib::Request &, httplib::Response &response, std::exception_ptr) {
        write(json(ServiceReply::error(500, u"server_error"_s, u"The reference service failed."_s)), response);
    });
    route();
}

ServiceServer::~ServiceServer() = default;

void ServiceServer::reset()
{
    m_state = ReferenceState();
    m_state.addAccount(DemoAccounts::demo());
    m_state.addAccount(DemoAccounts::other());
    // Sessions issued before the service started come back from their file.
    m_state.keepSessions({.path = SessionFile::defaultPath()});
    if (m_options.allowance)
        m_state.setAllowance(DemoAccounts::demoId(), *m_options.allowance);
    for (const QString &token : m_options.seedTokens)
        m_state.addToken(token, DemoAccounts::demoId());
    for (const QString &token : m_options.seedTokensOther)
        m_state.addToken(token, DemoAccounts::otherId());
    m_switches = m_options.switches;
    m_stats.clear();
    if (!m_modelHost.isEmpty())
        m_state.setDraftHandler([this](const QString &jobId, const DraftRequest &request) { handOver(jobId, request); });
}

void ServiceServer::handOver(const QString &jobId, const DraftRequest &request)
{
    ModelDrafts *drafts = m_drafts.get();
    QMetaObject::invokeMethod(
        drafts,
        [this, drafts, jobId, request] {
            drafts->write(request, [this, jobId](const ModelDrafts::Outcome &outcome) {
                {
                    std::lock_guard lock(m_mutex);
                    // A job forgotten meanwhile (the limit, a reset) is simply not there any more.
                    m_state.finishJob(jobId, outcome);
                }
                // A creation or a fetch waiting for this job answers now.
                m_jobEnded.notify_all();
            });
        },
        Qt::QueuedConnection);
}

void ServiceServer::setModelSource(ModelSource source)
{
    m_modelSource = std::move(source);
}

void ServiceServer::useModel(const std::optional<LlmSettings> &settings)
{
    // The client lives on this thread; the state's lock guards what the HTTP threads read.
    if (settings) {
        if (m_drafts)
            m_drafts->setSettings(*settings);
        else
            m_drafts = std::make_unique<ModelDrafts>(*settings, m_modelSource ? m_modelSource->key : nullptr);
    }
    std::lock_guard lock(m_mutex);
    m_modelHost = settings ? LlmConfig::destination(settings->url) : QString();
    if (settings)
        m_state.setDraftHandler([this](const QString &jobId, const DraftRequest &request) { handOver(jobId, request); });
    else
        m_state.setDraftHandler(nullptr);
}

Expected<ModelInUse, QString> ServiceServer::reloadModel()
{
    if (!m_modelSource)
        return u"the service was started without a way to read its settings again"_s;
    using Outcome = Expected<ModelInUse, QString>;
    const auto reloaded = awaitOn<Outcome>(
        m_probe.get(),
        [this](auto answer) {
            const auto settings = m_modelSource->load();
            if (!settings) {
                answer(Outcome(settings.error()));
                return;
            }
            useModel(*settings);
            answer(Outcome(ModelInUse{*settings ? LlmConfig::destination((**settings).url) : QString()}));
        },
        listingTime);
    if (!reloaded)
        return u"the service is too busy to read its settings; try again"_s;
    return *reloaded;
}

void ServiceServer::waitForModel(Lock &lock, const std::optional<QString> &token, const QString &jobId,
                                 std::chrono::milliseconds limit)
{
    if (limit <= std::chrono::milliseconds::zero())
        return;
    m_jobEnded.wait_for(lock, limit, [&] { return !m_state.awaitsModel(token, jobId); });
}

Expected<int, QString> ServiceServer::bind()
{
    if (!m_state.hasAccount(m_switches.signInAccount))
        return u"--sign-in-account names no account; use %1 or %2"_s.arg(DemoAccounts::demoId(),
                                                                          DemoAccounts::otherId());
    if (m_options.port == ServiceOptions::perUserPort) {
        const auto port = bindPerUser();
        if (!port)
            return port.error();
        m_port = *port;
    } else {
        int port = m_options.port;
        if (port == 0)
            port = m_http->bind_to_any_port("127.0.0.1");
        else if (!m_http->bind_to_port("127.0.0.1", port))
            port = -1;
        if (port <= 0)
            return u"cannot listen on 127.0.0.1:%1"_s.arg(m_options.port);
        m_port = port;
    }
    m_baseUrl = u"http://127.0.0.1:%1%2"_s.arg(m_port).arg(m_options.basePath);
    return m_port;
}

Expected<int, QString> ServiceServer::bindPerUser()
{
    // The port kept from the last start comes first, so the address (and with it the
    // session's keyring entry) stays the same; then the ones derived from the uid.
    const uint uid = ::geteuid();
    QList<quint16> ports = LocalService::candidatePorts(uid);
    if (const auto kept = LocalService::remembered()) {
        ports.removeAll(*kept);
        ports.prepend(*kept);
    }
    const QList<QHostAddress> loopback{QHostAddress(QHostAddress::LocalHost)};
    for (const quint16 port : ports) {
        if (m_http->bind_to_port("127.0.0.1", port)) {
            // Not being able to keep it only costs a sign-in should another port be needed
            // at a later start.
            LocalService::remember(port);
            return int(port);
        }
        // Our own service is already there: a second one would only move the address.
        if (SocketOwners::listenerAt(SocketOwners::read(), loopback, port, uid) == SocketOwners::Listener::own)
            return u"parlo-service already runs for this user at http://127.0.0.1:%1%2"_s.arg(port).arg(
                m_options.basePath);
    }
    return u"cannot listen on 127.0.0.1: the %1 ports tried for this user are all taken"_s.arg(ports.size());
}

std::optional<QString> ServiceServer::authorityOf(const httplib::Request &request) const
{
    // Two Host headers are a malformed request, whichever of them is genuine.
    if (request.get_header_value_count("Host") != 1)
        return std::nullopt;
    // The whole value: the library's getter stops at a NUL byte, and "127.0.0.1:PORT\0.evil"
    // must not read as the loopback name.
    return LoopbackHost::authority(text(request.headers.find("Host")->second), m_port);
}

bool ServiceServer::run()
{
    return m_http->listen_after_bind();
}

void ServiceServer::stop()
{
    m_http->stop();
}

void ServiceServer::serve(const QString &endpoint, const httplib::Request &request, httplib::Response &response,
                          const std::function<HttpAnswer(Lock &)> &handle)
{
    std::optional<Fault> fault;
    {
        std::lock_guard lock(m_mutex);
        m_stats.record({endpoint, text(request.method), text(request.path), header(request, "User-Agent"),
                        request.has_header("Authorization"), m_state.accountOf(bearer(request)),
                        header(request, "Content-Type"), QByteArray::fromStdString(request.body),
                        header(request, "Accept-Encoding")});
        fault = m_switches.takeFault(endpoint);
    }
    if (fault) {
        if (fault->delayMs > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(fault->delayMs));
        if (fault->drop) {
            dropConnection(request.local_port, request.remote_port);
            response.status = 500;
            return;
        }
        if (fault->isGarbage()) {
            writeGarbage(endpoint, *fault, response);
            return;
        }
        if (fault->status && !fault->changesAnswer()) {
            const HttpAnswer answer{*fault->status, fault->bodyBytes(), fault->contentType()};
            if (fault->cut)
                return writeCut(endpoint, answer, request, response);
            write(answer, response);
            return;
        }
    }
    HttpAnswer answer;
    {
        Lock lock(m_mutex);
        answer = handle(lock);
    }
    if (fault && fault->changesAnswer())
        answer = {*fault->status, fault->changedBody(answer.body), fault->contentType()};
    if (fault && fault->cut)
        return writeCut(endpoint, answer, request, response);
    write(answer, response);
}

void ServiceServer::writeGarbage(const QString &endpoint, const Fault &fault, httplib::Response &response)
{
    response.status = *fault.status;
    // Made piece by piece as the connection takes it, so that a client that stops reading
    // stops the service too; the count says how far it got.
    auto written = std::make_shared<qint64>(0);
    const qint64 size = fault.size;
    auto provide = [written, size](size_t offset, httplib::DataSink &sink) {
        constexpr qint64 piece = 64 * 1024;
        const qint64 length = std::min<qint64>(piece, size - qint64(offset));
        if (length <= 0) {
            sink.done();
            return true;
        }
        const QByteArray bytes = FaultBodies::garbage(qint64(offset), qsizetype(length));
        if (!sink.write(bytes.constData(), size_t(bytes.size())))
            return false;
        *written += length;
        return true;
    };
    auto release = [this, endpoint, written, size](bool) {
        std::lock_guard lock(m_mutex);
        m_stats.recordWritten(endpoint, *written, *written == size);
    };
    const std::string type = fault.contentType().toStdString();
    if (fault.body == FaultBody::garbageStream) {
        response.set_chunked_content_provider(type, provide, release);
        return;
    }
    response.set_content_provider(size_t(size), type,
                                  [provide](size_t offset, size_t, httplib::DataSink &sink) {
                                      return provide(offset, sink);
                                  },
                                  release);
}

void ServiceServer::writeCut(const QString &endpoint, const HttpAnswer &answer, const httplib::Request &request,
                             httplib::Response &response)
{
    response.status = answer.status;
    const QByteArray half = answer.body.left(answer.body.size() / 2);
    const int local = request.local_port;
    const int remote = request.remote_port;
    auto written = std::make_shared<qint64>(0);
    // The whole length is declared, half of it sent, and then the connection is reset.
    response.set_content_provider(
        size_t(answer.body.size()), answer.contentType.isEmpty() ? "application/json" : answer.contentType.toStdString(),
        [half, local, remote, written](size_t, size_t, httplib::DataSink &sink) {
            if (sink.write(half.constData(), size_t(half.size())))
                *written = half.size();
            resetConnection(local, remote);
            return false;
        },
        [this, endpoint, written](bool) {
            std::lock_guard lock(m_mutex);
            m_stats.recordWritten(endpoint, *written, false);
        });
}

void ServiceServer::route()
{
    const std::string base = regexEscaped(m_options.basePath);
    const std::string api = base + "api/";
    httplib::Server &http = *m_http;

    http.Get(api + "me", [this](const httplib::Request &req, httplib::Response &res) {
        serve(u"me"_s, req, res, [&](Lock &) { return json(m_state.me(bearer(req))); });
    });
    http.Post(api + "auth/desktop/start", [this](const httplib::Request &req, httplib::Response &res) {
        serve(u"auth/desktop/start"_s, req, res, [&](Lock &) {
            return withBody(req, [&](const QJsonObject &body) {
                // The page is offered at the name the client used, so that its address
                // check (same host as its own base) passes for "localhost" as well.
                const QString page = u"http://"_s + authorityOf(req).value_or(u"127.0.0.1:%1"_s.arg(m_port))
                    + m_options.basePath;
                SignInSettings settings{page, m_switches.signInTtl, std::nullopt};
                if (m_switches.autoConfirm)
                    settings.autoConfirmAccount = m_switches.signInAccount;
                return m_state.startSignIn(body, settings);
            });
        });
    });
    http.Post(api + "auth/desktop/poll", [this](const httplib::Request &req, httplib::Response &res) {
        serve(u"auth/desktop/poll"_s, req, res, [&](Lock &) {
            return withBody(req, [&](const QJsonObject &body) { return m_state.pollSignIn(body); });
        });
    });
    http.Post(api + "auth/logout", [this](const httplib::Request &req, httplib::Response &res) {
        serve(u"auth/logout"_s, req, res, [&](Lock &) {
            return withBody(req, [&](const QJsonObject &) { return m_state.logout(bearer(req)); });
        });
    });
    http.Post(api + "generate", [this](const httplib::Request &req, httplib::Response &res) {
        serve(u"generate"_s, req, res, [&](Lock &lock) {
            return withBody(req, [&](const QJsonObject &body) {
                const std::optional<QString> token = bearer(req);
                ServiceReply created = m_state.generate(token, body, m_switches.job);
                const QString id = created.body.value(u"id"_s).toString();
                if (created.status != 200 || !m_state.awaitsModel(token, id))
                    return created;
                // A model that answers quickly: the creation carries the finished job, and the
                // client shows the draft without a fetch.
                waitForModel(lock, token, id, m_options.answerWait);
                if (const auto job = m_state.job(token, id))
                    created.body = ServiceJson::encode(*job);
                return created;
            });
        });
    });
    http.Get(api + "jobs/([^/]+)", [this](const httplib::Request &req, httplib::Response &res) {
        serve(u"jobs"_s, req, res, [&](Lock &lock) {
            // A fetch of a job the model still writes is held until it has finished, so the
            // draft goes out the moment it is there; the client's pause between fetches stays.
            const std::optional<QString> token = bearer(req);
            const QString id = text(req.matches[1]);
            waitForModel(lock, token, id, m_options.fetchWait);
            return json(m_state.fetchJob(token, id));
        });
    });
    // No credentials: only this user's programs get through to ask, and the program's consent
    // names what this answers.
    http.Get(api + "destination", [this](const httplib::Request &req, httplib::Response &res) {
        serve(u"destination"_s, req, res, [&](Lock &) {
            QJsonObject body{{u"destination"_s, m_modelHost.isEmpty() ? u"local"_s : u"model"_s}};
            if (!m_modelHost.isEmpty())
                body.insert(u"host"_s, m_modelHost);
            return json(ServiceReply::ok(body));
        });
    });
    http.Put(api + "profiles/([^/]+)", [this](const httplib::Request &req, httplib::Response &res) {
        serve(u"profiles"_s, req, res, [&](Lock &) {
            return withBody(req, [&](const QJsonObject &body) {
                return m_state.saveProfile(bearer(req), text(req.matches[1]), body);
            });
        });
    });

    // The browser page lives at the base path itself, with or without its final slash.
    std::string page = base;
    if (m_options.basePath.size() > 1)
        page = "(?:" + base + "|" + regexEscaped(m_options.basePath.chopped(1)) + ")";
    http.Get(page, [this](const httplib::Request &req, httplib::Response &res) {
        serve(u"page"_s, req, res, [&](Lock &) {
            // Without a sign-in request this is the "Plans & billing" page.
            if (!req.has_param("request"))
                return html(PlansPage::render(m_state.signedIn(),
                                              HtmlPage::languageOf(text(req.get_header_value("Accept-Language")))));
            const QString id = text(req.get_param_value("request"));
            return html(ConfirmationPage::render(m_state.signInView(id, m_switches.signInAccount), id,
                                                 m_options.basePath, m_modelHost));
        });
    });
    http.Post(page, [this](const httplib::Request &req, httplib::Response &res) {
        serve(u"confirm"_s, req, res, [&](Lock &) {
            const QUrlQuery form(QString::fromUtf8(QByteArray::fromStdString(req.body)).replace(u'+', u' '));
            const QString id = form.queryItemValue(u"request"_s, QUrl::FullyDecoded);
            const QString confirmation = form.queryItemValue(u"confirmation"_s, QUrl::FullyDecoded);
            return html(ConfirmationPage::afterConfirm(m_state.confirmSignIn(id, confirmation, m_switches.signInAccount),
                                                     m_modelHost));
        });
    });

    routeModel(api);
    if (m_options.control)
        routeControl();

    const auto nothing = [](const httplib::Request &, httplib::Response &res) {
        write(json(ServiceReply::error(404, u"not_found"_s, u"There is nothing at this address."_s)), res);
    };
    http.Get(".*", nothing);
    http.Post(".*", nothing);
    http.Put(".*", nothing);
    http.Patch(".*", nothing);
    http.Delete(".*", nothing);
}

void ServiceServer::routeModel(const std::string &api)
{
    httplib::Server &http = *m_http;
    // The settings window's questions. Each is a POST of a JSON body, which a web page cannot
    // send across origins without a preflight this service never grants, and none changes
    // anything but by reading the user's own settings file again. The work runs on the event
    // loop's thread, without the state's lock.
    const auto model = [this](auto &&answer) {
        return [this, answer](const httplib::Request &req, httplib::Response &res) {
            serve(u"model"_s, req, res, [&](Lock &lock) {
                if (!m_modelSource)
                    return json(ServiceReply::error(404, u"not_found"_s, u"There is nothing at this address."_s));
                auto body = jsonBody(req);
                if (!body)
                    return json(body.error());
                lock.unlock();
                const ServiceReply reply = answer(*body);
                lock.lock();
                return json(reply);
            });
        };
    };

    http.Post(api + "model/reload", model([this](const QJsonObject &) {
        const auto reloaded = reloadModel();
        if (!reloaded)
            return failureReply(QString(), reloaded.error());
        QJsonObject body{{u"destination"_s, reloaded->host.isEmpty() ? u"local"_s : u"model"_s}};
        if (!reloaded->host.isEmpty())
            body.insert(u"host"_s, reloaded->host);
        return ServiceReply::ok(body);
    }));

    http.Post(api + "model/models", model([this](const QJsonObject &body) {
        const auto url = requestedEndpoint(body);
        if (!url)
            return url.error();
        const auto key = requestedKey(body, m_modelSource->key);
        if (!key)
            return key.error();
        using Listing = Expected<QStringList, ChatFailure>;
        const auto listed = awaitOn<Listing>(
            m_probe.get(),
            [this, url = *url, key = *key](auto answer) {
                m_probe->listModels(url, key, listingTime, [answer](const Listing &models) { answer(models); });
            },
            listingTime + eventThreadSlack);
        const Listing models = listed.value_or(Listing(ChatReplies::timedOut()));
        QJsonObject answer{{u"models"_s, QJsonArray::fromStringList(models ? *models : QStringList())}};
        if (!models)
            answer.insert(u"error"_s, failureJson(models.error()));
        return ServiceReply::ok(answer);
    }));

    http.Post(api + "model/test", model([this](const QJsonObject &body) {
        const auto url = requestedEndpoint(body);
        if (!url)
            return url.error();
        const QString name = body.value(u"model"_s).toString();
        if (!ModelEndpoint::isUsableModelName(name))
            return failureReply(u"model"_s, u"the model's name is needed, on one line"_s);
        const auto key = requestedKey(body, m_modelSource->key);
        if (!key)
            return key.error();
        LlmSettings settings;
        settings.url = *url;
        settings.model = name;
        settings.timeout = testTime;
        settings.concurrency = 1;
        struct Tested {
            std::optional<ChatFailure> failure;
            qint64 milliseconds = 0;
        };
        const auto tested = awaitOn<Tested>(
            m_probe.get(),
            [this, settings, key = *key](auto answer) {
                m_probe->test(settings, key, [answer](const std::optional<ChatFailure> &failure, qint64 ms) {
                    answer(Tested{failure, ms});
                });
            },
            testTime + eventThreadSlack);
        const Tested outcome = tested.value_or(Tested{ChatReplies::timedOut(), testTime.count()});
        QJsonObject answer{{u"ok"_s, !outcome.failure}, {u"milliseconds"_s, outcome.milliseconds}};
        if (outcome.failure)
            answer.insert(u"error"_s, failureJson(*outcome.failure));
        return ServiceReply::ok(answer);
    }));

    http.Post(api + "model/servers", model([this](const QJsonObject &) {
        const QList<UsualServer> usual = m_modelSource->usualServers;
        const auto found = awaitOn<QList<FoundServer>>(
            m_probe.get(),
            [this, usual](auto answer) {
                m_probe->discover(usual, searchTime, [answer](const QList<FoundServer> &servers) { answer(servers); });
            },
            searchTime + eventThreadSlack);
        QJsonArray servers;
        for (const FoundServer &server : found.value_or(QList<FoundServer>())) {
            servers.append(QJsonObject{{u"url"_s, server.url.toString()},
                                       {u"name"_s, server.name},
                                       {u"models"_s, QJsonArray::fromStringList(server.models)},
                                       {u"needsKey"_s, server.needsKey}});
        }
        return ServiceReply::ok({{u"servers"_s, servers}});
    }));
}

void ServiceServer::routeControl()
{
    const std::string control = regexEscaped(m_options.basePath) + "_control";
    httplib::Server &http = *m_http;

    http.Get(control, [this](const httplib::Request &, httplib::Response &res) {
        std::lock_guard lock(m_mutex);
        write(json(ServiceReply::ok(m_switches.toJson())), res);
    });
    http.Get(control + "/stats", [this](const httplib::Request &, httplib::Response &res) {
        std::lock_guard lock(m_mutex);
        write(json(ServiceReply::ok(m_stats.toJson())), res);
    });
    http.Post(control, [this](const httplib::Request &req, httplib::Response &res) {
        const auto refuse = [&](const QString &message) {
            write(json(ServiceReply::error(400, u"invalid_control"_s, message)), res);
        };
        auto body = jsonBody(req);
        if (!body)
            return write(json(body.error()), res);
        const QJsonObject &order = *body;

        std::lock_guard lock(m_mutex);
        // Everything is checked before anything changes.
        const QJsonValue allowance = order.value(u"allowance"_s);
        if (!allowance.isUndefined()) {
            const QJsonObject plans = allowance.toObject();
            if (!allowance.isObject())
                return refuse(u"\"allowance\" maps account ids to numbers of actions"_s);
            for (auto it = plans.begin(); it != plans.end(); ++it) {
                if (!m_state.hasAccount(it.key()) || !it.value().isDouble() || it.value().toInteger(-1) < 0)
                    return refuse(u"\"allowance\" maps account ids to numbers of actions"_s);
            }
        }
        const QJsonValue issue = order.value(u"issueToken"_s);
        if (!issue.isUndefined() && !m_state.hasAccount(issue.toString()))
            return refuse(u"\"issueToken\" names an account id"_s);
        for (const QString &flag : {u"reset"_s, u"resetStats"_s}) {
            if (order.contains(flag) && !order.value(flag).isBool())
                return refuse(u"\"%1\" is true or false"_s.arg(flag));
        }

        const bool resetFirst = order.value(u"reset"_s).toBool();
        ServiceSwitches next = resetFirst ? m_options.switches : m_switches;
        if (auto error = next.apply(order, {u"reset"_s, u"resetStats"_s, u"allowance"_s, u"issueToken"_s}))
            return refuse(*error);
        if (!m_state.hasAccount(next.signInAccount))
            return refuse(u"\"signInAccount\" names no account"_s);

        if (resetFirst) {
            reset();
            m_state.forgetSessions();
        }
        m_switches = next;
        if (order.value(u"resetStats"_s).toBool())
            m_stats.clear();
        const QJsonObject plans = allowance.toObject();
        for (auto it = plans.begin(); it != plans.end(); ++it)
            m_state.setAllowance(it.key(), it.value().toInteger());
        QJsonObject answer{{u"ok"_s, true}, {u"switches"_s, m_switches.toJson()}};
        if (!issue.isUndefined())
            answer.insert(u"token"_s, m_state.issueToken(issue.toString()));
        write(json(ServiceReply::ok(answer)), res);
    });
}

} // namespace parlo
