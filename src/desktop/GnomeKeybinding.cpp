/*
 * Installs and removes a GNOME custom shortcut that runs the program's toggle command, with
 * gsettings doing the reading and writing. Installing spells the shortcut as an accelerator, reads
 * the shared list, fills in the entry's values and only then lists its path; removing takes the
 * path off the list first and clears the entry after. The list passes through parsing and
 * formatting both ways, and text that does not parse stops the change before anything is written.
 * Nothing about the installed state is remembered between calls.
 */
#include "GnomeKeybinding.h"

#include "KeyMapping.h"

#include <QProcess>
#include <QRegularExpression>

#include <xkbcommon/xkbcommon.h>

#include <algorithm>
#include <array>
#include <utility>

using namespace Qt::StringLiterals;

namespace parlo::GnomeKeybinding {
namespace {

// Keys stored by their X key code (Shortcut::firstXKeycode on), by the keysym name GNOME reads;
// the keypad by its digit names, as GNOME writes them.
constexpr std::array<std::pair<quint32, QStringView>, 32> xKeyNames{{
    {118, u"Insert"}, {127, u"Pause"}, {107, u"Print"}, {135, u"Menu"}, {191, u"F13"}, {192, u"F14"},
    {193, u"F15"}, {194, u"F16"}, {195, u"F17"}, {196, u"F18"}, {197, u"F19"}, {198, u"F20"},
    {199, u"F21"}, {200, u"F22"}, {201, u"F23"}, {202, u"F24"}, {90, u"KP_0"}, {87, u"KP_1"},
    {88, u"KP_2"}, {89, u"KP_3"}, {83, u"KP_4"}, {84, u"KP_5"}, {85, u"KP_6"}, {79, u"KP_7"},
    {80, u"KP_8"}, {81, u"KP_9"}, {91, u"KP_Decimal"}, {104, u"KP_Enter"}, {106, u"KP_Divide"},
    {63, u"KP_Multiply"}, {82, u"KP_Subtract"}, {86, u"KP_Add"},
}};

// Removing every copy before appending leaves the path in the list once at most, even if it was
// there twice. The other paths keep their order.
std::optional<QString> edited(QStringView listText, bool keep)
{
    std::optional<QStringList> paths = parseList(listText);
    if (!paths)
        return std::nullopt;
    const QString ours = ourPath.toString();
    paths->removeAll(ours);
    if (keep)
        paths->append(ours);
    return formatList(*paths);
}

} // namespace

bool isGnome(QStringView currentDesktop)
{
    const QList<QStringView> names = currentDesktop.split(u':');
    return std::any_of(names.begin(), names.end(),
                       [](QStringView name) { return name.compare(u"GNOME", Qt::CaseInsensitive) == 0; });
}

std::optional<QStringList> parseList(QStringView text)
{
    text = text.trimmed();
    // GVariant text marks an empty array with its type, as there is no element to infer it from.
    // The prefix is dropped so that both forms parse alike.
    if (text.startsWith(u"@as"))
        text = text.sliced(3).trimmed();
    if (!text.startsWith(u'[') || !text.endsWith(u']'))
        return std::nullopt;
    text = text.sliced(1, text.size() - 2);
    QStringList paths;
    qsizetype i = 0;
    const auto skipSpace = [&] {
        while (i < text.size() && text[i].isSpace())
            ++i;
    };
    skipSpace();
    while (i < text.size()) {
        const QChar quote = text[i];
        if (quote != u'\'' && quote != u'"')
            return std::nullopt;
        QString path;
        for (++i;; ++i) {
            if (i >= text.size())
                return std::nullopt;
            // A backslash is skipped and the character after it taken as it is, so an escaped
            // quote does not end the string: 'it\'s' gives it's.
            if (text[i] == u'\\' && i + 1 < text.size())
                ++i;
            else if (text[i] == quote)
                break;
            path += text[i];
        }
        ++i;
        paths.append(path);
        skipSpace();
        if (i == text.size())
            break;
        // After a string only a comma or the end of the list may follow; anything else refuses the
        // whole text instead of returning the paths read so far.
        if (text[i] != u',')
            return std::nullopt;
        ++i;
        skipSpace();
    }
    return paths;
}

QString formatList(const QStringList &paths)
{
    // A bare [] has no element type, so the empty list is written with one.
    if (paths.isEmpty())
        return u"@as []"_s;
    QStringList quoted;
    for (const QString &path : paths)
        quoted.append(variantString(path));
    return u'[' + quoted.join(u", "_s) + u']';
}

std::optional<QString> withOurPath(QStringView listText)
{
    // With the path already listed, going through edited would move it to the end; this keeps the
    // user's order.
    const std::optional<QStringList> paths = parseList(listText);
    if (paths && paths->contains(ourPath.toString()))
        return formatList(*paths);
    return edited(listText, true);
}

std::optional<QString> withoutOurPath(QStringView listText)
{
    return edited(listText, false);
}

QString keyName(quint32 keyCode)
{
    // The X key code is stored as an offset: firstXKeycode + 118 gives "Insert". A code missing
    // from the table gets no name and does not fall through to the keysym lookup.
    if (keyCode >= Shortcut::firstXKeycode) {
        for (const auto &[xKeycode, name] : xKeyNames) {
            if (xKeycode == keyCode - Shortcut::firstXKeycode)
                return name.toString();
        }
        return {};
    }
    const std::optional<quint32> sym = KeyMapping::keysym(keyCode);
    if (!sym)
        return {};
    std::array<char, 64> name{};
    // The result is the name's length, or -1 for an invalid keysym.
    if (xkb_keysym_get_name(*sym, name.data(), name.size()) <= 0)
        return {};
    return QString::fromLatin1(name.data());
}

// The words follow the order of the list, not that of the modifier bits. A key without a name
// gives an empty text, never the modifiers alone, so callers need to test only for empty.
QString spelled(const Shortcut &shortcut, std::initializer_list<ModifierWord> words)
{
    const QString key = keyName(shortcut.keyCode);
    if (key.isEmpty())
        return {};
    QString text;
    for (const ModifierWord &word : words) {
        if (shortcut.modifiers & word.modifier)
            text += word.word;
    }
    return text + key;
}

QString accelerator(const Shortcut &shortcut)
{
    return spelled(shortcut, {{Shortcut::command, u"<Super>"},
                              {Shortcut::control, u"<Control>"},
                              {Shortcut::option, u"<Alt>"},
                              {Shortcut::shift, u"<Shift>"}});
}

QString variantString(QStringView text)
{
    QString escaped = text.toString();
    // Backslashes go first; the other way round, those added before the quotes would be doubled as
    // well.
    escaped.replace(u'\\', u"\\\\"_s).replace(u'\'', u"\\'"_s);
    return u'\'' + escaped + u'\'';
}

QString toggleCommand(QStringView programPath)
{
    // GNOME splits the command as a shell would, without running one.
    static const QRegularExpression plain(u"^[A-Za-z0-9_./+-]+$"_s);
    QString path = programPath.toString();
    // Nothing can be escaped inside single quotes, so a quote in the path closes them, stands
    // escaped and opens them again: /opt/it's becomes '/opt/it'\''s'.
    if (!plain.match(path).hasMatch())
        path = u'\'' + path.replace(u'\'', u"'\\''"_s) + u'\'';
    return path + u" --toggle"_s;
}

} // namespace parlo::GnomeKeybinding

namespace parlo {

using namespace GnomeKeybinding;

GnomeCommandBinding::GnomeCommandBinding(QString programPath, Run run)
    : m_programPath(std::move(programPath))
    , m_run(run ? std::move(run) : Run(&GnomeCommandBinding::runGSettings))
{
}

namespace {

// gsettings takes schema:path for a relocatable schema, one that has no fixed path of its own.
QString entryPath()
{
    return u"%1:%2"_s.arg(entrySchema, ourPath);
}

} // namespace

std::optional<QString> GnomeCommandBinding::list() const
{
    return m_run({u"get"_s, schema.toString(), u"custom-keybindings"_s});
}

// A successful set prints nothing, so an empty answer is a success; only a missing one is a
// failure.
bool GnomeCommandBinding::setEntry(QStringView key, const QString &value) const
{
    return m_run({u"set"_s, entryPath(), key.toString(), variantString(value)}).has_value();
}

bool GnomeCommandBinding::installed() const
{
    const std::optional<QString> text = list();
    // A list that cannot be read or parsed counts as not installed.
    const std::optional<QStringList> paths = text ? parseList(*text) : std::nullopt;
    return paths && paths->contains(ourPath.toString());
}

bool GnomeCommandBinding::install(const Shortcut &shortcut)
{
    // The accelerator and the new list are both worked out before the first write, so a key
    // without a name or an unreadable list leaves the settings untouched.
    const QString binding = accelerator(shortcut);
    const std::optional<QString> current = list();
    const std::optional<QString> next = current ? withOurPath(*current) : std::nullopt;
    if (binding.isEmpty() || !next)
        return false;
    // The entry is complete before the list names it, so the daemon never reads half of it.
    if (!setEntry(u"name", u"Kestrin Parlo"_s) || !setEntry(u"command", toggleCommand(m_programPath))
        || !setEntry(u"binding", binding))
        return false;
    // Choosing another key for an installed shortcut changes only the entry, so the list is not
    // written again. Comparing the parsed paths ignores differences in quotes and spacing.
    if (parseList(*current) == parseList(*next))
        return true;
    return m_run({u"set"_s, schema.toString(), u"custom-keybindings"_s, *next}).has_value();
}

bool GnomeCommandBinding::remove()
{
    const std::optional<QString> current = list();
    const std::optional<QString> next = current ? withoutOurPath(*current) : std::nullopt;
    if (!next)
        return false;
    // The path leaves the list before the entry is cleared, so a listed entry is never left
    // without its values. When it was not listed, the write is skipped but the entry is still
    // cleared.
    if (parseList(*current) != parseList(*next)
        && !m_run({u"set"_s, schema.toString(), u"custom-keybindings"_s, *next}))
        return false;
    // Unlisted, the entry does nothing; clearing it keeps the user's settings tidy.
    m_run({u"reset-recursively"_s, entryPath()});
    // The outcome of the reset is not reported, because the shortcut is already off the list.
    return true;
}

// Blocks the calling thread while it waits: up to 2 seconds for the start, then up to 5 for the
// end.
std::optional<QString> GnomeCommandBinding::runGSettings(const QStringList &arguments)
{
    QProcess process;
    // With the null device as input, the tool cannot sit waiting for someone to type.
    process.setStandardInputFile(QProcess::nullDevice());
    process.start(u"gsettings"_s, arguments);
    if (!process.waitForStarted(2000))
        return std::nullopt;
    if (!process.waitForFinished(5000)) {
        process.kill();
        // Gives the killed process time to end before the QProcess is destroyed.
        process.waitForFinished(1000);
        return std::nullopt;
    }
    // The exit code means something only after a normal exit, so a crash is ruled out first.
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return std::nullopt;
    return QString::fromUtf8(process.readAllStandardOutput());
}

} // namespace parlo
