#pragma once

#include <QList>
#include <QPushButton>
#include <QString>
#include <QStringList>
#include <QWidget>

class QButtonGroup;

namespace parlo {

// A segmented control: a row of segments in one rounded track, as wide as each other where
// their texts allow, at most one of them chosen. The window's sections and a page's few
// side-by-side options both use it. Each segment is a checkable button, so screen readers and
// the keyboard (Tab, the arrow keys, Space) reach it like any other; a value outside the list
// chooses none.
class SectionSwitch : public QWidget {
    Q_OBJECT
public:
    // A segment's object name is namePrefix followed by its value.
    explicit SectionSwitch(const QStringList &values, const QString &namePrefix = QString(),
                           QWidget *parent = nullptr);

    const QStringList &values() const { return m_values; }
    // Offers values instead, each titled with itself until given a title; the chosen value
    // stays chosen when it is still offered.
    void setValues(const QStringList &values);
    // The segment of value, or null.
    QPushButton *segment(const QString &value) const;
    // The visible title of value's segment, also its accessible name. Plain text: an
    // ampersand is shown as one.
    void setTitle(const QString &value, const QString &title);
    // Titles in the order of the values.
    void setTitles(const QStringList &titles);
    // Chooses the segment of value, none when value is not in the list. Emits nothing.
    void setCurrent(const QString &value);
    // The chosen value; empty when none is chosen.
    QString current() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    // The widths of segments whose texts want `wanted` in `width` pixels, filling it: equal
    // where every text fits whole; otherwise a text wider than its share keeps its width and
    // the others share the rest equally. Narrower than all the texts together, each gives up
    // the same part of its width.
    static QList<int> segmentWidths(const QList<int> &wanted, int width);

Q_SIGNALS:
    // The person chose a segment.
    void activated(const QString &value);

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void placeSegments();

    QStringList m_values;
    QString m_namePrefix;
    QList<QPushButton *> m_segments;
    QButtonGroup *m_group;
};

} // namespace parlo
