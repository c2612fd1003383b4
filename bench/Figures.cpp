/*
 * Reduces lists of samples to a median and a 90th percentile and prints them as one Markdown table
 * row, beside the floor's figures where there are any. Both figures sort their own copy, so
 * callers keep their order, and an empty list gives 0.
 */
#include "Figures.h"

#include <algorithm>
#include <cstdio>

namespace parlo::bench {

double median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

double percentile90(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    // Taken by rank, without interpolation: 20 samples give index 18, the 19th smallest, and 10
    // give index 9, the largest.
    return values[std::min(values.size() - 1, values.size() * 9 / 10)];
}

void row(const char *label, const std::vector<double> &ours, const std::vector<double> &floor, const char *unit,
         std::optional<Goal> goal)
{
    std::printf("| %s | %zu | %.1f | %.1f |", label, ours.size(), median(ours), percentile90(ours));
    if (floor.empty())
        std::printf(" — | — | — |");
    else if (median(floor) > 0)
        std::printf(" %.1f | %.1f | %.2f× |", median(floor), percentile90(floor), median(ours) / median(floor));
    else
        std::printf(" %.1f | %.1f | — |", median(floor), percentile90(floor));
    if (goal)
        std::printf(" %s | %s: %s |\n", unit, goal->text, goal->met ? "met" : "missed");
    else
        std::printf(" %s | |\n", unit);
}

bool within(const std::vector<double> &ours, const std::vector<double> &floor, double factor)
{
    // An empty list has median 0 and could pass for a met goal, so it is ruled out first.
    return !ours.empty() && !floor.empty() && median(ours) <= factor * median(floor);
}

} // namespace parlo::bench
