// What the nonlocal-means affinity accepts, for every host, once the host
// has read the image size and the settings as doubles. `name` is the host's
// name of the setting a message is about.
#pragma once

#include "affinity/patch_affinity.h"
#include "calls/physical_memory.h"
#include "calls/refusal.h"

#include <cmath>
#include <cstddef>
#include <cstdint>

// Below this 2h² underflows and the patch weights become infinite (and the
// distance of two equal pixels, infinity times 0, NaN).
constexpr double kSmallestAffinityH = 1e-150;
constexpr double kLargestAffinityRadius = 1e6;

inline Refusal checkAffinityH(double h, const char* name)
{
    if (!std::isfinite(h))
        return refuse(Reason::invalidArgument, "%s must be finite (it is %g).", name, h);
    if (h == 0)
        return refuse(Reason::invalidArgument, "%s must not be 0.", name);
    if (std::fabs(h) < kSmallestAffinityH)
        return refuse(Reason::invalidArgument, "%s must be at least %g in magnitude (it is %g): 2*H^2 would underflow.",
                      name, kSmallestAffinityH, h);
    return {};
}

// A radius: finite, at least 0 after truncation toward zero, and small
// enough to size patches and windows with; *radius takes it.
inline Refusal checkAffinityRadius(double value, const char* name, int* radius)
{
    if (!std::isfinite(value))
        return refuse(Reason::invalidArgument, "%s must be finite (it is %g).", name, value);
    value = std::trunc(value);
    if (value < 0)
        return refuse(Reason::invalidArgument, "%s must not be negative (it is %g).", name, value);
    if (value > kLargestAffinityRadius)
        return refuse(Reason::invalidArgument, "%s must be at most 1e6 (it is %g).", name, value);
    *radius = static_cast<int>(value);
    return {};
}

// The patch radius p against the M×N image, and the matrix's memory; its
// entry count goes to *entries.
inline Refusal checkAffinitySize(std::ptrdiff_t M, std::ptrdiff_t N, int p, int t, std::int64_t* entries)
{
    if (p >= M || p >= N)
        return refuse(Reason::invalidArgument,
                      "PATCHRADIUS (%d) must be smaller than both image sizes (%td by %td): patches mirror p pixels "
                      "past each border.",
                      p, M, N);
    // Positions in the mirrored image are 32-bit.
    const double extendedPixels = static_cast<double>(M + 2 * p) * static_cast<double>(N + 2 * p);
    if (extendedPixels >= 2147483648.0)
        return refuse(Reason::tooLarge,
                      "IMAGE with its %d-pixel mirrored border has %.0f pixels; patchaffinity takes fewer than 2^31.",
                      p, extendedPixels);
    *entries = imrestore::affinityEntries(M, N, t);
    const double bytes = static_cast<double>(*entries) * (sizeof(double) + sizeof(std::int64_t));
    if (bytes > physicalMemoryBytes())
        return refuse(Reason::tooLarge,
                      "The affinity matrix has %.0f entries (%.3g GB), more than this machine's memory holds; a "
                      "smaller search radius needs less.",
                      static_cast<double>(*entries), bytes / 1e9);
    return {};
}
