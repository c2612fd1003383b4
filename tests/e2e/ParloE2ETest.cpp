// The whole program as a user meets it: the real parlo against the reference service, with
// mousepad (or a GTK password field) holding the text. Everything is driven the way a person
// drives it, keys and clicks through XTest; what parlo shows is read back through its
// accessible tree, the editor's text through AT-SPI, and every step leaves a picture of the
// screen in the test's folder.
#include "DesktopProbe.h"
#include "ParloAPI.h"
#include "ServiceProcess.h"

#include <gtest/gtest.h>

#include <QClipboard>
#include <QDir>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <memory>

using namespace parlo;
using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

const QString token = u"e2e-session-token"_s;
const QString ringTitle = u"Kestrin Parlo menu"_s;
const QString resultTitle = u"Kestrin Parlo draft"_s;
const QString editorTitle = u"Kestrin Parlo Saved editor"_s;
const QString settingsTitle = u"Kestrin Parlo"_s;

// A note of three lines; the middle one is the sentence the user works on.
const QString firstLine = u"First line stays as it is."_s;
const QString sentence = u"Please send the invoice for the cake today."_s;
const QString lastLine = u"Last line stays as well."_s;
const QString note = firstLine + u'\n' + sentence + u'\n' + lastLine + u'\n';

// Where the pointer rests when the shortcut is pressed: over the editor, away from the
// screen's edges, so the ring is centred on it.
const QPoint ringSpot(640, 420);

// What the reference service writes for the demo account's bakery profile.
QString replyDraft(const QString &text)
{
    return u"Reply from Kestrin Bakery (warm and friendly, English):\n"_s + text;
}

QString translationDraft(const QString &target, const QString &text)
{
    return u"Translation into %1 for Kestrin Bakery (warm and friendly):\n"_s.arg(target) + text;
}

// The preferences a user who has agreed to the AI processing has.
QJsonObject consenting()
{
    return {{u"consent"_s, true}, {u"activeProfileId"_s, u"bakery"_s}};
}

bool run(const QString &program, const QStringList &arguments, const QByteArray &input = {})
{
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForStarted(5000))
        return false;
    process.write(input);
    process.closeWriteChannel();
    return process.waitForFinished(10000) && process.exitStatus() == QProcess::NormalExit
        && process.exitCode() == 0;
}

QPoint centre(AtspiAccessible *accessible)
{
    return probe::extents(accessible).center();
}

// One scenario: the service, the keyring and the preferences as the user left them, parlo
// started against them, and the application the user works in.
class ParloUser : public ::testing::Test {
protected:
    struct Start {
        bool signedIn = true;
        QJsonObject preferences = consenting();
    };

    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        const ::testing::TestInfo *test = ::testing::UnitTest::GetInstance()->current_test_info();
        QString name = QString::fromUtf8(test->test_suite_name()) + u'.' + QString::fromUtf8(test->name());
        name.replace(u'/', u'_');
        const QString root = qEnvironmentVariable("PARLO_E2E_SCREENSHOTS");
        // Without a folder the pictures go with the temporary one.
        steps = QDir(root.isEmpty() ? dir.path() : root).filePath(name);
        QDir(steps).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(steps));
    }

    void TearDown() override
    {
        step(u"end"_s);
        // parlo goes first, so nothing of it reaches for the editor or the service.
        parlo.reset();
        target.reset();
        service.reset();
    }

    // Saves a picture of the screen as it is now, numbered in the order of the steps.
    void step(const QString &what)
    {
        const QString file = u"%1-%2.png"_s.arg(++stepCount, 2, 10, QChar(u'0')).arg(what);
        EXPECT_TRUE(probe::screenshot(QDir(steps).filePath(file))) << file.toStdString();
    }

    // The service answers a job at its first poll; parlo starts with the keyring and the
    // preferences of `how` and is ready once it listens for the shortcut.
    bool start(const Start &how)
    {
        service = std::make_unique<ServiceProcess>(ServiceProcess::Options{
            {u"--seed-token"_s, token, u"--job-polls"_s, u"0"_s}, true});
        if (!service->isRunning()) {
            ADD_FAILURE() << service->errorString().toStdString();
            return false;
        }
        const QString base = service->baseUrl().toString();
        // The session's own configuration folder; never the user's.
        const QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
        const QString folder = config + u"/Kestrin Parlo"_s;
        if (config.isEmpty() || !QDir().mkpath(folder)
            || probe::writeFile(folder, u"preferences.json"_s,
                                QString::fromUtf8(QJsonDocument(how.preferences).toJson())).isEmpty()) {
            ADD_FAILURE() << "preferences not written";
            return false;
        }
        // The keyring item parlo reads its session from, as a sign-in leaves it.
        if (how.signedIn
            && !run(u"secret-tool"_s,
                    {u"store"_s, u"--label=Kestrin Parlo session"_s, u"service"_s,
                     ParloAPI::vaultService(QUrl(base)), u"account"_s, u"device-session"_s},
                    token.toUtf8())) {
            ADD_FAILURE() << "the token could not be put into the keyring";
            return false;
        }
        parlo = std::make_unique<probe::Program>(u"" PARLO_PROGRAM ""_s, QStringList{u"--test-server"_s, base});
        // The shortcut is grabbed before the program registers on the accessibility bus.
        if (!probe::waitFor([&] { return probe::application(parlo->pid()) != nullptr; }, 15s)) {
            ADD_FAILURE() << "parlo did not come up";
            return false;
        }
        // A signed-in program asks for the account at start; the answer is in long before a
        // user reaches for the shortcut.
        if (how.signedIn && !probe::waitFor([&] { return service->count(u"me"_s) > 0; }, 15s)) {
            ADD_FAILURE() << "parlo did not ask for the account";
            return false;
        }
        step(u"started"_s);
        return true;
    }

    // Mousepad with the text, in front and waiting for keys.
    bool openMousepad(const QString &text)
    {
        const QString file = probe::writeFile(dir.path(), u"note.txt"_s, text);
        target = std::make_unique<probe::Program>(u"mousepad"_s, QStringList{u"--disable-server"_s, file});
        editor = probe::waitForObject(target->pid(), ATSPI_ROLE_TEXT);
        return editor && probe::waitFor([&] { return probe::text(editor.get()) == text; }) && activate();
    }

    // The GTK window with a password field holding "hunter2 secret", in front.
    bool openPasswordField()
    {
        target = std::make_unique<probe::Program>(u"/usr/bin/python3"_s,
                                                  QStringList{u"" PARLO_GTK_ENTRY ""_s, u"--password"_s});
        editor = probe::waitForObject(target->pid(), ATSPI_ROLE_PASSWORD_TEXT);
        return editor && activate();
    }

    // Brings the user's application to the front, whatever window of parlo has the focus.
    bool activate()
    {
        const QString windows = probe::output(
            u"xdotool"_s, {u"search"_s, u"--onlyvisible"_s, u"--pid"_s, QString::number(target->pid())});
        const QString window = windows.section(u'\n', 0, 0).trimmed();
        return !window.isEmpty() && probe::xdotool({u"windowactivate"_s, u"--sync"_s, window})
            && probe::waitUntilActive(target->pid());
    }

    // Selects a whole line of the editor with the keyboard, as a user does.
    bool selectLine(int line)
    {
        QStringList keys{u"key"_s, u"ctrl+Home"_s};
        for (int i = 0; i < line; ++i)
            keys << u"Down"_s;
        keys << u"Home"_s << u"shift+End"_s;
        return probe::xdotool(keys);
    }

    // Brings mousepad to the front and selects the sentence of the note with the keyboard.
    bool selectSentence()
    {
        return activate() && selectLine(1)
            && probe::waitFor([&] { return probe::selection(editor.get()) == span(sentence); });
    }

    // The offsets of the needle in the editor, in code points as GTK counts them.
    std::pair<int, int> span(const QString &needle) const
    {
        const QString all = probe::text(editor.get());
        const qsizetype at = all.indexOf(needle);
        if (at < 0)
            return {-1, -1};
        const auto start = static_cast<int>(all.left(at).toUcs4().size());
        return {start, start + static_cast<int>(needle.toUcs4().size())};
    }

    // A window of parlo by its title, while it is on the screen.
    atspi::Object<AtspiAccessible> window(const QString &title)
    {
        atspi::Object<AtspiAccessible> app = probe::application(parlo->pid());
        const gint count = app ? atspi_accessible_get_child_count(app.get(), nullptr) : 0;
        for (gint i = 0; i < count; ++i) {
            atspi::Object<AtspiAccessible> child(atspi_accessible_get_child_at_index(app.get(), i, nullptr));
            if (!child || probe::name(child.get()) != title)
                continue;
            atspi::Object<AtspiStateSet> states(atspi_accessible_get_state_set(child.get()));
            if (states && atspi_state_set_contains(states.get(), ATSPI_STATE_SHOWING))
                return child;
        }
        return nullptr;
    }

    bool shown(const QString &title) { return window(title) != nullptr; }

    // Whether the window of parlo is on the screen and has the keyboard.
    bool active(const QString &title)
    {
        const atspi::Object<AtspiAccessible> found = window(title);
        atspi::Object<AtspiStateSet> states(found ? atspi_accessible_get_state_set(found.get()) : nullptr);
        return states && atspi_state_set_contains(states.get(), ATSPI_STATE_ACTIVE);
    }

    // An object on the screen in a window of parlo, once it is there.
    atspi::Object<AtspiAccessible> waitFor(const QString &title, AtspiRole role, const QString &name)
    {
        atspi::Object<AtspiAccessible> found;
        probe::waitFor([&] {
            atspi::Object<AtspiAccessible> panel = window(title);
            found = panel ? probe::findShowing(panel.get(), role, name) : nullptr;
            return found != nullptr;
        });
        return found;
    }

    // Clicks the middle of a control of parlo, once it is on the screen.
    bool click(const QString &title, AtspiRole role, const QString &name)
    {
        const atspi::Object<AtspiAccessible> control = waitFor(title, role, name);
        if (!control) {
            ADD_FAILURE() << "no " << name.toStdString() << " in " << title.toStdString();
            return false;
        }
        return probe::click(centre(control.get()));
    }

    // The text of a text control of parlo, once it is shown; empty when it is not.
    QString textOf(const QString &title, const QString &name)
    {
        const atspi::Object<AtspiAccessible> control = waitFor(title, ATSPI_ROLE_TEXT, name);
        return control ? probe::text(control.get()) : QString();
    }

    // Whether a control of parlo is on the screen now.
    bool showsNow(const QString &title, AtspiRole role, const QString &name)
    {
        const atspi::Object<AtspiAccessible> panel = window(title);
        return panel && probe::findShowing(panel.get(), role, name);
    }

    // Presses the shortcut with the pointer at the spot; true once the ring is on the screen.
    bool openRing()
    {
        if (!probe::xdotool({u"mousemove"_s, QString::number(ringSpot.x()), QString::number(ringSpot.y())})
            || !probe::xdotool({u"key"_s, u"alt+space"_s}))
            return false;
        const bool open = waitFor(ringTitle, ATSPI_ROLE_PUSH_BUTTON, u"Reply"_s) != nullptr;
        step(u"ring"_s);
        return open;
    }

    // Opens the ring and picks an action on it; true once the result panel shows.
    bool choose(const QString &action)
    {
        if (!openRing() || !click(ringTitle, ATSPI_ROLE_PUSH_BUTTON, action))
            return false;
        const bool open = probe::waitFor([&] { return shown(resultTitle); });
        step(u"chosen"_s);
        return open;
    }

    // Waits until the result panel shows the draft.
    bool draftShown(const QString &draft)
    {
        const bool shownNow = probe::waitFor([&] { return textOf(resultTitle, u"Draft"_s) == draft; });
        step(u"draft"_s);
        if (!shownNow)
            ADD_FAILURE() << "the panel shows " << textOf(resultTitle, u"Draft"_s).toStdString();
        return shownNow;
    }

    // Whether a label with the text comes on the screen in the window.
    bool says(const QString &title, const QString &text)
    {
        return waitFor(title, ATSPI_ROLE_LABEL, text) != nullptr;
    }

    bool overlayClosed()
    {
        return probe::waitFor([&] { return !shown(ringTitle) && !shown(resultTitle) && !shown(editorTitle); });
    }

    static QString clipboard() { return QGuiApplication::clipboard()->text(); }

    QTemporaryDir dir;
    QString steps;
    int stepCount = 0;
    std::unique_ptr<ServiceProcess> service;
    std::unique_ptr<probe::Program> parlo;
    std::unique_ptr<probe::Program> target;
    atspi::Object<AtspiAccessible> editor;
};

TEST_F(ParloUser, ReplyReplacesExactlyTheSelectedSentence)
{
    ASSERT_TRUE(openMousepad(note));
    ASSERT_TRUE(start({}));
    // A first look at the ring, closed again with Escape: the editor gets its keys back.
    ASSERT_TRUE(activate());
    ASSERT_TRUE(openRing());
    ASSERT_TRUE(probe::xdotool({u"key"_s, u"Escape"_s}));
    ASSERT_TRUE(overlayClosed());
    ASSERT_TRUE(selectSentence());

    ASSERT_TRUE(openRing());
    // Centred on the pointer.
    const atspi::Object<AtspiAccessible> ring = window(ringTitle);
    ASSERT_TRUE(ring);
    const QPoint middle = probe::extents(ring.get()).center();
    EXPECT_LE((middle - ringSpot).manhattanLength(), 2) << middle.x() << ',' << middle.y();

    ASSERT_TRUE(click(ringTitle, ATSPI_ROLE_PUSH_BUTTON, u"Reply"_s));
    ASSERT_TRUE(draftShown(replyDraft(sentence)));
    EXPECT_EQ(textOf(resultTitle, u"Selected text"_s), sentence);
    EXPECT_EQ(probe::text(editor.get()), note) << "nothing is written before Insert";

    ASSERT_TRUE(click(resultTitle, ATSPI_ROLE_PUSH_BUTTON, u"Insert"_s));
    const QString expected = firstLine + u'\n' + replyDraft(sentence) + u'\n' + lastLine + u'\n';
    EXPECT_TRUE(probe::waitFor([&] { return probe::text(editor.get()) == expected; }))
        << probe::text(editor.get()).toStdString();
    EXPECT_TRUE(overlayClosed());
    step(u"inserted"_s);
    EXPECT_EQ(service->count(u"generate"_s), 1);
    const QJsonObject sent = service->stats()[u"last"_s][u"generate"_s][u"json"_s].toObject();
    EXPECT_EQ(sent[u"text"_s].toString(), sentence);
    EXPECT_EQ(sent[u"action"_s].toString(), u"reply"_s);
}

// The user moves the selection while the draft is being read: Insert must not write over
// the new selection, and says how to go on.
TEST_F(ParloUser, InsertIsRefusedOnceTheSelectionChanged)
{
    ASSERT_TRUE(openMousepad(note));
    ASSERT_TRUE(start({}));
    ASSERT_TRUE(selectSentence());
    ASSERT_TRUE(choose(u"Reply"_s));
    ASSERT_TRUE(draftShown(replyDraft(sentence)));

    // Meanwhile the selection in the editor has become the first line.
    const std::pair<int, int> first = span(firstLine);
    ASSERT_TRUE(probe::select(editor.get(), first.first, first.second));
    ASSERT_TRUE(probe::waitFor([&] { return probe::selection(editor.get()) == first; }));

    ASSERT_TRUE(click(resultTitle, ATSPI_ROLE_PUSH_BUTTON, u"Insert"_s));
    EXPECT_TRUE(says(resultTitle,
                     u"The original selection changed. Copy the draft and paste it where you need it."_s));
    step(u"refused"_s);
    EXPECT_EQ(probe::text(editor.get()), note);
    // The draft stays for copying.
    EXPECT_TRUE(shown(resultTitle));
    EXPECT_EQ(textOf(resultTitle, u"Draft"_s), replyDraft(sentence));
}

TEST_F(ParloUser, TranslateWithAChosenTargetAndCopy)
{
    ASSERT_TRUE(openMousepad(note));
    ASSERT_TRUE(start({}));
    ASSERT_TRUE(selectSentence());
    ASSERT_TRUE(choose(u"Translate"_s));
    ASSERT_TRUE(draftShown(translationDraft(u"English"_s, sentence)));

    // The target picker, which shows the current target: open it, type the first letter of
    // the language, confirm.
    const atspi::Object<AtspiAccessible> picker = waitFor(resultTitle, ATSPI_ROLE_COMBO_BOX, u"English"_s);
    ASSERT_TRUE(picker);
    ASSERT_TRUE(probe::click(centre(picker.get())));
    step(u"picker"_s);
    ASSERT_TRUE(probe::xdotool({u"type"_s, u"D"_s}));
    ASSERT_TRUE(probe::xdotool({u"key"_s, u"Return"_s}));
    ASSERT_TRUE(waitFor(resultTitle, ATSPI_ROLE_COMBO_BOX, u"Deutsch"_s));
    ASSERT_TRUE(click(resultTitle, ATSPI_ROLE_PUSH_BUTTON, u"Generate"_s));
    ASSERT_TRUE(draftShown(translationDraft(u"Deutsch"_s, sentence)));
    EXPECT_EQ(service->stats()[u"last"_s][u"generate"_s][u"json"_s][u"translationTarget"_s].toString(),
              u"Deutsch"_s);

    QGuiApplication::clipboard()->setText(u"before"_s);
    ASSERT_TRUE(click(resultTitle, ATSPI_ROLE_PUSH_BUTTON, u"Copy"_s));
    EXPECT_TRUE(probe::waitFor([&] { return clipboard() == translationDraft(u"Deutsch"_s, sentence); }))
        << clipboard().toStdString();
    EXPECT_TRUE(says(resultTitle, u"Copied"_s));
    step(u"copied"_s);
    // Copying leaves the editor and the panel as they were.
    EXPECT_EQ(probe::text(editor.get()), note);
    EXPECT_EQ(probe::selection(editor.get()), span(sentence));
    EXPECT_TRUE(shown(resultTitle));
}

// Text typed with the wrong keyboard layout comes back in the right one, without the service.
TEST_F(ParloUser, FixLayoutConvertsTheTypedWordInPlace)
{
    QJsonObject preferences = consenting();
    preferences[u"menu"_s] = QJsonObject{{u"layoutPair"_s, QJsonArray{u"en"_s, u"uk"_s}}};
    ASSERT_TRUE(openMousepad(QString()));
    ASSERT_TRUE(start({true, preferences}));
    ASSERT_TRUE(activate());
    ASSERT_TRUE(probe::xdotool({u"type"_s, u"ghbdsn"_s}));
    ASSERT_TRUE(probe::xdotool({u"key"_s, u"shift+Home"_s}));
    ASSERT_TRUE(probe::waitFor([&] { return probe::selection(editor.get()) == std::pair{0, 6}; }));

    ASSERT_TRUE(choose(u"Fix layout"_s));
    ASSERT_TRUE(draftShown(u"привіт"_s));
    EXPECT_TRUE(says(resultTitle, u"English · QWERTY"_s));
    EXPECT_TRUE(says(resultTitle, u"Українська · ЙЦУКЕН"_s));

    ASSERT_TRUE(click(resultTitle, ATSPI_ROLE_PUSH_BUTTON, u"Insert"_s));
    EXPECT_TRUE(probe::waitFor([&] { return probe::text(editor.get()) == u"привіт"_s; }))
        << probe::text(editor.get()).toStdString();
    EXPECT_TRUE(overlayClosed());
    step(u"inserted"_s);
    EXPECT_EQ(service->count(u"generate"_s), 0);
}

// What the user has in front of them when they ask for a reply that cannot be made: the
// result panel says why, or the settings window comes forward in place of the overlay, at
// the place where the user can put things right.
struct Refusal {
    const char *name;
    bool signedIn;
    bool consent;
    enum class Field { selectedSentence, noSelection, password } field;
    enum class Where { panel, settings } where;
    AtspiRole role; // of what shows the text
    const char16_t *text;
};

void PrintTo(const Refusal &refusal, std::ostream *out)
{
    *out << refusal.name;
}

const Refusal refusals[] = {
    {"NoSelection", true, true, Refusal::Field::noSelection, Refusal::Where::panel, ATSPI_ROLE_LABEL,
     u"Select text in another app, or choose Use copied text."},
    // A password is never read, so there is nothing to work on.
    {"PasswordField", true, true, Refusal::Field::password, Refusal::Where::panel, ATSPI_ROLE_LABEL,
     u"Select text in another app, or choose Use copied text."},
    {"ConsentOff", true, false, Refusal::Field::selectedSentence, Refusal::Where::settings, ATSPI_ROLE_LABEL,
     u"Enable requested AI processing in Settings first."},
    {"SignedOut", false, true, Refusal::Field::selectedSentence, Refusal::Where::settings, ATSPI_ROLE_PUSH_BUTTON,
     u"Sign in with Google or email"},
};

class ParloRefusal : public ParloUser, public ::testing::WithParamInterface<Refusal> {};

TEST_P(ParloRefusal, ShowsWhyAndSendsNothing)
{
    const Refusal &row = GetParam();
    QJsonObject preferences = consenting();
    preferences[u"consent"_s] = row.consent;
    QString before;
    if (row.field == Refusal::Field::password) {
        ASSERT_TRUE(openPasswordField());
        before = probe::text(editor.get());
        ASSERT_TRUE(start({row.signedIn, preferences}));
        ASSERT_TRUE(activate());
        ASSERT_TRUE(probe::xdotool({u"key"_s, u"ctrl+a"_s}));
    } else {
        before = note;
        ASSERT_TRUE(openMousepad(note));
        ASSERT_TRUE(start({row.signedIn, preferences}));
        if (row.field == Refusal::Field::selectedSentence) {
            ASSERT_TRUE(selectSentence());
        } else {
            ASSERT_TRUE(activate());
            ASSERT_TRUE(probe::xdotool({u"key"_s, u"ctrl+End"_s}));
        }
    }
    step(u"selected"_s);

    ASSERT_TRUE(openRing());
    ASSERT_TRUE(click(ringTitle, ATSPI_ROLE_PUSH_BUTTON, u"Reply"_s));
    const QString text = QString::fromUtf16(row.text);
    if (row.where == Refusal::Where::panel) {
        ASSERT_TRUE(probe::waitFor([&] { return shown(resultTitle); }));
        EXPECT_TRUE(waitFor(resultTitle, row.role, text));
        // Signed in: the panel offers the account's business profiles.
        EXPECT_TRUE(waitFor(resultTitle, ATSPI_ROLE_COMBO_BOX, u"Bakery"_s));
    } else {
        EXPECT_TRUE(overlayClosed());
        EXPECT_TRUE(probe::waitFor([&] { return active(settingsTitle); })) << "the settings window stayed behind";
        EXPECT_TRUE(waitFor(settingsTitle, row.role, text));
    }
    // A job would have been asked for at the click; give its request the time to arrive.
    probe::waitFor([] { return false; }, 1s);
    step(u"refused"_s);
    EXPECT_FALSE(showsNow(resultTitle, ATSPI_ROLE_TEXT, u"Draft"_s));
    if (row.field == Refusal::Field::password) {
        EXPECT_EQ(textOf(resultTitle, u"Selected text"_s), QString()) << "the password was read";
    }
    EXPECT_EQ(service->count(u"generate"_s), 0);
    EXPECT_EQ(service->count(u"jobs"_s), 0);
    EXPECT_EQ(probe::text(editor.get()), before);
}

INSTANTIATE_TEST_SUITE_P(Cases, ParloRefusal, ::testing::ValuesIn(refusals),
                         [](const auto &param) { return std::string(param.param.name); });

// A quick insert made in the ring's editor is a digit away afterwards; a deletion can be undone.
TEST_F(ParloUser, QuickInsertAddedCopiedDeletedAndRestored)
{
    const QString link = u"https://kestrin.example/menu"_s;
    ASSERT_TRUE(openMousepad(note));
    ASSERT_TRUE(start({}));
    ASSERT_TRUE(activate());

    // The first slot is empty: its digit opens the editor for it.
    ASSERT_TRUE(openRing());
    ASSERT_TRUE(probe::xdotool({u"key"_s, u"1"_s}));
    ASSERT_TRUE(says(editorTitle, u"Add item · 1"_s));
    step(u"editor"_s);
    ASSERT_TRUE(click(editorTitle, ATSPI_ROLE_TEXT, u"Short label"_s));
    ASSERT_TRUE(probe::xdotool({u"type"_s, u"Menu"_s}));
    ASSERT_TRUE(click(editorTitle, ATSPI_ROLE_TEXT, u"Link or reusable text"_s));
    ASSERT_TRUE(probe::xdotool({u"type"_s, link}));
    step(u"typed"_s);
    ASSERT_TRUE(click(editorTitle, ATSPI_ROLE_PUSH_BUTTON, u"Save"_s));
    ASSERT_TRUE(probe::waitFor([&] { return !shown(editorTitle); }));
    EXPECT_TRUE(waitFor(ringTitle, ATSPI_ROLE_PUSH_BUTTON, u"1: Menu"_s));
    step(u"saved"_s);
    ASSERT_TRUE(probe::xdotool({u"key"_s, u"Escape"_s}));
    ASSERT_TRUE(overlayClosed());

    // Reopened, the digit copies it and closes the ring.
    QGuiApplication::clipboard()->setText(u"before"_s);
    ASSERT_TRUE(openRing());
    ASSERT_TRUE(probe::xdotool({u"key"_s, u"1"_s}));
    EXPECT_TRUE(probe::waitFor([&] { return clipboard() == link; })) << clipboard().toStdString();
    EXPECT_TRUE(overlayClosed());
    step(u"copied"_s);

    // Deleted from the ring's slots, then brought back with Undo.
    ASSERT_TRUE(openRing());
    ASSERT_TRUE(click(ringTitle, ATSPI_ROLE_PUSH_BUTTON, u"Saved"_s));
    ASSERT_TRUE(click(ringTitle, ATSPI_ROLE_PUSH_BUTTON, u"Delete item: 1"_s));
    EXPECT_TRUE(says(ringTitle, u"Item deleted"_s));
    EXPECT_TRUE(waitFor(ringTitle, ATSPI_ROLE_PUSH_BUTTON, u"1: Empty slot"_s));
    step(u"deleted"_s);
    ASSERT_TRUE(click(ringTitle, ATSPI_ROLE_PUSH_BUTTON, u"Undo"_s));
    EXPECT_TRUE(waitFor(ringTitle, ATSPI_ROLE_PUSH_BUTTON, u"1: Menu"_s));
    step(u"restored"_s);
    QGuiApplication::clipboard()->setText(u"before"_s);
    ASSERT_TRUE(probe::xdotool({u"key"_s, u"1"_s}));
    EXPECT_TRUE(probe::waitFor([&] { return clipboard() == link; })) << clipboard().toStdString();
    EXPECT_EQ(probe::text(editor.get()), note);
    EXPECT_EQ(service->count(u"generate"_s), 0);
}

} // namespace
