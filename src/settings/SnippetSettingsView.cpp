/*
 * Shows the saved snippets as a list of rows beside an editor for the selected one. Clicks change
 * the selection or write to the model, and render() then brings rows, buttons, picker and editor
 * in line with both. The model's change signals end in the same render(), so a change from
 * elsewhere shows up too. The constructor runs build() before retranslate(), which fills the
 * widgets made there and does the first render.
 */
#include "SnippetSettingsView.h"

#include "AppModel.h"
#include "SettingsLook.h"
#include "SnippetEditorView.h"

#include <QComboBox>
#include <QEnterEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace parlo {

namespace {

constexpr int rowPadding = 8;
constexpr int numberWidth = 18;
constexpr int numberGap = 6;
constexpr qreal rowRadius = 9;

} // namespace

SlotRow::SlotRow(QWidget *parent)
    : QAbstractButton(parent)
{
    setCheckable(true);
    setFocusPolicy(Qt::StrongFocus);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setAttribute(Qt::WA_Hover);
}

void SlotRow::setSlot(qsizetype index, const QString &title)
{
    // A row not yet set has an empty text, so its first call goes through even if index and title
    // equal the members' initial values.
    if (index == m_slot && title == m_title && !text().isEmpty())
        return;
    m_slot = index;
    m_title = title;
    setText(QString::number(index + 1) + u' ' + title);
    setToolTip(title);
    updateGeometry();
    update();
}

QSize SlotRow::sizeHint() const
{
    // The row holds the taller of the two fonts it paints with: a line of 17 gives a height of 17
    // + 2 * 8 = 33.
    const int line = std::max(fontMetrics().height(), QFontMetrics(SettingsLook::captionFont()).height());
    return {SnippetSettingsView::listWidth - 20, line + 2 * rowPadding};
}

void SlotRow::enterEvent(QEnterEvent *event)
{
    m_hovered = true;
    update();
    QAbstractButton::enterEvent(event);
}

void SlotRow::leaveEvent(QEvent *event)
{
    m_hovered = false;
    update();
    QAbstractButton::leaveEvent(event);
}

void SlotRow::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath shape;
    shape.addRoundedRect(box, rowRadius, rowRadius);
    // Stays invalid, and so paints nothing, for a row that is neither checked, hovered nor
    // pressed; checked wins over the other two.
    QColor fill;
    if (isChecked()) {
        fill = palette().color(QPalette::Highlight);
        fill.setAlphaF(0.16f);
    } else if (m_hovered || isDown()) {
        fill = palette().color(QPalette::WindowText);
        fill.setAlphaF(isDown() ? 0.10f : 0.05f);
    }
    if (fill.isValid())
        painter.fillPath(shape, fill);
    if (hasFocus()) {
        QColor ring = palette().color(QPalette::Highlight);
        ring.setAlphaF(0.8f);
        painter.setPen(QPen(ring, 1.2));
        painter.drawPath(shape);
    }

    const QRect content = rect().adjusted(rowPadding, rowPadding, -rowPadding, -rowPadding);
    painter.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::WindowText));
    const QFont numberFont = SettingsLook::monospacedFont(SettingsLook::captionFont().pixelSize());
    painter.setFont(numberFont);
    const QString number = QString::number(m_slot + 1);
    const QRect numberBox(content.left(), content.top(), numberWidth, content.height());
    // Two digits stay whole even where the box is narrow for the font.
    const int numberSpace = std::max(numberWidth, QFontMetrics(numberFont).horizontalAdvance(number));
    painter.drawText(QRect(numberBox.topLeft(), QSize(numberSpace, numberBox.height())),
                     Qt::AlignLeft | Qt::AlignVCenter, number);
    painter.setFont(font());
    // The title starts after the space really used: a number 21 wide exceeds the box of 18, so the
    // title begins 21 + 6 = 27 from the content's left.
    const QRect titleBox = content.adjusted(numberSpace + numberGap, 0, 0, 0);
    painter.drawText(titleBox, Qt::AlignLeft | Qt::AlignVCenter,
                     fontMetrics().elidedText(QString(m_title).replace(u'\n', u' '), Qt::ElideRight, titleBox.width()));
}

SnippetSettingsView::SnippetSettingsView(AppModel &model, QWidget *parent)
    : QWidget(parent)
    , m_model(model)
    , m_count(model.savedCount())
{
    build();
    retranslate();
    // The selection is corrected first, because both branches end in render(), which builds an
    // editor for m_selected.
    connect(&m_model, &AppModel::prefsChanged, this, [this] {
        followCount();
        if (m_model.prefs().locale != m_locale)
            retranslate();
        else
            render();
    });
    connect(&m_model, &AppModel::deletedSnippetChanged, this, &SnippetSettingsView::render);
}

void SnippetSettingsView::build()
{
    auto *page = new QVBoxLayout(this);
    page->setContentsMargins(22, 0, 22, 12);
    page->setSpacing(14);

    auto *top = new QHBoxLayout;
    QHBoxLayout *pickerRow = nullptr;
    QWidget *picker = SettingsLook::boxWidget(this, pickerRow, 10);
    picker->setFixedWidth(pickerWidth);
    m_ringLabelsTitle = SettingsLook::plainLabel(picker);
    m_ringLabels = new QComboBox(picker);
    m_ringLabels->setObjectName(u"ringLabels"_s);
    m_ringLabels->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    m_ringLabelsTitle->setBuddy(m_ringLabels);
    pickerRow->addWidget(m_ringLabelsTitle);
    pickerRow->addWidget(m_ringLabels, 1);
    top->addWidget(picker);
    top->addStretch(1);
    m_undo = SettingsLook::pushButton(this, u"undo"_s);
    top->addWidget(m_undo);
    page->addLayout(top);
    connect(m_ringLabels, &QComboBox::activated, this, [this](int index) {
        const QString value = m_ringLabels->itemData(index).toString();
        m_model.updatePrefs([&](Preferences &p) { p.snippetDisplay = value; });
    });
    connect(m_undo, &QPushButton::clicked, this, &SnippetSettingsView::undo);

    auto *main = new QHBoxLayout;
    main->setSpacing(20);
    main->setAlignment(Qt::AlignTop);
    auto *rows = new QWidget;
    auto *rowStack = new QVBoxLayout(rows);
    rowStack->setContentsMargins(0, 0, 8, 0);
    rowStack->setSpacing(5);
    for (qsizetype i = 0; i < Snippet::slotCount; ++i) {
        auto *row = new SlotRow(rows);
        row->setObjectName(u"slot"_s + QString::number(i));
        rowStack->addWidget(row);
        connect(row, &SlotRow::clicked, this, [this, i] { select(i); });
        m_rows.append(row);
    }
    // Adds 2 to the layout's own spacing of 5, which puts the button 7 below the last visible row.
    rowStack->addSpacing(7 - rowStack->spacing());
    m_add = SettingsLook::pushButton(rows, u"addItem"_s);
    rowStack->addWidget(m_add, 0, Qt::AlignHCenter);
    rowStack->addStretch(1);
    // The saved count is also the index of the first free slot: with 3 saved, index 3 opens in the
    // editor while no listed row is checked.
    connect(m_add, &QPushButton::clicked, this, [this] { select(m_model.savedCount()); });
    m_list = SettingsLook::scrollArea(rows, this);
    m_list->setObjectName(u"slots"_s);
    m_list->setFixedSize(listWidth, SnippetEditorView::panelSize.height());
    main->addWidget(m_list, 0, Qt::AlignTop);

    QVBoxLayout *editorLayout = nullptr;
    m_editorArea = SettingsLook::boxWidget(this, editorLayout, 0);
    m_editorArea->setFixedSize(SnippetEditorView::panelSize);
    main->addWidget(m_editorArea, 0, Qt::AlignTop);
    main->addStretch(1);
    page->addLayout(main);

    m_local = SettingsLook::explanationLabel(this, u"local"_s);
    page->addWidget(m_local);
    page->addStretch(1);
}

void SnippetSettingsView::select(qsizetype index)
{
    m_selected = index;
    render();
}

void SnippetSettingsView::undo()
{
    // Copied before the undo, since the model's record of the deletion may be gone afterwards and
    // its index is needed below.
    const std::optional<DeletedSnippet> deleted = m_model.deletedSnippet();
    m_model.undoSnippet();
    if (deleted) {
        m_selected = deleted->index;
        // The restored snippet can land on the index already selected. The new revision changes
        // the editor key, say from 2-0 to 2-1, so the editor is rebuilt instead of still showing
        // the slot's former content.
        ++m_revision;
    }
    render();
}

void SnippetSettingsView::followCount()
{
    const qsizetype count = m_model.savedCount();
    // Other preference changes must not move the selection, which may rightly stand one past the
    // last saved snippet while a new one is being written.
    if (count == m_count)
        return;
    m_count = count;
    // With the last of 4 deleted while selected, index 3 becomes 2; with nothing left it becomes
    // 0, the first free slot.
    if (m_selected >= count)
        m_selected = std::max<qsizetype>(0, count - 1);
}

void SnippetSettingsView::render()
{
    const qsizetype count = m_model.savedCount();
    for (qsizetype i = 0; i < m_rows.size(); ++i) {
        SlotRow *row = m_rows[i];
        const bool listed = i < count;
        row->setVisible(listed);
        if (!listed)
            continue;
        row->setSlot(i, m_model.snippetTitle(i));
        // A click toggles a checkable button by itself, so clicking the selected row would uncheck
        // it; setting the state here puts it back.
        row->setChecked(i == m_selected);
    }
    m_add->setVisible(count < Snippet::slotCount);
    m_undo->setVisible(m_model.deletedSnippet().has_value());
    {
        const QSignalBlocker blocker(m_ringLabels);
        m_ringLabels->setCurrentIndex(m_model.prefs().snippetDisplay == u"labels" ? 1 : 0);
    }
    renderEditor();
}

void SnippetSettingsView::renderEditor()
{
    // Slot and revision together name the editor's content. While neither changes the editor is
    // kept, so a render caused by another preference does not discard what is being typed.
    const QString key = QString::number(m_selected) + u'-' + QString::number(m_revision);
    if (key == m_editorKey && m_editor)
        return;
    m_editorKey = key;
    if (m_editor) {
        // The old editor may be the one whose save or delete led here: it goes once that
        // call has returned.
        m_editor->hide();
        // Takes the old editor out of the area's layout at once, before the new one is added;
        // deleteLater() alone would leave it there until the event loop runs.
        m_editor->setParent(nullptr);
        m_editor->deleteLater();
    }
    m_editor = new SnippetEditorView(m_model, m_selected, false, m_editorArea);
    m_editor->setObjectName(u"editor"_s);
    m_editorArea->layout()->addWidget(m_editor);
    m_editor->show();
}

void SnippetSettingsView::retranslate()
{
    m_locale = m_model.prefs().locale;
    m_ringLabelsTitle->setText(m_model.text(u"ringLabels"_s));
    m_ringLabels->setAccessibleName(m_ringLabelsTitle->text());
    {
        const QSignalBlocker blocker(m_ringLabels);
        // Clearing loses the current item; the render() at the end selects it again.
        m_ringLabels->clear();
        // render() selects by position, so numbers must stay at 0 and names at 1.
        m_ringLabels->addItem(m_model.text(u"numbers"_s), u"numbers"_s);
        m_ringLabels->addItem(m_model.text(u"names"_s), u"labels"_s);
    }
    m_undo->setText(SettingsLook::buttonText(m_model.text(u"undo"_s)));
    m_add->setText(SettingsLook::buttonText(u"+ "_s + m_model.text(u"addItem"_s)));
    m_local->setText(m_model.text(u"local"_s));
    render();
}

} // namespace parlo
