/*
 * Checks the login entry AutostartEntry writes, how it decides whether the program starts at
 * login, and where its folders come from. The escaping is tested in both directions: readExec is a
 * separate reader that undoes what execValue does, so a path has to survive the round trip. The
 * folder tests write entry files into temporary user and system folders, switch the entry on and
 * off, and compare the files that result. The last test changes environment variables of the whole
 * process and puts them back at its end.
 */
#include "AutostartEntry.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <optional>

using namespace parlo;
using namespace Qt::StringLiterals;

namespace {

// Needs no quoting, so the expected Exec line holds this path unchanged.
const QString program = u"/usr/bin/parlo"_s;

// Reads an Exec value back the way a desktop reads it: first the file's string escapes, then
// the command line's quoting and the doubled percent sign. None when the value is malformed.
std::optional<QString> readExec(const QString &value)
{
    // The file's own escapes have to go first, since the quoting was applied beneath them. For a
    // path with a"b the file holds a\\"b; this pass leaves a\"b, and the second pass gives a"b.
    QString unescaped;
    for (qsizetype i = 0; i < value.size(); ++i) {
        if (value[i] != u'\\') {
            unescaped += value[i];
            continue;
        }
        // A backslash with nothing after it is malformed. The step forward also consumes the
        // escaped character, so it is not read twice.
        if (++i == value.size())
            return std::nullopt;
        const QChar next = value[i];
        if (next == u'\\')
            unescaped += u'\\';
        else if (next == u'n')
            unescaped += u'\n';
        else if (next == u't')
            unescaped += u'\t';
        else if (next == u'r')
            unescaped += u'\r';
        else if (next == u's')
            unescaped += u' ';
        else
            return std::nullopt;
    }
    // Characters that may not stand in an unquoted argument. The quote itself is among them, so an
    // argument quoted only in its middle is refused.
    static const QString reserved = u" \t\n\"'\\><~|&;$*?#()`"_s;
    QString argument;
    const bool quoted = unescaped.startsWith(u'"');
    // The length check is for a lone quote mark, which both starts and ends with itself and would
    // otherwise pass as a quoted argument.
    if (quoted && (unescaped.size() < 2 || !unescaped.endsWith(u'"')))
        return std::nullopt;
    const QString body = quoted ? unescaped.mid(1, unescaped.size() - 2) : unescaped;
    for (qsizetype i = 0; i < body.size(); ++i) {
        QChar c = body[i];
        if (quoted && c == u'\\') {
            if (++i == body.size())
                return std::nullopt;
            c = body[i];
            // Inside quotes a backslash may come only before these four characters; before another
            // one it is an error and not a literal backslash.
            if (c != u'"' && c != u'`' && c != u'$' && c != u'\\')
                return std::nullopt;
        } else if (quoted && (c == u'"' || c == u'`' || c == u'$')) {
            return std::nullopt; // must have been escaped
        } else if (!quoted && reserved.contains(c)) {
            return std::nullopt; // must have been quoted
        }
        // Holds with and without quotes. For 100%% the second sign is skipped and c is added once,
        // which gives 100%.
        if (c == u'%') {
            if (++i == body.size() || body[i] != u'%')
                return std::nullopt; // a field code
        }
        argument += c;
    }
    return argument;
}

TEST(AutostartEntry, ExecValueIsQuotedAndEscapedForTheDesktopEntryFormat)
{
    struct Row {
        QString path;
        QString exec; // as written in the file
    };
    // A backslash in the path becomes four in the file: quoting doubles it, and the string escape
    // doubles each of those. A dollar sign gets one from quoting, which becomes two. A line break
    // or tab is escaped at the string level only, though it does force quotes. A percent sign is
    // doubled but needs no quotes by itself, as the two 100% rows show.
    const Row rows[] = {
        {u"/usr/bin/parlo"_s, u"/usr/bin/parlo"_s},
        {u"/opt/Kestrin Parlo/parlo"_s, u"\"/opt/Kestrin Parlo/parlo\""_s},
        {u"/opt/a\"b/parlo"_s, u"\"/opt/a\\\\\"b/parlo\""_s},
        {u"/opt/a\\b/parlo"_s, u"\"/opt/a\\\\\\\\b/parlo\""_s},
        {u"/opt/$HOME/parlo"_s, u"\"/opt/\\\\$HOME/parlo\""_s},
        {u"/opt/`id`/parlo"_s, u"\"/opt/\\\\`id\\\\`/parlo\""_s},
        {u"/opt/it's/parlo"_s, u"\"/opt/it's/parlo\""_s},
        {u"/opt/100%/parlo"_s, u"/opt/100%%/parlo"_s},
        {u"/opt/100% sure/parlo"_s, u"\"/opt/100%% sure/parlo\""_s},
        {u"/opt/a\nb/parlo"_s, u"\"/opt/a\\nb/parlo\""_s},
        {u"/opt/a\tb/parlo"_s, u"\"/opt/a\\tb/parlo\""_s},
        {u"/home/олена/bin/parlo"_s, u"/home/олена/bin/parlo"_s},
        {u"/opt/a;b&c|d/parlo"_s, u"\"/opt/a;b&c|d/parlo\""_s},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.path.toStdString());
        const QString exec = AutostartEntry::execValue(row.path);
        // The exact text fixes the form; reading it back proves the meaning.
        EXPECT_EQ(exec, row.exec);
        EXPECT_EQ(readExec(exec), row.path);
    }
    // Every reserved character, alone and together, reads back as written.
    for (const QChar c : u" \t\n\"'\\><~|&;$*?#()`%="_s) {
        // The character sits in the middle of the path, so the quotes at its ends cannot be
        // confused with it.
        const QString path = u"/opt/x"_s + c + u"y/parlo"_s;
        EXPECT_EQ(readExec(AutostartEntry::execValue(path)), path) << path.toStdString();
    }
    const QString all = u"/opt/ \t\n\"'\\><~|&;$*?#()`%=/parlo"_s;
    EXPECT_EQ(readExec(AutostartEntry::execValue(all)), all);
}

TEST(AutostartEntry, ContentsStartTheProgramWithItsIcon)
{
    // The whole file is compared, so a new key or another order of lines has to be changed here as
    // well.
    EXPECT_EQ(AutostartEntry::contents(u"/opt/Kestrin Parlo/parlo"_s),
              QByteArray("[Desktop Entry]\n"
                         "Type=Application\n"
                         "Name=Kestrin Parlo\n"
                         "Exec=\"/opt/Kestrin Parlo/parlo\"\n"
                         "Icon=kestrin-parlo\n"
                         "X-GNOME-Autostart-enabled=true\n"));
    // A program started against a service of its own starts against it at login too; each
    // argument is a word of its own, quoted where it needs it.
    EXPECT_TRUE(AutostartEntry::contents(u"/usr/bin/parlo"_s,
                                         {u"--test-server"_s, u"http://127.0.0.1:8787/parlo/"_s})
                    .contains("\nExec=/usr/bin/parlo --test-server http://127.0.0.1:8787/parlo/\n"));
    // Only the argument with a space is quoted; the program and the option stay bare.
    EXPECT_TRUE(AutostartEntry::contents(u"/usr/bin/parlo"_s, {u"--settings"_s, u"a b"_s})
                    .contains("\nExec=/usr/bin/parlo --settings \"a b\"\n"));
}

// A user configuration folder and a system one, both temporary.
class AutostartFolders : public ::testing::Test {
protected:
    QString userFile() const { return m_home.filePath(u"autostart/kestrin-parlo.desktop"_s); }
    QString systemFile() const { return m_system.filePath(u"autostart/kestrin-parlo.desktop"_s); }
    // Builds a new object on each call, so its answer comes from the files on disk and not from
    // what an earlier object remembered. The search has to go on past the empty system folder to
    // reach the second one.
    AutostartEntry entry() const { return AutostartEntry(program, m_home.path(), {m_empty.path(), m_system.path()}); }

    // A failed ASSERT leaves only this helper, not the test that called it, and it requires a
    // function returning void.
    static void write(const QString &path, const QByteArray &contents)
    {
        ASSERT_TRUE(QDir().mkpath(QFileInfo(path).absolutePath()));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(contents);
    }
    // A missing file reads as empty, which lets the check on the system entry cover rows that have
    // none.
    static QByteArray read(const QString &path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    QTemporaryDir m_home;
    QTemporaryDir m_system;
    QTemporaryDir m_empty; // a system folder without the entry, searched first
};

TEST_F(AutostartFolders, EnabledFollowsTheUserEntryThenTheSystemEntry)
{
    // Also the exact content expected after switching on. It has to outlive the rows, which hold
    // pointers into it.
    const QByteArray ours = AutostartEntry::contents(program);
    const QByteArray hidden = "[Desktop Entry]\nType=Application\nName=Kestrin Parlo\nHidden=true\n";
    struct Row {
        const char *name;
        const char *user;   // null: no user entry
        const char *system; // null: no system entry
        bool enabled;
        bool userFileAfterOff; // turning it off leaves a hidden user entry
    };
    // A user entry decides alone when there is one; otherwise the system entry does. Hidden counts
    // only in the main group, with or without spaces around the equals sign. In the last row no
    // user file is left after switching off, because the system entry is hidden already and would
    // not start the program.
    const Row rows[] = {
        {"no entry", nullptr, nullptr, false, false},
        {"our entry", ours.constData(), nullptr, true, false},
        {"hidden", hidden.constData(), nullptr, false, false},
        {"spaced hidden", "[Desktop Entry]\nExec=parlo\nHidden = true\n", nullptr, false, false},
        {"off for GNOME", "[Desktop Entry]\nExec=parlo\nX-GNOME-Autostart-enabled=false\n", nullptr, false, false},
        {"hidden in another group", "[Desktop Entry]\nExec=parlo\n[Desktop Action x]\nHidden=true\n", nullptr, true,
         false},
        {"hidden false", "[Desktop Entry]\nExec=parlo\nHidden=false\n", nullptr, true, false},
        {"system entry", nullptr, ours.constData(), true, true},
        {"hidden system entry", nullptr, hidden.constData(), false, false},
        {"user hides the system entry", hidden.constData(), ours.constData(), false, true},
        {"user entry over a hidden system entry", ours.constData(), hidden.constData(), true, false},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // The previous row leaves files behind, and a row without an entry must really start
        // without one.
        QFile::remove(userFile());
        QFile::remove(systemFile());
        if (row.user)
            write(userFile(), row.user);
        if (row.system)
            write(systemFile(), row.system);
        EXPECT_EQ(entry().enabled(), row.enabled);

        // On: our own entry, whatever was there.
        AutostartEntry on = entry();
        EXPECT_TRUE(on.setEnabled(true));
        EXPECT_TRUE(on.enabled());
        EXPECT_EQ(read(userFile()), ours);

        // Off: the user's file goes, or hides a system entry that would start the program.
        AutostartEntry off = entry();
        // Runs after the switch on, so the user file holds our own entry in each row. Whether a
        // file remains therefore depends on the system entry alone.
        EXPECT_TRUE(off.setEnabled(false));
        EXPECT_FALSE(off.enabled());
        EXPECT_EQ(QFile::exists(userFile()), row.userFileAfterOff);
        if (row.userFileAfterOff) {
            // The line breaks on both sides make sure that Hidden=true is a line of its own.
            EXPECT_TRUE(read(userFile()).contains("\nHidden=true\n"));
        }
        // The system's entry is never touched.
        EXPECT_EQ(read(systemFile()), row.system ? QByteArray(row.system) : QByteArray());
        // Turning off what is off changes nothing and succeeds.
        EXPECT_TRUE(off.setEnabled(false));
        EXPECT_FALSE(off.enabled());
    }
}

TEST_F(AutostartFolders, RefusedChangesReportFailureAndChangeNothing)
{
    struct Row {
        const char *name;
        bool blockFolder; // the configuration folder is a file, so nothing can be made in it
        bool enable;
    };
    const Row rows[] = {
        {"folder cannot be made, turning on", true, true},
        {"entry is a folder, turning on", false, true},
        {"entry is a folder, turning off", false, false},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        QTemporaryDir root;
        QString home = root.filePath(u"config"_s);
        if (row.blockFolder) {
            // The configuration folder's own path is taken by a plain file, so no autostart folder
            // can be made inside it.
            write(home, "not a folder");
        } else {
            // A folder where the entry belongs can be neither replaced nor removed.
            ASSERT_TRUE(QDir().mkpath(home + u"/autostart/kestrin-parlo.desktop/inside"_s));
        }
        AutostartEntry entry(program, home, {m_empty.path()});
        EXPECT_FALSE(entry.setEnabled(row.enable));
        // A folder with the entry's name does not count as an entry, so the program is reported as
        // off after either refusal.
        EXPECT_FALSE(entry.enabled());
        EXPECT_EQ(entry.location(), home + u"/autostart"_s);
    }
}

TEST(AutostartEntryEnvironment, FoldersComeFromTheEnvironment)
{
    // qgetenv gives an empty value both for a variable that is unset and for one set to nothing,
    // so whether it was set is kept separately to restore it exactly.
    const QByteArray savedHome = qgetenv("XDG_CONFIG_HOME");
    const QByteArray savedDirs = qgetenv("XDG_CONFIG_DIRS");
    const bool hadHome = qEnvironmentVariableIsSet("XDG_CONFIG_HOME");
    const bool hadDirs = qEnvironmentVariableIsSet("XDG_CONFIG_DIRS");
    QTemporaryDir home;
    const QString fallback = QDir::homePath() + u"/.config"_s;

    // Kept in a variable because the first row stores a pointer into it.
    const QByteArray temporary = home.path().toUtf8();
    struct Row {
        const char *home; // null: unset
        const char *dirs; // null: unset
        QString expectedHome;
        QStringList expectedDirs;
    };
    // Empty values count as unset. A relative path is ignored: in "relative:/c//d/:" only the
    // middle part survives, tidied to /c/d. When no folder survives, the list falls back to
    // /etc/xdg.
    const Row rows[] = {
        {temporary.constData(), "/a:/b", home.path(), {u"/a"_s, u"/b"_s}},
        {nullptr, nullptr, fallback, {u"/etc/xdg"_s}},
        {"", "", fallback, {u"/etc/xdg"_s}},
        {"relative/config", "relative:/c//d/:", fallback, {u"/c/d"_s}},
        {"relative/config", "only/relative", fallback, {u"/etc/xdg"_s}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.home ? row.home : "(unset)");
        if (row.home)
            qputenv("XDG_CONFIG_HOME", row.home);
        else
            qunsetenv("XDG_CONFIG_HOME");
        if (row.dirs)
            qputenv("XDG_CONFIG_DIRS", row.dirs);
        else
            qunsetenv("XDG_CONFIG_DIRS");
        EXPECT_EQ(AutostartEntry::configHome(), row.expectedHome);
        EXPECT_EQ(AutostartEntry::configDirs(), row.expectedDirs);
        // Built without folders of its own, so it takes them from the environment just set.
        EXPECT_EQ(AutostartEntry(program).location(), row.expectedHome + u"/autostart"_s);
    }

    // The program's entry lands in the folder the environment names.
    qputenv("XDG_CONFIG_HOME", home.path().toUtf8());
    // A folder that does not exist, so an entry installed on the machine running the test cannot
    // make enabled() true.
    qputenv("XDG_CONFIG_DIRS", home.filePath(u"none"_s).toUtf8());
    AutostartEntry entry(program);
    EXPECT_TRUE(entry.setEnabled(true));
    EXPECT_TRUE(QFile::exists(home.filePath(u"autostart/kestrin-parlo.desktop"_s)));
    EXPECT_TRUE(entry.enabled());

    // The variables belong to the whole process and would reach later tests. The checks above are
    // EXPECTs, which do not leave the function, so a failed one still gets here.
    if (hadHome)
        qputenv("XDG_CONFIG_HOME", savedHome);
    else
        qunsetenv("XDG_CONFIG_HOME");
    if (hadDirs)
        qputenv("XDG_CONFIG_DIRS", savedDirs);
    else
        qunsetenv("XDG_CONFIG_DIRS");
}

} // namespace
