#include "FaultBodies.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>

#include <cmath>
#include <functional>
#include <optional>

using namespace Qt::StringLiterals;

namespace parlo::FaultBodies {

namespace {

// Stands in for the chosen value while the document is written; no answer contains it.
const QString marker = u"\u0001fault-marker\u0001"_s;

using Pick = std::function<bool(const QJsonValue &)>;

// Replaces the first value that `pick` accepts with the marker; returns that value.
std::optional<QJsonValue> replaceFirst(QJsonValue &value, const Pick &pick)
{
    if (pick(value)) {
        const QJsonValue original = value;
        value = marker;
        return original;
    }
    if (value.isObject()) {
        QJsonObject object = value.toObject();
        for (auto it = object.begin(); it != object.end(); ++it) {
            QJsonValue inner = it.value();
            if (auto found = replaceFirst(inner, pick)) {
                it.value() = inner;
                value = object;
                return found;
            }
        }
    } else if (value.isArray()) {
        QJsonArray array = value.toArray();
        for (qsizetype i = 0; i < array.size(); ++i) {
            QJsonValue inner = array.at(i);
            if (auto found = replaceFirst(inner, pick)) {
                array.replace(i, inner);
                value = array;
                return found;
            }
        }
    }
    return std::nullopt;
}

// The document with its first value accepted by `pick` written as make(value) returns it.
QByteArray rewriteFirst(const QByteArray &json, const Pick &pick,
                        const std::function<QByteArray(const QJsonValue &)> &make)
{
    const QJsonDocument document = QJsonDocument::fromJson(json);
    if (document.isNull())
        return json;
    QJsonValue root = document.isObject() ? QJsonValue(document.object()) : QJsonValue(document.array());
    const std::optional<QJsonValue> found = replaceFirst(root, pick);
    if (!found)
        return json;
    const QByteArray written = root.isObject() ? QJsonDocument(root.toObject()).toJson(QJsonDocument::Compact)
                                               : QJsonDocument(root.toArray()).toJson(QJsonDocument::Compact);
    const QByteArray quotedMarker =
        QJsonDocument(QJsonArray{marker}).toJson(QJsonDocument::Compact).chopped(1).mid(1);
    QByteArray result = written;
    result.replace(result.indexOf(quotedMarker), quotedMarker.size(), make(*found));
    return result;
}

} // namespace

QByteArray garbage(qint64 offset, qsizetype length)
{
    QByteArray bytes(length, Qt::Uninitialized);
    for (qsizetype i = 0; i < length; ++i) {
        // SplitMix64 of the position: cheap, and every byte value occurs.
        quint64 z = quint64(offset + i) + 0x9E3779B97F4A7C15ull;
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        z ^= z >> 31;
        bytes[i] = char(z & 0xFF);
    }
    // A lead byte no JSON text and no UTF-8 text starts with.
    if (offset == 0 && length > 0)
        bytes[0] = char(0xFF);
    return bytes;
}

QByteArray withBadUtf8(const QByteArray &json)
{
    return rewriteFirst(
        json, [](const QJsonValue &value) { return value.isString(); },
        [](const QJsonValue &value) -> QByteArray {
            // The value as JSON writes it, with C3 28 (a lead byte and no continuation)
            // right after its opening quote.
            const QByteArray quoted =
                QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact).chopped(1).mid(1);
            QByteArray broken = "\"\xC3\x28";
            broken += quoted.mid(1);
            return broken;
        });
}

QByteArray withHugeNumber(const QByteArray &json)
{
    return rewriteFirst(
        json,
        [](const QJsonValue &value) {
            return value.isDouble() && std::trunc(value.toDouble()) == value.toDouble();
        },
        [](const QJsonValue &) -> QByteArray { return QByteArrayLiteral("18446744073709551616"); });
}

} // namespace parlo::FaultBodies
