// What the graph solvers (nonlocal TV and nonlocal H1) accept, for every
// host, once the host has read the sizes, the settings and the graph.
#pragma once

#include "calls/physical_memory.h"
#include "calls/refusal.h"
#include "common/parallel_ranges.h"
#include "nonlocal/graph_view.h"
#include "nonlocal/reused_schedule.h"

#include <atomic>
#include <cfloat>
#include <cmath>
#include <cstdint>

// Slot entries of a graph below which a second thread costs the solvers more
// than it saves.
constexpr double kEntriesPerThread = 16384;

// rows, cols ≥ 1, slots ≥ 0 and fewer than 2^31 pixels.
inline Refusal checkGraphSize(std::int32_t rows, std::int32_t cols, std::int32_t slots)
{
    if (rows < 1 || cols < 1)
        return refuse(Reason::invalidArgument, "The image size (rows %d, cols %d) must be at least 1 by 1.", rows, cols);
    if (slots < 0)
        return refuse(Reason::invalidArgument, "iNbNeigh (%d) must not be negative.", slots);
    if (static_cast<double>(rows) * cols > 2147483647.0)
        return refuse(Reason::invalidArgument, "The image has %.0f pixels; at most 2^31-1 are supported.",
                      static_cast<double>(rows) * cols);
    return {};
}

// λ = 0 switches the split penalty off (d stays 0); below 0, or μ at or
// below 0, the sweeps divide by sums that can vanish or change sign.
inline Refusal checkNonlocalTvSettings(float lambda, float mu)
{
    if (!(lambda >= 0.0f) || !std::isfinite(lambda))
        return refuse(Reason::invalidArgument, "lambda (%g) must be finite and at least 0.", static_cast<double>(lambda));
    if (!(mu > 0.0f) || !std::isfinite(mu))
        return refuse(Reason::invalidArgument, "mu (%g) must be finite and above 0.", static_cast<double>(mu));
    return {};
}

inline Refusal checkNonlocalH1Settings(float mu)
{
    if (!(mu > 0.0f) || !std::isfinite(mu))
        return refuse(Reason::invalidArgument, "mu (%g) must be finite and above 0.", static_cast<double>(mu));
    return {};
}

// The memory of an NL-TV call (u, d, b and the sweep layout, about 20 bytes
// per slot: nonlocal/sweep_schedule.h) and of an H1 call (u and the layout),
// beside `extra` bytes of results the host adds.
inline Refusal checkGraphSolverMemory(bool tv, std::int32_t rows, std::int32_t cols, std::int32_t slots, double extra)
{
    const double pixels = static_cast<double>(rows) * cols;
    const double fields = tv ? (2.0 * slots + 1.0) * pixels * sizeof(float) : pixels * sizeof(float);
    return checkMemoryFor(fields + extra + 20.0 * slots * pixels, "The restoration",
                          "a smaller image or fewer slots need less");
}

// Which planes of a graph's weight array a solver reads: the weights (H1,
// which may be given 2K − 1 planes), the weights and the roots (NL-TV), or
// the roots alone (what a kept layout does not vouch for).
enum class GraphPlanesRead { weights, weightsAndRoots, roots };

// Refuses a graph some slot of which names a pixel outside the image, or
// holds a weight or root that is not finite and at least 0 (one NaN weight
// would spread through the sweeps to every pixel): the neighbours and the
// planes `read` says, the neighbours left out with the roots alone. The
// pixels are checked on `threads` threads; the first bad slot, in the order
// planes then pixels (neighbours first), is named.
inline Refusal checkGraphEntries(const imrestore::GraphInput& graph, int threads,
                                 GraphPlanesRead read = GraphPlanesRead::weightsAndRoots)
{
    const std::ptrdiff_t P = graph.pixels(), rows = graph.rows, cols = graph.cols;
    const bool neighbours = read != GraphPlanesRead::roots;
    const std::ptrdiff_t firstPlane = read == GraphPlanesRead::roots ? 1 : 0;
    const std::ptrdiff_t planeStep = read == GraphPlanesRead::weightsAndRoots ? 1 : 2;
    auto badWeight = [](float w) { return !(w >= 0.0f && w <= FLT_MAX); };
    std::atomic<bool> bad{false};
    const std::uint32_t columnCount = static_cast<std::uint32_t>(cols), rowCount = static_cast<std::uint32_t>(rows);
    imrestore::forEachRange(P, threads, 1, 1, [&](std::ptrdiff_t first, std::ptrdiff_t last, int) {
        // Negative coordinates wrap to large unsigned ones; the loops have no
        // branch, so that the compiler runs them in vectors.
        std::uint32_t beyond = 0;
        for (std::ptrdiff_t k = 0; k < graph.slots && neighbours; ++k) {
            const std::int32_t* column = graph.columnPlane(k);
            const std::int32_t* row = graph.rowPlane(k);
            for (std::ptrdiff_t g = first; g < last; ++g)
                beyond |= static_cast<std::uint32_t>(static_cast<std::uint32_t>(column[g]) >= columnCount) |
                          static_cast<std::uint32_t>(static_cast<std::uint32_t>(row[g]) >= rowCount);
        }
        for (std::ptrdiff_t plane = firstPlane; plane < 2 * graph.slots; plane += planeStep) {
            const float* weight = graph.weights + plane * P;
            for (std::ptrdiff_t g = first; g < last; ++g)
                beyond |= static_cast<std::uint32_t>(badWeight(weight[g]));
        }
        if (beyond)
            bad.store(true);
    });
    if (!bad.load())
        return {};
    for (std::ptrdiff_t k = 0; k < graph.slots && neighbours; ++k) {
        const std::int32_t* column = graph.columnPlane(k);
        const std::int32_t* row = graph.rowPlane(k);
        for (std::ptrdiff_t g = 0; g < P; ++g)
            if (column[g] < 0 || column[g] >= cols || row[g] < 0 || row[g] >= rows)
                return refuse(Reason::invalidArgument,
                              "NEIGHBOURS: slot %d of pixel (%d, %d) names row %d, column %d; rows must lie in "
                              "0..%d and columns in 0..%d (0-based).",
                              static_cast<int>(k), static_cast<int>(g / cols), static_cast<int>(g % cols), row[g],
                              column[g], static_cast<int>(rows - 1), static_cast<int>(cols - 1));
    }
    for (std::ptrdiff_t plane = firstPlane; plane < 2 * graph.slots; plane += planeStep) {
        const float* weight = graph.weights + plane * P;
        for (std::ptrdiff_t g = 0; g < P; ++g)
            if (badWeight(weight[g]))
                return refuse(Reason::invalidArgument,
                              "WEIGHTS: the %s of slot %d of pixel (%d, %d) is %g; weights and roots must be finite "
                              "and at least 0.",
                              plane % 2 == 0 ? "weight" : "root", static_cast<int>(plane / 2),
                              static_cast<int>(g / cols), static_cast<int>(g % cols), static_cast<double>(weight[g]));
    }
    return {};
}

// Checks the graph as checkGraphEntries does, unless the layout kept from
// the last call fits it: that layout was made for a graph that passed, and
// the comparison covers every neighbour and weight; *kept then lets the
// solver take that layout without comparing again (if no other call has
// replaced it meanwhile). The layout holds no roots: a solver that reads
// them has them checked still, unless the graph is sealed (as the builder
// made it).
inline Refusal checkGraphEntriesUnlessKept(const imrestore::GraphInput& graph, int threads, GraphPlanesRead read,
                                           imrestore::KeptLayout* kept)
{
    *kept = imrestore::keptSweepScheduleFits(graph, threads);
    if (!kept->fits())
        return checkGraphEntries(graph, threads, read);
    if (read == GraphPlanesRead::weightsAndRoots && graph.seal == 0)
        return checkGraphEntries(graph, threads, GraphPlanesRead::roots);
    return {};
}
