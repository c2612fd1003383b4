// Layout conversion and direction detection on any text and any pair of ids. The input is
// two bytes choosing the layouts (six known ids and two unknown ones), a byte choosing
// UTF-8 or raw UTF-16 for the rest, then the text.
#include "FuzzCheck.h"

#include "KeyboardLayouts.h"

#include <QTextBoundaryFinder>

#include <cstring>
#include <optional>

using namespace parlo;
using namespace Qt::StringLiterals;

namespace {

QString layoutId(uint8_t byte)
{
    const QList<KeyboardLayout> &layouts = KeyboardLayouts::all();
    const qsizetype i = byte % (layouts.size() + 2);
    if (i < layouts.size())
        return layouts[i].id;
    return i == layouts.size() ? u"fr"_s : QString();
}

const KeyboardLayout *layout(const QString &id)
{
    for (const KeyboardLayout &l : KeyboardLayouts::all()) {
        if (l.id == id)
            return &l;
    }
    return nullptr;
}

// What the key of c in `from` gives in `to`, as the layout table reads: the same key and
// Shift state, nothing for a character on no key or a key that `to` leaves empty.
std::optional<char16_t> counterpart(const KeyboardLayout &from, const KeyboardLayout &to, char16_t c)
{
    std::optional<char16_t> found;
    const auto scan = [&](const QString &keys, const QString &targets) {
        for (qsizetype i = 0; i < keys.size() && i < targets.size(); ++i) {
            if (c != 0 && keys[i].unicode() == c && targets[i].unicode() != 0)
                found = targets[i].unicode();
        }
    };
    scan(from.lower, to.lower);
    scan(from.upper, to.upper);
    return found;
}

bool onAKey(const KeyboardLayout &l, char16_t c)
{
    return c != 0 && (l.lower.contains(QChar(c)) || l.upper.contains(QChar(c)));
}

// The grapheme clusters of text as (offset, length).
QList<std::pair<qsizetype, qsizetype>> clusters(const QString &text)
{
    QList<std::pair<qsizetype, qsizetype>> result;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype start = 0;
    for (qsizetype end = finder.toNextBoundary(); end > start; end = finder.toNextBoundary()) {
        result.append({start, end - start});
        start = end;
    }
    return result;
}

void checkConversion(const QString &text, const QString &fromId, const QString &toId)
{
    const QString converted = KeyboardLayouts::convert(text, fromId, toId);
    FUZZ_CHECK(converted.size() == text.size());
    const KeyboardLayout *from = layout(fromId);
    const KeyboardLayout *to = layout(toId);
    if (!from || !to || fromId == toId) {
        FUZZ_CHECK(converted == text);
        return;
    }
    const QString back = KeyboardLayouts::convert(converted, toId, fromId);
    // Converting never moves a cluster boundary: the converted text has the same clusters.
    const auto parts = clusters(text);
    FUZZ_CHECK(clusters(converted) == parts);
    bool everyCharacterMapped = true;
    for (const auto &[offset, length] : parts) {
        const std::optional<char16_t> mapped = length == 1 ? counterpart(*from, *to, text[offset].unicode()) : std::nullopt;
        if (!mapped) {
            // Anything that is not one key of `from` with a character on `to` stays.
            FUZZ_CHECK(QStringView(converted).sliced(offset, length) == QStringView(text).sliced(offset, length));
            everyCharacterMapped = false;
            continue;
        }
        FUZZ_CHECK(converted[offset].unicode() == *mapped);
        // Each converted character comes back, whatever surrounds it.
        FUZZ_CHECK(back[offset] == text[offset]);
    }
    if (everyCharacterMapped)
        FUZZ_CHECK(back == text);
}

void checkDirection(const QString &text, const QString &a, const QString &b)
{
    const KeyboardLayouts::Direction forward = KeyboardLayouts::direction(text, {a, b});
    const KeyboardLayout *la = layout(a);
    const KeyboardLayout *lb = layout(b);
    if (!la || !lb) {
        FUZZ_CHECK((forward == KeyboardLayouts::Direction{u"en"_s, u"uk"_s}));
        return;
    }
    qsizetype onlyA = 0;
    qsizetype onlyB = 0;
    for (const auto &[offset, length] : clusters(text)) {
        if (length != 1)
            continue;
        const char16_t c = text[offset].unicode();
        onlyA += onAKey(*la, c) && !onAKey(*lb, c);
        onlyB += onAKey(*lb, c) && !onAKey(*la, c);
    }
    const KeyboardLayouts::Direction expected = onlyA < onlyB ? KeyboardLayouts::Direction{b, a}
                                                              : KeyboardLayouts::Direction{a, b};
    FUZZ_CHECK(forward == expected);
    // The pair's order only breaks ties.
    const KeyboardLayouts::Direction backward = KeyboardLayouts::direction(text, {b, a});
    FUZZ_CHECK(onlyA == onlyB ? backward == (KeyboardLayouts::Direction{b, a}) : backward == forward);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 3)
        return 0;
    const QString a = layoutId(data[0]);
    const QString b = layoutId(data[1]);
    const char *rest = reinterpret_cast<const char *>(data + 3);
    const qsizetype restSize = qsizetype(size - 3);
    QString text;
    if (data[2] & 1) {
        // Raw UTF-16, lone surrogates and all.
        text.resize(restSize / 2);
        std::memcpy(static_cast<void *>(text.data()), rest, std::size_t(text.size()) * sizeof(QChar));
    } else {
        text = QString::fromUtf8(rest, restSize);
    }
    fuzz::noThrow("converting", [&] { checkConversion(text, a, b); });
    fuzz::noThrow("guessing the direction", [&] { checkDirection(text, a, b); });
    return 0;
}
