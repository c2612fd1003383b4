#pragma once

#include <cstdio>
#include <cstdlib>
#include <utility>

// A property that failed names itself and aborts, so that libFuzzer keeps the input as a
// crash file.
#define FUZZ_CHECK(condition)                                                                    \
    do {                                                                                         \
        if (!(condition)) {                                                                      \
            std::fprintf(stderr, "property failed: %s (%s:%d)\n", #condition, __FILE__, __LINE__); \
            std::abort();                                                                        \
        }                                                                                        \
    } while (0)

namespace parlo::fuzz {

// Runs f and aborts when anything escapes it: decoders report bad input as values.
template <typename F>
auto noThrow(const char *what, F &&f)
{
    try {
        return std::forward<F>(f)();
    } catch (...) {
        std::fprintf(stderr, "property failed: %s threw\n", what);
        std::abort();
    }
}

} // namespace parlo::fuzz
