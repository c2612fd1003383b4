/*
 * Supplies the fonts, colours, labels, buttons and containers that give settings pages a common
 * look. The scaled fonts are worked out from the application font at the moment of the call, so
 * one handed out earlier does not follow a later change. Colours do follow: setTint, makeProminent
 * and makeLink hand a function to SchemeFollower, a child object of the widget that runs it at
 * once and again when the palette or parent changes. A widget has a single follower, so the last
 * of these calls decides what is reapplied.
 */
#include "SettingsLook.h"

#include <QApplication>
#include <QEvent>
#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QLabel>
#include <QPalette>
#include <QPushButton>
#include <QScrollArea>
#include <QStyle>
#include <QStyleOptionButton>
#include <QVBoxLayout>

#include <algorithm>
#include <functional>

using namespace Qt::StringLiterals;

namespace parlo::SettingsLook {

namespace {

// The application font's size in logical pixels, whatever unit it was given in.
qreal basePixels()
{
    // QFontInfo gives pixels even for a font set in points, where QFont::pixelSize returns -1. The
    // floor of 10 also keeps scaled sizes above zero, as setPixelSize requires.
    return std::max(10, QFontInfo(QApplication::font()).pixelSize());
}

QFont scaled(qreal factor, QFont::Weight weight = QFont::Normal)
{
    QFont font = QApplication::font();
    // Rounded to whole pixels: with a base of 13, the factor 1.38 gives 17.94 and so 18, while
    // 0.86 gives 11.18 and so 11.
    font.setPixelSize(qRound(basePixels() * factor));
    font.setWeight(weight);
    return font;
}

bool isDark(const QPalette &palette)
{
    return palette.color(QPalette::Window).lightnessF() < 0.5;
}

// Applies a look to its widget now and again whenever the widget's palette or the colour
// scheme changes. One per widget: a later look replaces the earlier one.
class SchemeFollower final : public QObject {
public:
    using Apply = std::function<void(QWidget *)>;

    static void follow(QWidget *widget, Apply apply)
    {
        // The class has no Q_OBJECT, so findChild cannot look for its type. The fixed object name
        // finds the follower, and dynamic_cast confirms what it is.
        auto *follower = dynamic_cast<SchemeFollower *>(
            widget->findChild<QObject *>(objectNameOf(), Qt::FindDirectChildrenOnly));
        if (!follower)
            follower = new SchemeFollower(widget);
        follower->m_apply = std::move(apply);
        follower->applyNow();
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        switch (event->type()) {
        case QEvent::PaletteChange:
        case QEvent::ApplicationPaletteChange:
        // setTint takes its colours from the parent's palette, so a new parent can call for new
        // ones.
        case QEvent::ParentChange:
            if (watched == parent())
                applyNow();
            break;
        default:
            break;
        }
        // The event is only observed; the widget still handles it.
        return false;
    }

private:
    // As a child of the widget, the follower is deleted with it, so the stored function may keep a
    // pointer to that widget.
    explicit SchemeFollower(QWidget *widget)
        : QObject(widget)
    {
        setObjectName(objectNameOf());
        widget->installEventFilter(this);
    }

    static QString objectNameOf() { return u"settingsLookFollower"_s; }

    void applyNow()
    {
        // Applying a look changes the palette again; that change is our own.
        if (m_applying)
            return;
        // setPalette and setStyleSheet deliver their change events before returning, so without
        // this flag eventFilter could call back in here again and again.
        m_applying = true;
        m_apply(static_cast<QWidget *>(parent()));
        m_applying = false;
    }

    Apply m_apply;
    bool m_applying = false;
};

// A style sheet, set only when it differs, so that an unchanged look costs no new polish.
void setStyleSheet(QWidget *widget, const QString &sheet)
{
    if (widget->styleSheet() != sheet)
        widget->setStyleSheet(sheet);
}

// The height the platform's style gives a push button with one line of text, so that a button
// with a style sheet stands as tall as the plain ones beside it.
int platformButtonHeight(const QPushButton *button)
{
    QStyleOptionButton option;
    option.initFrom(button);
    // The width is 0 because only the height of the result is used.
    const QSize text(0, button->fontMetrics().height());
    // Asks the application's style, with no widget. A button with a style sheet has a style() that
    // applies the sheet, so its height would depend on the min-height computed from it.
    return QApplication::style()->sizeFromContents(QStyle::CT_PushButton, &option, text, nullptr).height();
}

// Serves both layout directions. The new layout goes back through the reference, is owned by the
// widget, and starts without margins so that boxes can be nested without extra indent.
template <typename Box>
QWidget *makeBoxWidget(QWidget *parent, Box *&layout, int spacing, const QString &objectName)
{
    auto *widget = new QWidget(parent);
    widget->setObjectName(objectName);
    layout = new Box(widget);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    return widget;
}

} // namespace

QFont bodyFont()
{
    return scaled(1.0);
}

QFont title2Font()
{
    return scaled(1.38, QFont::Bold);
}

QFont title3Font()
{
    // Set apart from body text by size alone: 15 pixels where the body has 13.
    return scaled(1.18);
}

QFont headlineFont()
{
    return scaled(1.0, QFont::DemiBold);
}

QFont calloutFont()
{
    // Between caption and body: 12 pixels where those have 11 and 13.
    return scaled(0.94);
}

QFont captionFont()
{
    return scaled(0.86);
}

QFont monospacedFont(int pixelSize, QFont::Weight weight)
{
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    // Used as given, without the scaling of the fonts above, so it has to be positive.
    font.setPixelSize(pixelSize);
    font.setWeight(weight);
    font.setStyleHint(QFont::Monospace);
    return font;
}

bool hasEvenDigits(const QFont &font)
{
    const QFontMetricsF metrics(font);
    const qreal width = metrics.horizontalAdvance(u'0');
    for (char16_t digit = u'1'; digit <= u'9'; ++digit) {
        // Fractional widths are compared approximately, so that rounding noise does not count as a
        // difference.
        if (!qFuzzyCompare(metrics.horizontalAdvance(QChar(digit)), width))
            return false;
    }
    return true;
}

// Finds digits of equal width, so that a changing number does not shift the text around it. It
// tries the font itself, then a few proportional families, and at last the system's fixed-width
// font.
QFont monospacedDigits(const QFont &font)
{
    if (hasEvenDigits(font))
        return font;
    // Interface families whose figures are tabular unless asked otherwise.
    for (const QString &family : {u"DejaVu Sans"_s, u"Noto Sans"_s, u"Liberation Sans"_s, u"Ubuntu"_s}) {
        QFont candidate = font;
        candidate.setFamilies({family});
        // Qt silently substitutes a family that is not installed, so the resolved name is checked
        // before the digit widths count.
        if (QFontInfo(candidate).family() == family && hasEvenDigits(candidate))
            return candidate;
    }
    QFont fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    // pixelSize is -1 for a font sized in points, so the size is copied in the unit it was given
    // in. Besides size and weight nothing carries over, a slant for instance.
    if (font.pixelSize() > 0)
        fixed.setPixelSize(font.pixelSize());
    else
        fixed.setPointSizeF(font.pointSizeF());
    fixed.setWeight(font.weight());
    return fixed;
}

QColor tint(Tint tint, const QPalette &palette)
{
    // Judged by the window colour of the palette passed in, so the caller decides which scheme
    // counts. The fixed colours below are paired: a brighter one for dark windows, a deeper one
    // for light.
    const bool dark = isDark(palette);
    switch (tint) {
    case Tint::secondary: {
        QColor color = palette.color(QPalette::WindowText);
        // Partly transparent, so the text takes on some of whatever background it lies on.
        color.setAlphaF(dark ? 0.62f : 0.64f);
        return color;
    }
    case Tint::error:
        return dark ? QColor(0xff, 0x6b, 0x6b) : QColor(0xc6, 0x28, 0x28);
    case Tint::green:
        return dark ? QColor(0x4c, 0xd9, 0x64) : QColor(0x1f, 0x8a, 0x3d);
    case Tint::mint:
        return dark ? QColor(0x63, 0xe6, 0xbe) : QColor(0x0b, 0x8f, 0x84);
    }
    // A tint without a case above gets the ordinary text colour.
    return palette.color(QPalette::WindowText);
}

QLabel *plainLabel(QWidget *parent, const QFont &font, const QString &objectName)
{
    auto *label = new QLabel(parent);
    label->setObjectName(objectName);
    // By default a label guesses whether its text is rich text. Fixed as plain, text containing
    // angle brackets is shown as typed.
    label->setTextFormat(Qt::PlainText);
    label->setFont(font);
    return label;
}

QLabel *wrappingLabel(QWidget *parent, const QFont &font, const QString &objectName)
{
    QLabel *label = plainLabel(parent, font, objectName);
    label->setWordWrap(true);
    return label;
}

QLabel *explanationLabel(QWidget *parent, const QString &objectName)
{
    QLabel *label = wrappingLabel(parent, calloutFont(), objectName);
    setTint(label, Tint::secondary);
    return label;
}

QLabel *noteLabel(QWidget *parent, const QString &objectName)
{
    // One step smaller than explanationLabel, 0.86 of the body size against 0.94, in the same
    // tint.
    QLabel *label = wrappingLabel(parent, captionFont(), objectName);
    setTint(label, Tint::secondary);
    return label;
}

QPushButton *pushButton(QWidget *parent, const QString &objectName)
{
    auto *button = new QPushButton(parent);
    button->setObjectName(objectName);
    return button;
}

QWidget *boxWidget(QWidget *parent, QHBoxLayout *&layout, int spacing, const QString &objectName)
{
    return makeBoxWidget(parent, layout, spacing, objectName);
}

QWidget *boxWidget(QWidget *parent, QVBoxLayout *&layout, int spacing, const QString &objectName)
{
    return makeBoxWidget(parent, layout, spacing, objectName);
}

void setTint(QWidget *widget, Tint which)
{
    // Captures the tint, not a colour. The colour is worked out on each run, so going from a light
    // to a dark scheme picks the other variant.
    SchemeFollower::follow(widget, [which](QWidget *tinted) {
        // The parent's palette is the scheme's; the widget's own holds the tint already.
        const QPalette scheme = tinted->parentWidget() ? tinted->parentWidget()->palette()
                                                       : QApplication::palette(tinted);
        setTextColor(tinted, tint(which, scheme));
    });
}

// Sets three roles because labels, buttons and text fields draw their text with different ones.
// Called directly, it applies the colour once; nothing renews it when the scheme changes.
void setTextColor(QWidget *widget, const QColor &color)
{
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, color);
    palette.setColor(QPalette::ButtonText, color);
    palette.setColor(QPalette::Text, color);
    widget->setPalette(palette);
}

QString buttonText(const QString &text)
{
    QString escaped = text;
    // "Terms & fees" becomes "Terms && fees", which a button shows with one ampersand. Left
    // single, it would be taken as a shortcut marker and not shown.
    return escaped.replace(u'&', u"&&"_s);
}

void makeProminent(QPushButton *button)
{
    SchemeFollower::follow(button, [button](QWidget *) {
        // The accent is the palette's highlight, so the button follows the desktop's colour
        // scheme. Only colours go into this sheet.
        const QPalette palette = QApplication::palette();
        const QColor accent = palette.color(QPalette::Highlight);
        const QColor text = palette.color(QPalette::HighlightedText);
        const QColor focus = palette.color(QPalette::WindowText);
        QColor disabled = accent;
        disabled.setAlphaF(0.45f);
        // Border and padding take 6 pixels of the height.
        const int contentHeight = std::max(0, platformButtonHeight(button) - 6);
        // The arguments fill %1 to %7 in order: text, accent, hover, pressed, focus border,
        // disabled, height. The disabled colour is written with its alpha, which the six-digit
        // form would drop.
        setStyleSheet(button,
                      u"QPushButton { color: %1; background: %2; border: 1px solid %2; border-radius: 6px; "
                      "padding: 2px 14px; min-height: %7px; font-weight: 600; }"
                      "QPushButton:hover { background: %3; border-color: %3; }"
                      "QPushButton:pressed { background: %4; border-color: %4; }"
                      "QPushButton:focus { border-color: %5; }"
                      "QPushButton:disabled { background: %6; border-color: %6; }"_s.arg(
                          text.name(QColor::HexRgb), accent.name(QColor::HexRgb),
                          accent.lighter(110).name(QColor::HexRgb), accent.darker(115).name(QColor::HexRgb),
                          focus.name(QColor::HexRgb), disabled.name(QColor::HexArgb), QString::number(contentHeight)));
    });
}

void makeLink(QPushButton *button)
{
    // Neither the flat look nor the cursor depends on colours, so both are set once, outside the
    // follower. They stay even if another look replaces this one.
    button->setFlat(true);
    button->setCursor(Qt::PointingHandCursor);
    SchemeFollower::follow(button, [](QWidget *widget) {
        // Read from the application's palette, since the button's own may be affected by the sheet
        // set here.
        const QColor link = QApplication::palette().color(QPalette::Link);
        // Only a colour goes into this sheet.
        setStyleSheet(widget,
                      u"QPushButton { border: none; padding: 2px 0px; color: %1; background: transparent; }"
                      "QPushButton:hover { text-decoration: underline; }"
                      "QPushButton:focus { text-decoration: underline; }"_s.arg(link.name(QColor::HexRgb)));
    });
}

// setWidget makes content a child of the area, which then deletes it; the caller must not delete
// it afterwards through a pointer it kept.
QScrollArea *scrollArea(QWidget *content, QWidget *parent)
{
    auto *area = new QScrollArea(parent);
    area->setFrameShape(QFrame::NoFrame);
    // The content is resized with the viewport, so wrapping labels reflow to its width. With the
    // horizontal bar off, content whose minimum width is larger has no bar to reach the rest, so
    // pages need to be able to narrow.
    area->setWidgetResizable(true);
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    area->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // The page lies on the window's own background.
    area->viewport()->setAutoFillBackground(false);
    content->setAutoFillBackground(false);
    area->setWidget(content);
    return area;
}

} // namespace parlo::SettingsLook
