// parlo-service: the local reference service of Kestrin Parlo.
//
// The vendor's service lies outside this project, yet the application, its integration
// tests and its end-to-end tests all need a peer that speaks the same HTTP JSON interface.
// This program is that peer: loopback only, a seeded demo account, the browser sign-in with
// its confirmation page, jobs that finish after a few polls with a predictable draft, and
// switches with which tests make it misbehave on purpose. Everything lives in memory except
// the issued sessions: a systemd user unit starts the service with each login and restarts it
// after a crash, and neither may sign the user out, so those are kept (hashed) in a file of the
// user's data folder. Given a language model (--llm-url or the configuration file), it writes
// real drafts with it instead, and reads those settings again on SIGHUP or when the settings
// window asks. It prints exactly one line on stdout when it accepts connections and ends on
// SIGINT or SIGTERM. It answers its own user only: each user of the computer runs a service of
// their own, on a port of their own, whose address it publishes.

#include "LlmSettings.h"
#include "LocalService.h"
#include "ModelDrafts.h"
#include "SecretServiceStore.h"
#include "ServiceOptions.h"
#include "ServiceServer.h"

#include <QCoreApplication>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include <pthread.h>

using namespace parlo;

namespace {

void printLine(FILE *stream, const QString &text)
{
    std::fputs(text.toLocal8Bit().constData(), stream);
    std::fputc('\n', stream);
    std::fflush(stream);
}

} // namespace

int main(int argc, char **argv)
{
    // SIGINT and SIGTERM are taken by sigwait below, in this thread only: block them before
    // any server thread starts so that those threads inherit the mask.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    // SIGHUP reads the language model's settings again, as systemd's reload sends it.
    sigaddset(&stopSignals, SIGHUP);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    std::signal(SIGPIPE, SIG_IGN);

    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("parlo-service"));

    auto options = ServiceOptions::parse(QCoreApplication::arguments());
    if (!options) {
        printLine(stderr, QStringLiteral("parlo-service: %1 (see --help)").arg(options.error()));
        return 2;
    }
    if (options->help) {
        printLine(stdout, ServiceOptions::helpText());
        return 0;
    }

    const auto llm = LlmConfig::load(options->configPath, options->llm);
    if (!llm) {
        printLine(stderr, QStringLiteral("parlo-service: %1").arg(llm.error()));
        return 2;
    }
    // The key is looked up at every job, so that a keyring unlocked after the service started,
    // or a key the settings window stored, is found; only the environment's value is read once.
    auto key = std::make_shared<LlmApiKey>(qgetenv(LlmApiKey::environmentVariable),
                                           std::make_shared<SecretServiceStore>());
    const ChatCompletions::KeyLookup lookup = [key] { return key->current(); };
    std::unique_ptr<ModelDrafts> drafts;
    QString modelHost;
    if (*llm) {
        modelHost = LlmConfig::destination((*llm)->url);
        drafts = std::make_unique<ModelDrafts>(**llm, lookup);
    }

    ServiceServer server(*options, std::move(drafts), modelHost);
    // The settings window writes the file and asks the service to read it again; the command
    // line still wins over it.
    ModelSource source{[configPath = options->configPath, commandLine = options->llm] {
                           return LlmConfig::load(configPath, commandLine);
                       },
                       lookup};
    if (options->modelPorts) {
        const QList<UsualServer> usual = source.usualServers;
        source.usualServers.clear();
        for (const quint16 port : *options->modelPorts) {
            const auto known = std::find_if(usual.begin(), usual.end(), [port](const UsualServer &s) { return s.port == port; });
            source.usualServers.append({port, known == usual.end() ? QString() : known->name});
        }
    }
    server.setModelSource(std::move(source));
    const auto port = server.bind();
    if (!port) {
        printLine(stderr, QStringLiteral("parlo-service: %1").arg(port.error()));
        return 1;
    }

    // The program finds this user's service through the published address; a test service on
    // a free port (--port 0) stays out of it.
    const QUrl address(server.baseUrl());
    const bool publishing = options->port != 0;
    if (publishing) {
        if (const auto published = LocalService::publish(address); !published)
            printLine(stderr, QStringLiteral("parlo-service: %1").arg(published.error()));
    }

    std::thread serving([&] {
        server.run();
        // Wake the stopping thread when serving ends by itself.
        kill(getpid(), SIGTERM);
    });
    serving.detach();
    std::thread stopping([&] {
        int received = 0;
        // Only this user (or root) can signal the service, so a reload comes from its own user.
        while (sigwait(&stopSignals, &received) == 0 && received == SIGHUP) {
            if (const auto reloaded = server.reloadModel(); !reloaded)
                printLine(stderr, QStringLiteral("parlo-service: the settings were not changed: %1").arg(reloaded.error()));
        }
        // Sessions are written as they are issued and revoked, and everything else lives in memory,
        // so there is nothing to save: stop accepting and leave at once instead of waiting for idle
        // connections or open model requests. A write cut short leaves the old file whole.
        server.stop();
        // Another service of this user's may have published its address since.
        if (publishing && LocalService::published() == address)
            LocalService::withdraw();
        std::_Exit(0);
    });
    stopping.detach();
    printLine(stdout, QStringLiteral("listening %1").arg(server.baseUrl()));

    // The main thread runs Qt's event loop, on which the requests to the language model live.
    return QCoreApplication::exec();
}
