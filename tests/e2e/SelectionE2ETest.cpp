#include "AtspiElement.h"
#include "AtspiSelectionService.h"
#include "DesktopProbe.h"
#include "ToolkitText.h"

#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QFile>
#include <QLineEdit>
#include <QTemporaryDir>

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
    {"Mousepad", ToolkitText::Units::codePoints, startMousepad},
    {"Qt", ToolkitText::Units::utf16, startQtTarget},
};

class SelectionTest : public ::testing::TestWithParam<Target> {
protected:
    void SetUp() override
    {
        service.requestPermission();
        ASSERT_TRUE(dir.isValid());
        const QString file = dir.filePath(u"note.txt"_s);
        QFile out(file);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(original.toUtf8());
        out.close();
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
    const auto [start, end] = span(u" "_s);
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
    EXPECT_EQ(service.insert(u"again"_s, *context), InsertResult::refused);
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
    EXPECT_EQ(service.insert(u"draft"_s, *context), InsertResult::refused);

    // A wider selection, made with the keyboard.
    ASSERT_TRUE(probe::xdotool({u"key"_s, u"--clearmodifiers"_s, u"shift+Left"_s}));
    ASSERT_TRUE(probe::waitFor([&] {
        std::optional<SelectionContext> now = service.capture();
        return now && now->text != u"line"_s;
    }));
    EXPECT_EQ(service.insert(u"draft"_s, *elsewhere), InsertResult::refused);
    EXPECT_EQ(probe::text(editor.get()), original);
}

INSTANTIATE_TEST_SUITE_P(Editors, SelectionTest, ::testing::ValuesIn(targets),
                         [](const auto &param) { return std::string(param.param.name); });

TEST(SelectionGate, NothingIsReadUntilAccessibilityIsEnabled)
{
    QTemporaryDir dir;
    QFile out(dir.filePath(u"note.txt"_s));
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(original.toUtf8());
    out.close();
    probe::Program mousepad(u"mousepad"_s, {u"--disable-server"_s, out.fileName()});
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
    QFile out(dir.filePath(u"long.txt"_s));
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(accented.repeated(16001).toUtf8());
    out.close();
    AtspiSelectionService service;
    service.requestPermission();
    probe::Program target(u"" PARLO_QT_TARGET ""_s, {out.fileName()}, {u"QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1"_s});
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
