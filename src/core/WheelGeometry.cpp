#include "WheelGeometry.h"

#include <algorithm>
#include <cmath>

namespace parlo::WheelGeometry {

namespace {
constexpr double kPi = 3.141592653589793;
}

std::optional<int> sector(double x, double y, double radius, double inner, int count,
                          double rotation)
{
    // hypot(inf, NaN) is inf, so a NaN coordinate is rejected explicitly; a NaN radius
    // fails the comparisons. A non-finite rotation would make the slot undefined.
    if (count <= 0 || std::isnan(x) || std::isnan(y) || !std::isfinite(rotation))
        return std::nullopt;
    const double d = std::hypot(x, y);
    if (!(d >= inner && d <= radius))
        return std::nullopt;

    // Mathematical angle turned into a compass angle (0 up, growing clockwise), then
    // shifted by the rotation; the 720 keeps it positive for any normalised rotation.
    const double a = std::atan2(y, x) * -180.0 / kPi + 90.0 - rotation + 720.0;
    const double step = 360.0 / count;
    const double s = std::fmod(std::fmod(a, 360.0) + step * 0.5, 360.0) / step;
    const int slot = static_cast<int>(s) % count;
    // A rotation outside [0, 360) can leave s negative; keep the slot in range anyway.
    return slot < 0 ? slot + count : slot;
}

GeoRect clamp(const GeoRect &rect, const GeoRect &bounds, double padding)
{
    const double availableWidth = std::max(bounds.width - 2 * padding, 0.0);
    const double availableHeight = std::max(bounds.height - 2 * padding, 0.0);
    const double width = std::min(availableWidth, rect.width);
    const double height = std::min(availableHeight, rect.height);
    const double x = std::max(bounds.x + padding,
                              std::min(bounds.x + bounds.width - width - padding, rect.x));
    const double y = std::max(bounds.y + padding,
                              std::min(bounds.y + bounds.height - height - padding, rect.y));
    return {x, y, width, height};
}

} // namespace parlo::WheelGeometry
