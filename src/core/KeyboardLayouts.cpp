#include "KeyboardLayouts.h"

#include "Graphemes.h"

#include <algorithm>
#include <initializer_list>
#include <vector>

using namespace Qt::StringLiterals;

namespace parlo::KeyboardLayouts {

namespace {

// U+0000 as a table entry: the key has no plain character in that layout.
constexpr char16_t kNoCharacter = 0;

QList<KeyboardLayout> makeTable()
{
    // The Spanish strings hold NULs, which a literal would end at; they are spliced in.
    const QChar nul(kNoCharacter);
    return {
        {u"en"_s, u"English · QWERTY"_s, u"qwertyuiop[]asdfghjkl;'zxcvbnm,."_s,
         u"QWERTYUIOP{}ASDFGHJKL:\"ZXCVBNM<>"_s},
        {u"uk"_s, u"Українська · ЙЦУКЕН"_s, u"йцукенгшщзхїфівапролджєячсмитьбю"_s,
         u"ЙЦУКЕНГШЩЗХЇФІВАПРОЛДЖЄЯЧСМИТЬБЮ"_s},
        {u"ru"_s, u"Русский · ЙЦУКЕН"_s, u"йцукенгшщзхъфывапролджэячсмитьбю"_s,
         u"ЙЦУКЕНГШЩЗХЪФЫВАПРОЛДЖЭЯЧСМИТЬБЮ"_s},
        {u"de"_s, u"Deutsch · QWERTZ"_s, u"qwertzuiopü+asdfghjklöäyxcvbnm,."_s,
         u"QWERTZUIOPÜ*ASDFGHJKLÖÄYXCVBNM;:"_s},
        {u"es"_s, u"Español · España"_s,
         u"qwertyuiop"_s + nul + u"+asdfghjklñ"_s + nul + u"zxcvbnm,."_s,
         u"QWERTYUIOP"_s + nul + u"*ASDFGHJKLÑ"_s + nul + u"ZXCVBNM;:"_s},
        {u"es-latam"_s, u"Español · Latinoamérica"_s,
         u"qwertyuiop"_s + nul + u"+asdfghjklñ{zxcvbnm,."_s,
         u"QWERTYUIOP"_s + nul + u"*ASDFGHJKLÑ[ZXCVBNM;:"_s},
    };
}

const KeyboardLayout *find(QStringView id)
{
    const auto &layouts = all();
    const auto it = std::find_if(layouts.begin(), layouts.end(),
                                 [id](const KeyboardLayout &layout) { return layout.id == id; });
    return it == layouts.end() ? nullptr : &*it;
}

// A lookup from one UTF-16 unit to a small value, dense over the range of its keys. The
// table holds only a few dozen characters, all in the Basic Multilingual Plane, so the
// range stays small and a lookup is an index; a zero value means "no entry".
template <typename Value>
class DenseCharTable
{
public:
    explicit DenseCharTable(const std::vector<char16_t> &keys)
    {
        if (keys.empty())
            return;
        const auto [low, high] = std::minmax_element(keys.begin(), keys.end());
        m_first = *low;
        m_values.assign(std::size_t(*high - *low) + 1, Value{});
    }

    Value &operator[](char16_t key) { return m_values[std::size_t(key - m_first)]; }

    Value value(char16_t key) const
    {
        const std::size_t index = std::size_t(key) - std::size_t(m_first);
        // Keys below the first wrap around to large indexes and miss as well.
        return index < m_values.size() ? m_values[index] : Value{};
    }

private:
    char16_t m_first = 0;
    std::vector<Value> m_values;
};

std::vector<char16_t> nonNulCharacters(std::initializer_list<const QString *> strings)
{
    std::vector<char16_t> result;
    for (const QString *s : strings) {
        for (const QChar c : *s) {
            if (c.unicode() != kNoCharacter)
                result.push_back(c.unicode());
        }
    }
    return result;
}

// The one UTF-16 unit of a single-unit cluster, or U+0000 (which no map or set holds)
// for a longer one: clusters of several units never match a key.
char16_t singleUnit(QStringView cluster)
{
    return cluster.size() == 1 ? cluster.front().unicode() : kNoCharacter;
}

} // namespace

const QList<KeyboardLayout> &all()
{
    static const QList<KeyboardLayout> table = makeTable();
    return table;
}

QString name(QStringView id)
{
    const KeyboardLayout *layout = find(id);
    return layout ? layout->name : id.toString();
}

QString convert(QStringView text, QStringView from, QStringView to)
{
    if (from == to)
        return text.toString();
    const KeyboardLayout *source = find(from);
    const KeyboardLayout *target = find(to);
    if (!source || !target)
        return text.toString();

    // Lower before upper, so that a later entry for the same character would win.
    DenseCharTable<char16_t> map(nonNulCharacters({&source->lower, &source->upper}));
    const auto addKeys = [&map](const QString &fromKeys, const QString &toKeys) {
        const qsizetype keys = std::min(fromKeys.size(), toKeys.size());
        for (qsizetype i = 0; i < keys; ++i) {
            const char16_t f = fromKeys[i].unicode();
            const char16_t t = toKeys[i].unicode();
            if (f != kNoCharacter && t != kNoCharacter)
                map[f] = t;
        }
    };
    addKeys(source->lower, target->lower);
    addKeys(source->upper, target->upper);

    // Every key maps one unit to one unit, so the result is the text with some units
    // overwritten in place.
    QString result = text.toString();
    QChar *out = result.data();
    qsizetype offset = 0;
    Graphemes::forEach(text, [&](QStringView cluster) {
        if (const char16_t mapped = map.value(singleUnit(cluster)))
            out[offset] = QChar(mapped);
        offset += cluster.size();
    });
    return result;
}

Direction direction(QStringView text, const QStringList &pair)
{
    enum : unsigned char { InA = 1, InB = 2 };
    const Direction fallback{u"en"_s, u"uk"_s};
    if (pair.size() != 2)
        return fallback;
    const KeyboardLayout *a = find(pair[0]);
    const KeyboardLayout *b = find(pair[1]);
    if (!a || !b)
        return fallback;

    DenseCharTable<unsigned char> sets(
        nonNulCharacters({&a->lower, &a->upper, &b->lower, &b->upper}));
    const auto mark = [&sets](const KeyboardLayout &layout, unsigned char bit) {
        for (const char16_t c : nonNulCharacters({&layout.lower, &layout.upper}))
            sets[c] |= bit;
    };
    mark(*a, InA);
    mark(*b, InB);

    qsizetype countA = 0;
    qsizetype countB = 0;
    Graphemes::forEach(text, [&](QStringView cluster) {
        const unsigned char membership = sets.value(singleUnit(cluster));
        countA += membership == InA;
        countB += membership == InB;
    });
    if (countA < countB)
        return {b->id, a->id};
    return {a->id, b->id};
}

} // namespace parlo::KeyboardLayouts
