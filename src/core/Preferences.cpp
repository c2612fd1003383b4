/*
 * Converts preferences to and from their JSON object and repairs the values that depend on each
 * other. Decoding reads each top-level key through a wrapper that picks either the fallback or the
 * strict reader, then normalizes the result; encoding writes the fields as they stand, so a caller
 * that wants repaired output normalizes first.
 */
#include "Preferences.h"

#include <QJsonArray>

using namespace Qt::StringLiterals;

namespace parlo {

namespace {

// A top-level value that may be absent or null; present values must have the right type.
class LenientFields {
public:
    explicit LenientFields(const QJsonObject &json) : m_json(json), m_strict(json) {}

    bool present(const QString &key) const
    {
        // A missing key reads as undefined, an explicit null as null, and both mean absent. A
        // wrong type, such as a number for "locale", is present and so reaches the strict reader
        // instead of the fallback.
        const QJsonValue v = m_json.value(key);
        return !v.isUndefined() && !v.isNull();
    }

    QString string(const QString &key, const QString &fallback)
    {
        return present(key) ? m_strict.string(key) : fallback;
    }
    bool boolean(const QString &key, bool fallback)
    {
        return present(key) ? m_strict.boolean(key) : fallback;
    }
    qint64 integer(const QString &key, qint64 fallback)
    {
        return present(key) ? m_strict.integer(key) : fallback;
    }
    template <typename T>
    T record(const QString &key, const T &fallback)
    {
        return present(key) ? m_strict.record<T>(key) : fallback;
    }
    template <typename T>
    QList<T> recordList(const QString &key)
    {
        // An absent list comes back empty; for the snippets, normalized() then turns it into the
        // same list a default Preferences starts with.
        return present(key) ? m_strict.recordList<T>(key) : QList<T>{};
    }

    JsonFields &strict() { return m_strict; }

private:
    QJsonObject m_json;
    JsonFields m_strict;
};

} // namespace

Decoded<Preferences> Preferences::decode(const QJsonObject &json)
{
    const Preferences defaults;
    LenientFields f(json);
    Preferences p;
    p.locale = f.string(u"locale"_s, defaults.locale);
    p.translationTarget = f.string(u"translationTarget"_s, defaults.translationTarget);
    p.activeProfileId = f.string(u"activeProfileId"_s, defaults.activeProfileId);
    // Must be read before the destination, whose fallback depends on it: {"consent": true} alone
    // gives "vendor", an empty object gives an empty destination.
    p.consent = f.boolean(u"consent"_s, false);
    // Files from before the destination was kept hold a consent to the vendor's text.
    p.consentDestination = f.string(u"consentDestination"_s, p.consent ? u"vendor"_s : QString());
    p.shortcut = f.record<Shortcut>(u"shortcut"_s, defaults.shortcut);
    p.snippets = f.recordList<Snippet>(u"snippets"_s);
    p.snippetCount = f.integer(u"snippetCount"_s, 3);
    p.snippetDisplay = f.string(u"snippetDisplay"_s, defaults.snippetDisplay);
    p.menu = f.record<RingPreferences>(u"menu"_s, defaults.menu);
    // Every present key went through this one strict reader, so its finish() decides the outcome
    // for the whole record.
    return f.strict().finish(p.normalized());
}

QJsonObject Preferences::encode() const
{
    QJsonArray slots;
    for (const Snippet &snippet : snippets)
        slots.append(snippet.encode());
    return QJsonObject{
        {u"locale"_s, locale},
        {u"translationTarget"_s, translationTarget},
        {u"activeProfileId"_s, activeProfileId},
        {u"consent"_s, consent},
        {u"consentDestination"_s, consentDestination},
        {u"shortcut"_s, shortcut.encode()},
        {u"snippets"_s, slots},
        {u"snippetCount"_s, snippetCount},
        {u"snippetDisplay"_s, snippetDisplay},
        {u"menu"_s, menu.encode()},
    };
}

Preferences Preferences::normalized() const
{
    Preferences p = *this;
    p.snippets = Snippet::normalized(snippets);
    // Counts against the repaired list, not the original, so the snippets must be normalized
    // first.
    p.snippetCount = Snippet::visibleCount(p.snippets, snippetCount);
    p.menu = menu.normalized();
    return p;
}

} // namespace parlo
