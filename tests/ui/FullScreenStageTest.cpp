#include "FullScreenStage.h"
#include "ModelHarness.h"
#include "OverlayController.h"
#include "ParloPanel.h"
#include "WheelView.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCursor>
#include <QScreen>
#include <QTest>

#include <deque>
#include <functional>
#include <optional>
#include <utility>

using namespace parlo;
using namespace Qt::StringLiterals;

namespace {

// A probe of the pointer as main.cpp wires XWayland's in a GNOME session, answering when the
// test says so.
struct FakeProbe {
    FullScreenStage::PointerProbe seam()
    {
        return {[this](std::function<void(std::optional<QPointF>)> answer) {
                    ++asked;
                    if (atOnce)
                        answer(*atOnce);
                    else
                        pending = std::move(answer);
                },
                [this] { ++cancelled; }};
    }
    // Answers the last question, as a probe that does not honour cancel would.
    void answer(std::optional<QPointF> place) { std::exchange(pending, nullptr)(place); }

    std::optional<std::optional<QPointF>> atOnce; // answers within find, with this
    std::function<void(std::optional<QPointF>)> pending;
    int asked = 0;
    int cancelled = 0;
};

// The overlay as a Wayland session has it: its panels inside the stage's surface, the pointer
// known only from that surface. With the pointer off the screen no enter event comes when the
// surface shows, as some compositors send none.
class FullScreenStageTest : public ::testing::Test {
protected:
    FullScreenStageTest()
    {
        m_model = &m_harness.make(QUrl(u"http://127.0.0.1:1/parlo/"_s), fixedPause(std::chrono::milliseconds(0)));
        m_harness.selection.captured =
            SelectionContext{4242, nullptr, u"Selected words"_s, TextRange{0, 14}, QRectF(300, 300, 120, 18)};
        m_overlay = std::make_unique<OverlayController>(*m_model, &m_harness.selection, &m_stage);
        // Off the screen: a surface shown under the pointer would hear of it at once.
        QCursor::setPos(-100, -100);
    }

    QWindow *surface() const { return m_stage.surface() ? m_stage.surface()->windowHandle() : nullptr; }
    QPoint ringCentre() const { return QRectF(m_overlay->wheelPanel().frame()).center().toPoint(); }
    static QPoint screenCentre()
    {
        return QRectF(QGuiApplication::primaryScreen()->availableGeometry()).center().toPoint();
    }

    // A probe made for a test, kept until the stage that may still ask it is gone.
    FakeProbe &makeProbe() { return m_probes.emplace_back(); }

    std::deque<FakeProbe> m_probes;
    ModelHarness m_harness;
    AppModel *m_model = nullptr;
    FullScreenStage m_stage{FullScreenStage::Cover::fullScreen};
    std::unique_ptr<OverlayController> m_overlay;
};

TEST(FullScreenStageCover, DesktopsThatDrawBlackBelowAFullScreenWindowGetAnOutputSizedOne)
{
    using Cover = FullScreenStage::Cover;
    const struct {
        QString desktop;
        Cover cover;
    } cases[] = {
        {u"sway"_s, Cover::outputSizedWindow},
        {u"GNOME"_s, Cover::outputSizedWindow},
        {u"ubuntu:GNOME"_s, Cover::outputSizedWindow}, // Ubuntu's session names itself first
        {u"KDE"_s, Cover::fullScreen},
        {u"GNOMEish"_s, Cover::fullScreen}, // a whole name, not a prefix
        {QString(), Cover::fullScreen},
    };
    for (const auto &[desktop, cover] : cases)
        EXPECT_EQ(FullScreenStage::coverFor(desktop), cover) << desktop.toStdString();
}

TEST_F(FullScreenStageTest, TheRingOpensWhereThePointerEntersTheSurface)
{
    EXPECT_FALSE(m_overlay->wheelPanel().isWindow()) << "a panel is never a window of its own";
    m_overlay->toggle();
    // The selection is read before the surface shows; its place on the screen is not taken.
    EXPECT_EQ(m_harness.selection.captures, 1);
    EXPECT_TRUE(m_overlay->isOpen());
    EXPECT_FALSE(m_overlay->wheelPanel().isVisible()) << "no ring before the pointer's place is known";
    ASSERT_TRUE(surface());
    EXPECT_TRUE(surface()->isVisible());

    QTest::mouseMove(surface(), QPoint(500, 200));
    ASSERT_TRUE(m_overlay->wheelPanel().isVisible());
    EXPECT_EQ(ringCentre(), QPoint(500, 200));
    m_overlay->wheelView().choose(ParloAction::fixLayout);
    ASSERT_TRUE(m_model->context);
    EXPECT_EQ(m_model->context->text, u"Selected words"_s);
    EXPECT_FALSE(m_model->context->bounds) << "a place relative to another window places nothing";
    EXPECT_TRUE(m_overlay->resultPanel().isVisible());
    EXPECT_FALSE(m_overlay->resultPanel().frame().intersects(m_overlay->wheelPanel().frame()));

    // A second press of the shortcut closes the overlay and its surface.
    m_overlay->toggle();
    EXPECT_FALSE(m_overlay->isOpen());
    EXPECT_FALSE(surface()->isVisible());
}

TEST_F(FullScreenStageTest, WithoutWordOfThePointerTheRingWaitsAtTheCentreAndFollowsTheFirstMotion)
{
    m_overlay->toggle();
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_overlay->wheelPanel().isVisible(); }, 2000));
    EXPECT_EQ(ringCentre(), screenCentre());

    QTest::mouseMove(surface(), QPoint(150, 420));
    EXPECT_EQ(ringCentre(), QPoint(150, 420));
    // Only the first motion: the ring then stays where it is, under the pointer.
    QTest::mouseMove(surface(), QPoint(170, 440));
    EXPECT_EQ(ringCentre(), QPoint(150, 420));
}

TEST_F(FullScreenStageTest, AClickBesideThePanelsClosesTheOverlayAndOneOnTheRingDoesNot)
{
    m_overlay->toggle();
    QTest::mouseMove(surface(), QPoint(400, 300));
    ASSERT_TRUE(m_overlay->wheelPanel().isVisible());

    QTest::mouseClick(surface(), Qt::LeftButton, {}, QPoint(400, 300));
    EXPECT_TRUE(m_overlay->isOpen());
    QTest::mouseClick(surface(), Qt::LeftButton, {}, QPoint(20, 20));
    EXPECT_FALSE(m_overlay->isOpen());
    EXPECT_FALSE(surface()->isVisible());
}


TEST_F(FullScreenStageTest, TheProbesPlaceOpensTheRingBeforeTheSurfaceShowsAndTheEnterIsNotNeeded)
{
    FakeProbe &probe = makeProbe();
    m_stage.setPointerProbe(probe.seam());
    m_overlay->toggle();
    EXPECT_EQ(probe.asked, 1);
    EXPECT_TRUE(m_overlay->isOpen());
    EXPECT_FALSE(surface() && surface()->isVisible()) << "the surface waits for the probe";

    probe.answer(QPointF(520, 240));
    ASSERT_TRUE(m_overlay->wheelPanel().isVisible());
    EXPECT_EQ(ringCentre(), QPoint(520, 240));
    ASSERT_TRUE(surface());
    EXPECT_TRUE(surface()->isVisible());
    // The surface's own enter, distorted by a map animation, moves nothing.
    QTest::mouseMove(surface(), QPoint(150, 420));
    EXPECT_EQ(ringCentre(), QPoint(520, 240));
    EXPECT_EQ(probe.cancelled, 0);

    m_overlay->toggle();
    EXPECT_FALSE(surface()->isVisible());
    m_overlay->toggle();
    EXPECT_EQ(probe.asked, 2) << "every opening asks again";
}

// Without a place from the probe the surface shows and its enter tells, as without a probe.
TEST_F(FullScreenStageTest, AProbeThatCannotTellLeavesThePlaceToTheSurfacesEnter)
{
    const struct {
        const char *name;
        std::optional<std::optional<QPointF>> atOnce;
        std::optional<QPointF> later;
        QPoint enter; // each its own: Qt drops a motion to where the pointer already is
    } cases[] = {
        {"nothing at once (no XWayland)", std::optional<QPointF>(), {}, {300, 260}},
        {"nothing, later (the outputs differ)", {}, std::nullopt, {310, 270}},
        {"a place on no screen", {}, QPointF(-5000, -5000), {320, 280}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        FakeProbe &probe = makeProbe();
        probe.atOnce = c.atOnce;
        m_stage.setPointerProbe(probe.seam());
        m_overlay->toggle();
        if (!c.atOnce)
            probe.answer(c.later);
        ASSERT_TRUE(surface());
        EXPECT_TRUE(surface()->isVisible());
        EXPECT_FALSE(m_overlay->wheelPanel().isVisible());
        QTest::mouseMove(surface(), c.enter);
        ASSERT_TRUE(m_overlay->wheelPanel().isVisible());
        EXPECT_EQ(ringCentre(), c.enter);
        m_overlay->toggle();
        EXPECT_FALSE(m_overlay->isOpen());
    }
}

TEST_F(FullScreenStageTest, AProbeThatDoesNotAnswerInTimeIsCancelledAndItsLateAnswerIgnored)
{
    FakeProbe &probe = makeProbe();
    m_stage.setPointerProbe(probe.seam());
    m_overlay->toggle();
    ASSERT_TRUE(QTest::qWaitFor([&] { return surface() && surface()->isVisible(); }, 2000));
    EXPECT_EQ(probe.cancelled, 1);
    QTest::mouseMove(surface(), QPoint(330, 290));
    ASSERT_TRUE(m_overlay->wheelPanel().isVisible());
    EXPECT_EQ(ringCentre(), QPoint(330, 290));

    probe.answer(QPointF(520, 240));
    EXPECT_EQ(ringCentre(), QPoint(330, 290)) << "the surface's enter came first";
}

TEST_F(FullScreenStageTest, ClosingWhileTheProbeIsAskedCancelsItAndALateAnswerOpensNothing)
{
    FakeProbe &probe = makeProbe();
    m_stage.setPointerProbe(probe.seam());
    m_overlay->toggle();
    m_overlay->toggle();
    EXPECT_FALSE(m_overlay->isOpen());
    EXPECT_EQ(probe.cancelled, 1);

    probe.answer(QPointF(520, 240));
    EXPECT_FALSE(m_overlay->isOpen());
    EXPECT_FALSE(m_overlay->wheelPanel().isVisible());
    EXPECT_FALSE(surface() && surface()->isVisible());
}

// The keys reach the surface's window; the panel that holds the focus routes them.
TEST_F(FullScreenStageTest, EscapeClosesTheOverlay)
{
    m_overlay->toggle();
    QTest::mouseMove(surface(), QPoint(400, 300));
    ASSERT_TRUE(m_overlay->wheelPanel().isVisible());
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_overlay->wheelPanel().isAncestorOf(QApplication::focusWidget()); }));
    QTest::keyClick(surface(), Qt::Key_Escape);
    EXPECT_FALSE(m_overlay->isOpen());
}

} // namespace
