/*
 * Edits a draft copy of the ring preferences under a live preview, and stores it only on save. The
 * controls that set preferences go through changeDraft or setDraft, and both end in render, which
 * pushes the whole draft back into the preview and the controls. The draft is therefore the source
 * of what the page shows, not the state of a control. build has to run before retranslate, because
 * retranslate and render use the widgets without checking them. A visit to the page reloads the
 * draft, while preferences changed elsewhere touch it in no other way than new texts for a new
 * language.
 */
#include "MenuSettingsView.h"

#include "AppModel.h"
#include "KeyboardLayouts.h"
#include "MenuPreview.h"
#include "SectionSwitch.h"
#include "SettingsLook.h"
#include "Symbols.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QShowEvent>
#include <QSignalBlocker>
#include <QSlider>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include <utility>

#include <cmath>

using namespace Qt::StringLiterals;

namespace parlo {

namespace {

// In these lists a string is both the value the page compares or stores and the text key of its
// title, so renaming one changes both.
const QStringList tabValues{u"appearance"_s, u"modules"_s, u"keyboards"_s};
const QStringList styleValues{u"original"_s, u"glass"_s, u"light"_s, u"dark"_s};
const QStringList accentValues{u"mint"_s, u"blue"_s, u"violet"_s, u"amber"_s};
const QStringList positionValues{u"cursor"_s, u"selection"_s, u"bottom-left"_s, u"bottom-right"_s};

constexpr int arrowSize = 14;

// A value as the page shows it: cut to a whole number, never rounded up.
QString whole(double value)
{
    // 99.9 shows as 99. NaN and infinities show as 0, since converting them to an integer is
    // undefined.
    return QString::number(std::isfinite(value) ? static_cast<qint64>(std::trunc(value)) : 0);
}

// Rounds to the nearest whole number, so 99.6 gives 100 where whole gives 99. A value that is not
// finite becomes 0, which the slider then bounds to its own range.
int sliderPosition(double value)
{
    return std::isfinite(value) ? static_cast<int>(std::lround(value)) : 0;
}

// Gives the icon a pixmap for both modes, so that a disabled arrow has the palette's disabled text
// colour instead of one Qt derives from the normal pixmap. The pixel ratio keeps the arrow sharp
// on dense screens.
void setArrow(QToolButton *button, const QString &symbol)
{
    const QPalette &colors = button->palette();
    const qreal ratio = button->devicePixelRatioF();
    QIcon icon;
    icon.addPixmap(Symbols::pixmap(symbol, colors.color(QPalette::Active, QPalette::ButtonText), arrowSize, ratio),
                   QIcon::Normal);
    icon.addPixmap(Symbols::pixmap(symbol, colors.color(QPalette::Disabled, QPalette::ButtonText), arrowSize, ratio),
                   QIcon::Disabled);
    button->setIcon(icon);
    button->setIconSize(QSize(arrowSize, arrowSize));
}

// Replaces the entries and selects the earlier value again by its data, not its index or title, so
// a change of language keeps the choice. If the value is no longer listed, findData returns -1 and
// nothing is selected. Signals are blocked because clearing and filling move the current index.
void fillCombo(QComboBox *combo, const QStringList &values, const QStringList &titles)
{
    const QSignalBlocker blocker(combo);
    const QString kept = combo->currentData().toString();
    combo->clear();
    for (qsizetype i = 0; i < values.size(); ++i)
        combo->addItem(titles.value(i), values.at(i));
    combo->setCurrentIndex(combo->findData(kept));
}

// A value that is not in the list gives index -1, which leaves the combo without a selection and
// the draft as it is.
void showValue(QComboBox *combo, const QString &value)
{
    const QSignalBlocker blocker(combo);
    combo->setCurrentIndex(combo->findData(value));
}

} // namespace

// retranslate also does the first render, so the page is complete when the constructor ends. The
// handler compares languages because rendering or reloading on each preference change is not
// needed: the draft, with its unsaved edits, must outlive changes made elsewhere.
MenuSettingsView::MenuSettingsView(AppModel &model, QWidget *parent)
    : QWidget(parent)
    , m_model(model)
    , m_draft(model.prefs().menu)
{
    build();
    retranslate();
    connect(&m_model, &AppModel::prefsChanged, this, [this] {
        if (m_model.prefs().locale != m_locale)
            retranslate();
    });
}

// A draft waiting in m_resumed wins over the stored preferences, but for one showing only: the
// exchange empties it, so the next visit starts from what is stored.
void MenuSettingsView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Shown again (a new visit, or the window opened again): the draft starts from what is
    // stored. A window coming back from being minimised keeps it.
    if (!event->spontaneous())
        setDraft(std::exchange(m_resumed, std::nullopt).value_or(m_model.prefs().menu));
}

// Both sides are normalised, so a difference that normalising removes does not count as a change.
bool MenuSettingsView::hasUnsavedChanges() const
{
    return m_draft.normalized() != m_model.prefs().menu.normalized();
}

// Only creates and connects the widgets; texts come from retranslate and values from render.
void MenuSettingsView::build()
{
    auto *page = new QVBoxLayout(this);
    page->setContentsMargins(22, 0, 22, 6);
    page->setSpacing(12);

    m_preview = new MenuPreview(this);
    m_preview->setObjectName(u"preview"_s);
    page->addWidget(m_preview, 0, Qt::AlignHCenter);

    auto *tabRow = new QHBoxLayout;
    tabRow->setSpacing(10);
    m_tabTitle = SettingsLook::plainLabel(this);
    m_tabs = new SectionSwitch(tabValues, QString(), this);
    m_tabs->setObjectName(u"tabs"_s);
    m_tabTitle->setBuddy(m_tabs);
    tabRow->addStretch(1);
    tabRow->addWidget(m_tabTitle);
    tabRow->addWidget(m_tabs);
    tabRow->addStretch(1);
    page->addLayout(tabRow);
    connect(m_tabs, &SectionSwitch::activated, this, &MenuSettingsView::setTab);

    // The order of these three pages is fixed by the indexes render uses: appearance 0, modules 1,
    // keyboards 2.
    m_pages = new QStackedWidget;
    m_pages->setObjectName(u"tabContent"_s);
    m_pages->addWidget(buildAppearance());
    m_pages->addWidget(buildActions());
    m_pages->addWidget(buildKeyboards());
    auto *content = new QWidget;
    auto *contentLayout = new QVBoxLayout(content);
    contentLayout->setContentsMargins(0, 5, 0, 5);
    contentLayout->addWidget(m_pages);
    contentLayout->addStretch(1);
    // Only the tab content scrolls and takes the spare height; the preview, the tab switch and the
    // buttons stay in view.
    page->addWidget(SettingsLook::scrollArea(content, this), 1);

    auto *buttons = new QHBoxLayout;
    m_reset = SettingsLook::pushButton(this, u"resetMenu"_s);
    m_cancel = SettingsLook::pushButton(this, u"cancel"_s);
    m_save = SettingsLook::pushButton(this, u"save"_s);
    SettingsLook::makeProminent(m_save);
    buttons->addWidget(m_reset);
    buttons->addStretch(1);
    buttons->addWidget(m_cancel);
    buttons->addWidget(m_save);
    page->addLayout(buttons);

    // Reset and cancel replace the draft alone. After a reset the defaults are stored only once
    // the user saves, and cancel can still bring the stored preferences back.
    connect(m_reset, &QPushButton::clicked, this, [this] { setDraft(RingPreferences()); });
    connect(m_cancel, &QPushButton::clicked, this, [this] { setDraft(m_model.prefs().menu); });
    connect(m_save, &QPushButton::clicked, this, &MenuSettingsView::save);
}

// Makes a slider that calls changed with values on a step only. The value is rounded to the
// nearest step counted from minimum: with 80 to 140 in steps of 5, 83 gives 80 + (3 + 2) / 5 * 5 =
// 85, while 82 gives 80 + 4 / 5 * 5 = 80, as the division drops the remainder. The slider has no
// parent until the caller puts it in a layout.
QSlider *MenuSettingsView::slider(const char *name, int minimum, int maximum, int step,
                                  std::function<void(int)> changed)
{
    auto *result = new QSlider(Qt::Horizontal);
    result->setObjectName(QString::fromLatin1(name));
    result->setRange(minimum, maximum);
    result->setSingleStep(step);
    result->setPageStep(step * 3);
    result->setTickInterval(step);
    connect(result, &QSlider::valueChanged, this, [result, minimum, maximum, step, changed](int value) {
        // Dragging passes every whole number; the value keeps to the steps.
        const int snapped = std::clamp(minimum + (value - minimum + step / 2) / step * step, minimum, maximum);
        // setValue emits valueChanged again with the snapped value, and that nested call reaches
        // changed. Returning here keeps the value between two steps out of the draft.
        if (snapped != value) {
            result->setValue(snapped);
            return;
        }
        changed(value);
    });
    return result;
}

QWidget *MenuSettingsView::buildAppearance()
{
    auto *tab = new QWidget;
    auto *grid = new QGridLayout(tab);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setHorizontalSpacing(12);
    grid->setVerticalSpacing(14);
    grid->setColumnStretch(1, 1);

    // A control fills its column unless aligned, as a pop-up is to keep the width of its entries.
    const auto titled = [&](int row, QLabel *&title, QWidget *control, Qt::Alignment alignment = {}) {
        // title is a reference to the member pointer, so the label made here is stored in the
        // member the caller named.
        title = SettingsLook::plainLabel(tab);
        title->setBuddy(control);
        grid->addWidget(title, row, 0);
        grid->addWidget(control, row, 1, alignment);
    };
    const auto valueRow = [&](int row, QLabel *&title, QLabel *&value, const QString &widest) {
        auto *line = new QHBoxLayout;
        title = SettingsLook::plainLabel(tab);
        value = SettingsLook::plainLabel(tab, SettingsLook::monospacedDigits(SettingsLook::bodyFont()));
        value->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        // Room for three digits and the unit is reserved up front, so the label keeps its width as
        // the reading goes from 80% to 140% or from 0° to 345°.
        value->setMinimumWidth(value->fontMetrics().horizontalAdvance(widest));
        line->addWidget(title);
        line->addStretch(1);
        line->addWidget(value);
        grid->addLayout(line, row, 0, 1, 2);
    };

    m_style = new SectionSwitch(styleValues, QString(), tab);
    m_style->setObjectName(u"style"_s);
    titled(0, m_styleTitle, m_style);
    connect(m_style, &SectionSwitch::activated, this,
            [this](const QString &value) { changeDraft([&](RingPreferences &d) { d.style = value; }); });

    m_accent = new SectionSwitch(accentValues, QString(), tab);
    m_accent->setObjectName(u"accent"_s);
    titled(1, m_accentTitle, m_accent);
    connect(m_accent, &SectionSwitch::activated, this,
            [this](const QString &value) { changeDraft([&](RingPreferences &d) { d.accent = value; }); });

    valueRow(2, m_sizeTitle, m_sizeValue, u"888%"_s);
    m_sizeValue->setObjectName(u"sizeValue"_s);
    m_size = slider("size", 80, 140, 5, [this](int value) { changeDraft([&](RingPreferences &d) { d.scale = value; }); });
    m_sizeTitle->setBuddy(m_size);
    grid->addWidget(m_size, 3, 0, 1, 2);

    m_position = new QComboBox(tab);
    m_position->setObjectName(u"position"_s);
    m_position->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    titled(4, m_positionTitle, m_position, Qt::AlignLeft);
    // activated comes from a choice by the user, not from setCurrentIndex, so render can set the
    // combo without changing the draft again.
    connect(m_position, &QComboBox::activated, this, [this](int index) {
        const QString value = m_position->itemData(index).toString();
        changeDraft([&](RingPreferences &d) { d.position = value; });
    });

    valueRow(5, m_rotationTitle, m_rotationValue, u"888°"_s);
    m_rotationValue->setObjectName(u"rotationValue"_s);
    m_rotation = slider("rotation", 0, 345, 15,
                        [this](int value) { changeDraft([&](RingPreferences &d) { d.rotation = value; }); });
    m_rotationTitle->setBuddy(m_rotation);
    grid->addWidget(m_rotation, 6, 0, 1, 2);
    // The empty last row takes the spare height, which keeps the controls together at the top.
    grid->setRowStretch(7, 1);
    return tab;
}

// Leaves the list empty, because the number of rows follows the draft's order; renderActions fills
// it through actionRow.
QWidget *MenuSettingsView::buildActions()
{
    QVBoxLayout *stack = nullptr;
    QWidget *tab = SettingsLook::boxWidget(nullptr, stack, 10);
    m_moduleHelp = SettingsLook::noteLabel(tab, u"moduleHelp"_s);
    stack->addWidget(m_moduleHelp);
    QVBoxLayout *rows = nullptr;
    m_actionList = SettingsLook::boxWidget(tab, rows, 0);
    stack->addWidget(m_actionList);
    stack->addStretch(1);
    return tab;
}

// Returns the row at index, first making the rows up to it. A row belongs to a position, not to an
// action: its handlers look up the action at that position when clicked, so reordering needs no
// new connections. The reference holds only until another row is appended, since the list may then
// move its items.
MenuSettingsView::ActionRow &MenuSettingsView::actionRow(qsizetype index)
{
    while (m_actionRows.size() <= index) {
        const qsizetype at = m_actionRows.size();
        ActionRow row;
        row.row = new QWidget(m_actionList);
        auto *line = new QHBoxLayout(row.row);
        line->setContentsMargins(0, 3, 0, 3);
        line->setSpacing(6);
        row.shown = new QCheckBox(row.row);
        row.shown->setObjectName(u"shown"_s + QString::number(at));
        row.up = new QToolButton(row.row);
        row.up->setObjectName(u"up"_s + QString::number(at));
        row.down = new QToolButton(row.row);
        row.down->setObjectName(u"down"_s + QString::number(at));
        setArrow(row.up, u"arrow.up"_s);
        setArrow(row.down, u"arrow.down"_s);
        line->addWidget(row.shown);
        line->addStretch(1);
        line->addWidget(row.up);
        line->addWidget(row.down);
        m_actionList->layout()->addWidget(row.row);

        // clicked is not emitted by setChecked, so renderActions can update the box without coming
        // back here. The position is checked because rows can outnumber the actions in the draft.
        connect(row.shown, &QCheckBox::clicked, this, [this, at](bool checked) {
            if (at >= m_draft.order.size())
                return;
            const ParloAction action = m_draft.order.at(at);
            changeDraft([&](RingPreferences &d) {
                if (checked)
                    d.hidden.removeAll(action);
                else
                    d.hidden.append(action);
            });
        });
        connect(row.up, &QToolButton::clicked, this, [this, at] { move(at, at - 1); });
        connect(row.down, &QToolButton::clicked, this, [this, at] { move(at, at + 1); });
        m_actionRows.append(row);
    }
    return m_actionRows[index];
}

QWidget *MenuSettingsView::buildKeyboards()
{
    QVBoxLayout *stack = nullptr;
    QWidget *tab = SettingsLook::boxWidget(nullptr, stack, 15);
    m_pairHelp = SettingsLook::wrappingLabel(tab, SettingsLook::calloutFont(), u"pairHelp"_s);
    stack->addWidget(m_pairHelp);

    auto *form = new QGridLayout;
    form->setHorizontalSpacing(12);
    form->setVerticalSpacing(15);
    form->setColumnStretch(1, 1);
    QStringList ids;
    QStringList names;
    // Layout names are taken as they are, not looked up as text keys, so these combos are filled
    // once and retranslate leaves them alone.
    for (const KeyboardLayout &layout : KeyboardLayouts::all()) {
        ids.append(layout.id);
        names.append(layout.name);
    }
    const auto picker = [&](int row, QLabel *&title, QComboBox *&combo, const char *name, int entry) {
        title = SettingsLook::plainLabel(tab);
        combo = new QComboBox(tab);
        combo->setObjectName(QString::fromLatin1(name));
        combo->setSizeAdjustPolicy(QComboBox::AdjustToContents);
        fillCombo(combo, ids, names);
        title->setBuddy(combo);
        form->addWidget(title, row, 0);
        form->addWidget(combo, row, 1, Qt::AlignLeft);
        // combo is captured by value, which copies the pointer, so the handler does not depend on
        // the picker's reference parameter.
        connect(combo, &QComboBox::activated, this, [this, combo, entry](int index) {
            const QString id = combo->itemData(index).toString();
            changeDraft([&](RingPreferences &d) {
                // A stored pair may be shorter than two, and writing to a missing index is not
                // allowed. Choosing the second keyboard in an empty pair first pads it to two
                // entries, then sets index 1.
                while (d.layoutPair.size() < 2)
                    d.layoutPair.append(QString());
                d.layoutPair[entry] = id;
            });
        });
    };
    picker(0, m_firstTitle, m_first, "firstKeyboard", 0);
    picker(1, m_secondTitle, m_second, "secondKeyboard", 1);
    stack->addLayout(form);

    m_pairError = SettingsLook::wrappingLabel(tab, SettingsLook::captionFont(), u"pairError"_s);
    SettingsLook::setTint(m_pairError, SettingsLook::Tint::error);
    stack->addWidget(m_pairError);
    m_localLayout = SettingsLook::noteLabel(tab, u"localLayout"_s);
    stack->addWidget(m_localLayout);
    stack->addStretch(1);
    return tab;
}

void MenuSettingsView::setDraft(const RingPreferences &draft)
{
    m_draft = draft;
    render();
}

// Edits the draft in place and redraws at once. The change runs before this returns, so callers
// may capture their locals by reference.
void MenuSettingsView::changeDraft(const std::function<void(RingPreferences &)> &change)
{
    change(m_draft);
    render();
}

// Swaps two actions in the order; the callers pass neighbours. A target outside the list, such as
// -1 from the first row, changes nothing.
void MenuSettingsView::move(qsizetype from, qsizetype to)
{
    if (from < 0 || to < 0 || from >= m_draft.order.size() || to >= m_draft.order.size())
        return;
    changeDraft([&](RingPreferences &d) { d.order.swapItemsAt(from, to); });
    // The keyboard stays with the action it moved.
    const ActionRow &row = m_actionRows.at(to);
    // The rows stay put while the actions swap, so the focus has to go to the target row. Moving
    // from 2 to 1 focuses the up button of row 1, ready for another press. Moving from 1 to 0
    // focuses down instead, because render has just disabled up on the first row.
    QToolButton *same = to < from ? row.up : row.down;
    QToolButton *other = to < from ? row.down : row.up;
    (same->isEnabled() ? same : other)->setFocus(Qt::OtherFocusReason);
}

void MenuSettingsView::setTab(const QString &tab)
{
    m_tab = tab;
    render();
}

// Returns false when nothing was stored, either because both keyboards are the same or because the
// write failed. The pair is checked here as well as in render, so a call that does not come from
// the button keeps the rule too.
bool MenuSettingsView::save()
{
    if (m_draft.layoutPair.value(0) == m_draft.layoutPair.value(1))
        return false;
    // Only the menu part is replaced inside updatePrefs, so the other preferences keep their
    // current values.
    const RingPreferences stored = m_draft.normalized();
    const AppModel::PrefsWrite written = m_model.updatePrefs([&](Preferences &p) { p.menu = stored; });
    // A failed write or a notice about the old file already fills the status line.
    if (written == AppModel::PrefsWrite::saved)
        m_model.sayText(u"savedOK"_s);
    return written != AppModel::PrefsWrite::failed;
}

// Shows the whole draft in the controls. It runs after each change, including one started by the
// control being updated, so setting a value here must not count as a new edit.
void MenuSettingsView::render()
{
    m_preview->display(m_draft, m_model.prefs().locale);

    m_tabs->setCurrent(m_tab);
    // A tab name other than the first two shows the keyboards page.
    m_pages->setCurrentIndex(m_tab == u"appearance" ? 0 : m_tab == u"modules" ? 1 : 2);

    m_style->setCurrent(m_draft.style);
    m_accent->setCurrent(m_draft.accent);
    m_sizeValue->setText(whole(m_draft.scale) + u'%');
    {
        // With signals blocked the snapping handler does not run, so a stored scale between two
        // steps, say 112, stays 112 in the draft until the user moves the slider.
        const QSignalBlocker blocker(m_size);
        m_size->setValue(sliderPosition(m_draft.scale));
    }
    showValue(m_position, m_draft.position);
    m_rotationValue->setText(whole(m_draft.rotation) + u'°');
    {
        const QSignalBlocker blocker(m_rotation);
        m_rotation->setValue(sliderPosition(m_draft.rotation));
    }

    renderActions();

    showValue(m_first, m_draft.layoutPair.value(0));
    showValue(m_second, m_draft.layoutPair.value(1));
    // value() returns an empty string for a missing entry, so a pair with no entries counts as
    // equal and cannot be saved.
    const bool samePair = m_draft.layoutPair.value(0) == m_draft.layoutPair.value(1);
    m_pairError->setVisible(samePair);
    m_save->setEnabled(!samePair);
}

// Fills one row per action in draft order, making rows as needed. Titles are looked up here and
// not in retranslate, because the action a row shows changes with each move.
void MenuSettingsView::renderActions()
{
    const QList<ParloAction> visible = m_draft.visible();
    const qsizetype count = m_draft.order.size();
    for (qsizetype i = 0; i < count; ++i) {
        ActionRow &row = actionRow(i);
        const ParloAction action = m_draft.order.at(i);
        const QString title = m_model.text(ParloActions::rawValue(action));
        const bool hidden = m_draft.hidden.contains(action);
        row.shown->setText(SettingsLook::buttonText(title));
        row.shown->setChecked(!hidden);
        // When one visible action is left, its box is disabled, so the user cannot untick the last
        // one and empty the ring.
        row.shown->setEnabled(!(visible.size() == 1 && !hidden));
        row.up->setEnabled(i > 0);
        row.down->setEnabled(i < count - 1);
        row.up->setAccessibleName(m_model.text(u"up"_s) + u": "_s + title);
        row.up->setToolTip(row.up->accessibleName());
        row.down->setAccessibleName(m_model.text(u"down"_s) + u": "_s + title);
        row.down->setToolTip(row.down->accessibleName());
        row.row->show();
    }
    // Rows left over from a longer order are hidden and kept; the show() above brings them back
    // when the order grows again.
    for (qsizetype i = count; i < m_actionRows.size(); ++i)
        m_actionRows[i].row->hide();
}

// Sets every fixed text for the model's current language. m_locale records that language, so the
// prefsChanged handler can tell when this has to run again.
void MenuSettingsView::retranslate()
{
    m_locale = m_model.prefs().locale;
    const auto titles = [this](const QStringList &keys) {
        QStringList result;
        for (const QString &key : keys)
            result.append(m_model.text(key));
        return result;
    };
    m_tabTitle->setText(m_model.text(u"customize"_s));
    m_tabs->setTitles(titles(tabValues));
    m_tabs->setAccessibleName(m_model.text(u"customize"_s));

    m_styleTitle->setText(m_model.text(u"style"_s));
    m_style->setTitles(titles(styleValues));
    m_style->setAccessibleName(m_styleTitle->text());
    m_accentTitle->setText(m_model.text(u"accent"_s));
    m_accent->setTitles(titles(accentValues));
    m_accent->setAccessibleName(m_accentTitle->text());
    m_sizeTitle->setText(m_model.text(u"size"_s));
    m_size->setAccessibleName(m_sizeTitle->text());
    m_positionTitle->setText(m_model.text(u"position"_s));
    m_position->setAccessibleName(m_positionTitle->text());
    // The entries are rebuilt with new titles over the same values, and fillCombo keeps the
    // selected position.
    fillCombo(m_position, positionValues, titles(positionValues));
    m_rotationTitle->setText(m_model.text(u"rotation"_s));
    m_rotation->setAccessibleName(m_rotationTitle->text());

    m_moduleHelp->setText(m_model.text(u"moduleHelp"_s));

    m_pairHelp->setText(m_model.text(u"pairHelp"_s));
    m_firstTitle->setText(m_model.text(u"firstKeyboard"_s));
    m_first->setAccessibleName(m_firstTitle->text());
    m_secondTitle->setText(m_model.text(u"secondKeyboard"_s));
    m_second->setAccessibleName(m_secondTitle->text());
    m_pairError->setText(m_model.text(u"pairError"_s));
    m_localLayout->setText(m_model.text(u"localLayout"_s));

    m_reset->setText(SettingsLook::buttonText(m_model.text(u"resetMenu"_s)));
    m_cancel->setText(SettingsLook::buttonText(m_model.text(u"cancel"_s)));
    m_save->setText(SettingsLook::buttonText(m_model.text(u"save"_s)));
    // The action titles and the preview take their language from render, so it has to follow; on
    // the first call it also fills the controls with the draft.
    render();
}

} // namespace parlo
