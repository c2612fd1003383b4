#pragma once

#include "MenuTheme.h"

#include <QComboBox>
#include <QFont>
#include <QPlainTextEdit>
#include <QString>
#include <QWidget>

class QAbstractButton;
class QLineEdit;
class QPushButton;
class QToolButton;
class QTimer;

namespace parlo {

// A multi-line plain-text editor on a faint rounded field of the text colour, as the
// panels draw their text areas. The editor itself paints no frame and no background.
class TextBox : public QWidget {
    Q_OBJECT
public:
    TextBox(qreal fillAlpha, qreal radius, int innerMargin, QWidget *parent = nullptr);

    QPlainTextEdit *editor() const { return m_editor; }
    // Text, selection and scroll bar in the theme's colours.
    void setTheme(const MenuTheme &theme);

    // The editor's text exactly as typed: unlike QPlainTextEdit::toPlainText it keeps
    // non-breaking spaces; line breaks come back as "\n".
    QString text() const;
    // Shows `value` unless the editor already shows it (up to the form of its line breaks),
    // so that an echo of the user's own edit keeps the cursor and the undo history.
    // Returns whether the editor's text was replaced. Never emits `edited`.
    bool setText(const QString &value);
    // Cuts the text after its first `limit` user-perceived characters, keeping the cursor
    // where it was or at the new end, and the undo history. Never emits `edited`.
    bool cutTo(qsizetype limit);

Q_SIGNALS:
    // The person changed the text (typing, pasting, undo); not emitted for setText.
    void edited(const QString &text);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QPlainTextEdit *m_editor;
    bool m_applying = false;
    qreal m_fillAlpha;
    qreal m_radius;
};

// A small indeterminate progress indicator: an arc that turns while it is shown.
class Spinner : public QWidget {
    Q_OBJECT
public:
    explicit Spinner(int diameter, QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    QTimer *m_timer;
    int m_angle = 0;
};

// A picker that draws its own chevron in the text colour; the panels' style sheet gives it
// the field look, which drops the platform's arrow.
class PanelComboBox : public QComboBox {
    Q_OBJECT
public:
    using QComboBox::QComboBox;

protected:
    void paintEvent(QPaintEvent *event) override;
};

// Fonts, buttons and colours shared by the result panel and the quick-insert editor. Sizes
// are logical pixels.
namespace PanelWidgets {

QFont headlineFont();
QFont captionFont();
QFont calloutFont();
QFont systemFont(int pixelSize);

// The secondary text colour of the theme: the foreground, dimmed.
QColor secondary(const MenuTheme &theme);
// Gives a label the secondary text colour.
void makeSecondary(QWidget *widget, const MenuTheme &theme);

// A flat button that shows only a symbol; `name` also becomes its accessible name and tip.
QToolButton *iconButton(const QString &symbol, QWidget *parent);
// Draws the button's symbol in the theme, dimmed when the button is disabled.
void setSymbol(QAbstractButton *button, const QString &symbol, const MenuTheme &theme, int size);

// The panels' ordinary rounded button, and the filled one in the accent colour.
void styleButton(QPushButton *button, const MenuTheme &theme);
void styleProminentButton(QPushButton *button, const MenuTheme &theme);
// A single-line field and a picker drawn like the panels' other fields.
void styleLineEdit(QLineEdit *edit, const MenuTheme &theme);
void styleComboBox(QComboBox *combo, const MenuTheme &theme);

// The text colour that reads on a fill of `fill`.
QColor textOn(const QColor &fill);

} // namespace PanelWidgets
} // namespace parlo
