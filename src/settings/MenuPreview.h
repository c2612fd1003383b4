#pragma once

#include "RingPreferences.h"
#include "WheelLayout.h"

#include <QSize>
#include <QString>
#include <QWidget>

namespace parlo {

class WheelView;

// A small picture of the ring as a set of ring preferences would draw it: the ring view
// itself at a reduced size, with no callbacks and out of reach of the pointer and the
// keyboard, so it only shows.
class MenuPreview : public QWidget {
    Q_OBJECT
public:
    static constexpr QSize areaSize{250, 185};
    static constexpr double factor = 0.43;

    explicit MenuPreview(QWidget *parent = nullptr);

    // Draws settings with texts in locale.
    void display(const RingPreferences &settings, const QString &locale);

    const RingPreferences &settings() const { return m_settings; }
    const QString &locale() const { return m_locale; }
    WheelView *wheel() const { return m_wheel; }

    // What the ring view is given for settings: exactly what saving them would store, with
    // empty quick-insert slots shown whenever the saved action is on the ring.
    static WheelState stateFor(const RingPreferences &settings);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    RingPreferences m_settings;
    QString m_locale;
    WheelView *m_wheel;
};

} // namespace parlo
