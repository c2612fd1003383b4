#pragma once

#include "Expected.h"

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>

#include <optional>

namespace parlo {

// Why a JSON document could not become a record. `key` names the offending key as a
// path from the top ("profiles[1].prices[0].amount"); empty for the document itself.
struct DecodingError {
    QString key;
    QString reason;

    QString description() const;
    bool operator==(const DecodingError &) const = default;
};

template <typename T>
using Decoded = Expected<T, DecodingError>;

// Reads the fields of one JSON object under the strict rules: the first violation is
// remembered and every later read returns a placeholder, so a record is built in one
// expression and `finish` turns it into either the record or the first error.
class JsonFields {
public:
    explicit JsonFields(const QJsonObject &object) : m_object(object) {}

    QString string(const QString &key);
    qint64 integer(const QString &key);
    quint32 uint32(const QString &key);
    double number(const QString &key);
    bool boolean(const QString &key);
    QJsonArray array(const QString &key);

    std::optional<QString> optionalString(const QString &key);
    std::optional<bool> optionalBoolean(const QString &key);

    // A nested record decoded by T::decode; failures inside it are reported with the
    // path through this key.
    template <typename T>
    T record(const QString &key);
    template <typename T>
    std::optional<T> optionalRecord(const QString &key);
    template <typename T>
    QList<T> recordList(const QString &key);

    bool has(const QString &key) const { return present(key); }
    bool failed() const { return m_error.has_value(); }
    void fail(const QString &key, const QString &reason);

    template <typename T>
    Decoded<T> finish(T &&value)
    {
        if (m_error)
            return *m_error;
        return Decoded<T>(std::forward<T>(value));
    }

private:
    bool present(const QString &key) const;
    std::optional<QJsonValue> required(const QString &key, const QString &type);
    void failNested(const QString &prefix, const DecodingError &inner);

    QJsonObject m_object;
    std::optional<DecodingError> m_error;
};

// Parses bytes that must hold one JSON object and decodes it with T::decode.
template <typename T>
Decoded<T> decodeDocument(const QByteArray &bytes);

// Implementation helpers shared by the templates.
namespace detail {
std::optional<QJsonObject> parseObject(const QByteArray &bytes, DecodingError &error);
QString joinPath(const QString &prefix, const QString &inner);
} // namespace detail

template <typename T>
T JsonFields::record(const QString &key)
{
    const auto value = required(key, QStringLiteral("object"));
    if (!value)
        return T{};
    auto decoded = T::decode(value->toObject());
    if (!decoded) {
        failNested(key, decoded.error());
        return T{};
    }
    return std::move(*decoded);
}

template <typename T>
std::optional<T> JsonFields::optionalRecord(const QString &key)
{
    if (m_error || !present(key))
        return std::nullopt;
    const QJsonValue value = m_object.value(key);
    if (!value.isObject()) {
        fail(key, QStringLiteral("is not an object"));
        return std::nullopt;
    }
    auto decoded = T::decode(value.toObject());
    if (!decoded) {
        failNested(key, decoded.error());
        return std::nullopt;
    }
    return std::move(*decoded);
}

template <typename T>
QList<T> JsonFields::recordList(const QString &key)
{
    const auto value = required(key, QStringLiteral("array"));
    if (!value)
        return {};
    QList<T> items;
    const QJsonArray array = value->toArray();
    items.reserve(array.size());
    for (qsizetype i = 0; i < array.size(); ++i) {
        const QString path = key + u'[' + QString::number(i) + u']';
        if (!array.at(i).isObject()) {
            fail(path, QStringLiteral("is not an object"));
            return {};
        }
        auto decoded = T::decode(array.at(i).toObject());
        if (!decoded) {
            failNested(path, decoded.error());
            return {};
        }
        items.append(std::move(*decoded));
    }
    return items;
}

template <typename T>
Decoded<T> decodeDocument(const QByteArray &bytes)
{
    DecodingError error;
    const auto object = detail::parseObject(bytes, error);
    if (!object)
        return error;
    return T::decode(*object);
}

} // namespace parlo
