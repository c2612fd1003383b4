/*
 * These tests drive the menu settings page through its own widgets and compare three states: the
 * page's draft, the ring in its preview, and the preferences stored in the model. A control
 * changes the draft and the preview at once, while the model keeps its old value until Save is
 * clicked. Stored values are set up before the page opens, because a page takes its draft from the
 * model as it opens. Widgets are looked up again for nearly each step, so most checks do not
 * depend on the page keeping the same rows or buttons. The last test builds its own harness and
 * page, since it needs a preferences path that cannot be written.
 */
#include "KeyboardLayouts.h"
#include "L10n.h"
#include "MenuPreview.h"
#include "MenuSettingsView.h"
#include "ModelHarness.h"
#include "SettingsPageTest.h"
#include "WheelView.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QStackedWidget>
#include <QTest>
#include <QToolButton>

using namespace parlo;
using namespace Qt::StringLiterals;

namespace {

// The menu page, with its controls found the way a person names them.
class MenuSettingsViewTest : public SettingsPageTest<MenuSettingsView> {
protected:
    // The raw value of an action doubles as the key of its text, so the lookups below match what
    // the page shows in the current language.
    QString title(ParloAction action) const { return t(ParloActions::rawValue(action)); }

    // The checkbox of an action, wherever the action stands in the list.
    QCheckBox *checkbox(ParloAction action) const
    {
        // isVisibleTo asks whether the box would show if the page did. Boxes on a tab that is not
        // open do not count, so a test has to open the modules tab before it calls this.
        for (QCheckBox *box : m_page->findChildren<QCheckBox *>()) {
            if (box->isVisibleTo(m_page.get()) && box->text() == title(action))
                return box;
        }
        // ADD_FAILURE records the missing box but does not end the test; the caller then gets
        // null.
        ADD_FAILURE() << "no checkbox for " << title(action).toStdString();
        return nullptr;
    }
    // A button found as a screen reader finds it: by its accessible name.
    QToolButton *arrow(const QString &direction, ParloAction action) const
    {
        // The accessible name joins the translated direction and the action's title with a colon
        // and a space; the language test checks the same form piece by piece.
        const QString name = t(direction) + u": "_s + title(action);
        for (QToolButton *button : m_page->findChildren<QToolButton *>()) {
            if (button->isVisibleTo(m_page.get()) && button->accessibleName() == name)
                return button;
        }
        ADD_FAILURE() << "no button " << name.toStdString();
        return nullptr;
    }
    // Copied into a QList so that it compares directly with the draft's order and with visible().
    QList<ParloAction> all() const { return {ParloActions::allCases.begin(), ParloActions::allCases.end()}; }
    // Asked of the page on each call, because open() can put a new page, with a new preview, in
    // place of the last one.
    WheelView *wheel() const { return m_page->preview()->wheel(); }
    qsizetype shownSlots() const
    {
        // Each control adds 0 or 1. A slot is known by the colon and space in its name or by the
        // name of the add place; the action buttons carry a bare title and are not counted.
        qsizetype slots = 0;
        for (QWidget *control : wheel()->controls())
            slots += control->accessibleName().contains(u": "_s) || control->accessibleName() == t(u"addItem"_s);
        return slots;
    }
};

// The rule under test is that at least one action stays visible: with five of the six hidden, the
// checkbox of the sixth can no longer be cleared.
TEST_F(MenuSettingsViewTest, HidingActionsDownToOneKeepsTheLastCheckboxChecked)
{
    open();
    part<QPushButton>(u"modules"_s)->click();
    const QList<ParloAction> order = all();
    // Hide all but the last action, one by one; only the last one left is locked.
    for (qsizetype hiddenCount = 1; hiddenCount <= 5; ++hiddenCount) {
        SCOPED_TRACE(hiddenCount);
        // Goes through the actions from the front, so after n clicks the hidden list is the first
        // n of the order, and after five only saved is left.
        checkbox(order.at(hiddenCount - 1))->click();
        EXPECT_EQ(m_page->draft().hidden, order.first(hiddenCount));
        EXPECT_EQ(m_page->draft().visible().size(), 6 - hiddenCount);
        for (ParloAction action : order) {
            const bool hidden = m_page->draft().hidden.contains(action);
            EXPECT_EQ(checkbox(action)->isChecked(), !hidden);
            // Up to four hidden, each box is enabled. At five, the hidden ones stay enabled so
            // that they can be shown again, and only the visible one is locked.
            EXPECT_EQ(checkbox(action)->isEnabled(), hiddenCount < 5 || hidden) << title(action).toStdString();
        }
    }
    // A click on the locked checkbox changes nothing.
    checkbox(ParloAction::saved)->click();
    // click() does nothing on a disabled button, so the visible list must still hold the one
    // action.
    EXPECT_EQ(m_page->draft().visible(), QList<ParloAction>{ParloAction::saved});
    // Showing any hidden action again unlocks it.
    checkbox(ParloAction::rewrite)->click();
    EXPECT_TRUE(checkbox(ParloAction::saved)->isEnabled());
    EXPECT_FALSE(m_page->draft().hidden.contains(ParloAction::rewrite));
    // The visible list follows the draft's order, so rewrite comes back in front of saved although
    // it was shown again last.
    EXPECT_EQ(m_page->draft().visible(), (QList<ParloAction>{ParloAction::rewrite, ParloAction::saved}));
    // Everything stayed in the draft.
    EXPECT_EQ(m_model->prefs().menu, RingPreferences());
}

// The cases share one page and build on each other: each starts from the order the case before it
// left, so they cannot be rearranged or run alone.
TEST_F(MenuSettingsViewTest, ArrowsAreDisabledAtTheEndsAndMoveOnlyTheDraft)
{
    open();
    part<QPushButton>(u"modules"_s)->click();
    EXPECT_EQ(m_page->tab(), u"modules"_s);
    const struct {
        const char *name;
        const char16_t *direction;
        ParloAction action;
        bool enabled;
        // The whole order expected after the click; for a disabled arrow it repeats the order from
        // before.
        QList<ParloAction> orderAfter;
    } cases[] = {
        {"first up", u"up", ParloAction::reply, false, all()},
        {"last down", u"down", ParloAction::saved, false, all()},
        {"first down", u"down", ParloAction::reply, true,
         {ParloAction::translate, ParloAction::reply, ParloAction::rewrite, ParloAction::summarize,
          ParloAction::fixLayout, ParloAction::saved}},
        // Reply is second now, so its up arrow works and takes it back.
        {"second up", u"up", ParloAction::reply, true, all()},
        {"last up", u"up", ParloAction::saved, true,
         {ParloAction::reply, ParloAction::translate, ParloAction::rewrite, ParloAction::summarize,
          ParloAction::saved, ParloAction::fixLayout}},
        // Fix layout is last now: its down arrow is the disabled one.
        {"new last down", u"down", ParloAction::fixLayout, false,
         {ParloAction::reply, ParloAction::translate, ParloAction::rewrite, ParloAction::summarize,
          ParloAction::saved, ParloAction::fixLayout}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QToolButton *button = arrow(QString::fromUtf16(c.direction), c.action);
        ASSERT_NE(button, nullptr);
        EXPECT_EQ(button->isEnabled(), c.enabled);
        // Clicked even when disabled, where click() has no effect. That proves an end arrow moves
        // nothing, besides looking disabled.
        button->click();
        EXPECT_EQ(m_page->draft().order, c.orderAfter);
        // The model must keep the default order through all the moves, since nothing has been
        // saved yet.
        EXPECT_EQ(m_model->prefs().menu.order, all());
    }
    // The ring's buttons follow the draft's order at once.
    EXPECT_EQ(wheel()->controls().at(4)->accessibleName(), title(ParloAction::saved));

    part<QPushButton>(u"save"_s)->click();
    // The last case clicked a disabled arrow, so its order is also the draft's final one: saved
    // fifth and fix layout sixth.
    EXPECT_EQ(m_model->prefs().menu.order, cases[std::size(cases) - 1].orderAfter);
    EXPECT_EQ(m_model->message(), t(u"savedOK"_s));
}

TEST_F(MenuSettingsViewTest, EqualKeyboardsShowTheErrorAndDisableSave)
{
    open();
    part<QPushButton>(u"keyboards"_s)->click();
    auto *first = part<QComboBox>(u"firstKeyboard"_s);
    auto *second = part<QComboBox>(u"secondKeyboard"_s);
    auto *save = part<QPushButton>(u"save"_s);
    auto *error = part<QLabel>(u"pairError"_s);
    ASSERT_EQ(first->count(), qsizetype(KeyboardLayouts::all().size()));
    // Each item carries the layout's id as data and its name as text, in the order of
    // KeyboardLayouts::all(). The cases below choose by id.
    for (int i = 0; i < first->count(); ++i) {
        EXPECT_EQ(first->itemData(i).toString(), KeyboardLayouts::all().at(i).id);
        EXPECT_EQ(first->itemText(i), KeyboardLayouts::all().at(i).name);
    }
    EXPECT_EQ(first->currentData().toString(), u"en"_s);
    EXPECT_EQ(second->currentData().toString(), u"uk"_s);

    // The cases run on from one another, starting at en and uk: en/en is refused, ru/en is saved,
    // en/en is refused again, and en/ru is saved.
    const struct {
        const char *name;
        QComboBox *combo;
        const char16_t *id;
        QStringList pair;
        bool equal;
    } cases[] = {
        {"second as first", second, u"en", {u"en"_s, u"en"_s}, true},
        {"first follows", first, u"ru", {u"ru"_s, u"en"_s}, false},
        {"first as second", first, u"en", {u"en"_s, u"en"_s}, true},
        {"second differs", second, u"ru", {u"en"_s, u"ru"_s}, false},
    };
    // The pair the model should hold, moved on only when a save can succeed. In the third case,
    // for example, it stays ru/en while the draft says en/en.
    QStringList stored = m_model->prefs().menu.layoutPair;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        choose(c.combo, QString::fromUtf16(c.id));
        EXPECT_EQ(m_page->draft().layoutPair, c.pair);
        // The label keeps its text throughout and is only shown or hidden, which is why the next
        // check on the text holds for unequal pairs too.
        EXPECT_EQ(error->isVisibleTo(m_page.get()), c.equal);
        EXPECT_EQ(error->text(), t(u"pairError"_s));
        EXPECT_EQ(save->isEnabled(), !c.equal);
        // Saving is impossible while equal, however it is asked for.
        save->click();
        if (!c.equal)
            stored = c.pair;
        EXPECT_EQ(m_model->prefs().menu.layoutPair, stored);
    }
}

// Reset acts on the draft alone. It takes a Save to make it last, and Cancel brings the stored
// value back.
TEST_F(MenuSettingsViewTest, ResetThenSaveStoresTheDefaultsAndResetThenCancelKeepsTheStoredValue)
{
    // Each value set here differs from the default expected at the end, so a field that the reset
    // leaves out would show.
    RingPreferences stored;
    stored.style = u"dark"_s;
    stored.accent = u"amber"_s;
    stored.scale = 130;
    stored.rotation = 90;
    stored.position = u"bottom-right"_s;
    stored.order = {ParloAction::saved, ParloAction::fixLayout, ParloAction::summarize, ParloAction::rewrite,
                    ParloAction::translate, ParloAction::reply};
    stored.hidden = {ParloAction::rewrite};
    stored.layoutPair = {u"ru"_s, u"en"_s};
    // Has to come before open(), so that the draft starts from these values and not from the
    // defaults.
    m_model->updatePrefs([&](Preferences &p) { p.menu = stored; });
    open();
    EXPECT_EQ(m_page->draft(), stored);

    part<QPushButton>(u"resetMenu"_s)->click();
    EXPECT_EQ(m_page->draft(), RingPreferences());
    EXPECT_EQ(m_model->prefs().menu, stored);
    EXPECT_EQ(part<QLabel>(u"sizeValue"_s)->text(), u"100%"_s);
    part<QPushButton>(u"cancel"_s)->click();
    EXPECT_EQ(m_page->draft(), stored);
    EXPECT_EQ(m_model->prefs().menu, stored);

    part<QPushButton>(u"resetMenu"_s)->click();
    part<QPushButton>(u"save"_s)->click();
    const RingPreferences &saved = m_model->prefs().menu;
    // Spelled out as literals, not compared with RingPreferences(), so that a changed default is
    // noticed here.
    EXPECT_EQ(saved.style, u"original"_s);
    EXPECT_EQ(saved.accent, u"mint"_s);
    EXPECT_EQ(saved.scale, 100);
    EXPECT_EQ(saved.rotation, 0);
    EXPECT_EQ(saved.position, u"cursor"_s);
    // This one comparison covers both the order and the hidden list: an action still hidden or out
    // of place would make the lists differ.
    EXPECT_EQ(saved.visible(), all());
    EXPECT_TRUE(saved.hidden.isEmpty());
    EXPECT_EQ(saved.layoutPair, (QStringList{u"en"_s, u"uk"_s}));
    EXPECT_EQ(m_model->message(), t(u"savedOK"_s));
    // The file holds it too.
    EXPECT_EQ(m_model->store().load().menu, RingPreferences());
}

// Save stores the normalized draft, so a bad value already in the model is mended by the next
// save, even one made for another setting.
TEST_F(MenuSettingsViewTest, SaveStoresTheDraftRepaired)
{
    // A value that reached the model without repair, e.g. written by an older version.
    m_model->updatePrefs([](Preferences &p) {
        // Three kinds of bad value: a style that does not exist, a scale above the slider's
        // maximum of 140, and an order that names one action twice and leaves out five.
        p.menu.style = u"neon"_s;
        p.menu.scale = 300;
        p.menu.order = {ParloAction::saved, ParloAction::saved};
    });
    open();
    // Changes the accent only, so that any other difference after the save comes from the repair.
    part<QPushButton>(u"amber"_s)->click();
    // The preview already shows what Save will store.
    EXPECT_EQ(wheel()->state().ring, m_page->draft().normalized());
    part<QPushButton>(u"save"_s)->click();
    const RingPreferences &stored = m_model->prefs().menu;
    EXPECT_EQ(stored, m_page->draft().normalized());
    EXPECT_EQ(stored.style, u"original"_s);
    EXPECT_EQ(stored.accent, u"amber"_s);
    // The scale of 300 is cut to the upper limit and not put back to the default of 100.
    EXPECT_EQ(stored.scale, 140);
    // The doubled saved counts once and keeps its place at the front, and the five missing actions
    // are added, which makes six.
    EXPECT_EQ(stored.order.size(), 6);
    EXPECT_EQ(stored.order.first(), ParloAction::saved);
}

// The labels drop the fraction and do not round: 97.5 reads 97% and 359.9 reads 359°, where
// rounding would give a full 360°.
TEST_F(MenuSettingsViewTest, ValuesAreShownCutToWholeNumbers)
{
    const struct {
        double scale;
        double rotation;
        const char16_t *size;
        const char16_t *turn;
    } cases[] = {
        {95, 345, u"95%", u"345°"},
        {100, 45.5, u"100%", u"45°"},
        {140, 359.9, u"140%", u"359°"},
        {80, 0, u"80%", u"0°"},
        {97.5, 14.99, u"97%", u"14°"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.scale);
        m_model->updatePrefs([&](Preferences &p) {
            p.menu.scale = c.scale;
            p.menu.rotation = c.rotation;
        });
        // Opened anew for each case, so the page reads the values just stored.
        open();
        EXPECT_EQ(part<QLabel>(u"sizeValue"_s)->text(), QString::fromUtf16(c.size));
        EXPECT_EQ(part<QLabel>(u"rotationValue"_s)->text(), QString::fromUtf16(c.turn));
        // Showing a value does not change the draft.
        EXPECT_EQ(m_page->draft().rotation, c.rotation);
        // A QSlider holds whole numbers only. If filling the sliders wrote back to the draft, 97.5
        // would lose its fraction just by being shown.
        EXPECT_EQ(m_page->draft().scale, c.scale);
    }
}

// A dragged value goes to the nearest step, 5 for the size and 15 for the rotation, and the
// slider, label, draft and preview must all agree on the result.
TEST_F(MenuSettingsViewTest, SlidersKeepToTheirSteps)
{
    open();
    auto *size = part<QSlider>(u"size"_s);
    auto *rotation = part<QSlider>(u"rotation"_s);
    EXPECT_EQ(size->minimum(), 80);
    EXPECT_EQ(size->maximum(), 140);
    EXPECT_EQ(rotation->minimum(), 0);
    // One step short of a full turn, since 360 would show the same ring as 0.
    EXPECT_EQ(rotation->maximum(), 345);
    EXPECT_EQ(size->accessibleName(), t(u"size"_s));
    EXPECT_EQ(rotation->accessibleName(), t(u"rotation"_s));
    // Values on both sides of a midpoint: 97 goes down to 95 and 98 up to 100, 22 goes down to 15
    // and 23 up to 30. From 340 the nearest multiple of 15 is 345, the maximum.
    const struct {
        QSlider *slider;
        int dragged;
        double stored;
        const char16_t *shown;
    } cases[] = {
        {size, 95, 95, u"95%"},  {size, 97, 95, u"95%"},       {size, 98, 100, u"100%"},
        {size, 140, 140, u"140%"}, {rotation, 345, 345, u"345°"}, {rotation, 22, 15, u"15°"},
        {rotation, 23, 30, u"30°"}, {rotation, 340, 345, u"345°"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.dragged);
        c.slider->setValue(c.dragged);
        const bool isSize = c.slider == size;
        EXPECT_EQ(isSize ? m_page->draft().scale : m_page->draft().rotation, c.stored);
        EXPECT_EQ(part<QLabel>(isSize ? u"sizeValue"_s : u"rotationValue"_s)->text(), QString::fromUtf16(c.shown));
        // The handle itself moves to the step, so it does not rest at 97 while the label reads
        // 95%.
        EXPECT_EQ(c.slider->value(), int(c.stored));
        EXPECT_EQ(isSize ? wheel()->state().ring.scale : wheel()->state().ring.rotation, c.stored);
    }
    EXPECT_EQ(m_model->prefs().menu, RingPreferences());
}

TEST_F(MenuSettingsViewTest, AppearanceChoicesReachTheDraftAndThePreview)
{
    open();
    const struct {
        const char16_t *control;
        const char16_t *value;
        // A pointer to the member lets one row check the same field in the draft and in the
        // preview's ring.
        QString RingPreferences::*field;
    } cases[] = {
        {u"style", u"dark", &RingPreferences::style},
        {u"style", u"glass", &RingPreferences::style},
        {u"accent", u"violet", &RingPreferences::accent},
        {u"accent", u"blue", &RingPreferences::accent},
        {u"position", u"bottom-left", &RingPreferences::position},
        {u"position", u"selection", &RingPreferences::position},
    };
    for (const auto &c : cases) {
        const QString control = QString::fromUtf16(c.control);
        const QString value = QString::fromUtf16(c.value);
        SCOPED_TRACE(value.toStdString());
        // The position is a combo box with one item per value, while each style and accent has a
        // button of its own, found by the value.
        if (control == u"position")
            choose(part<QComboBox>(control), value);
        else
            part<QPushButton>(value)->click();
        EXPECT_EQ(m_page->draft().*(c.field), value);
        EXPECT_EQ(wheel()->state().ring.*(c.field), value);
    }
    // Each option is shown with the text of its value.
    auto *position = part<QComboBox>(u"position"_s);
    ASSERT_EQ(position->count(), 4);
    for (int i = 0; i < position->count(); ++i)
        EXPECT_EQ(position->itemText(i), t(position->itemData(i).toString()));
    // The text shown is separate from the value: the accent stored as blue reads Ocean in English.
    EXPECT_EQ(part<QPushButton>(u"blue"_s)->text(), u"Ocean"_s);
    EXPECT_EQ(m_model->prefs().menu, RingPreferences());
}

TEST_F(MenuSettingsViewTest, PreviewShowsTheDraftAndIgnoresThePointerAndTheKeyboard)
{
    open();
    auto *preview = m_page->preview();
    EXPECT_EQ(preview->size(), QSize(250, 185));
    EXPECT_EQ(preview->accessibleName(), t(u"preview"_s));
    EXPECT_DOUBLE_EQ(wheel()->state().previewFactor, 0.43);
    // This attribute keeps the mouse away from the wheel and its children but does not touch
    // keyboard focus, so the focus policies are checked separately, for each ring button too.
    EXPECT_TRUE(wheel()->testAttribute(Qt::WA_TransparentForMouseEvents));
    EXPECT_EQ(wheel()->focusPolicy(), Qt::NoFocus);
    for (QWidget *control : wheel()->controls())
        EXPECT_EQ(control->focusPolicy(), Qt::NoFocus) << control->accessibleName().toStdString();

    // The saved action brings the quick-insert slots; without it they go at once.
    EXPECT_TRUE(wheel()->state().saved);
    EXPECT_EQ(shownSlots(), 4); // three empty slots and the add place
    // The checkboxes can be found only while this tab is open.
    part<QPushButton>(u"modules"_s)->click();
    checkbox(ParloAction::saved)->click();
    EXPECT_FALSE(wheel()->state().saved);
    EXPECT_EQ(shownSlots(), 0);
    checkbox(ParloAction::saved)->click();
    EXPECT_TRUE(wheel()->state().saved);
    EXPECT_EQ(shownSlots(), 4);

    // A click on the preview reaches the page, not a ring button.
    QWidget *under = preview->childAt(preview->rect().center());
    EXPECT_TRUE(under == nullptr || under == wheel()) << under->metaObject()->className();
    // Asked from the window down, as a real click would be: childAt passes over widgets that are
    // transparent to the mouse, so the answer is the preview and not the wheel inside it.
    EXPECT_EQ(m_page->window()->childAt(preview->mapTo(m_page->window(), preview->rect().center())), preview);
}

// The locale changes while the page is open and holds unsaved edits. The texts must be replaced in
// place, with no new visit, as that would discard the draft.
TEST_F(MenuSettingsViewTest, LanguageSwitchRendersEveryTextAgainAndKeepsTheDraft)
{
    open();
    part<QPushButton>(u"modules"_s)->click();
    // Puts translate first and reply second, so the row checks below can tell the draft's order
    // from the default one.
    arrow(u"down"_s, ParloAction::reply)->click();
    checkbox(ParloAction::summarize)->click();
    const RingPreferences draft = m_page->draft();

    m_model->updatePrefs([](Preferences &p) { p.locale = u"uk"_s; });
    EXPECT_EQ(m_page->draft(), draft);
    EXPECT_EQ(m_page->tab(), u"modules"_s);
    // Names the locale itself, so the expected texts do not depend on the language the page or the
    // fixture is using.
    const auto uk = [](const char16_t *key) { return L10n::text(QStringView(key), u"uk"); };
    EXPECT_EQ(part<QPushButton>(u"appearance"_s)->text(), uk(u"appearance"));
    EXPECT_EQ(part<QPushButton>(u"modules"_s)->text(), uk(u"modules"));
    EXPECT_EQ(part<QPushButton>(u"keyboards"_s)->text(), uk(u"keyboards"));
    EXPECT_EQ(part<QPushButton>(u"original"_s)->text(), uk(u"original"));
    EXPECT_EQ(part<QPushButton>(u"resetMenu"_s)->text(), uk(u"resetMenu"));
    EXPECT_EQ(part<QPushButton>(u"cancel"_s)->text(), uk(u"cancel"));
    EXPECT_EQ(part<QPushButton>(u"save"_s)->text(), uk(u"save"));
    EXPECT_EQ(part<QLabel>(u"moduleHelp"_s)->text(), uk(u"moduleHelp"));
    // The modules tab is open here, yet texts that belong to the other tabs must be translated as
    // well, including an error label that is not showing.
    EXPECT_EQ(part<QLabel>(u"pairError"_s)->text(), uk(u"pairError"));
    EXPECT_EQ(part<QLabel>(u"localLayout"_s)->text(), uk(u"localLayout"));
    EXPECT_EQ(part<QComboBox>(u"position"_s)->itemText(0), uk(u"cursor"));
    EXPECT_EQ(part<QSlider>(u"size"_s)->accessibleName(), uk(u"size"));
    EXPECT_EQ(m_page->preview()->accessibleName(), uk(u"preview"));
    // Rows keep the draft's order and name their actions in the new language.
    EXPECT_EQ(part<QCheckBox>(u"shown0"_s)->text(), uk(u"translate"));
    // The number in these object names is the row's position and not the action, so reply, moved
    // down once, is found at 1.
    EXPECT_EQ(part<QCheckBox>(u"shown1"_s)->text(), uk(u"reply"));
    EXPECT_FALSE(checkbox(ParloAction::summarize)->isChecked());
    EXPECT_EQ(part<QToolButton>(u"up1"_s)->accessibleName(), uk(u"up") + u": "_s + uk(u"reply"));
    EXPECT_EQ(part<QToolButton>(u"down0"_s)->accessibleName(), uk(u"down") + u": "_s + uk(u"translate"));
    // The preview speaks the new language too.
    EXPECT_EQ(wheel()->controls().first()->accessibleName(), uk(u"translate"));
}

// The draft lives for one visit: showing the page again reloads it from the model, and a page made
// again also returns to the first tab.
TEST_F(MenuSettingsViewTest, EachVisitStartsFromTheStoredValueOnTheAppearanceTab)
{
    open();
    part<QPushButton>(u"keyboards"_s)->click();
    EXPECT_EQ(part<QStackedWidget>(u"tabContent"_s)->currentIndex(), 2);
    // click() needs the button to be enabled but not visible, so the style can be changed while
    // the keyboards tab is open.
    part<QPushButton>(u"dark"_s)->click();
    EXPECT_EQ(m_page->draft().style, u"dark"_s);

    // Closing and opening the window again discards the draft.
    m_page->hide();
    m_page->show();
    EXPECT_EQ(m_page->draft(), RingPreferences());
    EXPECT_EQ(wheel()->state().ring.style, u"original"_s);

    // A page made again starts on the first tab.
    open();
    EXPECT_EQ(m_page->tab(), u"appearance"_s);
    EXPECT_EQ(part<QStackedWidget>(u"tabContent"_s)->currentIndex(), 0);
    EXPECT_TRUE(part<QPushButton>(u"appearance"_s)->isChecked());
}

// When the file cannot be written, the message about that must remain and not be replaced by the
// one for a successful save.
TEST(MenuSettingsViewFailure, AFailedWriteKeepsItsMessage)
{
    ModelHarness harness;
    // A file where the preferences folder should be: nothing can be written below it.
    QFile blocker(harness.dir.filePath(u"blocked"_s));
    // Opening for writing creates the file. Its name is then taken, so no folder of that name can
    // be made for the preferences path below it.
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    AppModel &model = harness.make(QUrl(u"http://127.0.0.1:1/parlo/"_s), fixedPause(std::chrono::milliseconds(0)),
                                   harness.dir.filePath(u"blocked/preferences.json"_s));
    MenuSettingsView page(model);
    page.show();
    page.findChild<QPushButton *>(u"dark"_s)->click();
    page.findChild<QPushButton *>(u"save"_s)->click();
    EXPECT_EQ(model.prefs().menu.style, u"dark"_s); // kept in memory for the next write
    // Two checks are needed: some message has to be there, and it must not be the one that reports
    // success.
    EXPECT_FALSE(model.message().isEmpty());
    EXPECT_NE(model.message(), L10n::text(u"savedOK", u"en"));
}

} // namespace
