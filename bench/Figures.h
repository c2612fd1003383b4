#pragma once

#include <optional>
#include <vector>

// The figures and the table rows that the whole-program benchmarks print.
namespace parlo::bench {

double median(std::vector<double> values);
double percentile90(std::vector<double> values);

// A goal a row is held to, and whether the run met it.
struct Goal {
    const char *text;
    bool met;
};

// One row of the table: the program's median and 90th percentile, the floor's, and their ratio.
void row(const char *label, const std::vector<double> &ours, const std::vector<double> &floor, const char *unit,
         std::optional<Goal> goal);

// Whether the program's median is within factor times the floor's.
bool within(const std::vector<double> &ours, const std::vector<double> &floor, double factor);

} // namespace parlo::bench
