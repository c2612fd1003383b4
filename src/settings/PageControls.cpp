/*
 * Provides a row of exclusive toggle buttons and the fonts, colours and small builders used around
 * it. In the row, m_values and m_buttons run in parallel, and the buttons' checked state is the
 * only record of the choice, so value() looks it up there. Whatever changes that state or the
 * palette has to end in paintChosen(), because the fill is written into each button's own palette.
 * setTitles() belongs after setValues(), which puts the raw values back as titles.
 */
#include "PageControls.h"

#include <QApplication>
#include <QButtonGroup>
#include <QEvent>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>

namespace parlo {

SegmentedControl::SegmentedControl(QWidget *parent)
    : QWidget(parent)
    , m_group(new QButtonGroup(this))
{
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    m_group->setExclusive(true);
    // The group has already moved the check when this runs, so the new choice can be painted at
    // once. A click on the segment already chosen is reported too, so receivers must cope with a
    // value they already have.
    connect(m_group, &QButtonGroup::buttonClicked, this, [this](QAbstractButton *button) {
        const qsizetype index = m_buttons.indexOf(static_cast<QPushButton *>(button));
        paintChosen();
        if (index >= 0)
            Q_EMIT chosen(m_values.at(index));
    });
}

// Reuses the buttons by position and adds or removes them at the end.
void SegmentedControl::setValues(const QStringList &values)
{
    // Read before m_values is replaced, since value() pairs the checked button's position with
    // that list.
    const QString kept = value();
    m_values = values;
    while (m_buttons.size() < values.size()) {
        auto *button = new QPushButton(this);
        button->setCheckable(true);
        // Keeps Return in a dialog from pressing a segment.
        button->setAutoDefault(false);
        m_group->addButton(button);
        layout()->addWidget(button);
        m_buttons.append(button);
    }
    // Deleting a button also takes it out of the group and the layout.
    while (m_buttons.size() > values.size())
        delete m_buttons.takeLast();
    for (qsizetype i = 0; i < m_buttons.size(); ++i) {
        m_buttons[i]->setObjectName(values.at(i));
        m_buttons[i]->setText(values.at(i));
    }
    // Positions may now stand for other values. Going from a, b, c with b chosen to b, c leaves
    // the second button checked, which is now c; this moves the check back to b.
    setValue(kept);
}

void SegmentedControl::setTitles(const QStringList &titles)
{
    for (qsizetype i = 0; i < m_buttons.size() && i < titles.size(); ++i) {
        m_buttons[i]->setText(titles.at(i));
        m_buttons[i]->setAccessibleName(titles.at(i));
    }
}

void SegmentedControl::setValue(const QString &value)
{
    const qsizetype index = m_values.indexOf(value);
    // An exclusive group keeps one button checked; to show none it must let go for a moment.
    m_group->setExclusive(false);
    // A value not offered has index -1, which matches no button, so all of them end up unchecked.
    for (qsizetype i = 0; i < m_buttons.size(); ++i)
        m_buttons[i]->setChecked(i == index);
    m_group->setExclusive(true);
    paintChosen();
}

QString SegmentedControl::value() const
{
    for (qsizetype i = 0; i < m_buttons.size(); ++i) {
        if (m_buttons[i]->isChecked())
            return m_values.at(i);
    }
    return {};
}

QPushButton *SegmentedControl::segment(const QString &value) const
{
    const qsizetype index = m_values.indexOf(value);
    return index < 0 ? nullptr : m_buttons.at(index);
}

// The buttons carry palettes of their own and would keep the old colours after a change of theme.
// Painting sets only the buttons' palettes, so it does not lead back here.
void SegmentedControl::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange)
        paintChosen();
}

void SegmentedControl::paintChosen()
{
    // The chosen segment is filled with the accent, as a selected item is everywhere else.
    const QPalette base = palette();
    for (QPushButton *button : std::as_const(m_buttons)) {
        // Starts from the control's palette each time, which is how a segment that is no longer
        // chosen loses its fill. The disabled colours are left as they are.
        QPalette colors = base;
        if (button->isChecked()) {
            for (const auto group : {QPalette::Active, QPalette::Inactive}) {
                colors.setColor(group, QPalette::Button, base.color(group, QPalette::Highlight));
                colors.setColor(group, QPalette::ButtonText, base.color(group, QPalette::HighlightedText));
            }
        }
        button->setPalette(colors);
    }
}

namespace PageControls {

namespace {

// A font has its size in points or in pixels, and the unset one reads -1. Pixel sizes are rounded
// and stop at 8: at 0.85, 13 becomes 11, while 8 gives 6.8, rounds to 7 and is raised to 8.
QFont scaled(qreal factor)
{
    QFont font = QApplication::font();
    if (font.pointSizeF() > 0)
        font.setPointSizeF(font.pointSizeF() * factor);
    else if (font.pixelSize() > 0)
        font.setPixelSize(qMax(8, qRound(font.pixelSize() * factor)));
    return font;
}

} // namespace

QFont headlineFont()
{
    QFont font = QApplication::font();
    font.setBold(true);
    return font;
}

QFont calloutFont()
{
    return scaled(0.95);
}

QFont captionFont()
{
    return scaled(0.85);
}

// The system's fixed font comes with a size of its own, so the size of `base` is copied over in
// whichever unit it uses.
QFont monospacedFont(const QFont &base)
{
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    if (base.pointSizeF() > 0)
        font.setPointSizeF(base.pointSizeF());
    else if (base.pixelSize() > 0)
        font.setPixelSize(base.pixelSize());
    return font;
}

QLabel *label(QWidget *parent, const QFont &font, bool wrap)
{
    auto *result = new QLabel(parent);
    result->setTextFormat(Qt::PlainText);
    result->setFont(font);
    result->setWordWrap(wrap);
    return result;
}

void makeSecondary(QLabel *label)
{
    QPalette colors = label->palette();
    for (const auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        QColor dimmed = colors.color(group, QPalette::WindowText);
        // Sets the opacity instead of multiplying it, so dimming a label twice changes nothing.
        dimmed.setAlphaF(0.62f);
        colors.setColor(group, QPalette::WindowText, dimmed);
    }
    label->setPalette(colors);
}

void makeError(QLabel *label)
{
    QPalette colors = label->palette();
    // A red that reads on a light window and, lighter, on a dark one.
    const bool darkWindow = colors.color(QPalette::Window).lightnessF() < 0.5;
    const QColor red = darkWindow ? QColor(0xff, 0x6b, 0x6b) : QColor(0xc6, 0x28, 0x28);
    for (const auto group : {QPalette::Active, QPalette::Inactive})
        colors.setColor(group, QPalette::WindowText, red);
    label->setPalette(colors);
}

void makeProminent(QPushButton *button)
{
    QPalette colors = button->palette();
    for (const auto group : {QPalette::Active, QPalette::Inactive}) {
        colors.setColor(group, QPalette::Button, colors.color(group, QPalette::Highlight));
        colors.setColor(group, QPalette::ButtonText, colors.color(group, QPalette::HighlightedText));
    }
    button->setPalette(colors);
    // A dialog has one default button at a time, so the last one made prominent takes that role.
    button->setDefault(true);
}

// Takes ownership of `content`, which may come without a parent. With no horizontal bar, content
// that cannot shrink to the width is cut off, so its texts should wrap.
QScrollArea *scrollArea(QWidget *content, QWidget *parent)
{
    auto *area = new QScrollArea(parent);
    area->setFrameShape(QFrame::NoFrame);
    area->setWidgetResizable(true);
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    area->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    area->viewport()->setAutoFillBackground(false);
    content->setAutoFillBackground(false);
    area->setWidget(content);
    return area;
}

} // namespace PageControls

} // namespace parlo
