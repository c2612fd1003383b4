/*
 * Checks JSON fields against their expected types and words the error when one does not fit. The
 * required readers go through `required`, which looks up the key and tests its type, then convert
 * the value; the optional ones ask `present` first. Both record violations through `fail`, and the
 * shared error makes the order of reads decide which one is reported. `parseObject` produces the
 * object these readers work on.
 */
#include "Decoding.h"

#include <QJsonDocument>
#include <QJsonParseError>

namespace parlo {

QString DecodingError::description() const
{
    if (key.isEmpty())
        return QStringLiteral("The data could not be read: %1.").arg(reason);
    return QStringLiteral("The data could not be read: “%1” %2.").arg(key, reason);
}

void JsonFields::fail(const QString &key, const QString &reason)
{
    if (!m_error)
        m_error = DecodingError{key, reason};
}

// Puts the outer key before the inner path, so an error at "prices[0].amount" inside "profiles[1]"
// is kept as "profiles[1].prices[0].amount".
void JsonFields::failNested(const QString &prefix, const DecodingError &inner)
{
    if (!m_error)
        m_error = DecodingError{detail::joinPath(prefix, inner.key), inner.reason};
}

// A null counts as absent here, so optional fields accept it, while `required` refuses it with a
// message of its own.
bool JsonFields::present(const QString &key) const
{
    const auto it = m_object.constFind(key);
    return it != m_object.constEnd() && !it->isNull() && !it->isUndefined();
}

std::optional<QJsonValue> JsonFields::required(const QString &key, const QString &type)
{
    if (m_error)
        return std::nullopt;
    const auto it = m_object.constFind(key);
    if (it == m_object.constEnd()) {
        fail(key, QStringLiteral("is missing"));
        return std::nullopt;
    }
    const QJsonValue value = *it;
    if (value.isNull()) {
        fail(key, QStringLiteral("is null"));
        return std::nullopt;
    }
    // The type name both selects the test and appears in the message; a name not listed here would
    // match no value.
    const bool matches = (type == u"string" && value.isString())
        || (type == u"number" && value.isDouble()) || (type == u"boolean" && value.isBool())
        || (type == u"array" && value.isArray()) || (type == u"object" && value.isObject());
    if (!matches) {
        // "an array", "an object": the article follows the word.
        const bool vowel = QStringLiteral("aeiou").contains(type.front());
        fail(key, (vowel ? QStringLiteral("is not an %1") : QStringLiteral("is not a %1")).arg(type));
        return std::nullopt;
    }
    return value;
}

QString JsonFields::string(const QString &key)
{
    const auto value = required(key, QStringLiteral("string"));
    return value ? value->toString() : QString();
}

qint64 JsonFields::integer(const QString &key)
{
    const auto value = required(key, QStringLiteral("number"));
    if (!value)
        return 0;
    // toInteger falls back to its argument for fractions and values outside 64 bits,
    // so two different fallbacks tell a real integer from a substitute.
    const qint64 a = value->toInteger(0);
    const qint64 b = value->toInteger(1);
    // 2.5 gives 0 and 1 and is refused, 7 gives 7 twice, and a genuine 0 gives 0 twice.
    if (a != b) {
        fail(key, QStringLiteral("is not an integer in range"));
        return 0;
    }
    return a;
}

quint32 JsonFields::uint32(const QString &key)
{
    const qint64 n = integer(key);
    // A returned 0 may be a placeholder, so the error state, not the number, tells whether the
    // read succeeded.
    if (m_error)
        return 0;
    // The range is tested in 64 bits before narrowing, because the cast would wrap 4294967296 to
    // 0.
    if (n < 0 || n > qint64(0xFFFFFFFFu)) {
        fail(key, QStringLiteral("does not fit an unsigned 32-bit integer"));
        return 0;
    }
    return quint32(n);
}

double JsonFields::number(const QString &key)
{
    const auto value = required(key, QStringLiteral("number"));
    return value ? value->toDouble() : 0.0;
}

bool JsonFields::boolean(const QString &key)
{
    const auto value = required(key, QStringLiteral("boolean"));
    return value ? value->toBool() : false;
}

QJsonArray JsonFields::array(const QString &key)
{
    const auto value = required(key, QStringLiteral("array"));
    return value ? value->toArray() : QJsonArray();
}

// An empty result means absent, null or failed; a present value of the wrong type is recorded as
// an error, not treated as absent.
std::optional<QString> JsonFields::optionalString(const QString &key)
{
    if (m_error || !present(key))
        return std::nullopt;
    const QJsonValue value = m_object.value(key);
    if (!value.isString()) {
        fail(key, QStringLiteral("is not a string"));
        return std::nullopt;
    }
    return value.toString();
}

std::optional<bool> JsonFields::optionalBoolean(const QString &key)
{
    if (m_error || !present(key))
        return std::nullopt;
    const QJsonValue value = m_object.value(key);
    if (!value.isBool()) {
        fail(key, QStringLiteral("is not a boolean"));
        return std::nullopt;
    }
    return value.toBool();
}

namespace detail {

// Writes `error` only on failure, with an empty key because the fault lies in the document as a
// whole.
std::optional<QJsonObject> parseObject(const QByteArray &bytes, DecodingError &error)
{
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &parseError);
    if (parseError.error != QJsonParseError::NoError) {
        error = DecodingError{QString(), QStringLiteral("not valid JSON (%1)").arg(parseError.errorString())};
        return std::nullopt;
    }
    // An array at the top is valid JSON but has no keys to read, so it is refused separately.
    if (!document.isObject()) {
        error = DecodingError{QString(), QStringLiteral("not a JSON object")};
        return std::nullopt;
    }
    return document.object();
}

// "profiles" with "[0]" gives "profiles[0]", and "a" with "b" gives "a.b". An empty inner key
// leaves the prefix alone, without a trailing dot.
QString joinPath(const QString &prefix, const QString &inner)
{
    if (inner.isEmpty())
        return prefix;
    if (inner.startsWith(u'['))
        return prefix + inner;
    return prefix + u'.' + inner;
}

} // namespace detail
} // namespace parlo
