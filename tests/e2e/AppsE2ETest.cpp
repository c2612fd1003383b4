// The whole program in the applications people write in, as Debian packages them: a
// sentence selected with the keyboard, the shortcut, Reply, Insert, and the field read back
// through AT-SPI. Each row needs its application installed (scripts/test-apps.sh installs
// them all) and is skipped, saying so, where it is not.
#include "DesktopProbe.h"
#include "ParloSession.h"
#include "SampleNote.h"

#include <gtest/gtest.h>

#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QStandardPaths>

#include <functional>

using namespace parlo;
using namespace parlo::e2e;
using namespace parlo::e2e::sample;
using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

// What the user copied before and expects to find on the clipboard after an Insert.
const QString usersClipboard = u"The user's own clipboard, kept through the insertion"_s;

QString htmlPage(const QString &body)
{
    return u"<!doctype html><html><head><meta charset=\"utf-8\"><title>Note</title></head>"
           u"<body style=\"margin:40px\">"_s
        + body + u"</body></html>"_s;
}

// A field of an application as the test reads it back: the text of the object, or, for an
// object made of paragraphs (a word processor's page, a rich text field), its paragraphs'
// texts one per line. Embedded objects stand for those paragraphs and are left out.
QString fieldText(AtspiAccessible *field, int depth = 0)
{
    atspi::Object<AtspiText> text(atspi_accessible_get_text_iface(field));
    const QString own = text ? probe::text(field) : QString();
    if (text && !own.contains(QChar(0xFFFC)))
        return own;
    QStringList parts;
    const gint count = depth < 4 ? atspi_accessible_get_child_count(field, nullptr) : 0;
    for (gint i = 0; i < count; ++i) {
        atspi::Object<AtspiAccessible> child(atspi_accessible_get_child_at_index(field, i, nullptr));
        if (child)
            parts << fieldText(child.get(), depth + 1);
    }
    return parts.join(u'\n');
}

// Lines compare without the line break at the end, which some fields keep and others drop.
QString lines(QString text)
{
    while (text.endsWith(u'\n'))
        text.chop(1);
    return text;
}

// The first object below root with the role that holds the note's first line (and is
// editable, where asked), depth first: an application may have other fields of the role.
atspi::Object<AtspiAccessible> findField(AtspiAccessible *root, AtspiRole role, bool editable, int depth = 0)
{
    const gint count = depth < 40 ? atspi_accessible_get_child_count(root, nullptr) : 0;
    for (gint i = 0; i < count; ++i) {
        atspi::Object<AtspiAccessible> child(atspi_accessible_get_child_at_index(root, i, nullptr));
        if (!child)
            continue;
        atspi::Object<AtspiStateSet> states(atspi_accessible_get_state_set(child.get()));
        if (atspi_accessible_get_role(child.get(), nullptr) == role && states
            && (!editable || atspi_state_set_contains(states.get(), ATSPI_STATE_EDITABLE))
            && fieldText(child.get()).contains(firstLine))
            return child;
        if (atspi::Object<AtspiAccessible> found = findField(child.get(), role, editable, depth + 1))
            return found;
    }
    return nullptr;
}

// Whether some text object below root has the text selected.
bool selectedBelow(AtspiAccessible *root, const QString &selected, int depth = 0)
{
    if (atspi::Object<AtspiText> text{atspi_accessible_get_text_iface(root)}) {
        atspi::Buffer<AtspiRange> range(atspi_text_get_selection(text.get(), 0, nullptr));
        if (range && range->end_offset > range->start_offset) {
            atspi::Buffer<gchar> part(atspi_text_get_text(text.get(), range->start_offset, range->end_offset, nullptr));
            if (part && QString::fromUtf8(part.get()) == selected)
                return true;
        }
    }
    const gint count = depth < 40 ? atspi_accessible_get_child_count(root, nullptr) : 0;
    for (gint i = 0; i < count; ++i) {
        atspi::Object<AtspiAccessible> child(atspi_accessible_get_child_at_index(root, i, nullptr));
        if (child && selectedBelow(child.get(), selected, depth + 1))
            return true;
    }
    return false;
}

// One application of the table.
struct App {
    const char *name;
    // The program that must be installed for the row to run.
    QString program;
    // Its arguments; %1 stands for the folder of the test's files.
    QStringList arguments;
    QStringList environment;
    // The file the application opens: the note, or a page holding it.
    QString file;
    QString content;
    // The object that holds the note, and how long the application may take to show it.
    AtspiRole fieldRole;
    std::chrono::milliseconds startTime;
    // Where to click before selecting, relative to the field's top-left corner; none when
    // the field has the keyboard as the application opens.
    std::optional<QPoint> clickAt;
    // The application's main process is a child of the program started (a launcher).
    bool launcher = false;
    // Whether the field takes text: a terminal's text is its output, to be copied only.
    bool writable = true;
};

void PrintTo(const App &app, std::ostream *out)
{
    *out << app.name;
}

const QString textarea = htmlPage(u"<textarea rows=\"6\" cols=\"60\">"_s + note + u"</textarea>"_s);
const QString richText = htmlPage(u"<div contenteditable=\"true\" style=\"border:1px solid #888;padding:8px\">"
                                  u"<p>"_s
                                  + firstLine + u"</p><p>"_s + sentence + u"</p><p>"_s + lastLine
                                  + u"</p></div>"_s);
const QStringList firefox{u"--no-remote"_s, u"--profile"_s, u"%1/firefox"_s};
// As the README asks of a user: Chromium shows web pages to accessibility only when told to.
const QStringList chromium{u"--no-sandbox"_s, u"--user-data-dir=%1/chromium"_s, u"--no-first-run"_s,
                           u"--disable-gpu"_s, u"--force-renderer-accessibility"_s};

const App apps[] = {
    {"GnomeTextEditor", u"gnome-text-editor"_s, {u"--standalone"_s, u"%1/note.txt"_s}, {}, u"note.txt"_s, note,
     ATSPI_ROLE_TEXT, 20s, std::nullopt},
    {"KWrite", u"kwrite"_s, {u"%1/note.txt"_s}, {}, u"note.txt"_s, note, ATSPI_ROLE_TEXT, 20s, std::nullopt},
    {"FocusWriter", u"focuswriter"_s, {u"%1/note.txt"_s}, {}, u"note.txt"_s, note, ATSPI_ROLE_TEXT, 20s, std::nullopt},
    {"FirefoxTextarea", u"firefox-esr"_s, firefox + QStringList{u"file://%1/note.html"_s}, {}, u"note.html"_s,
     textarea, ATSPI_ROLE_ENTRY, 40s, QPoint(20, 20)},
    {"FirefoxContentEditable", u"firefox-esr"_s, firefox + QStringList{u"file://%1/note.html"_s}, {},
     u"note.html"_s, richText, ATSPI_ROLE_SECTION, 40s, QPoint(20, 10)},
    {"ChromiumTextarea", u"chromium"_s, chromium + QStringList{u"file://%1/note.html"_s}, {}, u"note.html"_s,
     textarea, ATSPI_ROLE_ENTRY, 40s, QPoint(20, 20)},
    {"ChromiumContentEditable", u"chromium"_s, chromium + QStringList{u"file://%1/note.html"_s}, {},
     u"note.html"_s, richText, ATSPI_ROLE_SECTION, 40s, QPoint(20, 10)},
    {"LibreOfficeWriter", u"libreoffice"_s,
     {u"--writer"_s, u"--norestore"_s, u"-env:UserInstallation=file://%1/libreoffice"_s, u"%1/note.txt"_s},
     // Its GTK 3 face is the one on the accessibility bus.
     {u"SAL_USE_VCLPLUGIN=gtk3"_s}, u"note.txt"_s, note, ATSPI_ROLE_DOCUMENT_TEXT, 60s, std::nullopt, true},
    {"Xfce4Terminal", u"xfce4-terminal"_s,
     {u"--disable-server"_s, u"--geometry=80x12"_s, u"-x"_s, u"sh"_s, u"-c"_s, u"cat '%1/note.txt'; exec sleep 600"_s},
     {}, u"note.txt"_s, note, ATSPI_ROLE_TERMINAL, 20s, std::nullopt, false, false},
};

// Keeps the first-run pages and tips of the applications out of the way, as a user who has
// used them before has them.
void settleFirstRuns(const QString &folder)
{
    QDir().mkpath(folder + u"/firefox"_s);
    QDir().mkpath(folder + u"/libreoffice/user"_s);
    probe::writeFile(folder + u"/firefox"_s, u"user.js"_s,
                     u"user_pref(\"browser.shell.checkDefaultBrowser\", false);\n"
                     u"user_pref(\"browser.aboutwelcome.enabled\", false);\n"
                     u"user_pref(\"browser.startup.homepage_override.mstone\", \"ignore\");\n"
                     u"user_pref(\"startup.homepage_welcome_url\", \"\");\n"
                     u"user_pref(\"datareporting.policy.dataSubmissionEnabled\", false);\n"
                     u"user_pref(\"toolkit.telemetry.reportingpolicy.firstRun\", false);\n"
                     u"user_pref(\"browser.sessionstore.resume_from_crash\", false);\n"_s);
    probe::writeFile(folder + u"/libreoffice/user"_s, u"registrymodifications.xcu"_s,
                     u"<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                     u"<oor:items xmlns:oor=\"http://openoffice.org/2001/registry\" "
                     u"xmlns:xs=\"http://www.w3.org/2001/XMLSchema\" "
                     u"xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\">\n"
                     u"<item oor:path=\"/org.openoffice.Office.Common/Misc\"><prop oor:name=\"ShowTipOfTheDay\" "
                     u"oor:op=\"fuse\"><value>false</value></prop></item>\n"
                     u"<item oor:path=\"/org.openoffice.Office.Common/Misc\"><prop oor:name=\"FirstRun\" "
                     u"oor:op=\"fuse\"><value>false</value></prop></item>\n"
                     u"</oor:items>\n"_s);
}

// The child of a launcher that has joined the accessibility bus (a launcher may start
// helpers first), or the launcher itself until one has.
qint64 registeredChild(qint64 launcher)
{
    // Each thread keeps its own list of the children it started.
    const QString tasks = u"/proc/%1/task"_s.arg(launcher);
    for (const QString &task : QDir(tasks).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile children(tasks + u'/' + task + u"/children"_s);
        if (!children.open(QIODevice::ReadOnly))
            continue;
        for (const QString &child : QString::fromLatin1(children.readAll()).split(u' ', Qt::SkipEmptyParts)) {
            if (probe::application(child.toLongLong()))
                return child.toLongLong();
        }
    }
    return launcher;
}

class AppsTable : public ParloSession, public ::testing::WithParamInterface<App> {
protected:
    // The application with the note, in front; its field in `editor`.
    bool openApplication()
    {
        const App &app = GetParam();
        settleFirstRuns(dir.path());
        if (probe::writeFile(dir.path(), app.file, app.content).isEmpty())
            return false;
        QStringList arguments;
        for (const QString &argument : app.arguments)
            arguments << QString(argument).replace(u"%1"_s, dir.path());
        target = std::make_unique<probe::Program>(app.program, arguments, app.environment);
        m_pid = target->pid();
        probe::waitFor(
            [&] {
                if (app.launcher)
                    m_pid = registeredChild(target->pid());
                return field().contains(sentence);
            },
            app.startTime);
        step(u"opened"_s);
        if (!editor) {
            ADD_FAILURE() << app.program.toStdString() << " shows no field with the note";
            return false;
        }
        if (!activateApplication())
            return false;
        if (!app.clickAt)
            return true;
        // Where the page lays the field out once the window has its size.
        QRect area;
        probe::waitFor([&] {
            field();
            area = editor ? probe::extents(editor.get()) : QRect();
            return area.width() > app.clickAt->x() && area.top() > 80;
        });
        return probe::click(area.topLeft() + *app.clickAt);
    }

    // The application's field as it is now; KWrite, for one, makes a new accessible object
    // for its text when the focus comes back to it.
    QString field()
    {
        const App &app = GetParam();
        atspi::Object<AtspiAccessible> root = probe::application(m_pid);
        editor = root ? findField(root.get(), app.fieldRole, app.writable) : nullptr;
        return editor ? fieldText(editor.get()) : QString();
    }

    bool activateApplication()
    {
        const QString windows =
            probe::output(u"xdotool"_s, {u"search"_s, u"--onlyvisible"_s, u"--pid"_s, QString::number(m_pid)});
        const QString window = windows.section(u'\n', 0, 0).trimmed();
        return !window.isEmpty() && probe::xdotool({u"windowactivate"_s, u"--sync"_s, window})
            && probe::waitUntilActive(m_pid, 20s);
    }

    // Selects the sentence as a user does: with the keyboard in an editor, by dragging the
    // pointer over it in a terminal.
    bool selectSentence()
    {
        if (GetParam().writable) {
            if (!probe::xdotool({u"key"_s, u"ctrl+Home"_s, u"Down"_s, u"Home"_s, u"shift+End"_s}))
                return false;
        } else {
            const QString all = probe::text(editor.get());
            const auto at = static_cast<int>(all.indexOf(sentence));
            const auto end = at + static_cast<int>(sentence.size());
            const QRect first = probe::rangeExtents(editor.get(), at, at + 1);
            const QRect last = probe::rangeExtents(editor.get(), end - 1, end);
            if (at < 0 || first.isEmpty() || last.isEmpty())
                return false;
            const auto point = [](int x, int y) { return QStringList{QString::number(x), QString::number(y)}; };
            if (!probe::xdotool(QStringList{u"mousemove"_s} + point(first.left() + 1, first.center().y()))
                || !probe::xdotool({u"mousedown"_s, u"1"_s})
                || !probe::xdotool(QStringList{u"mousemove"_s} + point(last.right() - 1, last.center().y()))
                || !probe::xdotool({u"mouseup"_s, u"1"_s}))
                return false;
        }
        atspi::Object<AtspiAccessible> root = probe::application(m_pid);
        const bool selected = probe::waitFor([&] { return root && selectedBelow(root.get(), sentence); });
        step(u"selected"_s);
        return selected;
    }

    qint64 m_pid = 0;
};

TEST_P(AppsTable, ReplyIsInsertedInPlaceOfTheSelectedSentence)
{
    const App &app = GetParam();
    if (QStandardPaths::findExecutable(app.program).isEmpty())
        GTEST_SKIP() << app.program.toStdString() << " is not installed; scripts/test-apps.sh installs it";
    ASSERT_TRUE(start({}));
    ASSERT_TRUE(openApplication());
    ASSERT_TRUE(selectSentence());

    // Capture: the panel shows the sentence it works on, and the draft made from it.
    ASSERT_TRUE(choose(u"Reply"_s));
    ASSERT_TRUE(draftShown(replyDraft(sentence)));
    EXPECT_EQ(textOf(resultTitle, u"Selected text"_s), sentence);
    EXPECT_EQ(lines(field()), lines(note)) << "nothing is written before Insert";

    if (!app.writable) {
        // Only a copy is offered for what cannot take text.
        EXPECT_FALSE(showsNow(resultTitle, ATSPI_ROLE_PUSH_BUTTON, u"Insert"_s));
        EXPECT_TRUE(showsNow(resultTitle, ATSPI_ROLE_PUSH_BUTTON, u"Copy"_s));
        step(u"copy only"_s);
        return;
    }

    QGuiApplication::clipboard()->setText(usersClipboard);
    ASSERT_TRUE(probe::waitFor([&] { return clipboard() == usersClipboard; }));
    ASSERT_TRUE(click(resultTitle, ATSPI_ROLE_PUSH_BUTTON, u"Insert"_s));
    const QString expected = lines(firstLine + u'\n' + replyDraft(sentence) + u'\n' + lastLine);
    EXPECT_TRUE(probe::waitFor([&] { return lines(field()) == expected; }, 15s)) << field().toStdString();
    EXPECT_TRUE(overlayClosed());
    step(u"inserted"_s);
    // The clipboard holds what the user had put there, also where the draft went in by pasting.
    EXPECT_TRUE(probe::waitFor([&] { return clipboard() == usersClipboard; })) << clipboard().toStdString();
}

INSTANTIATE_TEST_SUITE_P(Apps, AppsTable, ::testing::ValuesIn(apps),
                         [](const auto &param) { return std::string(param.param.name); });

} // namespace
