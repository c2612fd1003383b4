/*
 * Renders a key combination as modifier signs followed by the key name, and converts it to and
 * from JSON.
 */
#include "Shortcut.h"

using namespace Qt::StringLiterals;

namespace parlo {

QString Shortcut::display() const
{
    QString text;
    if (modifiers & control)
        text += QChar(0x2303);
    if (modifiers & option)
        text += QChar(0x2325);
    if (modifiers & shift)
        text += QChar(0x21E7);
    if (modifiers & command)
        text += QChar(0x2318);
    return text + key;
}

Decoded<Shortcut> Shortcut::decode(const QJsonObject &json)
{
    JsonFields f(json);
    Shortcut r{f.uint32(u"keyCode"_s), f.uint32(u"modifiers"_s), f.string(u"key"_s)};
    return f.finish(std::move(r));
}

QJsonObject Shortcut::encode() const
{
    // The casts choose one QJsonValue constructor; a bare quint32 would be ambiguous between the
    // int, qint64 and double ones.
    return QJsonObject{{u"keyCode"_s, qint64(keyCode)}, {u"modifiers"_s, qint64(modifiers)}, {u"key"_s, key}};
}

} // namespace parlo
