#pragma once

#include "Decoding.h"
#include "ParloAction.h"

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

namespace parlo {

// How the ring looks, which actions it shows in which order, and the keyboard pair of
// fix layout. Never trusted as stored: every reader goes through `normalized`.
struct RingPreferences {
    QString style = QStringLiteral("original");
    QString accent = QStringLiteral("mint");
    double scale = 100;
    double rotation = 0;
    QString position = QStringLiteral("cursor");
    QList<ParloAction> order{ParloActions::allCases.begin(), ParloActions::allCases.end()};
    QList<ParloAction> hidden;
    QStringList layoutPair{QStringLiteral("en"), QStringLiteral("uk")};

    // A repaired copy: every field within its allowed values.
    RingPreferences normalized() const;
    // The actions the ring shows, in ring order; never empty.
    QList<ParloAction> visible() const;

    // Strict: all eight keys required, actions must be known raw values. No value checks.
    static Decoded<RingPreferences> decode(const QJsonObject &json);
    QJsonObject encode() const;

    bool operator==(const RingPreferences &) const = default;
};

} // namespace parlo
