/*
 * Repairs, filters and converts the ring's settings. Decoding checks the JSON shape and the action
 * names but not the other values, so a decoded record may still hold an unknown style, an extreme
 * scale or repeated actions. The normalising step maps such a record to one within the allowed
 * values, and the list of shown actions is taken from that repaired copy. Encoding writes the
 * fields as they stand, without repairing them first.
 */
#include "RingPreferences.h"

#include "KeyboardLayouts.h"

#include <QJsonArray>

#include <algorithm>
#include <cmath>

using namespace Qt::StringLiterals;

namespace parlo {

namespace {

// The match is exact and case-sensitive, so "Glass" yields the fallback just as an unknown word
// does.
QString oneOf(const QString &value, std::initializer_list<QStringView> allowed, const QString &fallback)
{
    for (QStringView candidate : allowed) {
        if (value == candidate)
            return value;
    }
    return fallback;
}

// The first occurrence wins and the order is kept: a list X, Y, X becomes X, Y. normalized relies
// on this to let stored actions take precedence.
QList<ParloAction> withoutRepeats(const QList<ParloAction> &actions)
{
    QList<ParloAction> result;
    for (ParloAction action : actions) {
        if (!result.contains(action))
            result.append(action);
    }
    return result;
}

bool isLayoutId(const QString &id)
{
    for (const KeyboardLayout &layout : KeyboardLayouts::all()) {
        if (layout.id == id)
            return true;
    }
    return false;
}

double normalizedScale(double scale)
{
    // NaN has to be caught before the clamp, which would pass it through because its comparisons
    // are all false. Infinities also become 100 rather than the nearest limit.
    if (!std::isfinite(scale))
        return 100;
    // std::round rounds halves away from zero.
    return std::clamp(std::round(scale), 80.0, 140.0);
}

// Maps any finite angle into [0, 360): 725 gives 5 and -90 gives 270.
double normalizedRotation(double rotation)
{
    if (!std::isfinite(rotation))
        return 0;
    // fmod is exact, so an angle already in [0, 360) comes back unchanged; only a negative
    // one is moved up, with one rounding that may land on 360 itself. Adding 360 to every
    // angle would round away low bits and make a second pass change the value again.
    const double wrapped = std::fmod(rotation, 360.0);
    if (wrapped >= 0)
        return wrapped + 0.0; // no -0
    const double up = wrapped + 360.0;
    // A tiny negative angle such as -1e-20 rounds to exactly 360 when moved up, which is outside
    // the half-open range, so it becomes 0.
    return up < 360.0 ? up : 0.0;
}

QJsonArray encodeActions(const QList<ParloAction> &actions)
{
    QJsonArray array;
    for (ParloAction action : actions)
        array.append(ParloActions::rawValue(action));
    return array;
}

// Reads an array of action raw values; an unknown value fails the whole decoding.
QList<ParloAction> decodeActions(JsonFields &fields, const QString &key)
{
    const QJsonArray array = fields.array(key);
    QList<ParloAction> actions;
    for (qsizetype i = 0; i < array.size(); ++i) {
        // Names the failing element, for instance "order[2]", so the error points at one entry
        // rather than the whole array.
        const QString path = key + u'[' + QString::number(i) + u']';
        if (!array.at(i).isString()) {
            fields.fail(path, u"is not a string"_s);
            return {};
        }
        const auto action = ParloActions::fromRawValue(array.at(i).toString());
        if (!action) {
            fields.fail(path, u"is not a known action"_s);
            return {};
        }
        actions.append(*action);
    }
    return actions;
}

QStringList decodeStrings(JsonFields &fields, const QString &key)
{
    const QJsonArray array = fields.array(key);
    QStringList strings;
    for (qsizetype i = 0; i < array.size(); ++i) {
        if (!array.at(i).isString()) {
            fields.fail(key + u'[' + QString::number(i) + u']', u"is not a string"_s);
            return {};
        }
        strings.append(array.at(i).toString());
    }
    return strings;
}

} // namespace

RingPreferences RingPreferences::normalized() const
{
    RingPreferences r;
    r.style = oneOf(style, {u"original", u"glass", u"light", u"dark"}, u"original"_s);
    r.accent = oneOf(accent, {u"mint", u"blue", u"violet", u"amber"}, u"mint"_s);
    r.scale = normalizedScale(scale);
    r.rotation = normalizedRotation(rotation);
    r.position = oneOf(position, {u"cursor", u"selection", u"bottom-left", u"bottom-right"}, u"cursor"_s);

    QList<ParloAction> fullOrder = order;
    // Appending every action and then dropping repeats keeps the stored order first and adds
    // whatever it lacks at the end, so r.order holds each action once.
    fullOrder.append(QList<ParloAction>(ParloActions::allCases.begin(), ParloActions::allCases.end()));
    r.order = withoutRepeats(fullOrder);

    r.hidden = withoutRepeats(hidden);
    // The hidden list has no repeats at this point, so a full size means that everything is
    // hidden. Bringing back the first action in ring order keeps the ring from being empty; this
    // needs r.order to be complete already.
    if (r.hidden.size() == qsizetype(ParloActions::allCases.size()))
        r.hidden.removeOne(r.order.first());

    // The size test comes first because it guards the indexing. A pair that fails any test is
    // replaced as a whole: "en" with "en" becomes "en" with "uk".
    const bool pairUsable = layoutPair.size() == 2 && layoutPair[0] != layoutPair[1]
        && isLayoutId(layoutPair[0]) && isLayoutId(layoutPair[1]);
    r.layoutPair = pairUsable ? layoutPair : QStringList{u"en"_s, u"uk"_s};
    return r;
}

QList<ParloAction> RingPreferences::visible() const
{
    const RingPreferences n = normalized();
    QList<ParloAction> shown;
    for (ParloAction action : n.order) {
        if (!n.hidden.contains(action))
            shown.append(action);
    }
    return shown;
}

Decoded<RingPreferences> RingPreferences::decode(const QJsonObject &json)
{
    JsonFields f(json);
    RingPreferences r;
    r.style = f.string(u"style"_s);
    r.accent = f.string(u"accent"_s);
    r.scale = f.number(u"scale"_s);
    r.rotation = f.number(u"rotation"_s);
    r.position = f.string(u"position"_s);
    r.order = decodeActions(f, u"order"_s);
    r.hidden = decodeActions(f, u"hidden"_s);
    r.layoutPair = decodeStrings(f, u"layoutPair"_s);
    // Nothing above stops at a bad field; failures gather in f, and finish turns them or the
    // filled record into the result.
    return f.finish(std::move(r));
}

QJsonObject RingPreferences::encode() const
{
    // These keys must stay the same as those read in decode, which requires all eight.
    return QJsonObject{
        {u"style"_s, style},
        {u"accent"_s, accent},
        {u"scale"_s, scale},
        {u"rotation"_s, rotation},
        {u"position"_s, position},
        {u"order"_s, encodeActions(order)},
        {u"hidden"_s, encodeActions(hidden)},
        {u"layoutPair"_s, QJsonArray::fromStringList(layoutPair)},
    };
}

} // namespace parlo
