#include "SettingsLook.h"

#include <QApplication>
#include <QFontDatabase>
#include <QFontInfo>
#include <QLabel>
#include <QPalette>
#include <QPushButton>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace parlo::SettingsLook {

namespace {

// The application font's size in logical pixels, whatever unit it was given in.
qreal basePixels()
{
    return std::max(10, QFontInfo(QApplication::font()).pixelSize());
}

QFont scaled(qreal factor, QFont::Weight weight = QFont::Normal)
{
    QFont font = QApplication::font();
    font.setPixelSize(qRound(basePixels() * factor));
    font.setWeight(weight);
    return font;
}

bool isDark(const QPalette &palette)
{
    return palette.color(QPalette::Window).lightnessF() < 0.5;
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
    return scaled(1.18);
}

QFont headlineFont()
{
    return scaled(1.0, QFont::DemiBold);
}

QFont calloutFont()
{
    return scaled(0.94);
}

QFont captionFont()
{
    return scaled(0.86);
}

QFont monospacedFont(int pixelSize, QFont::Weight weight)
{
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPixelSize(pixelSize);
    font.setWeight(weight);
    font.setStyleHint(QFont::Monospace);
    return font;
}

QColor secondaryText(const QPalette &palette)
{
    QColor color = palette.color(QPalette::WindowText);
    color.setAlphaF(isDark(palette) ? 0.62f : 0.64f);
    return color;
}

QColor mint(const QPalette &palette)
{
    return isDark(palette) ? QColor(0x63, 0xe6, 0xbe) : QColor(0x0b, 0x8f, 0x84);
}

QColor green(const QPalette &palette)
{
    return isDark(palette) ? QColor(0x4c, 0xd9, 0x64) : QColor(0x1f, 0x8a, 0x3d);
}

QLabel *plainLabel(const QString &objectName, const QFont &font, QWidget *parent)
{
    auto *label = new QLabel(parent);
    label->setObjectName(objectName);
    label->setTextFormat(Qt::PlainText);
    label->setFont(font);
    return label;
}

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
    return escaped.replace(u'&', u"&&"_s);
}

void makeProminent(QPushButton *button)
{
    // The accent is the palette's highlight, so the button follows the desktop's colour scheme.
    // Only colours go into this sheet.
    const QPalette palette = QApplication::palette();
    const QColor accent = palette.color(QPalette::Highlight);
    const QColor text = palette.color(QPalette::HighlightedText);
    const QColor focus = palette.color(QPalette::WindowText);
    QColor disabled = accent;
    disabled.setAlphaF(0.45f);
    button->setStyleSheet(
        u"QPushButton { color: %1; background: %2; border: 1px solid %2; border-radius: 6px; padding: 5px 14px; "
        "font-weight: 600; }"
        "QPushButton:hover { background: %3; border-color: %3; }"
        "QPushButton:pressed { background: %4; border-color: %4; }"
        "QPushButton:focus { border-color: %5; }"
        "QPushButton:disabled { background: %6; border-color: %6; }"_s.arg(
            text.name(QColor::HexRgb), accent.name(QColor::HexRgb), accent.lighter(110).name(QColor::HexRgb),
            accent.darker(115).name(QColor::HexRgb), focus.name(QColor::HexRgb), disabled.name(QColor::HexArgb)));
}

void makeLink(QPushButton *button)
{
    button->setFlat(true);
    button->setCursor(Qt::PointingHandCursor);
    const QColor link = QApplication::palette().color(QPalette::Link);
    // Only a colour goes into this sheet.
    button->setStyleSheet(u"QPushButton { border: none; padding: 2px 0px; color: %1; background: transparent; }"
                          "QPushButton:hover { text-decoration: underline; }"
                          "QPushButton:focus { text-decoration: underline; }"_s.arg(link.name(QColor::HexRgb)));
}

} // namespace parlo::SettingsLook
