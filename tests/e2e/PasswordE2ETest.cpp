#include "AtspiElement.h"
#include "AtspiSelectionService.h"
#include "DesktopProbe.h"

#include <gtest/gtest.h>

using namespace parlo;
using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

struct PasswordWindow {
    const char *name;
    ToolkitText::Units units;
    std::unique_ptr<probe::Program> (*start)();
};

void PrintTo(const PasswordWindow &value, std::ostream *out)
{
    *out << value.name;
}

const PasswordWindow windows[] = {
    {"Gtk", ToolkitText::Units::codePoints,
     [] {
         return std::make_unique<probe::Program>(u"/usr/bin/python3"_s,
                                                 QStringList{u"" PARLO_GTK_ENTRY ""_s, u"--password"_s});
     }},
    {"Qt", ToolkitText::Units::utf16,
     [] {
         return std::make_unique<probe::Program>(u"" PARLO_QT_TARGET ""_s, QStringList{},
                                                 QStringList{u"QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1"_s});
     }},
};

class PasswordTest : public ::testing::TestWithParam<PasswordWindow> {};

TEST_P(PasswordTest, IsNeitherReadNorWritten)
{
    AtspiSelectionService service;
    service.requestPermission();
    const std::unique_ptr<probe::Program> program = GetParam().start();
    atspi::Object<AtspiAccessible> field = probe::waitForObject(program->pid(), ATSPI_ROLE_PASSWORD_TEXT);
    ASSERT_TRUE(field);
    ASSERT_TRUE(probe::waitUntilActive(program->pid()));
    ASSERT_TRUE(probe::focus(field.get()));
    ASSERT_TRUE(probe::select(field.get(), 0, 7));
    ASSERT_TRUE(probe::waitFor([&] {
        atspi::Object<AtspiStateSet> states(atspi_accessible_get_state_set(field.get()));
        return atspi_state_set_contains(states.get(), ATSPI_STATE_FOCUSED);
    }));
    const QString before = probe::text(field.get());

    EXPECT_FALSE(service.capture().has_value());

    // A context that names the field, as if it had been captured before it became secret.
    SelectionContext context;
    context.pid = static_cast<qint32>(program->pid());
    context.element = std::make_shared<AtspiElement>(field.get(), GetParam().units);
    context.text = before.left(7);
    context.range = TextRange{0, 7};
    EXPECT_EQ(service.insert(u"stolen"_s, context), InsertResult::refused);
    EXPECT_EQ(probe::text(field.get()), before);
}

INSTANTIATE_TEST_SUITE_P(Toolkits, PasswordTest, ::testing::ValuesIn(windows),
                         [](const auto &param) { return std::string(param.param.name); });

} // namespace
