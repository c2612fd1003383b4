#pragma once

#include <QFont>
#include <QList>
#include <QString>
#include <QWidget>

class QButtonGroup;
class QLabel;
class QPushButton;
class QScrollArea;

namespace parlo {

// A row of joined toggle buttons of which exactly one is chosen: the settings pages' way
// of offering a few options side by side. Values are strings; only a person's click
// reports `chosen`, never setValue.
class SegmentedControl : public QWidget {
    Q_OBJECT
public:
    explicit SegmentedControl(QWidget *parent = nullptr);

    // One segment per value, in order; keeps the chosen value when it is still offered.
    void setValues(const QStringList &values);
    // Visible titles, one per value.
    void setTitles(const QStringList &titles);
    // Chooses the segment of value; a value not offered leaves none chosen.
    void setValue(const QString &value);
    QString value() const;

    QPushButton *segment(const QString &value) const;
    const QList<QPushButton *> &segments() const { return m_buttons; }

Q_SIGNALS:
    void chosen(const QString &value);

protected:
    void changeEvent(QEvent *event) override;

private:
    void paintChosen();

    QStringList m_values;
    QList<QPushButton *> m_buttons;
    QButtonGroup *m_group;
};

// Fonts, colours and small builders shared by the settings pages. Sizes follow the
// application font, so the pages grow with the desktop's text size.
namespace PageControls {

QFont headlineFont();
QFont calloutFont();
QFont captionFont();
// The application font's monospaced sibling, at the size of `base`.
QFont monospacedFont(const QFont &base);

// A label for text from the program: plain text, never markup.
QLabel *label(QWidget *parent, const QFont &font = QFont(), bool wrap = false);
// Dims a label to the secondary text colour of the palette.
void makeSecondary(QLabel *label);
// Draws a label's text in the error colour.
void makeError(QLabel *label);
// The filled button of a page: the palette's accent, and the default of its window.
void makeProminent(QPushButton *button);
// A vertical scroll area without a frame whose content widget follows its width.
QScrollArea *scrollArea(QWidget *content, QWidget *parent);

} // namespace PageControls

} // namespace parlo
