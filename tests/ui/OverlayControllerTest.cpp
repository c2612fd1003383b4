#include "L10n.h"
#include "ModelHarness.h"
#include "OverlayController.h"
#include "ParloPanel.h"
#include "WheelView.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QTest>

using namespace parlo;
using namespace Qt::StringLiterals;

namespace {

// The controller with its real panels and views on the offscreen platform, over a model
// wired to desktop fakes.
class OverlayControllerTest : public ::testing::Test {
protected:
    OverlayControllerTest()
    {
        m_model = &m_harness.make(QUrl(u"http://127.0.0.1:1/parlo/"_s), fixedPause(std::chrono::milliseconds(0)));
        m_harness.selection.captured =
            SelectionContext{4242, nullptr, u"Selected words"_s, TextRange{0, 14}, QRectF(300, 300, 120, 18)};
        m_overlay = std::make_unique<OverlayController>(*m_model, &m_harness.selection);
    }

    // Keys reach a panel the way the window system delivers them: to its window.
    void press(ParloPanel &panel, Qt::Key key, Qt::KeyboardModifiers modifiers = {})
    {
        QTest::keyClick(panel.windowHandle(), key, modifiers);
    }
    void fillSlots(int filled)
    {
        m_model->updatePrefs([filled](Preferences &p) {
            for (int i = 0; i < filled; ++i)
                p.snippets[i] = Snippet{QString(), u"text %1"_s.arg(i + 1)};
        });
    }

    ModelHarness m_harness;
    AppModel *m_model = nullptr;
    std::unique_ptr<OverlayController> m_overlay;
};

// The ring opened from the tray while the shortcut does not work says so, in the language,
// unless the desktop is what keeps the program from taking a key.
TEST_F(OverlayControllerTest, TheRingSaysWhenTheShortcutIsNotActive)
{
    EXPECT_EQ(OverlayController::wheelState(*m_model).notice, QString());
    m_model->setShortcutActive(false);
    EXPECT_EQ(OverlayController::wheelState(*m_model).notice, u"Shortcut not active"_s);
    m_model->updatePrefs([](Preferences &prefs) { prefs.locale = u"es"_s; });
    EXPECT_EQ(OverlayController::wheelState(*m_model).notice, u"Atajo no activo"_s);

    // Where the desktop lets no program take a key, the ring came from the user's own binding
    // of "parlo --toggle": nothing is wrong, so nothing is said.
    m_model->setShortcutGrabbable(false);
    EXPECT_EQ(OverlayController::wheelState(*m_model).notice, QString());
}

TEST_F(OverlayControllerTest, ToggleOpensTheRingAndASecondPressClosesEverything)
{
    // Drawn ahead off screen at start, the overlay stays closed.
    m_overlay->prepare();
    EXPECT_FALSE(m_overlay->isOpen());
    EXPECT_FALSE(m_overlay->resultPanel().isVisible());

    m_overlay->toggle();
    ASSERT_TRUE(m_overlay->isOpen());
    EXPECT_EQ(m_overlay->wheelPanel().size(), QSize(196, 238));
    EXPECT_FALSE(m_model->savedVisible);

    m_overlay->wheelView().choose(ParloAction::fixLayout);
    EXPECT_TRUE(m_overlay->resultPanel().isVisible());
    EXPECT_TRUE(m_overlay->isOpen()) << "the ring stays beside the result panel";
    EXPECT_EQ(m_model->source(), u"Selected words"_s);
    ASSERT_TRUE(m_model->context);
    EXPECT_EQ(m_model->context->pid, 4242);
    EXPECT_FALSE(m_overlay->resultPanel().geometry().intersects(m_overlay->wheelPanel().geometry()));

    m_overlay->toggle();
    EXPECT_FALSE(m_overlay->isOpen());
    EXPECT_FALSE(m_overlay->resultPanel().isVisible());
    EXPECT_FALSE(m_overlay->editorPanel().isVisible());
}

// The ring is on the screen before the editor is asked for its selection, and asks for the
// focus only after that, so the editor still has it when it is asked. A ring placed at the
// selection needs its bounds first.
TEST_F(OverlayControllerTest, TheSelectionIsReadOnceAfterTheRingsPaintUnlessTheRingSitsOnIt)
{
    m_overlay->toggle();
    EXPECT_TRUE(m_overlay->wheelPanel().isVisible());
    EXPECT_EQ(m_harness.selection.captures, 0);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&m_overlay->wheelPanel()));
    EXPECT_TRUE(QTest::qWaitFor([&] { return m_harness.selection.captures == 1; }));
    m_overlay->wheelView().choose(ParloAction::rewrite);
    EXPECT_EQ(m_harness.selection.captures, 1);
    EXPECT_EQ(m_model->source(), u"Selected words"_s);
    m_overlay->toggle();

    // Closed before its paint, the ring reads nothing, then or later.
    m_overlay->toggle();
    m_overlay->toggle();
    QTest::qWait(400);
    EXPECT_EQ(m_harness.selection.captures, 1);

    m_model->updatePrefs([](Preferences &p) { p.menu.position = u"selection"_s; });
    m_overlay->toggle();
    EXPECT_EQ(m_harness.selection.captures, 2);
    QTest::qWait(300);
    EXPECT_EQ(m_harness.selection.captures, 2);
}

TEST_F(OverlayControllerTest, QuickInsertsGrowTheRingAndDigitsActivateShownSlotsOnly)
{
    fillSlots(10);
    m_overlay->toggle();
    press(m_overlay->wheelPanel(), Qt::Key_0); // slot 10 of 10 shown
    EXPECT_EQ(m_harness.clipboard.content, u"text 10"_s);
    EXPECT_FALSE(m_overlay->isOpen()) << "copying a quick insert closes the overlay";

    m_overlay->showSaved();
    EXPECT_TRUE(m_model->savedVisible);
    EXPECT_EQ(m_overlay->wheelPanel().size(), QSize(324, 366));
    m_harness.clipboard.content.reset();
    m_model->updatePrefs([](Preferences &p) { p.snippets[9] = Snippet{}; });
    press(m_overlay->wheelPanel(), Qt::Key_0, Qt::ShiftModifier);
    EXPECT_FALSE(m_harness.clipboard.content) << "shifted digits are not intercepted";
}

TEST_F(OverlayControllerTest, ArrowsWrapOverTheSlotsAndTheAddSlot)
{
    m_overlay->showSaved();
    const qsizetype shown = m_model->savedCount(); // 3, plus the add slot
    press(m_overlay->wheelPanel(), Qt::Key_Left);
    EXPECT_EQ(m_model->hoveredSnippet(), shown);
    press(m_overlay->wheelPanel(), Qt::Key_Down);
    EXPECT_EQ(m_model->hoveredSnippet(), 0);
    press(m_overlay->wheelPanel(), Qt::Key_Return); // an empty slot opens the editor
    EXPECT_TRUE(m_overlay->editorPanel().isVisible());
    EXPECT_FALSE(m_overlay->resultPanel().isVisible());

    m_model->closeSnippetEditor();
    EXPECT_FALSE(m_overlay->editorPanel().isVisible());
    EXPECT_TRUE(m_overlay->isOpen());
}

TEST_F(OverlayControllerTest, EscapeInAnyPanelClosesTheWholeOverlay)
{
    m_overlay->toggle();
    m_overlay->wheelView().choose(ParloAction::fixLayout);
    press(m_overlay->resultPanel(), Qt::Key_Escape);
    EXPECT_FALSE(m_overlay->isOpen());
    EXPECT_FALSE(m_overlay->resultPanel().isVisible());
    EXPECT_FALSE(m_overlay->editorPanel().isVisible());
}

TEST_F(OverlayControllerTest, AChoiceWhileARequestRunsIsIgnored)
{
    m_overlay->toggle();
    m_model->setBusy(true);
    m_overlay->wheelView().choose(ParloAction::fixLayout);
    EXPECT_FALSE(m_overlay->resultPanel().isVisible());
    EXPECT_EQ(m_model->source(), QString());
}

TEST_F(OverlayControllerTest, TheRingShowsTheModelsStatusMessage)
{
    m_overlay->toggle();
    m_model->setMessage(u"Select text in another app, or choose Use copied text."_s);
    QApplication::processEvents(); // the redraw follows the model's change
    EXPECT_EQ(m_overlay->wheelView().state().status, m_model->message());
}

// A message belongs to the moment it was made: the next opening starts with the ring's own
// line, and moving to another slot shows that slot's line again.
TEST_F(OverlayControllerTest, TheRingsStatusLineShowsNoMessageOfAnEarlierMoment)
{
    m_model->setMessage(u"Copied"_s);
    m_overlay->toggle();
    QApplication::processEvents();
    EXPECT_EQ(m_overlay->wheelView().state().status, QString());
    EXPECT_EQ(m_model->message(), QString());

    m_overlay->showSaved();
    m_model->setMessage(u"Item deleted"_s);
    QApplication::processEvents();
    EXPECT_EQ(m_overlay->wheelView().state().status, u"Item deleted"_s);
    press(m_overlay->wheelPanel(), Qt::Key_Right);
    EXPECT_EQ(m_overlay->wheelView().state().status, QString()) << "the slot's own line";
}

// A draft is offered only for the text it was made from. Openings that find nothing, a
// selection too long to take, or another text show none of the earlier draft.
TEST_F(OverlayControllerTest, ANewOpeningShowsNoDraftOfAnEarlierText)
{
    const struct {
        const char *name;
        ParloAction action;
        std::optional<QString> selected;
        bool tooLong;
        QString message;
    } cases[] = {
        {"nothing selected", ParloAction::rewrite, std::nullopt, false, QString()},
        {"a selection too long to take", ParloAction::fixLayout, std::nullopt, true,
         u"Select at most 16,000 characters."_s},
        {"a selection too long, an AI action", ParloAction::summarize, std::nullopt, true, QString()},
        {"another text", ParloAction::fixLayout, u"ghbdtn"_s, false, L10n::text(u"localLayout", u"en")},
    };
    for (const auto &c : cases) {
        m_harness.selection.captured =
            SelectionContext{4242, nullptr, u"Selected words"_s, TextRange{0, 14}, QRectF(300, 300, 120, 18)};
        m_harness.selection.tooLong = false;
        m_overlay->toggle();
        m_overlay->wheelView().choose(ParloAction::fixLayout);
        const QString earlier = m_model->draft();
        ASSERT_FALSE(earlier.isEmpty());
        m_overlay->close();

        m_harness.selection.captured.reset();
        if (c.selected)
            m_harness.selection.captured = SelectionContext{4242, nullptr, *c.selected, TextRange{0, 6}, std::nullopt};
        m_harness.selection.tooLong = c.tooLong;
        m_overlay->toggle();
        m_overlay->wheelView().choose(c.action);
        EXPECT_TRUE(m_overlay->resultPanel().isVisible()) << c.name;
        EXPECT_NE(m_model->draft(), earlier) << c.name;
        EXPECT_EQ(m_model->message(), c.message) << c.name;
        m_overlay->close();
    }
}

TEST_F(OverlayControllerTest, ADigitOnAnEmptySlotOpensTheEditorToTypeInAndEscapeClosesItAlone)
{
    m_overlay->toggle();
    press(m_overlay->wheelPanel(), Qt::Key_1);
    ASSERT_TRUE(m_overlay->editorPanel().isVisible());
    QWidget *focused = m_overlay->editorPanel().focusWidget();
    ASSERT_NE(focused, nullptr);
    EXPECT_EQ(focused->objectName(), u"label"_s);

    // From inside the field too: the editing ends, the ring stays and takes the focus back.
    press(m_overlay->editorPanel(), Qt::Key_Escape);
    EXPECT_FALSE(m_overlay->editorPanel().isVisible());
    EXPECT_TRUE(m_overlay->isOpen());
}

// Opening the ring refreshes the account after the ring has been painted; the refresh also
// reads the accessibility switch, which shows whether it ran.
struct RefreshCase {
    const char *name;
    bool closeAtOnce; // closed before the ring could paint
};

class OverlayRefreshTest : public OverlayControllerTest, public ::testing::WithParamInterface<RefreshCase> {};

TEST_P(OverlayRefreshTest, OpeningTheRingRefreshesTheAccountOnce)
{
    m_overlay->toggle();
    EXPECT_TRUE(m_model->accessibility());
    m_harness.accessibility.trusted = false;
    if (GetParam().closeAtOnce)
        m_overlay->toggle();
    else
        QTest::qWait(50);
    EXPECT_FALSE(m_model->accessibility()) << "no refresh after the ring opened";
    m_harness.accessibility.trusted = true;
    QTest::qWait(50);
    if (m_overlay->isOpen())
        m_overlay->close();
    EXPECT_FALSE(m_model->accessibility()) << "one opening refreshed twice";
}

INSTANTIATE_TEST_SUITE_P(, OverlayRefreshTest,
                         ::testing::Values(RefreshCase{"AfterThePaint", false}, RefreshCase{"ClosedAtOnce", true}),
                         [](const ::testing::TestParamInfo<RefreshCase> &row) { return row.param.name; });

TEST_F(OverlayControllerTest, PreferenceChangesWhileClosedDoNotOpenTheRing)
{
    m_model->updatePrefs([](Preferences &p) { p.locale = u"uk"_s; });
    QApplication::processEvents();
    EXPECT_FALSE(m_overlay->isOpen());
}

} // namespace
