/*
 * Runs the built program against a service process and handles it from outside, with pointer, keys
 * and the accessibility bus. start() brings up the service first, since its address names the
 * keyring item and is passed to the program, then stores preferences and token, and launches last.
 * A test opens the target application separately; `editor` is its text object, on which the
 * selection helpers work. Lookups by title go through window(), and waitFor() repeats them for the
 * click, text and label helpers. Numbered screenshots record the course of each test.
 */
#include "ParloSession.h"

#include "ParloAPI.h"

#include <QClipboard>
#include <QDir>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QProcess>

#include <iostream>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace parlo::e2e {

QPoint centre(AtspiAccessible *accessible)
{
    return probe::extents(accessible).center();
}

// Builds a new object on each call, so a test can change a key, such as the consent, before it
// passes the preferences to start().
QJsonObject consenting()
{
    // Given for drafts written on this computer: the sessions' service runs without a model.
    return {{u"consent"_s, true}, {u"consentDestination"_s, u"local"_s}, {u"activeProfileId"_s, u"bakery"_s}};
}

// True only if the program started within 5 s, ended by itself within 10 s more and returned 0.
bool run(const QString &program, const QStringList &arguments, const QByteArray &input)
{
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForStarted(5000))
        return false;
    process.write(input);
    // Closing the channel gives the program its end of input; one that reads to the end would
    // otherwise wait until the time limit.
    process.closeWriteChannel();
    return process.waitForFinished(10000) && process.exitStatus() == QProcess::NormalExit
        && process.exitCode() == 0;
}

void ParloSession::SetUp()
{
    ASSERT_TRUE(dir.isValid());
    const ::testing::TestInfo *test = ::testing::UnitTest::GetInstance()->current_test_info();
    QString name = QString::fromUtf8(test->test_suite_name()) + u'.' + QString::fromUtf8(test->name());
    // Parameterised tests carry slashes in their names, which would become nested folders:
    // "Cases/ParloRefusal" turns into "Cases_ParloRefusal".
    name.replace(u'/', u'_');
    const QString root = qEnvironmentVariable("PARLO_E2E_SCREENSHOTS");
    // Without a folder the pictures go with the temporary one.
    steps = QDir(root.isEmpty() ? dir.path() : root).filePath(name);
    // Clears pictures of an earlier run, so that the folder shows this run alone. The result is
    // ignored because on a first run there is nothing to remove; creating the folder is what must
    // succeed.
    QDir(steps).removeRecursively();
    ASSERT_TRUE(QDir().mkpath(steps));
}

void ParloSession::TearDown()
{
    // The last picture and the output are taken while the program's object still exists; after the
    // resets neither could be had.
    step(u"end"_s);
    const QByteArray printed = parloOutput();
    // parlo goes first, so nothing of it reaches for the editor or the service.
    parlo.reset();
    target.reset();
    service.reset();
    // What parlo printed is kept rather than passed on; a failure shows it.
    if (HasFailure() && !printed.isEmpty())
        std::cerr << "parlo printed:\n" << printed.toStdString() << std::endl;
}

void ParloSession::step(const QString &what)
{
    // The number is padded to two digits so that the files sort in the order of the steps: 1 and
    // "started" give "01-started.png". It also keeps repeated names such as "ring" apart. A failed
    // screenshot marks the test as failed without ending it.
    const QString file = u"%1-%2.png"_s.arg(++stepCount, 2, 10, QChar(u'0')).arg(what);
    EXPECT_TRUE(probe::screenshot(QDir(steps).filePath(file))) << file.toStdString();
}

QString ParloSession::vaultService() const
{
    // The name depends on the service's address, so it is empty until start() has created the
    // service.
    return service ? ParloAPI::vaultService(service->baseUrl()) : QString();
}

std::optional<QString> ParloSession::storedToken() const
{
    QProcess lookup;
    lookup.start(u"secret-tool"_s, {u"lookup"_s, u"service"_s, vaultService(), u"account"_s, u"device-session"_s});
    // A missing item and a failed lookup both give nullopt; a lookup that succeeds but prints
    // nothing gives an empty string.
    if (!lookup.waitForFinished(10000) || lookup.exitStatus() != QProcess::NormalExit || lookup.exitCode() != 0)
        return std::nullopt;
    return QString::fromUtf8(lookup.readAllStandardOutput());
}

QByteArray ParloSession::parloOutput()
{
    // Output of the runs before a restart() comes first, then that of the present one, if any.
    return m_earlierOutput + (parlo ? parlo->output() : QByteArray());
}

bool ParloSession::start(const Start &how)
{
    // The service is given the same token that a signed-in start puts into the keyring below, so
    // both sides know one session.
    service = std::make_unique<ServiceProcess>(ServiceProcess::Options{
        {u"--seed-token"_s, seededToken, u"--job-polls"_s, u"0"_s}, true});
    if (!service->isRunning()) {
        ADD_FAILURE() << service->errorString().toStdString();
        return false;
    }
    // The session's own configuration folder; never the user's.
    const QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
    const QString folder = config + u"/Kestrin Parlo"_s;
    // The empty check comes first: with no configuration folder set, the path would be "/Kestrin
    // Parlo" at the root of the file system.
    if (config.isEmpty() || !QDir().mkpath(folder)
        || probe::writeFile(folder, u"preferences.json"_s, QString::fromUtf8(QJsonDocument(how.preferences).toJson()))
               .isEmpty()) {
        ADD_FAILURE() << "preferences not written";
        return false;
    }
    // The keyring item parlo reads its session from, as a sign-in leaves it.
    if (how.signedIn
        && !run(u"secret-tool"_s,
                {u"store"_s, u"--label=Kestrin Parlo session"_s, u"service"_s, vaultService(), u"account"_s,
                 u"device-session"_s},
                seededToken.toUtf8())) {
        ADD_FAILURE() << "the token could not be put into the keyring";
        return false;
    }
    // Kept for restart(), which launches with the same environment.
    m_environment = how.environment;
    if (!launch())
        return false;
    // A signed-in program asks for the account at start; the answer is in long before a
    // user reaches for the shortcut.
    if (how.signedIn && !probe::waitFor([&] { return service->count(u"me"_s) > 0; }, 15s)) {
        ADD_FAILURE() << "parlo did not ask for the account";
        return false;
    }
    step(u"started"_s);
    return true;
}

// Replaces only the program; service, preferences and keyring stay, so the new run finds what the
// old one left. The old output is saved before its object goes.
bool ParloSession::restart()
{
    if (parlo) {
        m_earlierOutput += parlo->output();
        parlo.reset();
    }
    if (!launch())
        return false;
    step(u"restarted"_s);
    return true;
}

bool ParloSession::launch()
{
    // The path comes from a macro of the build. The empty literals around it join with it into one
    // string, which gives it the u prefix and the _s suffix. The service must exist by now, as its
    // address is read here.
    parlo = std::make_unique<probe::Program>(u"" PARLO_PROGRAM ""_s,
                                             QStringList{u"--test-server"_s, service->baseUrl().toString()},
                                             m_environment, probe::Program::Output::keep);
    // The shortcut is grabbed before the program registers on the accessibility bus.
    if (!probe::waitFor([&] { return probe::application(parlo->pid()) != nullptr; }, 15s)) {
        ADD_FAILURE() << "parlo did not come up";
        return false;
    }
    return true;
}

bool ParloSession::openMousepad(const QString &text)
{
    const QString file = probe::writeFile(dir.path(), u"note.txt"_s, text);
    target = std::make_unique<probe::Program>(u"mousepad"_s, QStringList{u"--disable-server"_s, file});
    editor = probe::waitForObject(target->pid(), ATSPI_ROLE_TEXT);
    // Waits for the content as well as the widget, so that offsets computed afterwards refer to
    // the whole note. The window is brought to the front last.
    return editor && probe::waitFor([&] { return probe::text(editor.get()) == text; }) && activate();
}

bool ParloSession::openPasswordField()
{
    target = std::make_unique<probe::Program>(u"/usr/bin/python3"_s,
                                              QStringList{u"" PARLO_GTK_ENTRY ""_s, u"--password"_s});
    editor = probe::waitForObject(target->pid(), ATSPI_ROLE_PASSWORD_TEXT);
    return editor && activate();
}

bool ParloSession::activate()
{
    const QString windows =
        probe::output(u"xdotool"_s, {u"search"_s, u"--onlyvisible"_s, u"--pid"_s, QString::number(target->pid())});
    // The search prints one id per line and may find several windows; the first is taken. With no
    // visible window the result is empty and the call fails instead of activating nothing.
    const QString window = windows.section(u'\n', 0, 0).trimmed();
    return !window.isEmpty() && probe::xdotool({u"windowactivate"_s, u"--sync"_s, window})
        && probe::waitUntilActive(target->pid());
}

// Lines count from zero: selectLine(1) sends ctrl+Home, Down, Home, shift+End and so selects the
// second line without its line break. All keys go in one call, which keeps their order.
bool ParloSession::selectLine(int line)
{
    QStringList keys{u"key"_s, u"ctrl+Home"_s};
    for (int i = 0; i < line; ++i)
        keys << u"Down"_s;
    keys << u"Home"_s << u"shift+End"_s;
    return probe::xdotool(keys);
}

// Finds the first occurrence and returns its start and end, or {-1, -1} if there is none.
std::pair<int, int> ParloSession::span(const QString &needle) const
{
    const QString all = probe::text(editor.get());
    const qsizetype at = all.indexOf(needle);
    if (at < 0)
        return {-1, -1};
    // QString counts UTF-16 units, the accessibility interface counts characters. In "😀 hi" the
    // search finds "hi" at 3, but the emoji is one character, so the span is {2, 4}.
    const auto start = static_cast<int>(all.left(at).toUcs4().size());
    return {start, start + static_cast<int>(needle.toUcs4().size())};
}

atspi::Object<AtspiAccessible> ParloSession::window(const QString &title)
{
    atspi::Object<AtspiAccessible> app = probe::application(parlo->pid());
    // Without an application the count is 0 and an error reports -1; either way both loops are
    // skipped and the result is null.
    const gint count = app ? atspi_accessible_get_child_count(app.get(), nullptr) : 0;
    for (gint i = 0; i < count; ++i) {
        atspi::Object<AtspiAccessible> child(atspi_accessible_get_child_at_index(app.get(), i, nullptr));
        if (!child || probe::name(child.get()) != title)
            continue;
        // A matching title is not enough, since a hidden window can remain in the tree; it must
        // also be showing. The search goes on past a hidden one of the same title.
        atspi::Object<AtspiStateSet> states(atspi_accessible_get_state_set(child.get()));
        if (states && atspi_state_set_contains(states.get(), ATSPI_STATE_SHOWING))
            return child;
    }
    // In a Wayland session the panels are parts of one surface, not windows of their own.
    for (gint i = 0; i < count; ++i) {
        atspi::Object<AtspiAccessible> child(atspi_accessible_get_child_at_index(app.get(), i, nullptr));
        const gint parts = child ? atspi_accessible_get_child_count(child.get(), nullptr) : 0;
        for (gint j = 0; j < parts; ++j) {
            atspi::Object<AtspiAccessible> part(atspi_accessible_get_child_at_index(child.get(), j, nullptr));
            if (!part || probe::name(part.get()) != title)
                continue;
            atspi::Object<AtspiStateSet> states(atspi_accessible_get_state_set(part.get()));
            if (states && atspi_state_set_contains(states.get(), ATSPI_STATE_SHOWING))
                return part;
        }
    }
    return nullptr;
}

bool ParloSession::active(const QString &title)
{
    const atspi::Object<AtspiAccessible> found = window(title);
    // A window that is not showing yields no state set and therefore counts as not active.
    atspi::Object<AtspiStateSet> states(found ? atspi_accessible_get_state_set(found.get()) : nullptr);
    return states && atspi_state_set_contains(states.get(), ATSPI_STATE_ACTIVE);
}

atspi::Object<AtspiAccessible> ParloSession::waitFor(const QString &title, AtspiRole role, const QString &name,
                                                     std::chrono::milliseconds limit)
{
    atspi::Object<AtspiAccessible> found;
    probe::waitFor(
        [&] {
            // The window is looked up anew at each try, as it may appear or be replaced during the
            // wait. `found` keeps the result of the last try, so running out of time returns null.
            atspi::Object<AtspiAccessible> panel = window(title);
            found = panel ? probe::findShowing(panel.get(), role, name) : nullptr;
            return found != nullptr;
        },
        limit);
    return found;
}

atspi::Object<AtspiAccessible> ParloSession::waitForAnywhere(AtspiRole role, const QString &name,
                                                             std::chrono::milliseconds limit)
{
    atspi::Object<AtspiAccessible> found;
    probe::waitFor(
        [&] {
            // Searches from the application itself instead of a titled window. quitFromMenuBar()
            // uses this for the entry of the menu it has just opened.
            atspi::Object<AtspiAccessible> app = probe::application(parlo->pid());
            found = app ? probe::findShowing(app.get(), role, name) : nullptr;
            return found != nullptr;
        },
        limit);
    return found;
}

bool ParloSession::clickAnywhere(AtspiRole role, const QString &name)
{
    const atspi::Object<AtspiAccessible> control = waitForAnywhere(role, name);
    if (!control) {
        ADD_FAILURE() << "no " << name.toStdString() << " on the screen";
        return false;
    }
    return probe::click(centre(control.get()));
}

bool ParloSession::quitFromMenuBar()
{
    // The menu bar's first menu is the status menu, titled like the window.
    if (!click(settingsTitle, ATSPI_ROLE_MENU_ITEM, settingsTitle)
        || !clickAnywhere(ATSPI_ROLE_MENU_ITEM, u"Quit Kestrin Parlo"_s))
        return false;
    // The first click opens the menu and the second chooses the entry; success also needs the
    // program to end with exit code 0.
    return parlo->waitForEnd() == 0;
}

bool ParloSession::click(const QString &title, AtspiRole role, const QString &name)
{
    const atspi::Object<AtspiAccessible> control = waitFor(title, role, name);
    if (!control) {
        // The failure names the control and the window, which the false seen by the caller's
        // assertion would not tell.
        ADD_FAILURE() << "no " << name.toStdString() << " in " << title.toStdString();
        return false;
    }
    return probe::click(centre(control.get()));
}

QString ParloSession::textOf(const QString &title, const QString &name)
{
    const atspi::Object<AtspiAccessible> control = waitFor(title, ATSPI_ROLE_TEXT, name);
    // An empty result can mean an empty field or, after the full wait, no such field.
    return control ? probe::text(control.get()) : QString();
}

bool ParloSession::showsNow(const QString &title, AtspiRole role, const QString &name)
{
    // Looks once and does not wait. That suits a check that something is absent, where waitFor()
    // would spend its whole limit.
    const atspi::Object<AtspiAccessible> panel = window(title);
    return panel && probe::findShowing(panel.get(), role, name);
}

bool ParloSession::says(const QString &title, const QString &text, std::chrono::milliseconds limit)
{
    return waitFor(title, ATSPI_ROLE_LABEL, text, limit) != nullptr;
}

bool ParloSession::openRing(const QString &keys, const QString &caption, QPoint at)
{
    // The pointer moves before the shortcut is pressed because the ring opens centred on it.
    if (!probe::xdotool({u"mousemove"_s, QString::number(at.x()), QString::number(at.y())})
        || !probe::xdotool({u"key"_s, keys}))
        return false;
    const bool open = waitFor(ringTitle, ATSPI_ROLE_PUSH_BUTTON, caption) != nullptr;
    // The picture is taken whether or not the ring came up, so a failure can be seen in it.
    step(u"ring"_s);
    return open;
}

bool ParloSession::choose(const QString &action)
{
    if (!openRing() || !click(ringTitle, ATSPI_ROLE_PUSH_BUTTON, action))
        return false;
    // Waits for the result panel alone, not for a draft in it; draftShown() does that.
    const bool open = probe::waitFor([&] { return shown(resultTitle); });
    step(u"chosen"_s);
    return open;
}

bool ParloSession::draftShown(const QString &draft)
{
    // Compares the whole text, so a draft that is still incomplete keeps the wait going. textOf()
    // waits for the field by itself, so a single try can take as long as its own limit.
    const bool shownNow = probe::waitFor([&] { return textOf(resultTitle, u"Draft"_s) == draft; });
    step(u"draft"_s);
    if (!shownNow)
        ADD_FAILURE() << "the panel shows " << textOf(resultTitle, u"Draft"_s).toStdString();
    return shownNow;
}

bool ParloSession::overlayClosed()
{
    // All three must be gone in the same try, so a change from one to another does not count as
    // closed. It is also true if none was ever open.
    return probe::waitFor([&] { return !shown(ringTitle) && !shown(resultTitle) && !shown(editorTitle); });
}

QString ParloSession::clipboard()
{
    // Reads the clipboard through the test's own Qt application. Text copied by the program may
    // arrive late, so the callers poll this.
    return QGuiApplication::clipboard()->text();
}

} // namespace parlo::e2e
