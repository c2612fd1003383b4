#include "MenuSurface.h"
#include "OutsideClickWatch.h"
#include "ParloPanel.h"

#include <gtest/gtest.h>

#include <QLineEdit>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTransform>
#include <QVBoxLayout>
#include <QWindow>

#include <algorithm>
#include <climits>
#include <cmath>

using namespace parlo;
using namespace Qt::StringLiterals;

namespace {

enum class Focus { none, button, lineEdit, textArea, readOnlyText };

const char *name(Focus f)
{
    switch (f) {
    case Focus::none:
        return "nothing";
    case Focus::button:
        return "button";
    case Focus::lineEdit:
        return "line edit";
    case Focus::textArea:
        return "text area";
    case Focus::readOnlyText:
        return "read-only text";
    }
    return "";
}

// A panel with one control of each kind, recording every callback as a short word.
struct Harness {
    Harness(bool acceptsDigits, bool withCallbacks = true)
        : panel(ParloPanel::wheelTitle())
    {
        panel.acceptsDigits = acceptsDigits;
        if (withCallbacks) {
            panel.escape = [this] { calls << u"escape"_s; };
            panel.digit = [this](int i) { calls << u"digit %1"_s.arg(i); };
            panel.navigate = [this](int step) { calls << u"navigate %1"_s.arg(step); };
            panel.confirm = [this] { calls << u"confirm"_s; };
        }
        auto *content = new QWidget;
        auto *layout = new QVBoxLayout(content);
        button = new QPushButton(u"Insert"_s);
        lineEdit = new QLineEdit;
        textArea = new QPlainTextEdit;
        readOnly = new QPlainTextEdit(u"draft"_s);
        readOnly->setReadOnly(true);
        for (QWidget *w : {static_cast<QWidget *>(button), static_cast<QWidget *>(lineEdit),
                           static_cast<QWidget *>(textArea), static_cast<QWidget *>(readOnly)})
            layout->addWidget(w);
        panel.setContent(content);
        panel.resize(300, 300);
        panel.show();
    }

    void focus(Focus f)
    {
        QWidget *target = nullptr;
        switch (f) {
        case Focus::none:
            break;
        case Focus::button:
            target = button;
            break;
        case Focus::lineEdit:
            target = lineEdit;
            break;
        case Focus::textArea:
            target = textArea;
            break;
        case Focus::readOnlyText:
            target = readOnly;
            break;
        }
        if (target)
            target->setFocus();
        else if (QWidget *focused = panel.focusWidget())
            focused->clearFocus();
    }

    // Presses the key the way the window system delivers it: to the panel's window.
    void press(Qt::Key key, Qt::KeyboardModifiers modifiers)
    {
        QTest::keyClick(panel.windowHandle(), key, modifiers);
    }

    ParloPanel panel;
    QPushButton *button;
    QLineEdit *lineEdit;
    QPlainTextEdit *textArea;
    QPlainTextEdit *readOnly;
    QStringList calls;
};

TEST(ParloPanel, KeyRouting)
{
    constexpr auto none = Qt::NoModifier;
    constexpr auto keypad = Qt::KeypadModifier;
    const struct {
        bool wheel; // the ring's panel accepts digits; the others do not
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        Focus focus;
        QString call; // empty: no callback
        bool escapeOverText = false; // the editor's panel: Escape ends the editing from its fields too
    } cases[] = {
        // Escape closes from every panel, with any modifier, unless text is being edited.
        {true, Qt::Key_Escape, none, Focus::none, u"escape"_s},
        {true, Qt::Key_Escape, Qt::ShiftModifier, Focus::button, u"escape"_s},
        {false, Qt::Key_Escape, none, Focus::button, u"escape"_s},
        {false, Qt::Key_Escape, none, Focus::readOnlyText, u"escape"_s},
        {false, Qt::Key_Escape, none, Focus::lineEdit, {}},
        {true, Qt::Key_Escape, none, Focus::textArea, {}},
        {false, Qt::Key_Escape, none, Focus::lineEdit, u"escape"_s, true},
        {false, Qt::Key_Escape, none, Focus::textArea, u"escape"_s, true},
        {false, Qt::Key_Escape, none, Focus::none, u"escape"_s, true},
        {false, Qt::Key_1, none, Focus::lineEdit, {}, true},
        // Digits pick quick-insert slots: "1" is slot 0, "0" is slot 9, the keypad counts.
        {true, Qt::Key_1, none, Focus::none, u"digit 0"_s},
        {true, Qt::Key_9, none, Focus::button, u"digit 8"_s},
        {true, Qt::Key_0, none, Focus::none, u"digit 9"_s},
        {true, Qt::Key_5, keypad, Focus::none, u"digit 4"_s},
        {true, Qt::Key_1, Qt::ShiftModifier, Focus::none, {}},
        {true, Qt::Key_1, Qt::ControlModifier, Focus::none, {}},
        {true, Qt::Key_1, Qt::AltModifier, Focus::none, {}},
        {true, Qt::Key_1, Qt::MetaModifier, Focus::none, {}},
        {false, Qt::Key_1, none, Focus::none, {}},
        {true, Qt::Key_1, none, Focus::lineEdit, {}},
        {true, Qt::Key_A, none, Focus::none, {}},
        // Arrows walk the slots, even past a focused button of the ring.
        {true, Qt::Key_Left, none, Focus::none, u"navigate -1"_s},
        {true, Qt::Key_Up, none, Focus::button, u"navigate -1"_s},
        {true, Qt::Key_Right, none, Focus::none, u"navigate 1"_s},
        {true, Qt::Key_Down, keypad, Focus::none, u"navigate 1"_s},
        {true, Qt::Key_Down, Qt::ShiftModifier, Focus::none, {}},
        {false, Qt::Key_Down, none, Focus::button, {}},
        {true, Qt::Key_Left, none, Focus::lineEdit, {}},
        // Return confirms the hovered slot; the keypad's Enter is another key.
        {true, Qt::Key_Return, none, Focus::none, u"confirm"_s},
        {true, Qt::Key_Return, Qt::ControlModifier, Focus::none, {}},
        {false, Qt::Key_Return, none, Focus::button, {}},
        {true, Qt::Key_Return, none, Focus::textArea, {}},
        {true, Qt::Key_Enter, keypad, Focus::none, {}},
    };
    for (const auto &c : cases) {
        Harness h(c.wheel);
        h.panel.escapeOverText = c.escapeOverText;
        h.focus(c.focus);
        h.press(c.key, c.modifiers);
        const QStringList expected = c.call.isEmpty() ? QStringList{} : QStringList{c.call};
        EXPECT_EQ(h.calls, expected) << (c.wheel ? "ring, " : c.escapeOverText ? "editor, " : "result, ")
                                     << QTest::toString(c.key) << " "
                                     << c.modifiers.toInt() << ", focus on " << name(c.focus);
    }
}

TEST(ParloPanel, KeysThePanelTakesNeverReachTheFocusedControl)
{
    // Also without callbacks: the keys are consumed all the same.
    for (const bool withCallbacks : {true, false}) {
        Harness h(true, withCallbacks);
        h.focus(Focus::button);
        int clicks = 0;
        QObject::connect(h.button, &QPushButton::clicked, [&] { ++clicks; });
        h.button->setAutoDefault(true);
        h.press(Qt::Key_Return, Qt::NoModifier);
        h.press(Qt::Key_Escape, Qt::NoModifier);
        EXPECT_EQ(clicks, 0) << withCallbacks;
    }
}

TEST(ParloPanel, AFocusedTextFieldGetsItsKeys)
{
    const struct {
        Focus focus;
        QString typed;
    } cases[] = {
        {Focus::lineEdit, u"1a"_s},
        {Focus::textArea, u"1a\n"_s},
    };
    for (const auto &c : cases) {
        Harness h(true);
        h.focus(c.focus);
        h.press(Qt::Key_1, Qt::NoModifier);
        h.press(Qt::Key_A, Qt::NoModifier);
        h.press(Qt::Key_Return, Qt::NoModifier);
        h.press(Qt::Key_Escape, Qt::NoModifier);
        const QString text = c.focus == Focus::lineEdit ? h.lineEdit->text() : h.textArea->toPlainText();
        EXPECT_EQ(text, c.typed) << name(c.focus);
        EXPECT_TRUE(h.calls.isEmpty()) << name(c.focus) << ": " << h.calls.join(u", "_s).toStdString();
    }
}

TEST(ParloPanel, TitlesAndNativeWindowMadeAheadOfTheFirstShow)
{
    const struct {
        QString title;
        const char16_t *expected;
    } cases[] = {
        {ParloPanel::wheelTitle(), u"Kestrin Parlo menu"},
        {ParloPanel::editorTitle(), u"Kestrin Parlo Saved editor"},
        {ParloPanel::resultTitle(), u"Kestrin Parlo draft"},
    };
    for (const auto &c : cases) {
        ParloPanel panel(c.title);
        EXPECT_EQ(panel.windowTitle(), QString::fromUtf16(c.expected));
        // Made on request before the first show, so that showing creates no window, and not
        // at construction, which comes before the tray icon at start-up.
        EXPECT_FALSE(panel.testAttribute(Qt::WA_WState_Created));
        panel.makeNative();
        EXPECT_TRUE(panel.testAttribute(Qt::WA_WState_Created));
        EXPECT_NE(panel.windowHandle(), nullptr);
        EXPECT_FALSE(panel.isVisible());
        EXPECT_TRUE(panel.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
        EXPECT_TRUE(panel.windowFlags().testFlag(Qt::FramelessWindowHint));
        EXPECT_EQ(panel.windowType(), Qt::Tool);
        EXPECT_FALSE(panel.acceptsDigits);
    }
}

TEST(ParloPanel, PresentShowsAtTheFrameAndAMenuSurfaceBringsItsOutline)
{
    ParloPanel panel(ParloPanel::resultTitle());
    auto *surface = new MenuSurface;
    panel.setContent(surface);
    ASSERT_TRUE(panel.outline);
    panel.present(QRect(40, 50, 360, 430));
    EXPECT_TRUE(panel.isVisible());
    EXPECT_EQ(panel.geometry(), QRect(40, 50, 360, 430));
    EXPECT_EQ(panel.outline().boundingRect().toAlignedRect(), surface->outline().boundingRect().toAlignedRect());

    // Replacing the content drops the old outline with it.
    panel.setContent(new QWidget);
    EXPECT_FALSE(panel.outline);
}

// How far the region's edge strays from the edge of a disc of the radius at its corner, in
// the region's pixels: the distance from the disc's centre to the ends of each row (at the
// row's middle), less the radius.
double worstEdge(const QRegion &region, double radius)
{
    double worst = 0;
    const QRect bounds = region.boundingRect();
    for (int y = bounds.top(); y <= bounds.bottom(); ++y) {
        int left = INT_MAX;
        int right = INT_MIN;
        for (const QRect &r : region) {
            if (r.top() <= y && y <= r.bottom()) {
                left = std::min(left, r.left());
                right = std::max(right, r.right() + 1);
            }
        }
        for (const int x : {left, right})
            worst = std::max(worst, std::abs(std::hypot(x - radius, y + 0.5 - radius) - radius));
    }
    return worst;
}

// Without a compositor the ring's window is cut to the ring: the cut is made in the screen's
// pixels, so that at two or one and a half pixels per point its edge is as close to the
// drawing as at one.
TEST(ParloPanel, TheShapeFollowsTheOutlineInTheScreensPixels)
{
    QPainterPath disc;
    disc.addEllipse(QRectF(0, 0, 196, 196));
    for (const qreal ratio : {1.0, 1.5, 2.0, 3.0}) {
        SCOPED_TRACE(testing::Message() << "ratio " << ratio);
        const QRegion shape = ParloPanel::shapeRegion(disc, ratio);
        const int side = qRound(196 * ratio);
        EXPECT_LE(std::abs(shape.boundingRect().width() - side), 1);
        EXPECT_LE(std::abs(shape.boundingRect().height() - side), 1);
        // Points rounded to whole pixels: about a pixel and a half at most, at every ratio.
        EXPECT_LE(worstEdge(shape, 98 * ratio), 1.6);
    }
    // The same disc cut in points and scaled, as a widget mask is: steps of two pixels.
    const QRegion scaled = QTransform::fromScale(2, 2).map(ParloPanel::shapeRegion(disc, 1));
    EXPECT_GT(worstEdge(scaled, 196), 2.5);
}

TEST(OutsideClickWatch, ReportsLosingActivationOnlyWhileArmed)
{
    QWindow ours;
    const struct {
        bool armed;
        bool focusTaken; // one of our windows took the focus after arming
        Qt::ApplicationState state;
        int reports;
    } cases[] = {
        {true, true, Qt::ApplicationInactive, 1},
        {true, true, Qt::ApplicationHidden, 1},
        {true, true, Qt::ApplicationActive, 0}, // focus moved between our own panels
        {false, true, Qt::ApplicationInactive, 0},
        // A loss of activation from before the ring was shown, reported by Qt a moment late.
        {true, false, Qt::ApplicationInactive, 0},
    };
    for (const auto &c : cases) {
        OutsideClickWatch watch;
        QSignalSpy spy(&watch, &OutsideClickWatch::outsideClick);
        if (c.armed)
            watch.arm();
        if (c.focusTaken)
            watch.focusWindowChanged(&ours);
        watch.applicationStateChanged(c.state);
        EXPECT_EQ(spy.count(), c.reports) << c.armed << " " << c.focusTaken << " " << c.state;
    }
    OutsideClickWatch watch;
    QSignalSpy spy(&watch, &OutsideClickWatch::outsideClick);
    watch.arm();
    watch.focusWindowChanged(&ours);
    watch.disarm();
    watch.applicationStateChanged(Qt::ApplicationInactive);
    EXPECT_EQ(spy.count(), 0);
    // Arming again waits for the focus again; losing it to nothing does not count.
    watch.arm();
    watch.focusWindowChanged(nullptr);
    watch.applicationStateChanged(Qt::ApplicationInactive);
    EXPECT_EQ(spy.count(), 0);
}

// With presses watched, focus that follows the mouse onto another window is no click; the
// press there is.
TEST(OutsideClickWatch, TellsAClickFromThePointerPassingBy)
{
    QWindow ours;
    using Pointer = OutsideClickWatch::Pointer;
    const struct {
        const char *what;
        Pointer at;
        int lossReports;
        int pressReports;
    } cases[] = {
        {"over another window, no button", {false, false}, 0, 1},
        {"over another window, a button down", {false, true}, 1, 1},
        {"over our window (the keyboard moved activation)", {true, false}, 1, 0},
        {"over our window, a button down", {true, true}, 1, 0},
    };
    for (const auto &c : cases) {
        for (const bool armed : {true, false}) {
            OutsideClickWatch watch;
            QSignalSpy spy(&watch, &OutsideClickWatch::outsideClick);
            watch.pointer = [&] { return c.at; };
            if (armed)
                watch.arm();
            watch.focusWindowChanged(&ours);
            watch.applicationStateChanged(Qt::ApplicationInactive);
            EXPECT_EQ(spy.count(), armed ? c.lossReports : 0) << c.what << " armed " << armed;
            spy.clear();
            watch.buttonPressed(c.at);
            EXPECT_EQ(spy.count(), armed ? c.pressReports : 0) << c.what << " armed " << armed;
        }
    }
}

} // namespace
