/*
 * Builds the look of the floating panels' controls: a multi-line text field, a busy indicator, a
 * combo box arrow, and helpers for fonts, colours, icons and style sheets. Theme colours are fixed
 * into sheets and pixmaps when a helper runs, so a new theme shows there only after the helper is
 * called again, while the paint methods read the widget's palette each time. TextBox tells the
 * user's edits from its own by a flag that setText and cutTo raise around their changes.
 */
#include "PanelWidgets.h"

#include "Graphemes.h"
#include "Symbols.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QLineEdit>
#include <QApplication>
#include <QIcon>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QTextBlock>
#include <QTimer>
#include <QTextCursor>
#include <QTextDocument>
#include <QToolButton>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace parlo {

namespace {

QString rgba(const QColor &color)
{
    // Converts first, since a colour may be stored in another model such as HSV; all four parts,
    // alpha included, are then written as whole numbers from 0 to 255.
    const QColor c = color.toRgb();
    return u"rgba(%1, %2, %3, %4)"_s.arg(c.red()).arg(c.green()).arg(c.blue()).arg(c.alpha());
}

QColor withAlpha(QColor color, qreal alpha)
{
    // Scales the alpha the colour already has instead of replacing it: 0.5 with a factor of 0.16
    // gives 0.08.
    color.setAlphaF(float(color.alphaF() * alpha));
    return color;
}

} // namespace

TextBox::TextBox(qreal fillAlpha, qreal radius, int innerMargin, QWidget *parent)
    : QWidget(parent)
    , m_editor(new QPlainTextEdit(this))
    , m_fillAlpha(fillAlpha)
    , m_radius(radius)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_editor);
    m_editor->setFrameShape(QFrame::NoFrame);
    m_editor->document()->setDocumentMargin(innerMargin);
    m_editor->setTabChangesFocus(true);
    m_editor->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    m_editor->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The field below shows through: the editor draws only text and caret.
    m_editor->viewport()->setAutoFillBackground(false);
    m_editor->setAutoFillBackground(false);
    // Focus given to the box goes on to the editor, which is why paintEvent asks the editor, not
    // the box, whether to draw the focus outline.
    setFocusProxy(m_editor);
    connect(m_editor, &QPlainTextEdit::textChanged, this, [this] {
        // textChanged is emitted inside the call that changes the document, so m_applying is still
        // set when setText or cutTo causes it.
        if (!m_applying)
            Q_EMIT edited(text());
    });
}

namespace {

// Line breaks as the editor stores them: one "\n" for "\r\n", "\r" and the paragraph separator.
QString withPlainBreaks(QString text)
{
    // The pair has to go first: if the single carriage return were replaced before it, one Windows
    // line break would become two.
    text.replace(u"\r\n"_s, u"\n"_s);
    text.replace(QChar::CarriageReturn, QChar::LineFeed);
    text.replace(QChar::ParagraphSeparator, QChar::LineFeed);
    return text;
}

} // namespace

QString TextBox::text() const
{
    // Raw text keeps non-breaking spaces, which toPlainText would turn into ordinary ones, but it
    // marks block breaks with the paragraph separator, so those are converted here.
    return withPlainBreaks(m_editor->document()->toRawText());
}

// Only colours go into the style sheets of this file, never text from the user or the service.
void TextBox::setTheme(const MenuTheme &theme)
{
    const QColor fg = theme.foreground();
    m_editor->setStyleSheet(
        u"QPlainTextEdit { background: transparent; color: %1; selection-background-color: %2; selection-color: %3; }"
        "QPlainTextEdit:disabled { color: %4; }"
        "QScrollBar:vertical { background: transparent; width: 7px; margin: 4px 2px 4px 0; }"
        "QScrollBar::handle:vertical { background: %5; border-radius: 2px; min-height: 24px; }"
        "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0; }"
        "QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background: transparent; }"_s.arg(
            rgba(fg), rgba(theme.accent()), rgba(PanelWidgets::textOn(theme.accent())),
            rgba(PanelWidgets::secondary(theme)), rgba(withAlpha(fg, 0.3))));
    // The sheet covers the editor only; the rounded field behind it is painted by the box itself
    // and needs its own repaint.
    update();
}

bool TextBox::setText(const QString &value)
{
    // Equal text is left alone because setPlainText resets the caret and the undo history. Breaks
    // are compared in their plain form, so text that differs only in "\r\n" against "\n" counts as
    // unchanged.
    if (withPlainBreaks(value) == text())
        return false;
    m_applying = true;
    m_editor->setPlainText(value);
    m_applying = false;
    return true;
}

bool TextBox::cutTo(qsizetype limit)
{
    const QString current = m_editor->document()->toRawText();
    if (!Graphemes::exceeds(current, limit))
        return false;
    // Document positions count one per UTF-16 unit and one per block break, as the raw text does.
    const qsizetype keep = Graphemes::prefix(current, limit).size();
    // Removes just the tail through a cursor, so the kept text, and a caret within it, stay as
    // they are. If the kept prefix has 3 UTF-16 units, the selection runs from position 3 to the
    // end.
    QTextCursor cursor(m_editor->document());
    cursor.setPosition(int(keep));
    cursor.movePosition(QTextCursor::End, QTextCursor::KeepAnchor);
    m_applying = true;
    cursor.removeSelectedText();
    m_applying = false;
    return true;
}

void TextBox::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The Active group is named explicitly so that the field keeps its colour when its window is
    // not the active one.
    QColor fill = palette().color(QPalette::Active, QPalette::WindowText);
    fill.setAlphaF(float(m_fillAlpha * (isEnabled() ? 1.0 : 0.6)));
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), m_radius, m_radius);
    painter.fillPath(path, fill);
    if (m_editor->hasFocus()) {
        QColor ring = palette().color(QPalette::Active, QPalette::Highlight);
        ring.setAlphaF(0.7f);
        painter.setPen(QPen(ring, 1.2));
        painter.drawPath(path.translated(0, 0));
    }
}

Spinner::Spinner(int diameter, QWidget *parent)
    : QWidget(parent)
    , m_timer(new QTimer(this))
{
    setFixedSize(diameter, diameter);
    m_timer->setInterval(16);
    connect(m_timer, &QTimer::timeout, this, [this] {
        // 8 degrees every 16 ms make a full turn in 45 ticks, about 0.7 seconds; the remainder
        // brings 352 back to 0.
        m_angle = (m_angle + 8) % 360;
        update();
    });
}

void Spinner::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal pen = std::max(1.5, width() / 8.0);
    // A stroke lies half on each side of its path, so insetting by the full pen width keeps it
    // inside the widget. A diameter of 16 gives a pen of 2; below 12 the minimum of 1.5 applies.
    const QRectF box = QRectF(rect()).adjusted(pen, pen, -pen, -pen);
    QColor track = palette().color(QPalette::WindowText);
    track.setAlphaF(0.15f);
    painter.setPen(QPen(track, pen));
    painter.drawEllipse(box);
    painter.setPen(QPen(palette().color(QPalette::Highlight), pen, Qt::SolidLine, Qt::RoundCap));
    // drawArc counts in sixteenths of a degree, counter-clockwise when positive, so the negated
    // start angle makes the 100 degree arc turn clockwise.
    painter.drawArc(box, -m_angle * 16, 100 * 16);
}

void Spinner::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Ticking only while shown spares a hidden spinner some 60 wake-ups a second.
    m_timer->start();
}

void Spinner::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    m_timer->stop();
}

void PanelComboBox::paintEvent(QPaintEvent *event)
{
    // The base class paints the frame and text first, so the arrow lands on top of them.
    QComboBox::paintEvent(event);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor color = palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::WindowText);
    painter.setPen(QPen(color, 1.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    // The arrow spans from 15.5 to 8.5 pixels off the right edge, inside the 18 pixel drop-down
    // area that styleComboBox reserves.
    const QPointF centre(width() - 12.0, height() / 2.0);
    const QPointF points[] = {centre + QPointF(-3.5, -1.75), centre + QPointF(0, 1.75), centre + QPointF(3.5, -1.75)};
    painter.drawPolyline(points, 3);
}

namespace PanelWidgets {

QFont systemFont(int pixelSize)
{
    QFont font = QApplication::font();
    // A pixel size replaces the point size of the application font; the change is made on a copy,
    // so the application's own font stays as it is.
    font.setPixelSize(pixelSize);
    return font;
}

QFont headlineFont()
{
    QFont font = systemFont(14);
    font.setWeight(QFont::DemiBold);
    return font;
}

QFont captionFont()
{
    return systemFont(11);
}

QFont calloutFont()
{
    return systemFont(12);
}

QColor secondary(const MenuTheme &theme)
{
    QColor color = theme.foreground();
    // Sets the alpha outright, unlike withAlpha, so any translucency of the foreground itself is
    // dropped.
    color.setAlphaF(theme.isDark() ? 0.66f : 0.68f);
    return color;
}

void makeSecondary(QWidget *widget, const MenuTheme &theme)
{
    QPalette palette = widget->palette();
    // Without a colour group, setColor changes the active, inactive and disabled groups alike, so
    // the text looks the same in all three.
    palette.setColor(QPalette::WindowText, secondary(theme));
    widget->setPalette(palette);
}

QToolButton *iconButton(const QString &symbol, QWidget *parent)
{
    auto *button = new QToolButton(parent);
    button->setAutoRaise(true);
    button->setToolButtonStyle(Qt::ToolButtonIconOnly);
    // Reachable with Tab, but a click does not take the keyboard focus away from a text field.
    button->setFocusPolicy(Qt::TabFocus);
    button->setCursor(Qt::PointingHandCursor);
    // Only the name is stored; the button has no picture until setSymbol is called with a theme,
    // and setSymbol does not update this property.
    button->setProperty("symbol", symbol);
    button->setFixedSize(24, 22);
    return button;
}

void setSymbol(QAbstractButton *button, const QString &symbol, const MenuTheme &theme, int size)
{
    // The pixmaps are drawn for the button's present pixel ratio, so a button moved to a screen
    // with another ratio needs a new call to stay sharp.
    const qreal ratio = button->devicePixelRatioF();
    QIcon icon;
    icon.addPixmap(Symbols::pixmap(symbol, theme.foreground(), size, ratio), QIcon::Normal);
    // Without a pixmap for the disabled mode, QIcon would derive a greyed one from the normal
    // picture.
    icon.addPixmap(Symbols::pixmap(symbol, secondary(theme), size, ratio), QIcon::Disabled);
    button->setIcon(icon);
    button->setIconSize(QSize(size, size));
}


QColor textOn(const QColor &fill)
{
    const QColor c = fill.toRgb();
    // Green weighs most and blue least: pure green gives 0.7152 and gets dark text, pure red gives
    // 0.2126 and gets white. Alpha plays no part.
    const double luminance = 0.2126 * c.redF() + 0.7152 * c.greenF() + 0.0722 * c.blueF();
    return luminance > 0.5 ? QColor(20, 28, 30) : QColor(Qt::white);
}

// Only colours go into these sheets, never text from the user or the service.
void styleButton(QPushButton *button, const MenuTheme &theme)
{
    const QColor fg = theme.foreground();
    // The fills are shares of the foreground colour, so they stand out on dark and light themes
    // alike. Of rules that match equally well the later one wins, so pressed has to follow hover.
    button->setStyleSheet(
        u"QPushButton { color: %1; background: %2; border: 1px solid %3; border-radius: 7px; padding: 4px 11px; }"
        "QPushButton:hover { background: %4; }"
        "QPushButton:pressed { background: %5; }"
        "QPushButton:focus { border-color: %6; }"
        "QPushButton:disabled { color: %7; background: %8; border-color: %9; }"_s.arg(
            rgba(fg), rgba(withAlpha(fg, 0.08)), rgba(withAlpha(fg, 0.16)), rgba(withAlpha(fg, 0.13)),
            rgba(withAlpha(fg, 0.2)), rgba(theme.accent()), rgba(withAlpha(fg, 0.38)), rgba(withAlpha(fg, 0.04)),
            rgba(withAlpha(fg, 0.08))));
}

void styleProminentButton(QPushButton *button, const MenuTheme &theme)
{
    const QColor accent = theme.accent();
    const QColor text = textOn(accent);
    // The border has the fill's colour, and focus switches it to the text colour, because an
    // accent border would vanish against the accent fill.
    button->setStyleSheet(
        u"QPushButton { color: %1; background: %2; border: 1px solid %2; border-radius: 7px; padding: 4px 13px; "
        "font-weight: 600; }"
        "QPushButton:hover { background: %3; border-color: %3; }"
        "QPushButton:pressed { background: %4; border-color: %4; }"
        "QPushButton:focus { border-color: %5; }"
        "QPushButton:disabled { color: %6; background: %7; border-color: %7; }"_s.arg(
            rgba(text), rgba(accent), rgba(accent.lighter(108)), rgba(accent.darker(112)), rgba(text),
            rgba(withAlpha(text, 0.5)), rgba(withAlpha(accent, 0.45))));
}

void styleLineEdit(QLineEdit *edit, const MenuTheme &theme)
{
    const QColor fg = theme.foreground();
    // The 1 pixel border is there without focus too, so gaining focus changes its colour and does
    // not shift the text.
    edit->setStyleSheet(
        u"QLineEdit { color: %1; background: %2; border: 1px solid %3; border-radius: 7px; padding: 4px 7px; "
        "selection-background-color: %4; selection-color: %5; }"
        "QLineEdit:focus { border-color: %4; }"_s.arg(rgba(fg), rgba(withAlpha(fg, 0.05)), rgba(withAlpha(fg, 0.18)),
                                                        rgba(theme.accent()), rgba(textOn(theme.accent()))));
}

void styleComboBox(QComboBox *combo, const MenuTheme &theme)
{
    const QColor fg = theme.foreground();
    QColor list = theme.background();
    // The theme's background may be translucent; the drop-down list is made opaque so that nothing
    // behind it shows through its entries.
    list.setAlpha(255);
    combo->setStyleSheet(
        u"QComboBox { color: %1; background: %2; border: 1px solid %3; border-radius: 6px; padding: 1px 8px; }"
        "QComboBox:hover { background: %4; }"
        "QComboBox:focus { border-color: %5; }"
        "QComboBox:disabled { color: %6; background: %7; }"
        "QComboBox::drop-down { border: none; width: 18px; }"
        "QComboBox QAbstractItemView { color: %1; background: %8; border: 1px solid %3; "
        "selection-background-color: %5; selection-color: %9; outline: none; }"_s.arg(
            rgba(fg), rgba(withAlpha(fg, 0.06)), rgba(withAlpha(fg, 0.18)), rgba(withAlpha(fg, 0.1)),
            rgba(theme.accent()), rgba(secondary(theme)), rgba(withAlpha(fg, 0.03)), rgba(list),
            rgba(textOn(theme.accent()))));
}

} // namespace PanelWidgets
} // namespace parlo
