#pragma once

#include <QColor>
#include <QFont>
#include <QString>

class QHBoxLayout;
class QLabel;
class QPalette;
class QPushButton;
class QScrollArea;
class QVBoxLayout;
class QWidget;

// Fonts, colours and small builders of the settings window and all its pages. The window uses
// the platform's own widgets and colours; these only add the text sizes and the few tints its
// pages ask for, so that the same kind of text looks the same on every page. Sizes follow the
// application font, so a desktop's larger text makes the window larger too.
namespace parlo::SettingsLook {

QFont bodyFont();
QFont title2Font();   // bold, the window's name
QFont title3Font();   // a plan's name
QFont headlineFont(); // a card's or a group's heading
QFont calloutFont();  // explanations
QFont captionFont();  // notes and the status line
// The platform's fixed-pitch font at pixelSize.
QFont monospacedFont(int pixelSize, QFont::Weight weight = QFont::Normal);
// `font` with figures of one width, so that numbers that change do not shift: the font itself
// when its digits already are, as in most interface fonts, else the same size in a family that
// has them, or the fixed-pitch font.
QFont monospacedDigits(const QFont &font);
// Whether the ten digits of the font are all as wide.
bool hasEvenDigits(const QFont &font);

// The text colours beside the palette's own, each readable on the palette's window colour.
enum class Tint {
    secondary, // the text colour, dimmed
    error,     // red
    green,     // something that works
    mint,      // the program's own colour
};
QColor tint(Tint tint, const QPalette &palette);

// A plain-text label (text from the service or the user is never read as markup), named
// objectName when one is given.
QLabel *plainLabel(QWidget *parent, const QFont &font = bodyFont(), const QString &objectName = QString());
// The same, breaking its text into lines at its width.
QLabel *wrappingLabel(QWidget *parent, const QFont &font = bodyFont(), const QString &objectName = QString());

// The explanation of a card or a page: wrapping, in the callout font and the secondary colour.
QLabel *explanationLabel(QWidget *parent, const QString &objectName);
// A note beside or under a control: wrapping, in the caption font and the secondary colour.
QLabel *noteLabel(QWidget *parent, const QString &objectName);

// A push button named objectName.
QPushButton *pushButton(QWidget *parent, const QString &objectName);

// A new widget named objectName whose layout, a row or a column, lines its items up from edge
// to edge with spacing between them; layout is set to that row or column.
QWidget *boxWidget(QWidget *parent, QHBoxLayout *&layout, int spacing, const QString &objectName = QString());
QWidget *boxWidget(QWidget *parent, QVBoxLayout *&layout, int spacing, const QString &objectName = QString());

// Draws the text of a label or button in tint, taken again from its parent's palette whenever
// the colour scheme changes.
void setTint(QWidget *widget, Tint tint);
// Gives a label or button the colour as its text colour, once.
void setTextColor(QWidget *widget, const QColor &color);

// text for a button or checkbox: an ampersand there would otherwise mark a mnemonic and vanish.
QString buttonText(const QString &text);

// A button filled with the accent colour, for the one main action of a card or page.
void makeProminent(QPushButton *button);
// A borderless button drawn as a link.
// Both follow the desktop's colour scheme when it changes.
void makeLink(QPushButton *button);

// A vertical scroll area without a frame on the window's background, whose content follows
// its width.
QScrollArea *scrollArea(QWidget *content, QWidget *parent);

} // namespace parlo::SettingsLook
