/*
 * Converts between QString's UTF-16 indexes and the offsets a toolkit counts in, with the units
 * passed to each conversion and no shared state.
 */
#include "ToolkitText.h"

#include <QString>

using namespace Qt::StringLiterals;

namespace parlo {

ToolkitText::Units ToolkitText::unitsFor(QStringView toolkitName)
{
    return toolkitName.compare(u"Qt"_s, Qt::CaseInsensitive) == 0 ? Units::utf16 : Units::codePoints;
}

qint64 ToolkitText::length(QStringView text, Units units)
{
    if (units == Units::utf16)
        return text.size();
    qint64 points = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        // The low half of a pair is not counted again; a lone surrogate counts as one.
        if (!(text[i].isLowSurrogate() && i > 0 && text[i - 1].isHighSurrogate()))
            ++points;
    }
    return points;
}

qint64 ToolkitText::insertLength(QStringView text, Units units)
{
    return units == Units::utf16 ? text.size() : text.toUtf8().size();
}

qsizetype ToolkitText::index(QStringView text, qint64 offset, Units units)
{
    if (offset <= 0)
        return 0;
    if (units == Units::utf16)
        return offset < text.size() ? static_cast<qsizetype>(offset) : text.size();
    qsizetype i = 0;
    // A pair advances two units: for "a", one emoji stored as a pair and "b", offset 2 gives index
    // 3.
    for (qint64 points = 0; points < offset && i < text.size(); ++points)
        i += text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate() ? 2 : 1;
    return i;
}

} // namespace parlo
