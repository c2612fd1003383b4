/*
 * Checks the parsing of the program's arguments, the service address that results from them and
 * the test for a display. The tests run tables of cases: each row is parsed or evaluated afresh,
 * and SCOPED_TRACE names the row in a failure message. Parsed lines are compared field by field,
 * and the service address is followed one step further, from CommandLine::serviceArguments() into
 * ParloAPI::baseFromArguments().
 */
#include "CommandLine.h"
#include "ParloAPI.h"

#include <gtest/gtest.h>

#include <ostream>

using namespace parlo;
using namespace Qt::StringLiterals;

namespace parlo {
// Readable failure messages.
void PrintTo(const QString &text, std::ostream *out)
{
    *out << '"' << text.toStdString() << '"';
}
// A failed comparison of requests shows the enumerator's number, to be looked up in the
// declaration of Request.
void PrintTo(Request request, std::ostream *out)
{
    *out << static_cast<int>(request);
}
} // namespace parlo

namespace {

using Outcome = CommandLine::Outcome;

// One command line with everything parse() should make of it. An empty testServer means that the
// line yields none.
struct Row {
    const char *name;
    QStringList arguments; // after the program's name
    Outcome outcome;
    Request request;
    QString testServer;
    QString text; // the start of what is printed; empty when nothing is
};

const QString local = u"http://127.0.0.1:8787/parlo/"_s;
// The error rows all end with this hint, so a change to its wording is made here once.
const QString tryHelp = u"\nTry 'parlo --help' for more information."_s;

// Only rows that run carry a request or a test server. For version, help and errors the request is
// back at showSettings, even when the line named another one: --toggle with --help gives help and
// showSettings.
TEST(CommandLineTest, ArgumentsMapToWhatTheStartDoes)
{
    const Row rows[] = {
        {"plain start", {}, Outcome::run, Request::showSettings, {}, {}},
        {"settings", {u"--settings"_s}, Outcome::run, Request::showSettings, {}, {}},
        {"toggle", {u"--toggle"_s}, Outcome::run, Request::toggleRing, {}, {}},
        {"saved", {u"--show-saved"_s}, Outcome::run, Request::showSaved, {}, {}},
        {"tray", {u"--tray"_s}, Outcome::run, Request::stayInTray, {}, {}},
        {"tray at login against a test server", {u"--test-server"_s, local, u"--tray"_s}, Outcome::run,
         Request::stayInTray, local, {}},
        {"test server", {u"--test-server"_s, local}, Outcome::run, Request::showSettings, local, {}},
        {"test server joined", {u"--test-server="_s + local}, Outcome::run, Request::showSettings, local, {}},
        {"test server and toggle", {u"--toggle"_s, u"--test-server"_s, local}, Outcome::run,
         Request::toggleRing, local, {}},
        {"the last test server counts",
         {u"--test-server"_s, u"http://127.0.0.1:1/parlo/"_s, u"--test-server"_s, local}, Outcome::run,
         Request::showSettings, local, {}},
        // Qt reads its own options later; they are no error here.
        {"Qt's options", {u"-platform"_s, u"offscreen"_s, u"-reverse"_s, u"--show-saved"_s}, Outcome::run,
         Request::showSaved, {}, {}},
        {"version", {u"--version"_s}, Outcome::version, Request::showSettings, {}, u"Kestrin Parlo 0.2.0"_s},
        {"version short", {u"-v"_s}, Outcome::version, Request::showSettings, {}, u"Kestrin Parlo 0.2.0"_s},
        {"help", {u"--help"_s}, Outcome::help, Request::showSettings, {}, u"Usage: parlo [options]\n"_s},
        {"help short", {u"-h"_s}, Outcome::help, Request::showSettings, {}, u"Usage: parlo [options]\n"_s},
        {"help wins over a request", {u"--toggle"_s, u"--help"_s}, Outcome::help, Request::showSettings, {},
         u"Usage: parlo [options]\n"_s},
        {"unknown option", {u"--bogus"_s}, Outcome::error, Request::showSettings, {},
         u"parlo: Unknown option 'bogus'."_s + tryHelp},
        {"stray argument", {u"settings"_s}, Outcome::error, Request::showSettings, {},
         u"parlo: unexpected argument 'settings'"_s + tryHelp},
        {"two requests", {u"--toggle"_s, u"--show-saved"_s}, Outcome::error, Request::showSettings, {},
         u"parlo: choose one of --toggle, --show-saved, --settings and --tray"_s + tryHelp},
        {"tray and settings", {u"--tray"_s, u"--settings"_s}, Outcome::error, Request::showSettings, {},
         u"parlo: choose one of --toggle, --show-saved, --settings and --tray"_s + tryHelp},
        {"test server without address", {u"--test-server"_s}, Outcome::error, Request::showSettings, {},
         u"parlo: Missing value after '--test-server'."_s + tryHelp},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // The first argument is taken as the program's path and not as an option, so one is put in
        // front of each row.
        const CommandLine line = CommandLine::parse(QStringList{u"/usr/bin/parlo"_s} + row.arguments);
        EXPECT_EQ(line.outcome, row.outcome);
        EXPECT_EQ(line.request, row.request);
        EXPECT_EQ(line.testServer, row.testServer);
        // The help text is compared by its start alone, so new options don't break these rows; the
        // next test looks for the options inside it. Other texts must match in full, and for a
        // plain run that means empty.
        if (row.outcome == Outcome::help)
            EXPECT_TRUE(line.text.startsWith(row.text)) << line.text.toStdString();
        else
            EXPECT_EQ(line.text, row.text);
    }
}

// An option added to the parser should be added to this list too, since the test can't notice one
// that it doesn't name.
TEST(CommandLineTest, HelpNamesEveryOptionAndHidesQtOnes)
{
    const QString help = CommandLine::parse({u"parlo"_s, u"--help"_s}).text;
    for (const QString &option : {u"--help"_s, u"--version"_s, u"--toggle"_s, u"--show-saved"_s, u"--settings"_s, u"--tray"_s,
                                  u"--test-server <url>"_s})
        EXPECT_TRUE(help.contains(option)) << option.toStdString();
    // Qt's -platform is accepted on the command line but not advertised. The check is for the bare
    // word, so the help may not use it in any description either.
    EXPECT_FALSE(help.contains(u"platform"_s));
}

// The model reads its service address from the arguments the command line hands on, in either
// spelling of the option; anything but a local address is the production service.
TEST(CommandLineTest, TheServiceAddressReachesTheModel)
{
    // base is the address the model ends up with, which may differ from the one typed.
    struct Case {
        QStringList arguments;
        QUrl base;
    };
    // In the last row a well-formed remote address follows --test-server, and the result is still
    // the production service, so a build can't be pointed at a foreign host this way.
    const Case cases[] = {
        {{}, ParloAPI::production()},
        {{u"--test-server"_s, local}, QUrl(local)},
        {{u"--test-server="_s + local}, QUrl(local)},
        {{u"--test-server"_s, u"https://example.org/parlo/"_s}, ParloAPI::production()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.arguments.join(u' ').toStdString());
        const CommandLine line = CommandLine::parse(QStringList{u"parlo"_s} + c.arguments);
        // Uses the arguments that the parsed line hands on, not the raw ones, so a spelling lost
        // or changed between the two would show here.
        EXPECT_EQ(ParloAPI::baseFromArguments(line.serviceArguments()), c.base);
    }
}

// An empty string stands for a variable that is not set. One non-empty value out of three is
// enough, and its content is not examined by these rows.
TEST(CommandLineTest, ADisplayIsAnyOfXWaylandOrAQtPlatform)
{
    struct Case {
        const char *display, *wayland, *platform;
        bool expected;
    };
    const Case cases[] = {
        {"", "", "", false},
        {":0", "", "", true},
        {"", "wayland-0", "", true},
        {"", "", "offscreen", true},
    };
    for (const Case &c : cases) {
        // Keeps empty values visible: the second row reads ":0||" in a failure message.
        SCOPED_TRACE(std::string(c.display) + "|" + c.wayland + "|" + c.platform);
        EXPECT_EQ(hasDisplay(QString::fromLatin1(c.display), QString::fromLatin1(c.wayland),
                             QString::fromLatin1(c.platform)),
                  c.expected);
    }
    // Not even a closing line break is allowed in the text, so whoever prints it has to add one.
    EXPECT_EQ(noDisplayMessage().count(u'\n'), 0) << "one line";
}

} // namespace
