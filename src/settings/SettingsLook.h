#pragma once

#include <QColor>
#include <QFont>
#include <QString>

class QLabel;
class QPalette;
class QPushButton;
class QWidget;

// Fonts, colours and button looks of the settings window. The window uses the platform's own
// widgets and colours; these only add the text sizes and the few tints its pages ask for.
// Sizes follow the application font, so a desktop's larger text makes the window larger too.
namespace parlo::SettingsLook {

QFont bodyFont();
QFont title2Font();   // bold, the window's name
QFont title3Font();   // a plan's name
QFont headlineFont(); // a card's heading
QFont calloutFont();  // explanations
QFont captionFont();  // notes and the status line
// The platform's fixed-pitch font at pixelSize.
QFont monospacedFont(int pixelSize, QFont::Weight weight = QFont::Normal);

// The text colour, dimmed for secondary text.
QColor secondaryText(const QPalette &palette);
// Mint and green that read on the palette's window colour.
QColor mint(const QPalette &palette);
QColor green(const QPalette &palette);

// A plain-text label (text from the service or the user is never read as markup).
QLabel *plainLabel(const QString &objectName, const QFont &font, QWidget *parent);
// Gives a label or button the colour as its text colour.
void setTextColor(QWidget *widget, const QColor &color);

// text for a button or checkbox: an ampersand there would otherwise mark a mnemonic and vanish.
QString buttonText(const QString &text);

// A button filled with the accent colour, for the one main action of a card.
void makeProminent(QPushButton *button);
// A borderless button drawn as a link.
void makeLink(QPushButton *button);

} // namespace parlo::SettingsLook
