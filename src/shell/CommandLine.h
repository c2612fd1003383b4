#pragma once

#include <QString>
#include <QStringList>

namespace parlo {

// What a start of the program asks of the running instance (or of itself, when none runs).
enum class Request {
    showSettings, // a plain start or --settings: the settings window comes to the front
    toggleRing,   // --toggle: the ring opens, or the overlay closes when it is open
    showSaved,    // --show-saved: the ring opens with the quick inserts
    stayInTray,   // --tray: a start at login; nothing shows, and a running program is left alone
};

// The program's command line, read without any application object, so that --help and
// --version answer also where there is no display.
struct CommandLine {
    enum class Outcome { run, help, version, error };
    Outcome outcome = Outcome::run;
    Request request = Request::showSettings;
    // The address given with --test-server; empty when none.
    QString testServer;
    // The text to print for help, version and error.
    QString text;

    // arguments as main() receives them, the program's name first.
    static CommandLine parse(const QStringList &arguments);
    // The arguments that name the service address, for ParloAPI::baseFromArguments.
    QStringList serviceArguments() const;
};

// Whether the environment names a place to show windows: an X display, a Wayland display or a
// Qt platform chosen by hand.
bool hasDisplay(const QString &display, const QString &waylandDisplay, const QString &qtPlatform);

// The one line said when there is no display.
QString noDisplayMessage();

} // namespace parlo
