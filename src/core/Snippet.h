#pragma once

#include "Decoding.h"

#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>

namespace parlo {

// One quick-insert slot and the pure rules that keep the slot list in shape.
struct Snippet {
    QString label;
    QString text;

    static constexpr qsizetype slotCount = 24;
    static constexpr qsizetype minimumVisible = 3;
    static constexpr qsizetype maximumVisible = 24;
    static constexpr qsizetype labelLimit = 48;  // characters
    static constexpr qsizetype textLimit = 4000; // characters

    // Empty: no label, and a text that is empty or white space only.
    bool isEmpty() const;

    // Exactly 24 slots: labels trimmed and cut to 48 characters, texts cut to 4000
    // characters (not trimmed); extra entries dropped, missing ones empty.
    static QList<Snippet> normalized(const QList<Snippet> &snippets);
    // How many slots the ring shows: at least 3, at most 24, never hiding a used slot.
    static qsizetype visibleCount(const QList<Snippet> &snippets, qint64 count);
    // The slot a digit key reaches: "1"…"9" give 0…8, "0" gives 9.
    static std::optional<qsizetype> index(QStringView key);
    // The key shown for a slot: index 9 is "0", every other index i is i + 1.
    static QString key(qsizetype index);

    static Decoded<Snippet> decode(const QJsonObject &json);
    QJsonObject encode() const;

    bool operator==(const Snippet &) const = default;
};

} // namespace parlo
