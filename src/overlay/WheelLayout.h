#pragma once

#include "ParloAction.h"
#include "RingPreferences.h"
#include "Snippet.h"

#include <QList>
#include <QPainterPath>
#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QString>

#include <functional>
#include <optional>

// The ring's geometry and the list of its controls, as pure functions of its inputs and
// its size. Angles are in degrees with 0 to the right, growing counter-clockwise, y up;
// pointAt and fromYUp turn them into the widget's y-down coordinates, and nothing else
// does.
namespace parlo {

// What the ring shows, as filled in by its owner.
struct WheelState {
    RingPreferences ring;
    QList<Snippet> rows = Snippet::normalized({});
    int count = 3;             // quick-insert slots shown, 3 to 24
    bool saved = false;        // the quick-insert ring is shown
    bool displayNames = false; // slots show the start of their label instead of their number
    double previewFactor = 1;  // below 1: a small non-interactive preview
    bool canUndo = false;      // a deleted quick insert can be restored
    QString status;            // the model's status message
    QString notice;            // said instead of the name on the action ring (a shortcut that is not active)
    int hoveredSlot = 0;       // the hovered or keyboard-selected slot
    bool operator==(const WheelState &) const = default;
};

using WheelTitle = std::function<QString(const QString &key)>;

struct WheelMetrics {
    double t = 1;          // scale factor
    double diameter = 196; // of the disc
    double radius = 98;
    QPointF centre;        // in widget coordinates
    int actions = 0;       // visible actions
    int slots = 0;         // quick-insert slots including the add slot
    double actionInner = 41;
    double actionOuter = 96;    // drawn
    double actionOuterHit = 98; // hit test
    double actionButtonRadius = 69;
    double slotInner = 107;
    double slotRadius = 0; // where the slot buttons sit
    double slotWidth = 0;
    double slotHeight = 30;

    static WheelMetrics of(const WheelState &state, QSizeF size);
};

// Angle of sector index among count sectors, index 0 at the top, running clockwise.
double sectorAngle(int index, int count, double rotation);
// The point at radius and angle from centre, in widget coordinates.
QPointF pointAt(QPointF centre, double radius, double angle);
// A rectangle given with its origin at the bottom-left of a view of height viewHeight.
QRectF fromYUp(const QRectF &rect, double viewHeight);
// The annular sector between two angles: out along the outer arc counter-clockwise, back
// along the inner arc.
QPainterPath sectorPath(QPointF centre, double inner, double outer, double fromAngle, double toAngle);

// Slots shown for count quick inserts: one more (the add slot) unless all 24 are shown.
int slotCount(int count);

// An annular sector of the ring, as drawn: between two radii about the centre and within
// span degrees around the middle angle.
struct RingSector {
    QPointF centre;
    double inner = 0;
    double outer = 0;
    double middle = 0;
    double span = 0;
    bool contains(const QRectF &rect) const;
    // Half the widest line of height at top, centred on x, that stays inside, up to limit.
    double halfRoom(double x, double top, double height, double limit) const;
    bool operator==(const RingSector &) const = default;
};
// Slot index's sector, a little inside the drawn one, for what is written on it.
RingSector slotSector(const WheelState &state, QSizeF size, int index);

struct WheelHit {
    bool slot = false;
    int index = 0;
    bool operator==(const WheelHit &) const = default;
};

// What lies under point (widget coordinates): a quick-insert slot, an action sector or nothing.
std::optional<WheelHit> hitTest(const WheelState &state, QSizeF size, QPointF point);

// The slot's title: its label, else the start of its text, else the "empty" text. On one
// line for the status line; with its line breaks for tooltips and screen readers.
enum class TitleLines { joined, kept };
QString itemTitle(const QList<Snippet> &rows, int index, const WheelTitle &title,
                  TitleLines lines = TitleLines::joined);
// The short caption on slot index's button.
QString slotCaption(const WheelState &state, int index);

enum class WheelControl { action, close, slot, settings, remove, edit, undo };

struct WheelButtonPlan {
    WheelControl kind = WheelControl::action;
    int tag = 0;
    QString text;   // visible title, may be empty
    QString symbol; // icon name, may be empty
    QString accessibleName; // also the tooltip
    QRectF frame;
    bool operator==(const WheelButtonPlan &) const = default;
};

struct WheelControls {
    QList<WheelButtonPlan> buttons; // in placement order
    bool hasStatus = false;
    QString statusText;
    QRectF statusFrame;
    bool operator==(const WheelControls &) const = default;
};

// Every control of the ring for state at size, in placement order.
WheelControls layoutControls(const WheelState &state, QSizeF size, const WheelTitle &title);

// Status strip behind the status line and the strip buttons.
QRectF statusStrip(QSizeF size);

} // namespace parlo
