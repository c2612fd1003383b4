/*
 * Draws and lays out a row of checkable buttons that act as one choice among several values.
 * m_values and m_segments run in parallel, so one index serves both, and setValues keeps their
 * lengths equal. New titles, values, sizes or fonts lead to placeSegments, which measures the
 * buttons, has segmentWidths divide the width, and sets the geometry by hand without a layout
 * object. The button group holds the choice: a click goes out through activated, while setCurrent
 * changes it silently. The switch paints the track and dividing lines; each segment paints its
 * fill, focus ring and text on top.
 */
#include "SectionSwitch.h"

#include <QButtonGroup>
#include <QEvent>
#include <QPainter>
#include <QPainterPath>

using namespace Qt::StringLiterals;

namespace parlo {

namespace {

constexpr qreal trackRadius = 7.0;
// Gap between the track's edge and a segment's fill. The fill's corner radius is trackRadius less
// this, 7 - 2 = 5, so both curves share a centre.
constexpr int inset = 2;

// Shades come from the window's text colour, so the same alpha darkens a light scheme and lightens
// a dark one.
QColor tinted(const QPalette &palette, qreal alpha)
{
    QColor color = palette.color(QPalette::WindowText);
    color.setAlphaF(float(alpha));
    return color;
}

bool isDark(const QPalette &palette)
{
    return palette.color(QPalette::Window).lightnessF() < 0.5;
}

// One segment: transparent except when chosen, hovered or focused. The track and the lines
// between segments belong to the switch.
class Segment : public QPushButton {
public:
    explicit Segment(QWidget *parent)
        : QPushButton(parent)
    {
        setCheckable(true);
        // Enter in a dialog is for the dialog's own button, not for a segment that has the focus.
        setAutoDefault(false);
        setFocusPolicy(Qt::StrongFocus);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }

    QSize sizeHint() const override
    {
        const QFontMetrics metrics(font());
        // paintEvent keeps 6 pixels clear on either side, so 24 leaves 12 to spare and a segment
        // at this width shows its title whole.
        return {metrics.horizontalAdvance(shownText()) + 24, metrics.height() + 12};
    }
    QSize minimumSizeHint() const override
    {
        const QFontMetrics metrics(font());
        // The ellipsis plus the two 6-pixel margins: a segment may shrink until nothing else of
        // its title is left.
        return {metrics.horizontalAdvance(u"…"_s) + 12, metrics.height() + 12};
    }

protected:
    // The text as read: a doubled ampersand stands for one.
    QString shownText() const
    {
        // Undoes the doubling done in setTitle. The text goes through drawText without mnemonic
        // handling, so "A && B" has to be measured and drawn as "A & B".
        QString shown = text();
        return shown.replace(u"&&"_s, u"&"_s);
    }

    // The base class is not called, so the style draws no button frame. Being chosen takes
    // precedence over hover, and the focus ring is added to either.
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QPalette &pal = palette();
        const QRectF area = QRectF(rect()).adjusted(inset, inset, -inset, -inset);
        const qreal radius = trackRadius - inset;
        if (isChecked()) {
            const QColor fill = isDark(pal) ? tinted(pal, 0.2) : pal.color(QPalette::Base);
            painter.setPen(QPen(tinted(pal, isDark(pal) ? 0.1 : 0.14), 1.0));
            painter.setBrush(fill);
            // Half a pixel inwards puts the 1-pixel outline on whole pixels, which keeps it sharp.
            painter.drawRoundedRect(area.adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
        } else if (underMouse() && isEnabled()) {
            painter.setPen(Qt::NoPen);
            painter.setBrush(tinted(pal, 0.05));
            painter.drawRoundedRect(area, radius, radius);
        }
        if (hasFocus()) {
            painter.setPen(QPen(pal.color(QPalette::Highlight), 2.0));
            painter.setBrush(Qt::NoBrush);
            painter.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), trackRadius - 1, trackRadius - 1);
        }
        painter.setPen(pal.color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::WindowText));
        const QRect textArea = rect().adjusted(6, 0, -6, 0);
        painter.drawText(textArea, Qt::AlignCenter,
                         fontMetrics().elidedText(shownText(), Qt::ElideRight, textArea.width()));
    }
    void enterEvent(QEnterEvent *event) override
    {
        QPushButton::enterEvent(event);
        // The hover fill depends on underMouse, so entering and leaving each ask for a repaint.
        update();
    }
    void leaveEvent(QEvent *event) override
    {
        QPushButton::leaveEvent(event);
        update();
    }
};

} // namespace

SectionSwitch::SectionSwitch(const QStringList &values, const QString &namePrefix, QWidget *parent)
    : QWidget(parent)
    , m_namePrefix(namePrefix)
    , m_group(new QButtonGroup(this))
{
    m_group->setExclusive(true);
    // A toggle changes which dividing lines are drawn. Those belong to the switch, so repainting
    // the segment alone would leave them stale.
    connect(m_group, &QButtonGroup::buttonToggled, this, [this] { update(); });
    // buttonClicked follows a click but not setChecked, which is what keeps setCurrent silent.
    // Clicking the segment already chosen reports its value again.
    connect(m_group, &QButtonGroup::buttonClicked, this, [this](QAbstractButton *button) {
        const qsizetype index = m_segments.indexOf(button);
        if (index >= 0)
            Q_EMIT activated(m_values.at(index));
    });
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setValues(values);
}

void SectionSwitch::setValues(const QStringList &values)
{
    // Read before m_values is replaced, since current() translates the checked position through
    // the old list.
    const QString kept = current();
    while (m_segments.size() < values.size()) {
        auto *segment = new Segment(this);
        m_group->addButton(segment);
        m_segments.append(segment);
        segment->show();
    }
    // A button leaves its group when it is destroyed, so no separate removal is needed.
    while (m_segments.size() > values.size())
        delete m_segments.takeLast();
    // Has to come before the loop, because setTitle finds its segment through m_values. Values
    // need to be distinct: the lookup stops at the first match.
    m_values = values;
    for (qsizetype i = 0; i < m_segments.size(); ++i) {
        m_segments[i]->setObjectName(m_namePrefix + values.at(i));
        setTitle(values.at(i), values.at(i));
    }
    // Segments are reused by position and keep their check. With b chosen in a, b, c and the new
    // list b, d, the second segment is still checked until this moves the check to the first.
    setCurrent(kept);
    placeSegments();
}

QPushButton *SectionSwitch::segment(const QString &value) const
{
    const qsizetype index = m_values.indexOf(value);
    return index < 0 ? nullptr : m_segments[index];
}

void SectionSwitch::setTitle(const QString &value, const QString &title)
{
    if (QPushButton *button = segment(value)) {
        QString shown = title;
        // A single ampersand in button text marks a shortcut key; a doubled one is literal. The
        // accessible name takes the title unchanged.
        button->setText(shown.replace(u'&', u"&&"_s));
        button->setAccessibleName(title);
        placeSegments();
    }
}

void SectionSwitch::setTitles(const QStringList &titles)
{
    // Surplus titles are ignored, and values without a new title keep the one they have.
    for (qsizetype i = 0; i < m_values.size() && i < titles.size(); ++i)
        setTitle(m_values.at(i), titles.at(i));
}

void SectionSwitch::setCurrent(const QString &value)
{
    QPushButton *chosen = segment(value);
    // Both are null when nothing is chosen and value is unknown, so that case ends here too.
    if (chosen == m_group->checkedButton())
        return;
    // An exclusive group keeps one button checked; a value outside the list clears them all.
    m_group->setExclusive(false);
    for (QPushButton *button : m_segments)
        button->setChecked(button == chosen);
    m_group->setExclusive(true);
    update();
}

QString SectionSwitch::current() const
{
    const qsizetype index = m_segments.indexOf(m_group->checkedButton());
    return index < 0 ? QString() : m_values[index];
}

QSize SectionSwitch::sizeHint() const
{
    int width = 0;
    int height = 0;
    for (QPushButton *button : m_segments) {
        width = std::max(width, button->sizeHint().width());
        height = std::max(height, button->sizeHint().height());
    }
    // The widest hint for each, so that equal segments all fit: hints of 40, 60 and 50 give 180,
    // not 150.
    return {width * int(m_segments.size()), height};
}

QSize SectionSwitch::minimumSizeHint() const
{
    int width = 0;
    int height = 0;
    for (QPushButton *button : m_segments) {
        width += button->minimumSizeHint().width();
        height = std::max(height, button->minimumSizeHint().height());
    }
    return {width, height};
}

QList<int> SectionSwitch::segmentWidths(const QList<int> &wanted, int width)
{
    const qsizetype count = wanted.size();
    QList<int> widths(count, 0);
    if (count == 0)
        return widths;
    // Segments that take a share of what is left; the others keep their text's width.
    QList<bool> sharing(count, true);
    width = std::max(0, width);
    qint64 total = 0;
    for (int w : wanted)
        total += std::max(0, w);
    int left = width;
    if (total >= width) {
        // Too narrow for every text: each gives up the same part of its width.
        for (qsizetype i = 0; i < count; ++i) {
            // The 64-bit product avoids overflow. Rounding down loses less than a pixel per
            // segment: three texts wanting 30 in 80 pixels get 26 each, and the 2 left over make
            // it 27, 27, 26 below.
            widths[i] = total > 0 ? int(std::max(0, wanted[i]) * qint64(width) / total) : 0;
            left -= widths[i];
        }
    } else {
        // Since the texts fit, at least one segment is left sharing.
        qsizetype open = count;
        // Fixing a wide text lowers the share of the rest, so passes repeat until one fixes
        // nothing. For 120, 95 and 20 in 300 pixels, the share of 100 fixes 120, then 180 / 2 = 90
        // fixes 95, and the last segment gets the remaining 85.
        for (bool changed = true; changed;) {
            changed = false;
            const int share = left / int(open);
            for (qsizetype i = 0; i < count; ++i) {
                if (sharing[i] && wanted[i] > share) {
                    sharing[i] = false;
                    widths[i] = wanted[i];
                    left -= wanted[i];
                    --open;
                    changed = true;
                }
            }
        }
        const int share = left / int(open);
        for (qsizetype i = 0; i < count; ++i) {
            if (sharing[i]) {
                widths[i] = share;
                left -= share;
            }
        }
    }
    // Pixels that do not divide evenly go to the first sharing segments, one each.
    for (qsizetype i = 0; i < count && left > 0; ++i) {
        // Fewer pixels are left than there are sharing segments, so one pass uses them up.
        if (sharing[i]) {
            ++widths[i];
            --left;
        }
    }
    return widths;
}

void SectionSwitch::placeSegments()
{
    QList<int> wanted;
    for (QPushButton *button : m_segments)
        wanted.append(button->sizeHint().width());
    const QList<int> widths = segmentWidths(wanted, width());
    int x = 0;
    for (qsizetype i = 0; i < m_segments.size(); ++i) {
        m_segments[i]->setGeometry(x, 0, widths[i], height());
        x += widths[i];
    }
    // A new title or font changes sizeHint, so a surrounding layout has to be told to ask again.
    updateGeometry();
    update();
}

void SectionSwitch::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    placeSegments();
}

void SectionSwitch::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    // Both can change the text metrics behind the segments' hints, even when the switch keeps its
    // size.
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange)
        placeSegments();
}

void SectionSwitch::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPalette &pal = palette();
    const QRectF track = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    painter.setPen(QPen(tinted(pal, 0.1), 1.0));
    painter.setBrush(tinted(pal, 0.06));
    painter.drawRoundedRect(track, trackRadius, trackRadius);

    // A line between two segments, unless one of them is chosen.
    painter.setPen(QPen(tinted(pal, 0.16), 1.0));
    for (qsizetype i = 1; i < m_segments.size(); ++i) {
        if (m_segments[i - 1]->isChecked() || m_segments[i]->isChecked())
            continue;
        // Lies in the segment's first pixel column, clear of its hover fill, which starts 2 pixels
        // in.
        const qreal x = m_segments[i]->geometry().left() + 0.5;
        // Leaves 28 percent free above and below: at a height of 30 the line runs from 8.4 to
        // 21.6.
        const qreal margin = height() * 0.28;
        painter.drawLine(QPointF(x, margin), QPointF(x, height() - margin));
    }
}

} // namespace parlo
