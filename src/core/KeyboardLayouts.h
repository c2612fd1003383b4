#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>

namespace parlo {

// One keyboard layout, described by what its 32 letter-area keys produce. Position i of
// lower and upper is the same physical key, in US order: Q to the two keys right of P,
// A to the two keys right of L, Z to the period key. U+0000 marks a key with no plain
// character (a dead key); such keys never take part in a conversion.
struct KeyboardLayout {
    QString id;
    QString name;
    QString lower;
    QString upper;

    friend bool operator==(const KeyboardLayout &, const KeyboardLayout &) = default;
};

// Fixes text typed on the wrong keyboard layout by mapping it key by key to another
// layout of a fixed table. Stateless; nothing leaves the machine.
namespace KeyboardLayouts {

// Which layout a text was typed in (from) and which it is meant for (to).
struct Direction {
    QString from;
    QString to;

    friend bool operator==(const Direction &, const Direction &) = default;
};

// The six layouts, in picker order.
const QList<KeyboardLayout> &all();

// The display name of the layout with this id, or the id itself when there is none.
QString name(QStringView id);

// text with every character that one key of layout from produces replaced by what the
// same key (and Shift state) produces in layout to. Works on user-perceived characters,
// so the result has as many as the input. Unknown ids leave the text unchanged.
QString convert(QStringView text, QStringView from, QStringView to);

// Guesses the direction for the pair (normally the stored layout pair): the layout whose
// own characters dominate the text is taken as the one it was typed in; ties keep the
// pair's order. A pair that is not two known ids gives "en" to "uk".
Direction direction(QStringView text, const QStringList &pair);

} // namespace KeyboardLayouts
} // namespace parlo
