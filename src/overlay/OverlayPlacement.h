#pragma once

#include "ParloAction.h"
#include "RingPreferences.h"

#include <QPointF>
#include <QRectF>
#include <QSizeF>

#include <optional>

// Where the overlay's panels go. Every function here works in the y-up convention of the
// ring geometry: a QRectF's x() and y() are its corner with the smallest coordinates, so
// "above" means a larger y. ScreenSpace is the one bridge to Qt's y-down global coordinates.
namespace parlo::OverlayPlacement {

inline constexpr double screenMargin = 10;     // every clamp keeps this far from the edges
inline constexpr double cornerOffset = 12;     // the bottom-left and bottom-right positions
inline constexpr double selectionGap = 10;     // between the selection and the ring below it
inline constexpr double companionGap = 10;     // between the ring and a panel beside it
inline constexpr double overlapTolerance = 5;  // a companion must keep clear of the ring by this
inline constexpr double statusStrip = 42;      // the status line under the ring
inline constexpr QSizeF resultSize{360, 430};
inline constexpr QSizeF editorSize{310, 310};

// The ring panel's size: the ring's diameter (larger while the quick-insert slots show, by
// how many) at scale percent, plus the status strip below it.
QSizeF dimensions(bool savedVisible, qsizetype savedCount, double scale);

// The ring panel's frame for a ring position ("cursor", "selection", "bottom-left",
// "bottom-right"; anything else counts as "cursor"), clamped into the visible frame.
// "selection" without selection bounds falls back to the pointer anchor.
QRectF ringFrame(const QString &position, QPointF anchor, const std::optional<QRectF> &selectionBounds,
                 const QRectF &visibleFrame, QSizeF size);

enum class Side { right, left, above, below };

// The side of the ring that faces the preferred action's slot.
Side preferredSide(ParloAction preferred, const RingPreferences &ring);

// The frame of a panel of the size beside the ring frame: the preferred action's side
// first, then right, left, above and below; the first clamped frame that keeps clear of
// the ring, or the clamped right-hand frame when none does.
QRectF companion(QSizeF size, ParloAction preferred, const RingPreferences &ring, const QRectF &ringFrame,
                 const QRectF &visibleFrame);

// The hovered slot after an arrow key: the slots shown plus the empty slot that follows
// them, unless all 24 are shown; wraps around at both ends.
qsizetype navigate(qsizetype hovered, int step, qsizetype savedCount);

// Converts between Qt's global coordinates (y down) and the y-up convention, in which y = 0
// is the bottom edge of the primary screen; x is the same in both. The mapping is its own
// inverse, so one formula serves both directions.
class ScreenSpace {
public:
    explicit ScreenSpace(const QRectF &primaryGeometry);

    QPointF fromQt(QPointF point) const;
    QRectF fromQt(const QRectF &rect) const;
    QPointF toQt(QPointF point) const { return fromQt(point); }
    QRectF toQt(const QRectF &rect) const { return fromQt(rect); }

private:
    double m_bottom;
};

} // namespace parlo::OverlayPlacement
