#include "AtspiElement.h"
#include "AtspiSelectionService.h"
#include "DesktopProbe.h"
#include "ToolkitText.h"
#include "XcbKeyGrabber.h"

#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QFile>
#include <QLineEdit>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>

#include <csignal>
#include <functional>

using namespace parlo;
using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

const QString original = u"Hello world привет café 😀 end\nsecond line here\nthird line\n"_s;

void setAccessibilityEnabled(bool enabled)
{
    QDBusMessage call = QDBusMessage::createMethodCall(u"org.a11y.Bus"_s, u"/org/a11y/bus"_s,
                                                       u"org.freedesktop.DBus.Properties"_s, u"Set"_s);
    call << u"org.a11y.Status"_s << u"IsEnabled"_s << QVariant::fromValue(QDBusVariant(enabled));
    QDBusConnection::sessionBus().call(call);
}

// An editor of another toolkit, started with `original` and waiting for the tests.
struct Target {
    const char *name;
    ToolkitText::Units units;
    std::unique_ptr<probe::Program> (*start)(const QString &file);
    // While another client holds the keyboard, the toolkit takes the focus away from the
    // whole window: GTK does, Qt ignores such grabs.
    bool grabTakesTheFocus;
};

std::unique_ptr<probe::Program> startMousepad(const QString &file)
{
    return std::make_unique<probe::Program>(u"mousepad"_s, QStringList{u"--disable-server"_s, file});
}

std::unique_ptr<probe::Program> startQtTarget(const QString &file)
{
    return std::make_unique<probe::Program>(u"" PARLO_QT_TARGET ""_s, QStringList{file},
                                            QStringList{u"QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1"_s});
}

void PrintTo(const Target &value, std::ostream *out)
{
    *out << value.name;
}

const Target targets[] = {
    {"Mousepad", ToolkitText::Units::codePoints, startMousepad, true},
    {"Qt", ToolkitText::Units::utf16, startQtTarget, false},
};

class SelectionTest : public ::testing::TestWithParam<Target> {
protected:
    void SetUp() override
    {
        service.requestPermission();
        ASSERT_TRUE(dir.isValid());
        const QString file = probe::writeFile(dir.path(), u"note.txt"_s, original);
        ASSERT_FALSE(file.isEmpty());
        program = GetParam().start(file);
        ASSERT_TRUE(program->running());
        editor = probe::waitForObject(program->pid(), ATSPI_ROLE_TEXT);
        ASSERT_TRUE(editor);
        ASSERT_TRUE(probe::waitUntilActive(program->pid()));
        ASSERT_TRUE(probe::waitFor([&] { return probe::text(editor.get()) == original; }));
    }

    // Offsets of the occurrence of needle in the editor's units.
    std::pair<int, int> span(const QString &needle, qsizetype from = 0) const
    {
        const qsizetype at = original.indexOf(needle, from);
        const auto units = GetParam().units;
        const auto start = static_cast<int>(ToolkitText::length(QStringView(original).left(at), units));
        return {start, start + static_cast<int>(ToolkitText::length(needle, units))};
    }

    std::optional<SelectionContext> selectAndCapture(const QString &needle, qsizetype from = 0)
    {
        const auto [start, end] = span(needle, from);
        if (!probe::select(editor.get(), start, end))
            return std::nullopt;
        std::optional<SelectionContext> context;
        // The selection reaches the editor asynchronously.
        probe::waitFor([&] {
            context = service.capture();
            return context && context->text == needle;
        }, 5s);
        return context;
    }

    AtspiSelectionService service;
    QTemporaryDir dir;
    std::unique_ptr<probe::Program> program;
    atspi::Object<AtspiAccessible> editor;
};

TEST_P(SelectionTest, CapturesTextRangeBoundsAndProcess)
{
    const std::optional<SelectionContext> word = selectAndCapture(u"привет"_s);
    ASSERT_TRUE(word);
    EXPECT_EQ(word->text, u"привет"_s);
    const auto [start, end] = span(u"привет"_s);
    EXPECT_EQ(word->range, (TextRange{start, end - start}));
    EXPECT_EQ(word->pid, program->pid());
    ASSERT_TRUE(word->bounds);

    // The rectangle lies inside the editor and its window, where the text is drawn.
    const QRect window = probe::activeWindowGeometry();
    const QRect area = probe::extents(editor.get());
    EXPECT_TRUE(QRectF(window).contains(*word->bounds));
    EXPECT_TRUE(QRectF(area).contains(*word->bounds));
    EXPECT_GT(word->bounds->width(), 10);

    // A later word of the same line lies to the right; a word two lines down lies lower.
    const std::optional<SelectionContext> right = selectAndCapture(u"end"_s);
    ASSERT_TRUE(right && right->bounds);
    EXPECT_GT(right->bounds->left(), word->bounds->right());
    EXPECT_NEAR(right->bounds->center().y(), word->bounds->center().y(), 2);
    const std::optional<SelectionContext> below = selectAndCapture(u"third"_s);
    ASSERT_TRUE(below && below->bounds);
    EXPECT_GT(below->bounds->top(), word->bounds->bottom() + word->bounds->height() / 2);
    EXPECT_LT(below->bounds->left(), word->bounds->left());
}

TEST_P(SelectionTest, CountsRangesInTheToolkitsUnits)
{
    const std::optional<SelectionContext> context = selectAndCapture(u"café 😀 end"_s);
    ASSERT_TRUE(context);
    const qint64 expected = GetParam().units == ToolkitText::Units::utf16 ? 11 : 10;
    EXPECT_EQ(context->range->length, expected);
}

TEST_P(SelectionTest, BlankSelectionsGiveNothingAndTextKeepsItsBlanks)
{
    // Plain names rather than a structured binding: lambdas below capture them.
    const auto [spanStart, spanEnd] = span(u" "_s);
    const int start = spanStart;
    const int end = spanEnd;
    ASSERT_TRUE(probe::select(editor.get(), start, end));
    // Give the editor time to take the selection, then make sure nothing is captured.
    ASSERT_TRUE(probe::waitFor([&] {
        atspi::Object<AtspiText> t(atspi_accessible_get_text_iface(editor.get()));
        atspi::Buffer<AtspiRange> r(atspi_text_get_selection(t.get(), 0, nullptr));
        return r && r->start_offset == start && r->end_offset == end;
    }));
    EXPECT_FALSE(service.capture().has_value());

    const std::optional<SelectionContext> padded = selectAndCapture(u" end\nsecond "_s);
    ASSERT_TRUE(padded);
    EXPECT_EQ(padded->text, u" end\nsecond "_s);
}

TEST_P(SelectionTest, InsertReplacesExactlyTheCapturedSelection)
{
    const std::optional<SelectionContext> context = selectAndCapture(u"привет"_s);
    ASSERT_TRUE(context);
    const QString draft = u"Здравствуй, мир 👋🏽 ça va"_s;
    ASSERT_EQ(service.insert(draft, *context), InsertResult::inserted);
    QString expected = original;
    expected.replace(u"привет"_s, draft);
    EXPECT_TRUE(probe::waitFor([&] { return probe::text(editor.get()) == expected; }, 3s))
        << probe::text(editor.get()).toStdString();

    // The same context again: its selection is gone, so nothing more happens.
    EXPECT_EQ(service.insert(u"again"_s, *context), InsertResult::changed);
    EXPECT_EQ(probe::text(editor.get()), expected);
}

TEST_P(SelectionTest, InsertRefusesWhenTheUserSelectedSomethingElse)
{
    const std::optional<SelectionContext> context = selectAndCapture(u"line"_s);
    ASSERT_TRUE(context);

    // The same text somewhere else.
    const std::optional<SelectionContext> elsewhere = selectAndCapture(u"line"_s, original.indexOf(u"third"_s));
    ASSERT_TRUE(elsewhere);
    ASSERT_NE(elsewhere->range, context->range);
    EXPECT_EQ(service.insert(u"draft"_s, *context), InsertResult::changed);

    // A wider selection, made with the keyboard.
    ASSERT_TRUE(probe::xdotool({u"key"_s, u"--clearmodifiers"_s, u"shift+Left"_s}));
    ASSERT_TRUE(probe::waitFor([&] {
        std::optional<SelectionContext> now = service.capture();
        return now && now->text != u"line"_s;
    }));
    EXPECT_EQ(service.insert(u"draft"_s, *elsewhere), InsertResult::changed);
    EXPECT_EQ(probe::text(editor.get()), original);
}

// The shortcut's own key grab lasts as long as its key is held, and the ring captures in
// that time. The editor had the focus before the service started listening to focus events.
TEST_P(SelectionTest, CapturesWhileTheShortcutHoldsTheKeyboard)
{
    service.prepare();
    // Plain names rather than a structured binding: lambdas below capture them.
    const auto [spanStart, spanEnd] = span(u"second line"_s);
    const int start = spanStart;
    const int end = spanEnd;
    ASSERT_TRUE(probe::select(editor.get(), start, end));
    ASSERT_TRUE(probe::waitFor([&] { return probe::selection(editor.get()) == std::pair{start, end}; }));

    const std::unique_ptr<XcbKeyGrabber> grabber = XcbKeyGrabber::forApplication();
    ASSERT_TRUE(grabber && grabber->grab(38, 6144)); // Ctrl+Alt+J
    const auto release = qScopeGuard([] { probe::xdotool({u"keyup"_s, u"ctrl+alt+j"_s}); });
    ASSERT_TRUE(probe::xdotool({u"keydown"_s, u"ctrl+alt+j"_s}));
    if (GetParam().grabTakesTheFocus) {
        ASSERT_TRUE(probe::waitFor([&] {
            atspi::Object<AtspiStateSet> states(atspi_accessible_get_state_set(editor.get()));
            return !atspi_state_set_contains(states.get(), ATSPI_STATE_FOCUSED);
        })) << "the grab left the editor its focus";
    }
    const std::optional<SelectionContext> context = service.capture();
    ASSERT_TRUE(context);
    EXPECT_EQ(context->text, u"second line"_s);
    EXPECT_EQ(context->pid, program->pid());
}

INSTANTIATE_TEST_SUITE_P(Editors, SelectionTest, ::testing::ValuesIn(targets),
                         [](const auto &param) { return std::string(param.param.name); });

// A field that does not take the draft as given. Whatever went wrong, the field holds
// its own text again afterwards, selected as before, or the result says it was changed.
struct StubbornField {
    const char *name;
    QStringList options; // of gtk-entry.py
    QString text;
    QString selected;
    QString draft;
    InsertResult result;
    QString after;
};

void PrintTo(const StubbornField &value, std::ostream *out)
{
    *out << value.name;
}

const StubbornField stubbornFields[] = {
    {"MaximumLengthCutsTheDraft", {u"--max-length"_s, u"14"_s}, u"Hello world"_s, u"world"_s,
     u"everyone and more"_s, InsertResult::unwritable, u"Hello world"_s},
    // Our call times out, then the insertion runs there all the same.
    {"InsertionOutlastsOurWait", {u"--slow-word"_s, u"slow"_s}, u"Hello world"_s, u"world"_s, u"slow draft"_s,
     InsertResult::unwritable, u"Hello world"_s},
    // An input mask that took its first text before the mask was on.
    {"OriginalCannotGoBack", {u"--digits-only"_s}, u"Call 555 0100"_s, u"Call"_s, u"Ring"_s,
     InsertResult::altered, u" 555 0100"_s},
};

class StubbornFieldTest : public ::testing::TestWithParam<StubbornField> {};

TEST_P(StubbornFieldTest, FailedInsertPutsTheTextBackOrSaysTheFieldChanged)
{
    const StubbornField &field = GetParam();
    AtspiSelectionService service;
    service.requestPermission();
    probe::Program program(u"/usr/bin/python3"_s,
                           QStringList{u"" PARLO_GTK_ENTRY ""_s, u"--text"_s, field.text} + field.options);
    atspi::Object<AtspiAccessible> entry = probe::waitForObject(program.pid(), ATSPI_ROLE_TEXT);
    ASSERT_TRUE(entry);
    ASSERT_TRUE(probe::waitUntilActive(program.pid()));
    const auto at = static_cast<int>(field.text.indexOf(field.selected)); // ASCII: offsets are indices
    ASSERT_TRUE(probe::select(entry.get(), at, at + static_cast<int>(field.selected.size())));
    std::optional<SelectionContext> context;
    ASSERT_TRUE(probe::waitFor([&] {
        context = service.capture();
        return context && context->text == field.selected;
    }, 5s));

    EXPECT_EQ(service.insert(field.draft, *context), field.result);
    EXPECT_EQ(probe::text(entry.get()), field.after);
    if (field.result == InsertResult::unwritable) {
        std::optional<SelectionContext> again;
        EXPECT_TRUE(probe::waitFor([&] {
            again = service.capture();
            return again && again->range == context->range;
        }, 5s)) << "the same text is selected again";
    }
}

INSTANTIATE_TEST_SUITE_P(GtkEntries, StubbornFieldTest, ::testing::ValuesIn(stubbornFields),
                         [](const auto &param) { return std::string(param.param.name); });

// A sandboxed application (Flatpak, Snap) gives its window a pid from inside the sandbox,
// which the accessibility bus does not know; mousepad in a pid namespace of its own does
// the same. Optionally beside a stopped application that answers nothing, registered first.
struct Sandbox {
    const char *name;
    bool besideHungApplication;
};

void PrintTo(const Sandbox &value, std::ostream *out)
{
    *out << value.name;
}

const Sandbox sandboxes[] = {
    {"Alone", false},
    {"BesideHungApplication", true},
};

qint64 activeWindowPid()
{
    QProcess xdotool;
    xdotool.start(u"xdotool"_s, {u"getactivewindow"_s, u"getwindowpid"_s});
    xdotool.waitForFinished(5000);
    return QString::fromUtf8(xdotool.readAllStandardOutput()).trimmed().toLongLong();
}

class SandboxTest : public ::testing::TestWithParam<Sandbox> {};

TEST_P(SandboxTest, CapturesAndInsertsThroughTheActiveFrame)
{
    const QStringList ownNamespace{u"--pid"_s, u"--fork"_s, u"--mount-proc"_s, u"--kill-child"_s};
    if (QProcess::execute(u"unshare"_s, ownNamespace + QStringList{u"true"_s}) != 0)
        GTEST_SKIP() << "this user cannot make pid namespaces";
    AtspiSelectionService service;
    service.requestPermission();
    QTemporaryDir dir;
    const QString file = probe::writeFile(dir.path(), u"note.txt"_s, original);
    ASSERT_FALSE(file.isEmpty());

    std::unique_ptr<probe::Program> hung;
    if (GetParam().besideHungApplication) {
        hung = std::make_unique<probe::Program>(u"mousepad"_s, QStringList{u"--disable-server"_s, file});
        ASSERT_TRUE(probe::waitForObject(hung->pid(), ATSPI_ROLE_TEXT));
        ASSERT_TRUE(probe::waitUntilActive(hung->pid()));
        ASSERT_EQ(::kill(static_cast<pid_t>(hung->pid()), SIGSTOP), 0);
    }
    const auto resume = qScopeGuard([&] {
        if (hung)
            ::kill(static_cast<pid_t>(hung->pid()), SIGCONT);
    });
    probe::Program sandboxed(u"unshare"_s,
                             ownNamespace + QStringList{u"mousepad"_s, u"--disable-server"_s, file});
    const qint64 pid = probe::waitForChild(sandboxed.pid());
    ASSERT_GT(pid, 0);
    atspi::Object<AtspiAccessible> editor = probe::waitForObject(pid, ATSPI_ROLE_TEXT);
    ASSERT_TRUE(editor);
    ASSERT_TRUE(probe::waitUntilActive(pid));
    ASSERT_TRUE(probe::waitFor([&] { return probe::text(editor.get()) == original; }));
    ASSERT_NE(activeWindowPid(), pid) << "the window gives the pid it has inside its namespace";

    const auto at = static_cast<int>(original.indexOf(u"привет"_s)); // only ASCII before it
    ASSERT_TRUE(probe::select(editor.get(), at, at + 6));
    std::optional<SelectionContext> context;
    ASSERT_TRUE(probe::waitFor([&] {
        context = service.capture();
        return context && context->text == u"привет"_s;
    }, 5s));
    EXPECT_EQ(context->pid, pid);
    ASSERT_EQ(service.insert(u"bonjour"_s, *context), InsertResult::inserted);
    QString expected = original;
    expected.replace(u"привет"_s, u"bonjour"_s);
    EXPECT_EQ(probe::text(editor.get()), expected);
}

INSTANTIATE_TEST_SUITE_P(PidNamespaces, SandboxTest, ::testing::ValuesIn(sandboxes),
                         [](const auto &param) { return std::string(param.param.name); });

// A window manager that names no active window: XWayland while a Wayland window has the
// focus, or an X session without a manager that sets _NET_ACTIVE_WINDOW. The application
// with the focus is found through the accessibility bus alone, never the one behind it.
TEST(NoActiveWindow, CapturesAndInsertsInTheApplicationWithTheFocus)
{
    AtspiSelectionService service;
    service.requestPermission();
    QTemporaryDir dir;
    const QString behindFile = probe::writeFile(dir.path(), u"behind.txt"_s, u"left behind\n"_s);
    const QString file = probe::writeFile(dir.path(), u"note.txt"_s, original);
    ASSERT_FALSE(file.isEmpty());
    ASSERT_FALSE(behindFile.isEmpty());

    probe::Program behind(u"mousepad"_s, {u"--disable-server"_s, behindFile});
    atspi::Object<AtspiAccessible> behindEditor = probe::waitForObject(behind.pid(), ATSPI_ROLE_TEXT);
    ASSERT_TRUE(behindEditor);
    ASSERT_TRUE(probe::waitUntilActive(behind.pid()));
    ASSERT_TRUE(probe::select(behindEditor.get(), 0, 4));
    probe::Program front(u"mousepad"_s, {u"--disable-server"_s, file});
    atspi::Object<AtspiAccessible> editor = probe::waitForObject(front.pid(), ATSPI_ROLE_TEXT);
    ASSERT_TRUE(editor);
    ASSERT_TRUE(probe::waitUntilActive(front.pid()));
    ASSERT_TRUE(probe::waitFor([&] { return probe::text(editor.get()) == original; }));
    const auto at = static_cast<int>(original.indexOf(u"привет"_s));
    ASSERT_TRUE(probe::select(editor.get(), at, at + 6));

    // As XWayland leaves it: the property is there and names no window.
    ASSERT_EQ(QProcess::execute(u"xprop"_s, {u"-root"_s, u"-f"_s, u"_NET_ACTIVE_WINDOW"_s, u"32x"_s, u"-set"_s,
                                             u"_NET_ACTIVE_WINDOW"_s, u"0"_s}),
              0);
    ASSERT_EQ(activeWindowPid(), 0);
    std::optional<SelectionContext> context;
    ASSERT_TRUE(probe::waitFor([&] {
        context = service.capture();
        return context && !context->text.isEmpty();
    }, 5s));
    EXPECT_EQ(context->text, u"привет"_s);
    EXPECT_EQ(context->pid, front.pid());
    ASSERT_EQ(service.insert(u"bonjour"_s, *context), InsertResult::inserted);
    QString expected = original;
    expected.replace(u"привет"_s, u"bonjour"_s);
    EXPECT_EQ(probe::text(editor.get()), expected);
    EXPECT_EQ(probe::text(behindEditor.get()), u"left behind\n"_s);
}

// Every object of the process with the role, depth first, once there are at least count.
std::vector<atspi::Object<AtspiAccessible>> waitForObjects(qint64 pid, AtspiRole role, size_t count)
{
    std::vector<atspi::Object<AtspiAccessible>> found;
    const std::function<void(AtspiAccessible *)> collect = [&](AtspiAccessible *node) {
        const gint children = atspi_accessible_get_child_count(node, nullptr);
        for (gint i = 0; i < children; ++i) {
            atspi::Object<AtspiAccessible> child(atspi_accessible_get_child_at_index(node, i, nullptr));
            if (!child)
                continue;
            collect(child.get());
            if (atspi_accessible_get_role(child.get(), nullptr) == role)
                found.push_back(std::move(child));
        }
    };
    probe::waitFor([&] {
        found.clear();
        if (atspi::Object<AtspiAccessible> app = probe::application(pid))
            collect(app.get());
        return found.size() >= count;
    });
    return found;
}

std::unique_ptr<probe::Program> startEntry(const QStringList &arguments)
{
    return std::make_unique<probe::Program>(u"/usr/bin/python3"_s,
                                            QStringList{u"" PARLO_GTK_ENTRY ""_s} + arguments);
}

// Captures until one gives `expected`; true if it came. Fails the test if any capture on
// the way gave text of the field that lost the focus.
bool captureUntil(AtspiSelectionService &service, const QString &expected, const QString &stale)
{
    return probe::waitFor([&] {
        const std::optional<SelectionContext> context = service.capture();
        EXPECT_FALSE(context && context->text.contains(stale)) << "read the field that lost the focus";
        return context && context->text == expected;
    }, 5s);
}

// The focus leaves a field whose selection was captured, for another field of the same
// window or for another application's window. A capture reads the new field or nothing,
// never the old one, also before this process has heard of the move.
struct FocusMove {
    const char *name;
    bool otherApplication;
};

void PrintTo(const FocusMove &value, std::ostream *out)
{
    *out << value.name;
}

const FocusMove focusMoves[] = {
    {"ToAnotherFieldOfTheWindow", false},
    {"ToAnotherApplication", true},
};

class FocusMoveTest : public ::testing::TestWithParam<FocusMove> {};

TEST_P(FocusMoveTest, CapturesTheNewFieldNeverTheOldOne)
{
    AtspiSelectionService service;
    service.requestPermission();
    QStringList arguments{u"--text"_s, u"alpha one"_s};
    if (!GetParam().otherApplication)
        arguments << u"--second-text"_s << u"beta two"_s;
    const std::unique_ptr<probe::Program> first = startEntry(arguments);
    std::vector<atspi::Object<AtspiAccessible>> fields =
        waitForObjects(first->pid(), ATSPI_ROLE_TEXT, GetParam().otherApplication ? 1 : 2);
    ASSERT_FALSE(fields.empty());
    ASSERT_TRUE(probe::waitUntilActive(first->pid()));
    ASSERT_TRUE(probe::select(fields[0].get(), 0, 5));
    ASSERT_TRUE(captureUntil(service, u"alpha"_s, u"beta"_s));
    // Once more while nothing moved: the same field answers.
    const std::optional<SelectionContext> again = service.capture();
    ASSERT_TRUE(again);
    EXPECT_EQ(again->text, u"alpha"_s);
    EXPECT_EQ(again->pid, first->pid());

    std::unique_ptr<probe::Program> second;
    atspi::Object<AtspiAccessible> next;
    if (GetParam().otherApplication) {
        second = startEntry({u"--text"_s, u"beta two"_s});
        next = probe::waitForObject(second->pid(), ATSPI_ROLE_TEXT);
        ASSERT_TRUE(next);
        ASSERT_TRUE(probe::waitUntilActive(second->pid()));
    } else {
        ASSERT_EQ(fields.size(), 2u);
        next = std::move(fields[1]);
        ASSERT_TRUE(probe::focusFromOutside(first->pid(), u"text"_s, 1));
        const std::optional<SelectionContext> right = service.capture(); // no event handled since
        EXPECT_FALSE(right && right->text.contains(u"alpha"_s)) << "read the field that lost the focus";
    }
    ASSERT_TRUE(probe::select(next.get(), 0, 4));
    EXPECT_TRUE(captureUntil(service, u"beta"_s, u"alpha"_s));
    const std::optional<SelectionContext> settled = service.capture();
    ASSERT_TRUE(settled);
    EXPECT_EQ(settled->text, u"beta"_s);
    EXPECT_EQ(settled->pid, (second ? second : first)->pid());
}

INSTANTIATE_TEST_SUITE_P(Fields, FocusMoveTest, ::testing::ValuesIn(focusMoves),
                         [](const auto &param) { return std::string(param.param.name); });

// The application whose field was captured ends. Nothing of it is read afterwards: a
// capture finds nothing, or the selection of the application that comes to the front.
TEST(FocusCache, ApplicationOfTheCapturedFieldEnds)
{
    AtspiSelectionService service;
    service.requestPermission();
    const std::unique_ptr<probe::Program> stays = startEntry({u"--text"_s, u"beta two"_s});
    atspi::Object<AtspiAccessible> beta = probe::waitForObject(stays->pid(), ATSPI_ROLE_TEXT);
    ASSERT_TRUE(beta);
    ASSERT_TRUE(probe::waitUntilActive(stays->pid()));
    ASSERT_TRUE(probe::select(beta.get(), 0, 4));

    std::unique_ptr<probe::Program> leaves = startEntry({u"--text"_s, u"alpha one"_s});
    atspi::Object<AtspiAccessible> alpha = probe::waitForObject(leaves->pid(), ATSPI_ROLE_TEXT);
    ASSERT_TRUE(alpha);
    ASSERT_TRUE(probe::waitUntilActive(leaves->pid()));
    ASSERT_TRUE(probe::select(alpha.get(), 0, 5));
    ASSERT_TRUE(captureUntil(service, u"alpha"_s, u"beta"_s));

    alpha.reset();
    leaves.reset(); // waits until the process has ended
    const std::optional<SelectionContext> right = service.capture();
    EXPECT_FALSE(right && right->text.contains(u"alpha"_s));

    ASSERT_TRUE(probe::xdotool({u"search"_s, u"--onlyvisible"_s, u"--name"_s, u"Parlo GTK entry"_s,
                                u"windowactivate"_s, u"--sync"_s}));
    // A GTK entry drops its selection when another application takes the primary selection.
    ASSERT_TRUE(probe::select(beta.get(), 0, 4));
    EXPECT_TRUE(captureUntil(service, u"beta"_s, u"alpha"_s));
}

TEST(SelectionGate, NothingIsReadUntilAccessibilityIsEnabled)
{
    QTemporaryDir dir;
    const QString file = probe::writeFile(dir.path(), u"note.txt"_s, original);
    ASSERT_FALSE(file.isEmpty());
    probe::Program mousepad(u"mousepad"_s, {u"--disable-server"_s, file});
    atspi::Object<AtspiAccessible> editor = probe::waitForObject(mousepad.pid(), ATSPI_ROLE_TEXT);
    ASSERT_TRUE(editor);
    ASSERT_TRUE(probe::waitUntilActive(mousepad.pid()));
    ASSERT_TRUE(probe::select(editor.get(), 0, 5));

    AtspiSelectionService service;
    setAccessibilityEnabled(false);
    EXPECT_FALSE(service.isTrusted());
    EXPECT_FALSE(service.capture().has_value());

    service.requestPermission();
    EXPECT_TRUE(service.isTrusted());
    std::optional<SelectionContext> context;
    EXPECT_TRUE(probe::waitFor([&] { return (context = service.capture()).has_value(); }, 5s));
    EXPECT_EQ(context ? context->text : QString(), u"Hello"_s);
}

TEST(SelectionLimit, SixteenThousandCharactersAreTheMost)
{
    // Each character is two code points (e and a combining accent), so the limit must
    // count what the user sees, not code points or UTF-16 units.
    const QString accented = u"e\u0301"_s;
    QTemporaryDir dir;
    const QString file = probe::writeFile(dir.path(), u"long.txt"_s, accented.repeated(16001));
    ASSERT_FALSE(file.isEmpty());
    AtspiSelectionService service;
    service.requestPermission();
    probe::Program target(u"" PARLO_QT_TARGET ""_s, {file}, {u"QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1"_s});
    atspi::Object<AtspiAccessible> editor = probe::waitForObject(target.pid(), ATSPI_ROLE_TEXT);
    ASSERT_TRUE(editor);
    ASSERT_TRUE(probe::waitUntilActive(target.pid()));

    ASSERT_TRUE(probe::select(editor.get(), 0, 32000));
    std::optional<SelectionContext> most;
    EXPECT_TRUE(probe::waitFor([&] { return (most = service.capture()).has_value(); }, 5s));
    EXPECT_EQ(most ? most->text : QString(), accented.repeated(16000));

    ASSERT_TRUE(probe::select(editor.get(), 0, 32002));
    ASSERT_TRUE(probe::waitFor([&] {
        atspi::Object<AtspiText> t(atspi_accessible_get_text_iface(editor.get()));
        atspi::Buffer<AtspiRange> r(atspi_text_get_selection(t.get(), 0, nullptr));
        return r && r->end_offset == 32002;
    }));
    EXPECT_FALSE(service.capture().has_value());
}

TEST(SelectionGate, OwnWindowsAreNeverRead)
{
    AtspiSelectionService service;
    service.requestPermission();
    QLineEdit own(u"selected text of this process"_s);
    own.show();
    own.activateWindow();
    own.selectAll();
    ASSERT_TRUE(probe::waitFor([&] { return own.isActiveWindow(); }));
    EXPECT_FALSE(service.capture().has_value());
}

} // namespace
