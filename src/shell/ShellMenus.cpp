/*
 * Works out the entries of the two menus as plain data, turns such data into a QMenu, and carries
 * out edit commands on a text widget. Texts are looked up by locale when a list is made, so a
 * built menu keeps its wording until it is built again. build hands a chosen Command to the
 * caller's function and never calls edit itself, which needs the target field as well.
 */
#include "ShellMenus.h"

#include "L10n.h"

#include <QAction>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QTextEdit>

using namespace Qt::StringLiterals;

namespace parlo::ShellMenus {

QString applicationTitle()
{
    return u"Kestrin Parlo"_s;
}

// The shortcut is only part of the item's text, so the action gets no key sequence from it; with
// "Ctrl+J" the text ends in " · Ctrl+J", and with an empty string the dot goes too.
QList<Entry> statusMenu(QStringView locale, const QString &shortcut)
{
    const auto text = [locale](QStringView key) { return L10n::text(key, locale); };
    return {
        {Command::none, applicationTitle(), {}, false},
        {Command::openWheel, shortcut.isEmpty() ? text(u"openWheel") : text(u"openWheel") + u" \u00B7 "_s + shortcut, {},
         true},
        {Command::openSaved, text(u"saved") + u" \u00B7 1\u20139 / 0"_s, {}, true},
        {},
        {Command::openSettings, text(u"settings") + u"\u2026"_s, QKeySequence(Qt::CTRL | Qt::Key_Comma), true},
        {Command::quit, text(u"quit"), QKeySequence(Qt::CTRL | Qt::Key_Q), true},
    };
}

QList<Entry> editMenu(QStringView locale)
{
    const auto text = [locale](QStringView key) { return L10n::text(key, locale); };
    return {
        {Command::undo, text(u"undo"), QKeySequence(Qt::CTRL | Qt::Key_Z), true},
        {Command::redo, text(u"redo"), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z), true},
        {},
        {Command::cut, text(u"cut"), QKeySequence(Qt::CTRL | Qt::Key_X), true},
        {Command::copy, text(u"copy"), QKeySequence(Qt::CTRL | Qt::Key_C), true},
        {Command::paste, text(u"pasteCommand"), QKeySequence(Qt::CTRL | Qt::Key_V), true},
        {Command::selectAll, text(u"selectAll"), QKeySequence(Qt::CTRL | Qt::Key_A), true},
    };
}

QString editTitle(QStringView locale)
{
    return L10n::text(u"edit", locale);
}

// Doubles each ampersand, so "Cut & paste" becomes "Cut && paste". Apply it once only: a second
// pass would double them again.
QString literal(QString text)
{
    return text.replace(u'&', u"&&"_s);
}

QMenu *build(const QString &title, const QList<Entry> &entries, const std::function<void(Command)> &run,
             QWidget *parent)
{
    auto *menu = new QMenu(literal(title), parent);
    for (const Entry &entry : entries) {
        // Only an empty text decides this, so a command in such an entry is dropped.
        if (entry.isSeparator()) {
            menu->addSeparator();
            continue;
        }
        QAction *action = menu->addAction(literal(entry.text));
        action->setShortcut(entry.shortcut);
        action->setEnabled(entry.enabled);
        if (entry.command != Command::none)
            QObject::connect(action, &QAction::triggered, menu, [run, command = entry.command] { run(command); });
    }
    return menu;
}

namespace {

// Copy and selectAll are left out, which keeps them working in a read-only field.
bool changesText(Command command)
{
    return command == Command::undo || command == Command::redo || command == Command::cut
        || command == Command::paste;
}

// A template because the three widget classes share these methods by name, not through a common
// base. True means the call was made, even if there was nothing to undo or copy.
template <typename Field>
bool editField(Field *field, Command command)
{
    // The programmatic edits of a line edit do not ask whether it is read-only.
    if (field->isReadOnly() && changesText(command))
        return false;
    switch (command) {
    case Command::undo:
        field->undo();
        return true;
    case Command::redo:
        field->redo();
        return true;
    case Command::cut:
        field->cut();
        return true;
    case Command::copy:
        field->copy();
        return true;
    case Command::paste:
        field->paste();
        return true;
    case Command::selectAll:
        field->selectAll();
        return true;
    default:
        return false;
    }
}

} // namespace

// A null field fails all three casts and gives false.
bool edit(QWidget *field, Command command)
{
    if (auto *line = qobject_cast<QLineEdit *>(field))
        return editField(line, command);
    if (auto *plain = qobject_cast<QPlainTextEdit *>(field))
        return editField(plain, command);
    if (auto *rich = qobject_cast<QTextEdit *>(field))
        return editField(rich, command);
    return false;
}

} // namespace parlo::ShellMenus
