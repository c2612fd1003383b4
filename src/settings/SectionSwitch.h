#pragma once

#include <QList>
#include <QPushButton>
#include <QString>
#include <QStringList>
#include <QWidget>

class QButtonGroup;

namespace parlo {

// A segmented control: a row of equal segments in one rounded track, at most one of them
// chosen. Each segment is a checkable button, so screen readers and the keyboard (Tab, the
// arrow keys, Space) reach it like any other; a value outside the list chooses none.
class SectionSwitch : public QWidget {
    Q_OBJECT
public:
    explicit SectionSwitch(const QStringList &values, QWidget *parent = nullptr);

    const QStringList &values() const { return m_values; }
    // The segment of value, or null; its object name is "section-" and the value.
    QPushButton *segment(const QString &value) const;
    void setSegmentText(const QString &value, const QString &text);
    // Chooses the segment of value, none when value is not in the list. Emits nothing.
    void setCurrent(const QString &value);
    // The chosen value; empty when none is chosen.
    QString current() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

Q_SIGNALS:
    // The person chose a segment.
    void activated(const QString &value);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QStringList m_values;
    QList<QPushButton *> m_segments;
    QButtonGroup *m_group;
};

} // namespace parlo
