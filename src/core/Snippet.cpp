/*
 * Keeps the quick-insert list at a fixed number of slots, works out how many of them to show, and
 * maps slots to digit keys and back.
 */
#include "Snippet.h"

#include "Graphemes.h"

#include <algorithm>

using namespace Qt::StringLiterals;

namespace parlo {

bool Snippet::isEmpty() const
{
    // The label is not trimmed here, so one made of spaces counts as used until normalized has
    // trimmed it.
    return label.isEmpty() && text.trimmed().isEmpty();
}

QList<Snippet> Snippet::normalized(const QList<Snippet> &snippets)
{
    QList<Snippet> slots;
    slots.reserve(slotCount);
    for (qsizetype i = 0; i < slotCount; ++i) {
        const Snippet source = i < snippets.size() ? snippets.at(i) : Snippet{};
        // Trimmed again after the cut, which may end on a space: a second pass must
        // change nothing.
        slots.append(Snippet{Graphemes::prefix(source.label.trimmed(), labelLimit).trimmed(),
                             Graphemes::prefix(source.text, textLimit)});
    }
    return slots;
}

qsizetype Snippet::visibleCount(const QList<Snippet> &snippets, qint64 count)
{
    qsizetype used = 0;
    // Searches from the end, since the last used slot sets the minimum: with index 5 used and a
    // count of 2, used is 6 and six slots are shown.
    for (qsizetype i = snippets.size() - 1; i >= 0; --i) {
        const Snippet &s = snippets.at(i);
        if (!s.text.trimmed().isEmpty() || !s.label.isEmpty()) {
            used = i + 1;
            break;
        }
    }
    const qint64 shown = std::max({count, qint64(minimumVisible), qint64(used)});
    return qsizetype(std::min(shown, qint64(maximumVisible)));
}

std::optional<qsizetype> Snippet::index(QStringView key)
{
    if (key.size() != 1)
        return std::nullopt;
    const char16_t c = key.front().unicode();
    if (c < u'0' || c > u'9')
        return std::nullopt;
    const int digit = c - u'0';
    return digit == 0 ? 9 : digit - 1;
}

QString Snippet::key(qsizetype index)
{
    // From index 10 on this gives two digits, such as "11", which index does not accept.
    return index == 9 ? u"0"_s : QString::number(index + 1);
}

Decoded<Snippet> Snippet::decode(const QJsonObject &json)
{
    JsonFields f(json);
    Snippet r{f.string(u"label"_s), f.string(u"text"_s)};
    return f.finish(std::move(r));
}

QJsonObject Snippet::encode() const
{
    return QJsonObject{{u"label"_s, label}, {u"text"_s, text}};
}

} // namespace parlo
