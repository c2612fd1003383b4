/*
 * Checks a ring-shaped menu widget: which sector a point belongs to, where buttons and titles sit,
 * what hovering and clicking report, and what gets painted. Tests describe a ring as a WheelState
 * and give it to a Fixture, which owns and shows the view, then probe it with points given by
 * radius and compass angle. The title function must be set before setState(), since the buttons
 * take their names from it, and a later change needs rebuild() or another setState() to show.
 * Callbacks are assigned after construction, and hovering updates the view's own state without a
 * new setState().
 */
#include "L10n.h"
#include "MenuTheme.h"
#include "WheelLayout.h"
#include "WheelView.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFontMetricsF>
#include <QImage>
#include <QLineF>
#include <QLabel>
#include <QMouseEvent>
#include <QRegularExpression>
#include <QTest>
#include <QToolButton>
#include <QtMath>

#include <algorithm>
#include <cmath>
#include <memory>

using namespace parlo;
using namespace Qt::StringLiterals;

namespace {

// Fixes the language, so buttons can be found by their English names whatever the locale of the
// machine.
QString english(const QString &key)
{
    return L10n::text(key, u"en");
}

// The overlay's ring panel: the disc plus the 42-point strip under it.
QSize overlaySize(const WheelState &state)
{
    // The diameter is taken from the state here, so a 1 by 1 view is enough to ask for it. A ring
    // of actions alone is 196 across, which makes a panel of 196 by 238.
    const WheelMetrics m = WheelMetrics::of(state, QSizeF(1, 1));
    const int d = int(std::lround(m.diameter));
    return {d, d + 42};
}

// Quick inserts with a label in some slots and only a text in others.
QList<Snippet> sampleRows()
{
    QList<Snippet> rows;
    rows.append({u"Greeting"_s, u"Hello, and thanks for writing."_s});
    rows.append({QString(), u"Best regards,\nAnna"_s});
    rows.append({u"Адреса доставки"_s, u"вул. Шевченка, 1"_s});
    // A label without a text counts as empty: the view is expected to offer neither edit nor
    // delete for it.
    rows.append({u"Empty text"_s, QString()});
    return Snippet::normalized(rows);
}

// The defaults give the action ring alone. With saved set, a ring of slots surrounds it: count
// listed ones, plus one for adding while count is below 24.
WheelState makeState(const char16_t *style = u"original", bool saved = false, int count = 4)
{
    WheelState state;
    state.ring.style = QString::fromUtf16(style);
    state.rows = sampleRows();
    state.count = count;
    state.saved = saved;
    return state;
}

// Owns a view that is sized, filled and shown by the time the constructor ends. Callbacks start
// unset, and tests assign those they need afterwards.
struct Fixture {
    explicit Fixture(const WheelState &state, QSize size = {})
    {
        view = std::make_unique<WheelView>();
        // Has to come before setState(), which creates the buttons and names them through this
        // function.
        view->title = english;
        // A default QSize is -1 by -1 and therefore invalid, so leaving the argument out selects
        // the overlay's size.
        view->resize(size.isValid() ? size : overlaySize(state));
        view->setState(state);
        view->show();
    }
    // The point at radius and compass angle (0 up, clockwise) from the ring's centre.
    QPointF at(double radius, double compass) const
    {
        const WheelMetrics m = WheelMetrics::of(view->state(), QSizeF(view->size()));
        // The radius is scaled by m.t, so tests can use the same numbers at different ring sizes.
        // Subtracting from 90 turns a clockwise angle from the top into an anticlockwise one from
        // the right: compass 60 becomes 30.
        return pointAt(m.centre, radius * m.t, 90 - compass);
    }
    QList<QToolButton *> buttons() const
    {
        // Keeps the order of controls(), which the keyboard test compares with the focus chain,
        // and drops anything that is not a tool button.
        QList<QToolButton *> result;
        for (QWidget *w : view->controls())
            if (auto *b = qobject_cast<QToolButton *>(w))
                result.append(b);
        return result;
    }
    // Gives null when no button has the name, which tests also use to show that a button is
    // absent.
    QToolButton *button(const QString &accessibleName) const
    {
        for (QToolButton *b : buttons())
            if (b->accessibleName() == accessibleName)
                return b;
        return nullptr;
    }
    QLabel *status() const { return view->findChild<QLabel *>(u"status"_s); }
    void move(QPointF point) const
    {
        // Delivered straight to the view, so hover tests do not depend on where the real pointer
        // is. No mouse button is held, which makes it a hover and not a drag.
        QMouseEvent event(QEvent::MouseMove, point, view->mapToGlobal(point), Qt::NoButton, Qt::NoButton,
                          Qt::NoModifier);
        QApplication::sendEvent(view.get(), &event);
    }
    void leave() const
    {
        QEvent event(QEvent::Leave);
        QApplication::sendEvent(view.get(), &event);
    }
    // A const Fixture can still change the view, because constness does not pass through the
    // pointer.
    std::unique_ptr<WheelView> view;
};

// Turns a hit into words, so a table can hold the expectation as text and a failure can be read
// directly.
std::string describe(const std::optional<WheelHit> &hit)
{
    if (!hit)
        return "nothing";
    return (hit->slot ? "slot " : "action ") + std::to_string(hit->index);
}

TEST(WheelView, HitTestFollowsTheRingGeometry)
{
    // Points are given by radius and compass angle from the centre (0 up, clockwise), at scale 100.
    const struct {
        const char *name;
        const char16_t *style;
        // Turns the sectors clockwise. Six actions take 60 degrees each, centred on their angle,
        // so with 30 action 0 covers 0 to 60: compass 0 still belongs to it, while 358 is action
        // 5.
        double rotation;
        bool saved;
        // Below 24 the ring has one sector more than this, for adding. A count of 4 gives 5
        // sectors of 72 degrees, so compass 288 is slot 4; 23 gives 24 sectors of 15 degrees, so
        // 345 is slot 23.
        int count;
        double radius, compass;
        const char *expected;
    } cases[] = {
        {"first action at the top", u"original", 0, false, 3, 70, 0, "action 0"},
        {"second action one step clockwise", u"original", 0, false, 3, 70, 60, "action 1"},
        {"fourth action at the bottom", u"original", 0, false, 3, 70, 180, "action 3"},
        {"last action left of the top", u"original", 0, false, 3, 70, 300, "action 5"},
        {"rotation turns the ring clockwise", u"original", 30, false, 3, 70, 30, "action 0"},
        {"rotation 30: the top is the old border", u"original", 30, false, 3, 70, 0, "action 0"},
        {"rotation 30: just left of the top", u"original", 30, false, 3, 70, 358, "action 5"},
        {"rotation 30: at 90 degrees", u"original", 30, false, 3, 70, 90, "action 1"},
        {"the centre is no hit", u"original", 0, false, 3, 0, 0, "nothing"},
        {"inside the inner radius of original", u"original", 0, false, 3, 39, 0, "nothing"},
        {"other styles have a smaller inner radius", u"glass", 0, false, 3, 39, 0, "action 0"},
        {"the action hit radius reaches 98", u"dark", 0, false, 3, 97.5, 0, "action 0"},
        {"beyond the action ring without slots", u"dark", 0, false, 3, 100, 0, "nothing"},
        {"between actions and slots", u"light", 0, true, 4, 102, 0, "nothing"},
        {"the slot ring's first slot", u"light", 0, true, 4, 120, 0, "slot 0"},
        {"4 slots plus the add slot: 72 degree steps", u"light", 0, true, 4, 120, 72, "slot 1"},
        {"the add slot of 4", u"light", 0, true, 4, 120, 288, "slot 4"},
        {"count 23: the 24th slot is the add slot", u"light", 0, true, 23, 150, 345, "slot 23"},
        {"count 24: no add slot, 24 slots", u"light", 0, true, 24, 150, 345, "slot 23"},
        {"count 24: slot 12 at the bottom", u"light", 0, true, 24, 150, 180, "slot 12"},
        {"slots follow the rotation", u"light", 30, true, 4, 120, 30, "slot 0"},
        {"actions still answer inside the slot ring", u"original", 0, true, 4, 70, 60, "action 1"},
        {"outside the disc", u"light", 0, true, 4, 151, 0, "nothing"},
    };
    for (const auto &c : cases) {
        WheelState state = makeState(c.style, c.saved, c.count);
        state.ring.rotation = c.rotation;
        const Fixture f(state);
        EXPECT_EQ(describe(f.view->hit(f.at(c.radius, c.compass))), c.expected) << c.name;
    }
}

TEST(WheelView, HitTestIsUprightInWidgetCoordinates)
{
    // y grows downwards in the widget: a point above the centre is the top action.
    const Fixture f(makeState());
    const WheelMetrics m = WheelMetrics::of(f.view->state(), QSizeF(f.view->size()));
    // Plain pixel offsets are used here instead of at(), so that a flipped axis shared by at() and
    // hit() could not go unnoticed.
    EXPECT_EQ(describe(f.view->hit(m.centre + QPointF(0, -70))), "action 0");
    EXPECT_EQ(describe(f.view->hit(m.centre + QPointF(0, 70))), "action 3");
    EXPECT_EQ(m.centre.y(), 98) << "the disc touches the top edge in the overlay";
    WheelState preview = makeState();
    // Half the factor halves the diameter from 196 to 98, and the centre moves to the middle of
    // the 200 by 300 area.
    preview.previewFactor = 0.5;
    const WheelMetrics small = WheelMetrics::of(preview, QSizeF(200, 300));
    EXPECT_EQ(small.centre, QPointF(100, 150)) << "the preview is centred vertically";
    EXPECT_DOUBLE_EQ(small.diameter, 98);
}

TEST(WheelView, EveryButtonSitsOnItsOwnSector)
{
    // A button drawn over the wrong sector would pick a different action than the sector.
    const struct {
        const char16_t *style;
        double rotation;
        bool saved;
        int count;
    } cases[] = {
        {u"original", 0, false, 3}, {u"light", 30, false, 3}, {u"dark", 0, true, 8},
        {u"glass", 30, true, 16},   {u"light", 0, true, 23},  {u"original", 45, true, 24},
    };
    for (const auto &c : cases) {
        WheelState state = makeState(c.style, c.saved, c.count);
        state.ring.rotation = c.rotation;
        const Fixture f(state);
        // The plan is computed again from the same state and size as the view, so its frames can
        // be tested directly against the view's hit().
        const WheelControls layout = layoutControls(state, QSizeF(f.view->size()), english);
        // The tag is the action or slot index. Buttons of other kinds have no sector of their own
        // and are passed over.
        for (const WheelButtonPlan &plan : layout.buttons) {
            const std::optional<WheelHit> hit = f.view->hit(plan.frame.center());
            if (plan.kind == WheelControl::action) {
                EXPECT_EQ(describe(hit), "action " + std::to_string(plan.tag)) << plan.accessibleName.toStdString();
            } else if (plan.kind == WheelControl::slot) {
                EXPECT_EQ(describe(hit), "slot " + std::to_string(plan.tag)) << plan.accessibleName.toStdString();
            }
        }
    }
}

// Every action's title shows whole on the disc in each interface language and style: inside
// its button and inside the circle, at no less than the smallest title size. A long Ukrainian
// or Russian word in a lower sector used to run past the edge of the disc and lose letters.
TEST(WheelView, ActionTitlesStayWholeOnTheDisc)
{
    for (const char16_t *style : {u"original", u"light"}) {
        for (const char16_t *locale : {u"en", u"es", u"uk", u"ru"}) {
            const std::string row =
                QString::fromUtf16(style).toStdString() + ' ' + QString::fromUtf16(locale).toStdString();
            const WheelState state = makeState(style);
            const Fixture f(state);
            f.view->title = [locale](const QString &key) { return L10n::text(key, QStringView(locale)); };
            // Replacing the title function does not touch existing buttons, so they are renamed
            // here.
            f.view->rebuild();
            const WheelMetrics m = WheelMetrics::of(state, QSizeF(f.view->size()));
            int titles = 0;
            for (const ParloAction action : state.ring.visible()) {
                // The action's raw value doubles as the translation key, and the result is also
                // the button's accessible name.
                const QString name = L10n::text(ParloActions::rawValue(action), QStringView(locale));
                SCOPED_TRACE(row + ": " + name.toStdString());
                QToolButton *button = f.button(name);
                ASSERT_NE(button, nullptr);
                const WheelView::TitleLayout layout = f.view->titleLayout(button);
                // Joining the lines with spaces must give back the full name, so a title may break
                // between words but not inside one or lose letters.
                EXPECT_EQ(layout.lines.join(u' '), name);
                EXPECT_GE(layout.font.pixelSize(), 8);
                const QFontMetricsF metrics(layout.font);
                ASSERT_EQ(layout.lineFrames.size(), layout.lines.size());
                for (qsizetype i = 0; i < layout.lines.size(); ++i) {
                    const QRectF frame = layout.lineFrames[i];
                    EXPECT_LE(metrics.horizontalAdvance(layout.lines[i]), frame.width()) << "cut";
                    // Half a pixel of slack on each side, because button geometry is in whole
                    // pixels and title frames are not.
                    EXPECT_TRUE(QRectF(button->geometry()).adjusted(-0.5, -0.5, 0.5, 0.5).contains(frame));
                    const QPointF corners[] = {frame.topLeft(), frame.topRight(), frame.bottomLeft(),
                                               frame.bottomRight()};
                    // The point of a rectangle farthest from the centre is one of its corners, so
                    // four corners inside the circle mean that the whole frame is inside.
                    for (const QPointF corner : corners)
                        EXPECT_LE(QLineF(m.centre, corner).length(), m.actionOuter)
                            << "beyond the disc at " << corner.x() << ',' << corner.y();
                }
                ++titles;
            }
            // Guards against a loop that passes because it visited no actions.
            EXPECT_EQ(titles, 6) << row;
        }
    }
}

// The controls as "accessible name [visible title]" in placement order, ring buttons left out
// where they do not change.
QStringList stripControls(const Fixture &f)
{
    QStringList names;
    for (QToolButton *b : f.buttons()) {
        EXPECT_EQ(b->toolTip(), b->accessibleName());
        EXPECT_FALSE(b->isHidden());
        const QString name = b->accessibleName();
        // The strip is the lowest 42 points of the view, so a button ending above it belongs to
        // the ring. Close is left out by name, wherever it sits.
        if (name == u"Close" || b->geometry().bottom() < f.view->height() - 42)
            continue;
        names.append(name);
    }
    return names;
}

TEST(WheelView, ControlsPerState)
{
    const struct {
        const char16_t *style;
        bool saved;
        int hoveredSlot;
        bool canUndo;
        double previewFactor;
        int ringButtons;        // actions + close + slots
        const char *strip;      // strip buttons, "|"-separated
        const char *firstTitle; // visible title of the first action button
    } cases[] = {
        {u"original", false, 0, false, 1, 7, "Menu", "Reply"},
        {u"glass", false, 0, true, 1, 7, "Menu|Undo", "Reply"},
        {u"light", true, 0, false, 1, 12, "Menu|Delete item: 1|Edit item: 1", "Reply"},
        {u"dark", true, 1, true, 1, 12, "Menu|Delete item: 2|Edit item: 2|Undo", "Reply"},
        // A slot with a label but no text, an empty slot and the add slot get no edit or delete.
        {u"original", true, 3, false, 1, 12, "Menu", "Reply"},
        {u"light", true, 4, true, 1, 12, "Menu|Undo", "Reply"},
        // The preview: icons only, no strip.
        {u"original", true, 0, true, 0.5, 12, "", ""},
        {u"dark", false, 0, false, 0.8, 7, "", ""},
    };
    for (const auto &c : cases) {
        WheelState state = makeState(c.style, c.saved, 4);
        state.hoveredSlot = c.hoveredSlot;
        state.canUndo = c.canUndo;
        state.previewFactor = c.previewFactor;
        // A preview is placed inside a given area, so it gets an explicit size; the overlay rows
        // fall back to the panel's own size.
        const Fixture f(state, c.previewFactor < 1 ? QSize(300, 300) : QSize());
        const std::string row = QString::fromUtf16(c.style).toStdString() + (c.saved ? " saved" : "") + " slot "
            + std::to_string(c.hoveredSlot) + (c.canUndo ? " undo" : "") + " factor "
            + std::to_string(c.previewFactor);
        // In a preview there is no strip, so each button counts as part of the ring: six actions
        // and close make 7, and four slots with the add slot bring it to 12.
        int ring = 0;
        for (QToolButton *b : f.buttons())
            if (b->geometry().bottom() < f.view->height() - 42 || c.previewFactor < 1)
                ++ring;
        if (c.previewFactor < 1) {
            EXPECT_EQ(ring, c.ringButtons) << row;
            EXPECT_FALSE(f.status()->isVisibleTo(f.view.get())) << row;
        } else {
            EXPECT_EQ(stripControls(f).join(u'|').toStdString(), c.strip) << row;
            EXPECT_TRUE(f.status()->isVisibleTo(f.view.get())) << row;
        }
        QToolButton *reply = f.button(u"Reply"_s);
        ASSERT_NE(reply, nullptr) << row << ": the accessible name stays in the preview";
        EXPECT_EQ(reply->text().toStdString(), c.firstTitle) << row;
        EXPECT_NE(f.button(u"Close"_s), nullptr) << row;
        // The count is 4 here, below the limit of 24, so the add slot exists exactly when the slot
        // ring is shown.
        EXPECT_EQ(f.button(u"Add item"_s) != nullptr, c.saved) << row;
    }
}

TEST(WheelView, KeyboardReachesEveryButtonInPlacementOrder)
{
    WheelState state = makeState(u"dark", true, 8);
    state.canUndo = true;
    const Fixture f(state);
    // A smaller state after a larger one leaves unused buttons behind; they must not be reachable.
    WheelState smaller = makeState(u"dark", false);
    f.view->setState(state);
    f.view->setState(smaller);
    const QList<QToolButton *> buttons = f.buttons();
    ASSERT_EQ(buttons.size(), 8); // six actions, close, settings
    // Walks the focus chain once round from the first button. The chain is circular and also holds
    // other widgets, so just visible tool buttons that accept Tab are collected.
    QList<QToolButton *> chain;
    QWidget *w = buttons.first();
    do {
        auto *b = qobject_cast<QToolButton *>(w);
        if (b && b->isVisibleTo(f.view.get()) && (b->focusPolicy() & Qt::TabFocus))
            chain.append(b);
        w = w->nextInFocusChain();
    } while (w != buttons.first());
    // Comparing whole lists checks the order and also rules out leftovers of the larger state.
    EXPECT_EQ(chain, buttons);
}

// Opening again sets the state the ring already has: the controls stay as they are, but a
// change of what they show (here the language of the titles) still reaches them.
TEST(WheelView, TheSameStateAgainKeepsTheControlsUnlessTheirTitlesChanged)
{
    const WheelState state = makeState(u"original");
    const Fixture f(state);
    QToolButton *reply = f.button(u"Reply"_s);
    ASSERT_NE(reply, nullptr);
    const QRect frame = reply->geometry();
    f.view->setState(state);
    // Comparing pointers shows that the same widget was kept, not an equal one built in its place.
    EXPECT_EQ(f.button(u"Reply"_s), reply);
    EXPECT_EQ(reply->geometry(), frame);

    f.view->title = [](const QString &key) { return L10n::text(key, u"es"_s); };
    // The state is equal to the previous one, so comparing states alone would skip the update and
    // leave the English names.
    f.view->setState(state);
    EXPECT_EQ(f.button(u"Reply"_s), nullptr);
    ASSERT_NE(f.button(u"Responder"_s), nullptr);
    EXPECT_EQ(f.button(u"Responder"_s)->text(), u"Responder"_s);
}

TEST(WheelView, SlotTitlesAndNames)
{
    // normalized() turns an empty list into one that already has slots, which makes the indexed
    // assignments below valid.
    QList<Snippet> rows = Snippet::normalized({});
    rows[0] = {u"Greeting"_s, u"Hello"_s};
    rows[1] = {QString(), u"Only a text that is much longer than forty-eight characters, cut there"_s};
    rows[2] = {u"👩‍💻👩‍💻👩‍💻👩‍💻👩‍💻👩‍💻👩‍💻👩‍💻"_s, u"x"_s};
    rows[3] = {QString(), u"two\nlines"_s};
    const struct {
        int count;
        // With names on, a caption is the start of the slot's label; a slot without a label keeps
        // its number, as slot 1 does.
        bool displayNames;
        int slot;
        // Captions are cut in whole visible characters: an emoji joined from several code points
        // counts as one, so seven or four complete ones remain.
        const char *caption;
        // Number, colon and title. An untitled slot takes the first 48 characters of its text,
        // which for slot 1 ends exactly after "forty-eight".
        const char *name;
    } cases[] = {
        {4, false, 0, "1", "1: Greeting"},
        {4, true, 0, "Greetin", "1: Greeting"},
        {4, true, 1, "2", "2: Only a text that is much longer than forty-eight"},
        {4, true, 2, "👩‍💻👩‍💻👩‍💻👩‍💻👩‍💻👩‍💻👩‍💻", "3: 👩‍💻👩‍💻👩‍💻👩‍💻👩‍💻👩‍💻👩‍💻👩‍💻"},
        // Tooltips and screen readers keep the lines of an untitled text; the status line joins them.
        {4, true, 3, "4", "4: two\nlines"},
        {4, true, 4, "+", "Add item"},
        {11, true, 0, "Greetin", "1: Greeting"},  // 12 slots: seven characters
        {12, true, 0, "Gree", "1: Greeting"},     // 13 slots: four characters
        {12, true, 2, "👩‍💻👩‍💻👩‍💻👩‍💻", "3: 👩‍💻👩‍💻👩‍💻👩‍💻👩‍💻👩‍💻👩‍💻👩‍💻"},
        {12, false, 5, "6", "6: Empty slot"},
        {23, true, 23, "+", "Add item"},
        {24, true, 23, "24", "24: Empty slot"},
    };
    for (const auto &c : cases) {
        WheelState state = makeState(u"light", true, c.count);
        state.rows = rows;
        state.displayNames = c.displayNames;
        const Fixture f(state);
        const std::string row = "count " + std::to_string(c.count) + " slot " + std::to_string(c.slot);
        QToolButton *found = nullptr;
        int slots = 0;
        for (QToolButton *b : f.buttons()) {
            if (b->accessibleName() == QString::fromUtf8(c.name))
                found = b;
            static const QRegularExpression slotName(u"^\\d+: "_s);
            // The add slot's name has no number, so it is counted separately from those that match
            // the pattern.
            slots += slotName.match(b->accessibleName()).hasMatch() || b->accessibleName() == u"Add item";
        }
        ASSERT_NE(found, nullptr) << row;
        EXPECT_EQ(found->text().toStdString(), c.caption) << row;
        EXPECT_EQ(slots, slotCount(c.count)) << row;
    }
    // One sector is added for the add slot up to the limit: 23 + 1 and 24 both give 24.
    EXPECT_EQ(slotCount(24), 24);
    EXPECT_EQ(slotCount(23), 24);
}

// Every letter drawn on a quick-insert slot stays inside the slot's sector as drawn: a label
// on a slot at the side used to run over the ring's outer edge and lose its last letter.
TEST(WheelView, SlotTitlesStayInsideTheirSectors)
{
    QList<Snippet> rows = Snippet::normalized({});
    // Labels alternate between Cyrillic and Latin letters, so both scripts get measured at
    // different angles.
    for (qsizetype i = 0; i < rows.size(); ++i)
        rows[i] = {i % 2 ? u"Address"_s : u"Адреса"_s, u"text"_s};
    const struct {
        const char16_t *style;
        int count;
        double rotation;
    } cases[] = {{u"original", 3, 0}, {u"light", 3, 45}, {u"dark", 8, 0}, {u"glass", 11, 15}, {u"light", 12, 0},
                 {u"original", 23, 0}};
    for (const auto &c : cases) {
        WheelState state = makeState(c.style, true, c.count);
        state.rows = rows;
        state.displayNames = true;
        state.ring.rotation = c.rotation;
        const Fixture f(state);
        const WheelMetrics m = WheelMetrics::of(state, QSizeF(f.view->size()));
        int checked = 0;
        for (QToolButton *button : f.buttons()) {
            const QString name = button->accessibleName();
            const int colon = name.indexOf(u':');
            // Recovers the index from the name: "3:" gives 3 - 1 = 2, and the add slot is count.
            // Names such as "Delete item: 1" also hold a colon, but the words before it convert to
            // 0, which gives -1 and is skipped.
            const int slot = name == u"Add item" ? c.count : colon > 0 ? name.left(colon).toInt() - 1 : -1;
            if (slot < 0)
                continue;
            SCOPED_TRACE(QString::fromUtf16(c.style).toStdString() + " count " + std::to_string(c.count) + " slot "
                         + std::to_string(slot));
            const WheelView::TitleLayout layout = f.view->titleLayout(button);
            const QFontMetricsF metrics(layout.font);
            const double middle = sectorAngle(slot, m.slots, c.rotation);
            // Half a sector less one degree of margin: 4 sectors of 90 degrees leave 44 to either
            // side of the middle.
            const double half = 360.0 / m.slots / 2 - 1;
            for (qsizetype i = 0; i < layout.lines.size(); ++i) {
                const QRectF frame = layout.lineFrames[i];
                // Measures the text as it would be after shortening to its frame, since slot
                // captions, unlike action titles, may be shortened.
                const QString shown = metrics.elidedText(layout.lines[i], Qt::ElideRight, frame.width());
                EXPECT_LE(metrics.horizontalAdvance(shown), frame.width() + 0.01);
                const QPointF corners[] = {frame.topLeft(), frame.topRight(), frame.bottomLeft(), frame.bottomRight()};
                for (const QPointF corner : corners) {
                    const double dx = corner.x() - m.centre.x();
                    // Subtracted the other way round from dx, because y grows downwards in the
                    // widget while the angles count upwards.
                    const double dy = m.centre.y() - corner.y();
                    EXPECT_LE(std::hypot(dx, dy), m.radius - 1) << "beyond the outer edge";
                    // The remainder brings the difference into -180 to 180, so 179 and -179
                    // degrees are 2 apart and not 358.
                    const double off = std::remainder(qRadiansToDegrees(std::atan2(dy, dx)) - middle, 360.0);
                    EXPECT_LE(std::abs(off), half) << "beyond the sector's side";
                }
                // Clamping the centre to the frame gives the frame's closest point. Corners alone
                // would not do here, because an edge can pass nearer to the centre than both of
                // its ends.
                const QPointF nearest(std::clamp(m.centre.x(), frame.left(), frame.right()),
                                      std::clamp(m.centre.y(), frame.top(), frame.bottom()));
                EXPECT_GE(QLineF(m.centre, nearest).length(), m.slotInner) << "inside the action ring";
            }
            ++checked;
        }
        // Each sector, the add slot included, must have been measured, so a changed name format
        // cannot quietly empty the loop.
        EXPECT_EQ(checked, m.slots);
    }
}

TEST(WheelView, StatusLineShowsTheMessageFirst)
{
    const struct {
        bool saved;
        int hoveredSlot;
        const char16_t *status;
        const char *expected;
        // Shown when there is neither a message nor a slot ring. The order is message, hovered
        // slot, notice, and then the default name.
        const char16_t *notice = u"";
    } cases[] = {
        {false, 0, u"", "Kestrin Parlo"},
        {false, 0, u"Select text first", "Select text first"},
        {true, 0, u"", "1 · Greeting"},
        {true, 1, u"", "2 · Best regards, Anna"},
        {true, 4, u"", "Add item"},
        {true, 5, u"", "6 · Empty slot"},
        {true, 2, u"Copied", "Copied"},
        // A shortcut that does not work is said where the name stood; a message still wins.
        {false, 0, u"", "Shortcut not active", u"Shortcut not active"},
        {false, 0, u"Copied", "Copied", u"Shortcut not active"},
        {true, 0, u"", "1 · Greeting", u"Shortcut not active"},
    };
    for (const auto &c : cases) {
        // Slot 5 needs a longer ring: with 4 listed slots the last index is 4, the add slot.
        WheelState state = makeState(u"light", c.saved, c.saved && c.hoveredSlot == 5 ? 8 : 4);
        state.hoveredSlot = c.hoveredSlot;
        state.status = QString::fromUtf16(c.status);
        state.notice = QString::fromUtf16(c.notice);
        const Fixture f(state);
        // The accessible name is compared because the visible text may be shortened to fit.
        EXPECT_EQ(f.status()->accessibleName().toStdString(), c.expected);
        EXPECT_EQ(f.status()->textFormat(), Qt::PlainText);
    }
    // A long message is cut at the end to fit the strip, with the whole of it in the tooltip.
    WheelState state = makeState();
    state.status = QString(200, u'w');
    const Fixture f(state);
    EXPECT_LE(f.status()->fontMetrics().horizontalAdvance(f.status()->text()), f.status()->width());
    EXPECT_EQ(f.status()->toolTip(), state.status);
}

TEST(WheelView, RestingOnTheSavedActionOpensTheQuickInsertsAfterADelay)
{
    // The saved action is the sixth of the default order: compass 300.
    int opened = 0;
    const Fixture f(makeState());
    f.view->savedHover = [&] { ++opened; };
    // The timer is found by name, so the test can check its settings and later end the delay
    // without waiting.
    auto *delay = f.view->findChild<QTimer *>(u"savedHoverDelay"_s);
    ASSERT_NE(delay, nullptr);
    EXPECT_EQ(delay->interval(), 90);
    EXPECT_TRUE(delay->isSingleShot());

    // Six sectors of 60 degrees put index 5 at 5 * 60 = 300.
    f.move(f.at(70, 300));
    EXPECT_EQ(f.view->hoveredAction(), 5);
    EXPECT_TRUE(f.view->hoverPending());
    f.move(f.at(75, 305)); // still on the same sector: the delay runs on
    EXPECT_TRUE(f.view->hoverPending());
    f.move(f.at(0, 0)); // the centre is no sector: the last hover stays
    EXPECT_TRUE(f.view->hoverPending());
    EXPECT_EQ(f.view->hoveredAction(), 5);
    // Compass 0 is the middle of action 0, a real sector, so unlike the centre it replaces the
    // hover and stops the delay.
    f.move(f.at(70, 0));
    EXPECT_FALSE(f.view->hoverPending()) << "another action cancels it";
    EXPECT_EQ(f.view->hoveredAction(), 0);

    f.move(f.at(70, 300));
    EXPECT_TRUE(f.view->hoverPending());
    f.leave();
    EXPECT_FALSE(f.view->hoverPending()) << "leaving the ring cancels it";
    EXPECT_EQ(f.view->hoveredAction(), std::nullopt);

    f.move(f.at(70, 300));
    f.view->cancelHover();
    EXPECT_FALSE(f.view->hoverPending());
    EXPECT_EQ(f.view->hoveredAction(), std::nullopt);

    // The buttons cover most of each sector: the pointer over a button hovers its sector.
    QToolButton *saved = f.button(u"Saved"_s);
    QMouseEvent overButton(QEvent::MouseMove, QPointF(saved->rect().center()),
                           saved->mapToGlobal(QPointF(saved->rect().center())), Qt::NoButton, Qt::NoButton,
                           Qt::NoModifier);
    f.leave();
    // Sent to the button in the button's own coordinates, the way Qt delivers a move over a child,
    // so the view has to translate it to the sector beneath.
    QApplication::sendEvent(saved, &overButton);
    EXPECT_EQ(f.view->hoveredAction(), 5);
    EXPECT_TRUE(f.view->hoverPending());
    // QTimer's timeout is a private signal that outside code cannot emit directly, so it is
    // invoked by name.
    QMetaObject::invokeMethod(delay, "timeout"); // the delay running out
    EXPECT_EQ(opened, 1);

    // Already showing the quick inserts: resting on saved starts nothing.
    const Fixture shown(makeState(u"original", true));
    shown.move(shown.at(70, 300));
    // The hover itself still registers here; just the delay is withheld.
    EXPECT_EQ(shown.view->hoveredAction(), 5);
    EXPECT_FALSE(shown.view->hoverPending());
}

TEST(WheelView, HoveringASlotReportsItAndOffersItsButtons)
{
    QList<int> reported;
    const Fixture f(makeState(u"dark", true, 4));
    f.view->hoverSnippet = [&](int slot) { reported.append(slot); };
    // Five sectors of 72 degrees: slot 1 covers 36 to 108, so 72 and 75 are the same slot and the
    // second move must not report again.
    f.move(f.at(125, 72));
    f.move(f.at(130, 75)); // same slot: reported once
    EXPECT_EQ(reported, QList<int>{1});
    EXPECT_EQ(f.view->hoveredSlot(), 1);
    // The strip follows the hover without a call to setState() from outside.
    EXPECT_NE(f.button(u"Delete item: 2"_s), nullptr);
    EXPECT_EQ(f.status()->accessibleName(), u"2 · Best regards, Anna"_s);
    f.move(f.at(125, 288)); // the add slot
    EXPECT_EQ(reported, (QList<int>{1, 4}));
    // Moving to the add slot takes the buttons of slot 1 away and brings none for itself, since
    // there is no entry to edit or delete.
    EXPECT_EQ(f.button(u"Delete item: 2"_s), nullptr);
    EXPECT_EQ(f.button(u"Edit item: 5"_s), nullptr);
    f.leave();
    EXPECT_EQ(f.view->hoveredSlot(), 4) << "the slot hover stays when the pointer leaves";
}

TEST(WheelView, ButtonsAndSectorsReachTheirCallbacks)
{
    QStringList calls;
    WheelState state = makeState(u"original", true, 4);
    // A filled slot under the pointer and an available undo make all the buttons of the table
    // exist at once.
    state.hoveredSlot = 2;
    state.canUndo = true;
    const Fixture f(state);
    WheelView &v = *f.view;
    v.choose = [&](ParloAction a) { calls.append(u"choose "_s + ParloActions::rawValue(a)); };
    v.closeMenu = [&] { calls.append(u"close"_s); };
    v.settings = [&] { calls.append(u"settings"_s); };
    v.activateSnippet = [&](int i) { calls.append(u"activate "_s + QString::number(i)); };
    v.editSnippet = [&](int i) { calls.append(u"edit "_s + QString::number(i)); };
    v.deleteSnippet = [&](int i) { calls.append(u"delete "_s + QString::number(i)); };
    v.undoSnippet = [&] { calls.append(u"undo"_s); };

    const struct {
        const char16_t *button;
        const char16_t *expected;
    } buttons[] = {
        {u"Translate", u"choose translate"}, {u"Saved", u"choose saved"}, {u"Close", u"close"},
        {u"Menu", u"settings"},              {u"3: Адреса доставки", u"activate 2"},
        {u"Add item", u"activate 4"},        {u"Edit item: 3", u"edit 2"},
        {u"Delete item: 3", u"delete 2"},    {u"Undo", u"undo"},
    };
    for (const auto &c : buttons) {
        calls.clear();
        QToolButton *b = f.button(QString::fromUtf16(c.button));
        ASSERT_NE(b, nullptr) << QString::fromUtf16(c.button).toStdString();
        QTest::mouseClick(b, Qt::LeftButton, {}, b->rect().center());
        // Comparing the whole list also rules out a second call, such as the sector beneath
        // reacting to the same click.
        EXPECT_EQ(calls, QStringList{QString::fromUtf16(c.expected)}) << QString::fromUtf16(c.button).toStdString();
    }

    // Parts of a sector that no button covers.
    const struct {
        // Compass 145 falls in action 2, which covers 90 to 150, and 205 in action 3, up to 210.
        // On the slot ring 72 + 25 = 97 is still slot 1, which ends at 108.
        double radius, compass;
        const char16_t *expected;
    } sectors[] = {
        {94, 145, u"choose rewrite"},
        {94, 205, u"choose summarize"},
        {145, 72 + 25, u"activate 1"},
        {110, 0, u"activate 0"},
    };
    for (const auto &c : sectors) {
        calls.clear();
        const QPoint point = f.at(c.radius, c.compass).toPoint();
        // No child at the point means that the click reaches the view itself, so the sector is
        // tested and not a button.
        ASSERT_EQ(v.childAt(point), nullptr) << QString::fromUtf16(c.expected).toStdString();
        QTest::mouseClick(&v, Qt::LeftButton, {}, point);
        EXPECT_EQ(calls, QStringList{QString::fromUtf16(c.expected)});
    }
    calls.clear();
    // Radius 101 is past the reach of the actions, which ends at 98, and short of the slot ring,
    // so the click belongs to nothing.
    QTest::mouseClick(&v, Qt::LeftButton, {}, f.at(101, 0).toPoint()); // between the rings
    EXPECT_TRUE(calls.isEmpty());

    // Without callbacks nothing happens.
    const Fixture bare(state);
    // One click goes to a button and the next to the view itself, so both routes run with their
    // callbacks unset.
    QTest::mouseClick(bare.button(u"Close"_s), Qt::LeftButton);
    QTest::mouseClick(bare.view.get(), Qt::LeftButton, {}, bare.at(92, 120).toPoint());
}

TEST(WheelView, ButtonColoursFollowTheHover)
{
    const struct {
        const char16_t *style;
        // The original style changes its ink under the pointer and has its own close colour; dark
        // and glass keep one ink throughout.
        QColor idle, hovered, close;
    } cases[] = {
        {u"original", Qt::white, QColor::fromRgbF(0.04f, 0.12f, 0.10f), QColor::fromRgbF(0.56f, 0.94f, 0.80f)},
        {u"dark", QColor(0xED, 0xF3, 0xF4), QColor(0xED, 0xF3, 0xF4), QColor(0xED, 0xF3, 0xF4)},
        {u"glass", QColor(0x21, 0x3C, 0x35), QColor(0x21, 0x3C, 0x35), QColor(0x21, 0x3C, 0x35)},
    };
    // Compared as 8-bit values, because a QColor made from fractions keeps finer components than
    // one made from bytes and the two could differ as objects.
    const auto ink = [](QToolButton *b) { return b->palette().color(QPalette::ButtonText).rgba(); };
    for (const auto &c : cases) {
        const Fixture f(makeState(c.style));
        const std::string style = QString::fromUtf16(c.style).toStdString();
        f.move(f.at(70, 60)); // the second action, "Translate"
        EXPECT_EQ(ink(f.button(u"Translate"_s)), c.hovered.rgba()) << style;
        EXPECT_EQ(ink(f.button(u"Reply"_s)), c.idle.rgba()) << style;
        EXPECT_EQ(ink(f.button(u"Close"_s)), c.close.rgba()) << style;
        EXPECT_EQ(ink(f.button(u"Menu"_s)), c.idle.rgba()) << style;
        f.leave();
        EXPECT_EQ(ink(f.button(u"Translate"_s)), c.idle.rgba()) << style;

        WheelState saved = makeState(c.style, true);
        // Here the hover comes in with the state and not from a pointer, and must colour the
        // button in the same way.
        saved.hoveredSlot = 1;
        const Fixture slots(saved);
        EXPECT_EQ(ink(slots.button(u"2: Best regards,\nAnna"_s)), c.hovered.rgba()) << style;
        EXPECT_EQ(ink(slots.button(u"1: Greeting"_s)), c.idle.rgba()) << style;

        // The hovered sector is filled with the accent; a sector beside it is not.
        f.move(f.at(70, 60));
        QImage image(f.view->size(), QImage::Format_ARGB32);
        // QImage starts with undefined pixels, so it is cleared before the view is painted into
        // it.
        image.fill(Qt::transparent);
        f.view->render(&image);
        // Radius 92 is near the outer edge of the action ring. Both points lie in the middle of
        // their sectors, 60 and 180, so they differ in hover and not in position.
        const QColor hovered = image.pixelColor(f.at(92, 60).toPoint());
        const QColor idle = image.pixelColor(f.at(92, 180).toPoint());
        if (style == "original") {
            // The exact accent is required for this style; for the others it is enough that the
            // two fills differ.
            EXPECT_EQ(hovered.rgb(), MenuTheme(f.view->state().ring).accent().rgb());
        }
        EXPECT_NE(hovered.rgb(), idle.rgb()) << style;
    }
}

TEST(WheelView, PreviewDrawsNoStripAndOverlayDoes)
{
    const struct {
        double factor;
        bool strip;
    } cases[] = {{1, true}, {0.6, false}};
    for (const auto &c : cases) {
        WheelState state = makeState(u"dark");
        state.previewFactor = c.factor;
        // Both cases use the overlay's 196 by 238, so the same pixel can be probed with and
        // without a strip.
        const Fixture f(state, QSize(196, 238));
        QImage image(f.view->size(), QImage::Format_ARGB32);
        image.fill(Qt::transparent);
        f.view->render(&image);
        // Row 218 lies below the disc, which ends at 196. On the transparent image an opaque pixel
        // there can come from the strip alone.
        const QColor strip = image.pixelColor(98, 238 - 20);
        EXPECT_EQ(strip.alpha() == 255, c.strip) << c.factor;
        if (c.strip) {
            EXPECT_EQ(strip.rgb(), QColor(0x17, 0x23, 0x27).rgb());
        }
    }
}

// The disc is drawn once and shown again while nothing it is drawn from has changed: a
// changed state, hover or size must draw it anew, exactly as a new view would.
TEST(WheelView, TheDiscFollowsEveryChangeAfterItWasDrawnOnce)
{
    const auto picture = [](WheelView &view) {
        QImage image(view.size(), QImage::Format_ARGB32);
        image.fill(Qt::transparent);
        view.render(&image);
        return image;
    };
    // Paints a view that has never been drawn before, which gives the reference for a view that
    // has been through several changes.
    const auto fresh = [&picture](const WheelState &state, QSize size = {}) {
        const Fixture f(state, size);
        return picture(*f.view);
    };
    Fixture f(makeState(u"dark"));
    const QImage dark = picture(*f.view);
    EXPECT_EQ(dark, fresh(makeState(u"dark")));

    f.view->setState(makeState(u"light"));
    EXPECT_EQ(picture(*f.view), fresh(makeState(u"light")));

    WheelState rotated = makeState(u"light");
    rotated.ring.rotation = 30;
    // Style and size are the same as before, so a stored picture checked against those alone would
    // still show the unrotated ring.
    f.view->setState(rotated);
    EXPECT_EQ(picture(*f.view), fresh(rotated));

    f.move(f.at(70, 60));
    const QImage hovered = picture(*f.view);
    // The hovered picture has to differ, or the equality after leaving would prove nothing.
    EXPECT_NE(hovered, fresh(rotated));
    f.leave();
    EXPECT_EQ(picture(*f.view), fresh(rotated));

    f.view->resize(f.view->size() + QSize(40, 40));
    // The reference is built at the enlarged size, since pictures of different sizes could not be
    // equal.
    EXPECT_EQ(picture(*f.view), fresh(rotated, f.view->size()));

    // The size is restored first, because the very first picture was taken at the overlay's size.
    f.view->resize(overlaySize(rotated));
    f.view->setState(makeState(u"dark"));
    // Returning to an earlier state must reproduce its picture pixel by pixel, with nothing left
    // from the states between.
    EXPECT_EQ(picture(*f.view), dark);
}

// Pictures of the ring for people to look at: run with --gtest_also_run_disabled_tests; the
// directory comes from PARLO_SHOTS_DIR (default /tmp/overlay-shots/wheel).
TEST(WheelView, DISABLED_RenderShots)
{
    const QString dir = qEnvironmentVariableIsSet("PARLO_SHOTS_DIR") ? qEnvironmentVariable("PARLO_SHOTS_DIR")
                                                                     : u"/tmp/overlay-shots/wheel"_s;
    QDir().mkpath(dir);
    for (const char16_t *style : {u"original", u"glass", u"light", u"dark"}) {
        for (const char16_t *locale : {u"en", u"uk"}) {
            for (const bool saved : {false, true}) {
                // Slot pictures use 8 listed slots, which with the add slot makes 9 sectors; in
                // the action pictures the count has no ring to fill.
                WheelState state = makeState(style, saved, saved ? 8 : 4);
                state.displayNames = saved;
                state.hoveredSlot = 1;
                state.canUndo = saved;
                Fixture f(state);
                const QString language = QString::fromUtf16(locale);
                f.view->title = [language](const QString &key) { return L10n::text(key, language); };
                f.view->rebuild();
                // Puts the pointer on the second action, so the pictures include a highlighted
                // sector.
                f.move(f.at(70, 60));
                // A backdrop like a desktop behind the panel, so translucency shows.
                QImage image(f.view->size() * 2, QImage::Format_ARGB32);
                // Twice the pixels at ratio 2 keeps the layout in the view's own points and
                // doubles the sharpness.
                image.setDevicePixelRatio(2);
                image.fill(QColor(0x80, 0x88, 0x90));
                f.view->render(&image);
                // The name joins style, language and ring, for example dark-uk-slots, so no
                // combination overwrites another.
                const QString name = QString::fromUtf16(style) + u'-' + language + (saved ? u"-slots"_s : u"-actions"_s);
                EXPECT_TRUE(image.save(dir + u'/' + name + u".png"_s));
            }
        }
    }
    // The largest slot ring with labels, and the small preview of the settings page.
    for (const double factor : {1.0, 0.6}) {
        WheelState state = makeState(u"original", true, 24);
        state.displayNames = true;
        state.previewFactor = factor;
        // Factor 1 takes the panel size worked out from the state; the preview is centred in a
        // square of 240.
        const Fixture f(state, factor < 1 ? QSize(240, 240) : QSize());
        QImage image(f.view->size() * 2, QImage::Format_ARGB32);
        image.setDevicePixelRatio(2);
        image.fill(QColor(0x80, 0x88, 0x90));
        f.view->render(&image);
        EXPECT_TRUE(image.save(dir + (factor < 1 ? u"/original-preview.png"_s : u"/original-24.png"_s)));
    }
}

} // namespace
