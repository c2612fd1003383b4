/*
 * Walks text with Qt's grapheme boundary finder, whose positions are UTF-16 offsets, and avoids
 * the walk where the length alone settles the answer.
 */
#include "Graphemes.h"

namespace parlo::Graphemes {

qsizetype count(QStringView text)
{
    if (text.isEmpty())
        return 0;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype n = 0;
    // Each positive position ends one cluster; -1 after the last one stops the loop.
    while (finder.toNextBoundary() > 0)
        ++n;
    return n;
}

bool exceeds(QStringView text, qsizetype limit)
{
    // Every cluster holds at least one UTF-16 unit.
    if (text.size() <= limit)
        return false;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype n = 0;
    while (finder.toNextBoundary() > 0) {
        if (++n > limit)
            return true;
    }
    return false;
}

QString prefix(QStringView text, qsizetype n)
{
    if (n <= 0)
        return {};
    if (text.size() <= n)
        return text.toString();
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype end = 0;
    for (qsizetype i = 0; i < n; ++i) {
        const qsizetype next = finder.toNextBoundary();
        if (next <= 0)
            return text.toString();
        // For "e", a combining accent and "x", n = 1 ends at offset 2, so the accent stays with
        // its letter.
        end = next;
    }
    return text.first(end).toString();
}

} // namespace parlo::Graphemes
