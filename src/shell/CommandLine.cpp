/*
 * Turns the argument list into a CommandLine value and answers two questions around it: which
 * arguments carry the service address on, and whether there is a display to start on. Parsing only
 * fills the returned value: it prints nothing and does not exit, so the caller acts on outcome,
 * then on text or request. Checks run in a fixed order, and the first that applies decides the
 * result: malformed input, help, version, conflicting requests, then the request itself.
 */
#include "CommandLine.h"

#include <QCommandLineOption>
#include <QCommandLineParser>

using namespace Qt::StringLiterals;

namespace parlo {

namespace {

// Options that Qt's application object reads and removes itself. The command line is read
// before that object exists, so they are accepted here and left to it.
QList<QCommandLineOption> qtOptions()
{
    QList<QCommandLineOption> options;
    // These take a value. Naming it makes the parser consume the next argument: in "-platform
    // xcb", xcb would otherwise count as positional and be refused by parse().
    for (const QString &name : {u"platform"_s, u"platformpluginpath"_s, u"platformtheme"_s, u"plugin"_s,
                                u"display"_s, u"style"_s, u"stylesheet"_s, u"session"_s, u"name"_s,
                                u"title"_s, u"qwindowtitle"_s, u"geometry"_s, u"qwindowgeometry"_s,
                                u"icon"_s, u"qwindowicon"_s}) {
        QCommandLineOption option(name, QString(), u"value"_s);
        option.setFlags(QCommandLineOption::HiddenFromHelp);
        options.append(option);
    }
    // Plain switches: a word after one of these is not consumed and stays positional.
    for (const QString &name : {u"reverse"_s, u"nograb"_s, u"dograb"_s, u"sync"_s, u"widgetcount"_s}) {
        QCommandLineOption option(name);
        option.setFlags(QCommandLineOption::HiddenFromHelp);
        options.append(option);
    }
    return options;
}

} // namespace

CommandLine CommandLine::parse(const QStringList &arguments)
{
    QCommandLineParser parser;
    // "-platform xcb" as Qt spells its own options; one-letter options stay short.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    parser.setApplicationDescription(
        u"Kestrin Parlo, a writing assistant that waits in the tray for one shortcut.\n"
        "Started again while it runs, it acts on the running program and ends."_s);
    const QCommandLineOption help({u"h"_s, u"help"_s}, u"Show this help and end."_s);
    const QCommandLineOption version({u"v"_s, u"version"_s}, u"Show the version and end."_s);
    const QCommandLineOption toggle(u"toggle"_s,
                                    u"Open the ring, or close it when it is open. Bind this to a key in your "
                                    "desktop's shortcut settings where the program cannot take the shortcut itself."_s);
    const QCommandLineOption showSaved(u"show-saved"_s, u"Open the ring with the quick inserts."_s);
    const QCommandLineOption settings(u"settings"_s, u"Show the settings window (what a plain start does)."_s);
    const QCommandLineOption tray(u"tray"_s,
                                  u"Start in the tray without showing a window, as Start at login does; "
                                  "when the program already runs, do nothing."_s);
    const QCommandLineOption testServer(u"test-server"_s,
                                        u"Talk to a local test service at <url> (plain http on this computer) "
                                        "instead of the real one."_s,
                                        u"url"_s);
    parser.addOptions({help, version, toggle, showSaved, settings, tray, testServer});
    parser.addOptions(qtOptions());

    CommandLine line;
    // Returns a copy of line with the error filled in, so each check can end parse() in one
    // statement.
    const auto failure = [&line](const QString &why) {
        line.outcome = Outcome::error;
        line.text = u"parlo: "_s + why + u"\nTry 'parlo --help' for more information."_s;
        return line;
    };
    // parse() reports failure by its result, whereas process() would end the program itself and
    // needs the application object.
    if (!parser.parse(arguments))
        return failure(parser.errorText());
    if (!parser.positionalArguments().isEmpty())
        return failure(u"unexpected argument '%1'"_s.arg(parser.positionalArguments().constFirst()));

    // Tested before the requests are counted, so "--help --toggle --tray" still gives the help.
    if (parser.isSet(help)) {
        line.outcome = Outcome::help;
        QString text = parser.helpText();
        // Read without an application object, the usage line has no program name of its own.
        const qsizetype end = text.indexOf(u'\n');
        // Replaces only the first line; mid(end) starts at the line break, so the rest of the help
        // follows unchanged.
        line.text = u"Usage: parlo [options]"_s + (end < 0 ? QString() : text.mid(end));
        return line;
    }
    if (parser.isSet(version)) {
        line.outcome = Outcome::version;
        line.text = u"Kestrin Parlo " PARLO_VERSION ""_s;
        return line;
    }

    // Counts different options, not occurrences: "--toggle --toggle" gives 1 and passes, "--toggle
    // --tray" gives 2 and is refused.
    const int requests = int(parser.isSet(toggle)) + int(parser.isSet(showSaved)) + int(parser.isSet(settings))
        + int(parser.isSet(tray));
    if (requests > 1)
        return failure(u"choose one of --toggle, --show-saved, --settings and --tray"_s);
    // --settings needs no branch, since showSettings is already the default request.
    if (parser.isSet(toggle))
        line.request = Request::toggleRing;
    else if (parser.isSet(showSaved))
        line.request = Request::showSaved;
    else if (parser.isSet(tray))
        line.request = Request::stayInTray;
    if (parser.isSet(testServer)) {
        const QStringList values = parser.values(testServer);
        // A set option has at least one value, so the list is not empty here. When the option is
        // repeated, the last address wins.
        line.testServer = values.constLast();
    }
    return line;
}

QStringList CommandLine::serviceArguments() const
{
    // An empty address, as from "--test-server=", counts as none given.
    if (testServer.isEmpty())
        return {};
    return {u"--test-server"_s, testServer};
}

bool hasDisplay(const QString &display, const QString &waylandDisplay, const QString &qtPlatform)
{
    // One non-empty value is enough; nothing is opened, so a display that is named may still fail
    // to connect.
    return !display.isEmpty() || !waylandDisplay.isEmpty() || !qtPlatform.isEmpty();
}

QString noDisplayMessage()
{
    return u"parlo: no graphical display found; run it in a desktop session, or see tests/e2e for the headless "
           "demo"_s;
}

} // namespace parlo
