// parlo-service: the local reference service of Kestrin Parlo.
//
// The vendor's service lies outside this project, yet the application, its integration
// tests and its end-to-end tests all need a peer that speaks the same HTTP JSON interface.
// This program is that peer: loopback only, everything in memory, a seeded demo account,
// the browser sign-in with its confirmation page, jobs that finish after a few polls with a
// predictable draft, and switches with which tests make it misbehave on purpose. It prints
// exactly one line on stdout when it accepts connections and ends on SIGINT or SIGTERM.

#include "ServiceOptions.h"
#include "ServiceServer.h"

#include <QCoreApplication>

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

    ServiceServer server(*options);
    const auto port = server.bind();
    if (!port) {
        printLine(stderr, QStringLiteral("parlo-service: %1").arg(port.error()));
        return 1;
    }

    std::thread serving([&] {
        server.run();
        // Wake the main thread when serving ends by itself.
        kill(getpid(), SIGTERM);
    });
    serving.detach();
    printLine(stdout, QStringLiteral("listening %1").arg(server.baseUrl()));

    int received = 0;
    sigwait(&stopSignals, &received);
    // Everything lives in memory, so there is nothing to save: stop accepting and leave at
    // once instead of waiting for idle keep-alive connections to time out.
    server.stop();
    std::_Exit(0);
}
