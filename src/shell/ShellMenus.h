#pragma once

#include <QKeySequence>
#include <QList>
#include <QString>
#include <QStringView>

#include <functional>

class QMenu;
class QWidget;

// The program's two menus: the status menu (the tray icon's, and again as the first menu of
// the settings window's menu bar) and the Edit menu of that menu bar. What they say is worked
// out apart from the widgets, so it can be checked item by item.
namespace parlo::ShellMenus {

// What choosing an item does.
enum class Command { none, openWheel, openSaved, openSettings, quit, undo, redo, cut, copy, paste, selectAll };

struct Entry {
    Command command = Command::none;
    QString text; // empty for a separator
    QKeySequence shortcut;
    bool enabled = true;

    bool isSeparator() const { return text.isEmpty(); }
    bool operator==(const Entry &) const = default;
};

// "Kestrin Parlo": the status menu's heading and the title of its copy in the menu bar.
QString applicationTitle();

// The status menu in the interface language, with the shortcut's display text.
QList<Entry> statusMenu(QStringView locale, const QString &shortcut);
// The Edit menu and its title.
QList<Entry> editMenu(QStringView locale);
QString editTitle(QStringView locale);

// A text as a menu item shows it: a menu reads "&" as the mark of a mnemonic, and these
// texts mean the character itself.
QString literal(QString text);

// A menu of the entries, owned by parent; choosing an item calls run with its command.
QMenu *build(const QString &title, const QList<Entry> &entries, const std::function<void(Command)> &run,
             QWidget *parent);

// Carries out an edit command on a text field (line or plain-text edit); false when the
// widget is no text field or the command is no edit command.
bool edit(QWidget *field, Command command);

} // namespace parlo::ShellMenus
