// What the periodic wavelet transforms accept, for every host: the sizes,
// the filter and the levels, once the host has read a double array m×n and a
// filter of nh taps.
#pragma once

#include "calls/refusal.h"
#include "wavelet/wavelet_transform.h"

#include <cmath>
#include <cstddef>
#include <cstdint>

enum class WaveletDirection { forward, inverse };

// The number of levels a call asks for: given (any double the host read) or
// not (the default for the size).
struct WaveletLevels {
    bool given = false;
    bool numeric = true;   // a host's levels argument of a numeric class, not empty
    double value = 0;
};

namespace wavelet_rules {

// The row or column message when a dimension above 1 is not a multiple of
// 2^L (tested exactly, also for L far beyond any dimension).
inline Refusal requireMultipleOfLevels(std::ptrdiff_t size, std::int32_t L, const char* message)
{
    if (size > 1 && (L >= 62 || size % (std::ptrdiff_t{1} << L) != 0))
        return refuse(Reason::invalidSize, "%s", message);
    return {};
}

} // namespace wavelet_rules

// Checks a transform of an m×n array with an nh-tap filter and sets *L to
// the levels it runs; a refusal says why not.
inline Refusal checkWaveletCall(WaveletDirection direction, std::ptrdiff_t m, std::ptrdiff_t n, std::ptrdiff_t nh,
                                WaveletLevels levels, std::int32_t* L)
{
    if (nh < 1)
        return refuse(Reason::invalidArgument, "The filter (argument 2) must be a non-empty real, full double vector.");
    if (m > INT32_MAX || n > INT32_MAX || nh > INT32_MAX / 4)
        return refuse(Reason::invalidArgument, "The arrays are too large.");
    if (direction == WaveletDirection::inverse && (nh < 2 || nh % 2 != 0))
        return refuse(Reason::invalidArgument,
                      "The filter must have an even length of at least 2 to be inverted (it has %td taps).", nh);
    *L = 0;
    if (levels.given) {
        if (!levels.numeric)
            return refuse(Reason::invalidArgument, "The number of levels, L, must be a numeric scalar.");
        const double value = levels.value;
        const double whole = std::trunc(value);
        if (!std::isfinite(value) || whole < -2147483648.0 || whole > 2147483647.0)
            return refuse(Reason::invalidArgument,
                          "The number of levels, L, must be finite and fit a 32-bit integer (it is %g).", value);
        *L = static_cast<std::int32_t>(whole);
        if (*L < 0)
            return refuse(Reason::invalidArgument, "The number of levels, L, must be a non-negative integer");
    } else {
        *L = m == 0 || n == 0 ? 0 : imrestore::defaultLevels(m, n);
        if (*L == 0)
            return refuse(Reason::noLevels, "Maximum number of levels is zero; no decomposition can be performed!");
    }
    if (Refusal r = wavelet_rules::requireMultipleOfLevels(m, *L, "The matrix row dimension must be of size m*2^(L)"))
        return r;
    return wavelet_rules::requireMultipleOfLevels(n, *L, "The matrix column dimension must be of size n*2^(L)");
}
