#pragma once

#include "RingPreferences.h"

#include <QColor>
#include <QString>

namespace parlo {

// The five colour roles of the ring and its panels, made from the ring's style and accent.
// A plain value: every role is computed afresh from the two strings.
class MenuTheme {
public:
    explicit MenuTheme(const RingPreferences &ring) : m_style(ring.style), m_accent(ring.accent) {}
    MenuTheme(QString style, QString accent) : m_style(std::move(style)), m_accent(std::move(accent)) {}

    QColor background() const;
    QColor foreground() const;
    QColor border() const;
    QColor field() const;
    QColor accent() const;

    // "original" and "dark" draw light on dark; every other style dark on light.
    bool isDark() const;

private:
    bool isOriginal() const { return m_style == u"original"; }
    bool isDarkStyle() const { return m_style == u"dark"; }

    QString m_style;
    QString m_accent;
};

} // namespace parlo
