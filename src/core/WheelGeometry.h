#pragma once

#include <optional>

// Pure geometry of the ring overlay. Coordinates are in points with the y axis pointing
// up; the overlay converts from Qt's y-down global coordinates in one place.
namespace parlo {

// A rectangle given by its origin (the corner with the smallest x and y) and its size.
struct GeoRect {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;

    friend bool operator==(const GeoRect &, const GeoRect &) = default;
};

namespace WheelGeometry {

// The slot of a ring of count slots under the point (x, y), relative to the ring's centre,
// or nothing when the point lies off the ring. Slot 0 is centred on the compass angle
// rotation (degrees, 0 straight up), and slots are numbered clockwise. Both radii are
// inclusive. rotation must be finite.
std::optional<int> sector(double x, double y, double radius, double inner, int count,
                          double rotation);

// rect moved, and shrunk where needed, to lie inside bounds inset by padding. When the
// bounds are too small for the padding on both sides, the left and bottom limits win.
GeoRect clamp(const GeoRect &rect, const GeoRect &bounds, double padding);

} // namespace WheelGeometry
} // namespace parlo
