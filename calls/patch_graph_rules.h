// What the patch graph accepts, for every host, once the host has read the
// image size, the settings and the lengths of the image and kernel arrays.
#pragma once

#include "calls/physical_memory.h"
#include "calls/refusal.h"
#include "nonlocal/patch_graph.h"

#include <cstdint>
#include <cstdio>

// The largest patch or window side: the builder indexes a window and the
// kernel in 32 bits (46340^2 < 2^31).
constexpr std::int32_t kLargestPatchGraphSide = 46340;

// Checks a graph of a rows×cols image with `s`, the image holding
// imageElements values and the kernel kernelElements; the memory it needs
// (its three results and the graph under construction) included.
inline Refusal checkPatchGraphCall(std::int32_t rows, std::int32_t cols, const imrestore::PatchGraphSettings& s,
                                   double imageElements, double kernelElements)
{
    using namespace imrestore;

    if (rows < 1 || cols < 1)
        return refuse(Reason::invalidArgument, "The image size (rows %d, cols %d) must be at least 1 by 1.",
                      rows, cols);
    if (s.patchSide < 1 || s.windowSide < 1)
        return refuse(Reason::invalidArgument,
                      "patchSide (%d) and windowSide (%d) must be at least 1.", s.patchSide, s.windowSide);
    if (s.nearest != 0 && s.nearest != 4)
        return refuse(Reason::invalidArgument, "Number of nearest neighbors must be 0 or 4 !!!");
    if (s.nearest == 4 && s.windowSide < 3)
        return refuse(Reason::invalidArgument,
                      "With 4 nearest neighbours windowSide (%d) must be at least 3.", s.windowSide);
    if (s.best < 0)
        return refuse(Reason::invalidArgument, "best (%d) must not be negative.", s.best);
    // A window side reaches 2^31 - 1, its pixel count 2^62: counted in 64 bits.
    const std::int64_t side = 2 * static_cast<std::int64_t>(windowHalf(s)) + 1, others = side * side - 1;
    if (s.best > others)
        return refuse(Reason::invalidArgument,
                      "best (%d) exceeds the %lld other pixels of a window of side %lld (windowSide %d).", s.best,
                      static_cast<long long>(others), static_cast<long long>(side), s.windowSide);
    if (!(s.h > 0.0f))
        return refuse(Reason::invalidArgument, "h (%g) must be above 0.", static_cast<double>(s.h));
    const int border = borderWidth(s);
    if (rows < border || cols < border)
        return refuse(Reason::invalidArgument,
                      "The image (%d by %d) must be at least as large as the border width "
                      "(patchSide-1)/2 + (windowSide-1)/2 = %d in both directions.",
                      rows, cols, border);

    // The builder indexes a window and the kernel in 32 bits.
    if (s.patchSide > kLargestPatchGraphSide || s.windowSide > kLargestPatchGraphSide)
        return refuse(Reason::invalidArgument,
                      "patchSide (%d) and windowSide (%d) must be at most %d: a patch or a window of more than "
                      "2^31-1 pixels is not supported.",
                      s.patchSide, s.windowSide, kLargestPatchGraphSide);

    const double pixels = static_cast<double>(rows) * cols;
    if (pixels > 2147483647.0)
        return refuse(Reason::invalidArgument, "The image has %.0f pixels; at most 2^31-1 are supported.", pixels);
    if (imageElements < pixels)
        return refuse(Reason::inconsistentSizes, "The image has %.0f elements; rows*cols = %.0f are needed.",
                      imageElements, pixels);
    const double kernelSize = static_cast<double>(s.patchSide) * s.patchSide;
    if (kernelElements < kernelSize)
        return refuse(Reason::inconsistentSizes, "The kernel has %.0f elements; patchSide^2 = %.0f are needed.",
                      kernelElements, kernelSize);
    const double planes = 2.0 * (static_cast<double>(s.nearest) + s.best) + 1.0;
    if (planes * pixels > 4.0e18 / sizeof(float))
        return refuse(Reason::invalidArgument,
                      "A graph with %.0f slots per pixel over %.0f pixels is too large to address.",
                      (planes - 1.0) / 2.0, pixels);
    // The three results, and the graph under construction (a link and a
    // weight per slot, a count and a flag per pixel).
    const double slots = (planes - 1.0) / 2.0;
    const double bytes = (2.0 * planes + 10.0) * pixels * sizeof(float) + (8.0 * slots + 5.0) * pixels;
    char what[96];
    std::snprintf(what, sizeof what, "A graph of %.0f slots per pixel over %.0f pixels", slots, pixels);
    return checkMemoryFor(bytes, what, "fewer best neighbours need less");
}
