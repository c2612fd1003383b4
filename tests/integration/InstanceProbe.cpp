// A start of the program reduced to its use of the session bus, for the single-instance test:
// it reads the command line and claims the name as the program does, and prints what happened,
// one line each — "primary", "forwarded" or "failed" — and then, as the running one, one line
// per request that a later start hands it, after a line "token …" for its activation token. PARLO_ANSWER_TIMEOUT_MS shortens the wait for a
// silent owner.
#include "CommandLine.h"
#include "SingleInstance.h"

#include <QCoreApplication>
#include <QDBusConnection>

#include <cstdio>

using namespace parlo;

namespace {

void say(const char *line)
{
    std::puts(line);
    std::fflush(stdout);
}

const char *name(Request request)
{
    switch (request) {
    case Request::toggleRing:
        return "toggleRing";
    case Request::showSaved:
        return "showSaved";
    case Request::stayInTray:
        return "stayInTray";
    case Request::showSettings:
        break;
    }
    return "showSettings";
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const CommandLine line = CommandLine::parse(QCoreApplication::arguments());
    SingleInstance instance(QDBusConnection::sessionBus());
    bool ok = false;
    const int timeout = qEnvironmentVariableIntValue("PARLO_ANSWER_TIMEOUT_MS", &ok);
    if (ok)
        instance.setAnswerTimeout(std::chrono::milliseconds(timeout));
    switch (instance.start(line.request, qEnvironmentVariable("XDG_ACTIVATION_TOKEN"))) {
    case SingleInstance::Role::forwarded:
        say("forwarded");
        return 0;
    case SingleInstance::Role::failed:
        say("failed");
        return 1;
    case SingleInstance::Role::primary:
        break;
    }
    say(instance.ownsName() ? "primary" : "primary without bus");
    instance.tokenHandler = [](const QString &token) { say(qPrintable(u"token " + token)); };
    instance.setHandler([](Request request) { say(name(request)); });
    return QCoreApplication::exec();
}
