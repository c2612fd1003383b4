/*
 * Runs AtspiSelectionService against a password field in a GTK window and in a Qt window, each a
 * separate process. The tests find the fields by accessible role, set focus and selection through
 * the probe helpers, wait for the state to arrive, and only then ask the service to capture or
 * insert. One test stays in the password field; the other first captures from the plain field,
 * then moves the focus.
 */
#include "AtspiElement.h"
#include "AtspiSelectionService.h"
#include "DesktopProbe.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

using namespace parlo;
using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

// A window with a password field and a plain field holding "plain words".
struct PasswordWindow {
    const char *name;
    ToolkitText::Units units;
    // A plain function pointer, so the lambdas in the table must stay captureless; what they need
    // comes in as the argument.
    std::unique_ptr<probe::Program> (*start)(const QString &plainFile);
};

// GoogleTest finds this by argument-dependent lookup and prints the name for the parameter instead
// of its raw bytes.
void PrintTo(const PasswordWindow &value, std::ostream *out)
{
    *out << value.name;
}

const PasswordWindow windows[] = {
    {"Gtk", ToolkitText::Units::codePoints,
     [](const QString &) {
         return std::make_unique<probe::Program>(
             u"/usr/bin/python3"_s,
             QStringList{u"" PARLO_GTK_ENTRY ""_s, u"--password"_s, u"--second-text"_s, u"plain words"_s});
     }},
    {"Qt", ToolkitText::Units::utf16,
     [](const QString &plainFile) {
         return std::make_unique<probe::Program>(u"" PARLO_QT_TARGET ""_s, QStringList{plainFile},
                                                 QStringList{u"QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1"_s});
     }},
};

class PasswordTest : public ::testing::TestWithParam<PasswordWindow> {
protected:
    std::unique_ptr<probe::Program> start()
    {
        // The file is written for both toolkits, though the GTK entry ignores the path and takes
        // its text from the command line.
        return GetParam().start(probe::writeFile(dir.path(), u"plain.txt"_s, u"plain words"_s));
    }

    QTemporaryDir dir;
};

bool focused(AtspiAccessible *accessible)
{
    atspi::Object<AtspiStateSet> states(atspi_accessible_get_state_set(accessible));
    return states && atspi_state_set_contains(states.get(), ATSPI_STATE_FOCUSED);
}

TEST_P(PasswordTest, IsNeitherReadNorWritten)
{
    AtspiSelectionService service;
    service.requestPermission();
    const std::unique_ptr<probe::Program> program = start();
    atspi::Object<AtspiAccessible> field = probe::waitForObject(program->pid(), ATSPI_ROLE_PASSWORD_TEXT);
    ASSERT_TRUE(field);
    ASSERT_TRUE(probe::waitUntilActive(program->pid()));
    ASSERT_TRUE(probe::focus(field.get()));
    // Without a selection, an empty capture would prove nothing about the password.
    ASSERT_TRUE(probe::select(field.get(), 0, 7));
    ASSERT_TRUE(probe::waitFor([&] {
        atspi::Object<AtspiStateSet> states(atspi_accessible_get_state_set(field.get()));
        return atspi_state_set_contains(states.get(), ATSPI_STATE_FOCUSED);
    }));
    const QString before = probe::text(field.get());

    EXPECT_FALSE(service.capture().has_value());

    // A context that names the field, as if it had been captured before it became secret.
    SelectionContext context;
    // Process, element, text and range all agree with the field, so a mismatch among them is no
    // reason for the refusal.
    context.pid = static_cast<qint32>(program->pid());
    context.element = std::make_shared<AtspiElement>(field.get(), GetParam().units);
    context.text = before.left(7);
    context.range = TextRange{0, 7};
    EXPECT_EQ(service.insert(u"stolen"_s, context), InsertResult::unwritable);
    EXPECT_EQ(probe::text(field.get()), before);
}

// The focus moves from a plain field whose selection was captured into the password
// field: from then on nothing is read, neither the password nor the plain field.
TEST_P(PasswordTest, NothingIsReadOnceTheFocusMovesIntoIt)
{
    AtspiSelectionService service;
    service.requestPermission();
    const std::unique_ptr<probe::Program> program = start();
    atspi::Object<AtspiAccessible> field = probe::waitForObject(program->pid(), ATSPI_ROLE_PASSWORD_TEXT);
    atspi::Object<AtspiAccessible> plain = probe::waitForObject(program->pid(), ATSPI_ROLE_TEXT);
    ASSERT_TRUE(field && plain);
    ASSERT_TRUE(probe::waitUntilActive(program->pid()));
    ASSERT_TRUE(probe::focus(plain.get()));
    ASSERT_TRUE(probe::select(plain.get(), 0, 5));
    // Offsets 0 to 5 of "plain words" give "plain". This success shows that capture works in this
    // window, which gives the empty results below their meaning.
    ASSERT_TRUE(probe::waitFor([&] {
        const std::optional<SelectionContext> context = service.capture();
        return context && context->text == u"plain"_s;
    }));

    ASSERT_TRUE(probe::focusFromOutside(program->pid(), u"password text"_s));
    // Asked at once, with no wait for the focus state, so the service may not yet have handled the
    // event.
    EXPECT_FALSE(service.capture().has_value()) << "before the focus event arrived";
    ASSERT_TRUE(probe::select(field.get(), 0, 7));
    ASSERT_TRUE(probe::waitFor([&] { return focused(field.get()); }));
    for (int i = 0; i < 3; ++i) {
        EXPECT_FALSE(service.capture().has_value()) << "after the focus event, capture " << i;
        probe::waitFor([] { return false; }, 50ms); // lets further events arrive
    }
}

// The name becomes the test's suffix, as in Toolkits/PasswordTest.IsNeitherReadNorWritten/Gtk, so
// it must be unique and free of spaces.
INSTANTIATE_TEST_SUITE_P(Toolkits, PasswordTest, ::testing::ValuesIn(windows),
                         [](const auto &param) { return std::string(param.param.name); });

} // namespace
