#pragma once

#include "Decoding.h"

#include <QJsonObject>
#include <QString>

namespace parlo {

// One global key combination, stored with the key codes and modifier bits of the
// preferences file format (49 is the space bar; see the bit constants). The default is
// Ctrl+Alt+Space: the stock window managers of GNOME, KDE Plasma, Xfce, Cinnamon, MATE and
// Openbox all bind Alt+Space themselves, and none binds this one.
struct Shortcut {
    quint32 keyCode = 49;
    quint32 modifiers = 0x1000 | 0x800;
    QString key = QStringLiteral("Space");

    static constexpr quint32 command = 0x100;
    static constexpr quint32 shift = 0x200;
    static constexpr quint32 option = 0x800;
    static constexpr quint32 control = 0x1000;

    // Key codes from here on name a key that the file format has no code for (the keypad,
    // Insert, Print, F13 …) by its X key code: this value plus that key code.
    static constexpr quint32 firstXKeycode = 0x100;

    // ⌃⌥⇧⌘ for the modifiers present, in that order, then the key name.
    QString display() const;

    static Decoded<Shortcut> decode(const QJsonObject &json);
    QJsonObject encode() const;

    bool operator==(const Shortcut &) const = default;
};

} // namespace parlo
