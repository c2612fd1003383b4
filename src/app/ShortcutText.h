#pragma once

#include "Shortcut.h"

#include <QString>
#include <QStringView>

// How a person reads a shortcut on Linux. The stored form and Shortcut::display stay for
// what stores or compares a shortcut; everything shown uses these.
namespace parlo::ShortcutText {

// The shortcut as Linux desktops write it, in the interface language: "Ctrl+Alt+Space",
// "Super+Shift+F5", "Ctrl+Alt+Espacio" in Spanish. Modifiers in the order Super, Ctrl, Alt,
// Shift; a key the names do not cover reads "Key N" in the language.
QString display(const Shortcut &shortcut, QStringView locale);

// A key as a desktop describes it (the GlobalShortcuts portal's trigger description) in the
// form of display: "CTRL+ALT+space", "<Control><Alt>space" and "Ctrl+Alt+Space" all read
// "Ctrl+Alt+Space", "Meta+Shift+P" reads "Super+Shift+P". Alternatives separated by ", " are
// each read so. A description in none of these forms (a desktop's own words) stays as it is.
QString fromDesktop(QStringView description, QStringView locale);

// Where the desktop named by XDG_CURRENT_DESKTOP (a colon-separated list such as
// "ubuntu:GNOME") lets a user give "parlo --toggle" a key of its own, as a sentence in the
// interface language that also offers choosing another shortcut.
QString bindingHelp(QStringView currentDesktop, QStringView locale);

// The same for a session that lets no program take a key of its own (Wayland without a
// shortcut service): says so plainly, blames no other program, and gives the desktop's place
// or, for compositors configured by a file, the line to add.
QString commandBindingHelp(QStringView currentDesktop, QStringView locale);

} // namespace parlo::ShortcutText
