/*
 * Turns a style and an accent name into colours. The background, text, border and field roles test
 * for original first, then for dark, and treat every remaining style, unknown names included, as
 * light. The accent is looked up by name in a table whose column isDark selects.
 */
#include "MenuTheme.h"

#include <array>
#include <utility>

namespace parlo {
namespace {

// Takes red, green and blue from the high byte down: 0x172327 becomes 23, 35, 39.
QColor rgb(quint32 value, qreal alpha = 1.0)
{
    QColor color = QColor::fromRgb((value >> 16) & 0xff, (value >> 8) & 0xff, value & 0xff);
    color.setAlphaF(static_cast<float>(alpha));
    return color;
}

QColor white(qreal alpha)
{
    return QColor::fromRgbF(1.0f, 1.0f, 1.0f, static_cast<float>(alpha));
}

struct AccentRow {
    const char16_t *name;
    quint32 dark;
    quint32 light;
};

constexpr std::array<AccentRow, 4> accents{{
    {u"mint", 0x9DE4C3, 0x286B50},
    {u"blue", 0xA8D2FF, 0x245FA3},
    {u"violet", 0xD0BDFF, 0x6850A5},
    {u"amber", 0xF1D28C, 0x815B17},
}};

// An accent neither table knows is the light mint, in every style.
constexpr quint32 unknownAccent = 0x286B50;

} // namespace

bool MenuTheme::isDark() const
{
    return isOriginal() || isDarkStyle();
}

QColor MenuTheme::background() const
{
    if (isOriginal())
        return QColor::fromRgbF(0.07f, 0.11f, 0.12f, 0.95f);
    if (isDarkStyle())
        return rgb(0x172327);
    // Among the light styles only glass is see-through.
    return rgb(0xF4FAF6, m_style == u"glass" ? 0.83 : 1.0);
}

QColor MenuTheme::foreground() const
{
    if (isOriginal())
        return white(1.0);
    return isDarkStyle() ? rgb(0xEDF3F4) : rgb(0x213C35);
}

QColor MenuTheme::border() const
{
    if (isOriginal())
        return white(0.09);
    return isDarkStyle() ? rgb(0x496168) : rgb(0xC9DBD1);
}

QColor MenuTheme::field() const
{
    if (isOriginal())
        return white(0.035);
    return isDarkStyle() ? rgb(0x25373D) : white(0.8);
}

QColor MenuTheme::accent() const
{
    // The original style has a mint of its own; its other accents come from the dark column, so
    // blue gives 0xA8D2FF.
    if (isOriginal() && m_accent == u"mint")
        return QColor::fromRgbF(0.56f, 0.94f, 0.80f, 1.0f);
    for (const AccentRow &row : accents) {
        if (m_accent == row.name)
            return rgb(isDark() ? row.dark : row.light);
    }
    return rgb(unknownAccent);
}

} // namespace parlo
