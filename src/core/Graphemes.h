#pragma once

#include <QString>
#include <QStringView>
#include <QTextBoundaryFinder>

// User text is measured in user-perceived characters (extended grapheme clusters),
// never in bytes or UTF-16 units.
namespace parlo::Graphemes {

// Number of extended grapheme clusters in text.
qsizetype count(QStringView text);

// True when text has more than limit clusters; stops counting early.
bool exceeds(QStringView text, qsizetype limit);

// The first n clusters of text (all of it when it is shorter).
QString prefix(QStringView text, qsizetype n);

// Calls visit(cluster) for every cluster of text, in order.
template <typename Visit>
void forEach(QStringView text, Visit &&visit)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype start = 0;
    for (qsizetype end = finder.toNextBoundary(); end != -1 && start < text.size();
         end = finder.toNextBoundary()) {
        visit(text.sliced(start, end - start));
        start = end;
    }
}

} // namespace parlo::Graphemes
