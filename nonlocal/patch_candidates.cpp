/*
 * Turns each pixel's patch-similarity window into a ranked candidate list, then builds the weight
 * graph of the whole image from those lists. computePixelCandidates copies a tile into a
 * zero-padded buffer and works through the block's rows in groups that threads share; for each
 * pixel, pixelWindow fills the window and candidatesOf sorts it into the PixelCandidates planes.
 * buildGraphFromCandidates then visits every pixel in five passes. For each pixel it enters the
 * nearest links and then the candidates in list order until the pixel's K slots are full, and
 * finally it pairs, normalizes and stores the graph. checkPixelCandidates tests the precondition
 * of that second step, and both public entry points turn std::bad_alloc into false.
 */
#include "nonlocal/patch_candidates.h"

#include "common/parallel_ranges.h"
#include "common/work_memory.h"
#include "nonlocal/patch_windows.h"
#include "nonlocal/weight_graph.h"

#include <algorithm>
#include <new>
#include <utility>
#include <vector>

namespace imrestore {

namespace {

// The 4-connected offsets (row, column) in the order of slots 0..3.
constexpr int kNearest[4][2] = {{0, 1}, {0, -1}, {1, 0}, {-1, 0}};

// Rows of a block between two polls of the stop check.
constexpr std::ptrdiff_t kRowsPerPoll = 64;

// The candidates of one pixel from its window (which it consumes): the
// nearest weights taken out when the graph keeps them, the centre left out,
// the rest above kSmallestLinkWeight largest first, equals in scan order.
void candidatesOf(float* window, const PatchGraphSettings& settings, std::vector<std::pair<float, std::int32_t>>& kept,
                  const PixelCandidates& out, std::ptrdiff_t g)
{
    const std::ptrdiff_t plane = out.rows * out.cols;
    const int half = windowHalf(settings), side = 2 * half + 1;
    // Entry (di, dj) sits at (di + half)·side + (dj + half). With half 2 and side 5, (−1, 1) is
    // entry 8, which buildFromCandidates decodes back as 8/5 − 2 = −1 and 8%5 − 2 = 1.
    auto at = [&](int di, int dj) -> float& { return window[(di + half) * side + (dj + half)]; };
    at(0, 0) = 0.0f;
    // When the graph keeps no nearest links, the nearest planes get 0 and those window entries
    // stay, so the four neighbours can still appear as ordinary candidates.
    for (int slot = 0; slot < 4; ++slot) {
        float& w = at(kNearest[slot][0], kNearest[slot][1]);
        out.nearest[g + plane * slot] = settings.nearest == 4 ? w : 0.0f;
        if (settings.nearest == 4)
            w = 0.0f;
    }
    kept.clear();
    for (std::int32_t q = 0; q < side * side; ++q)
        if (static_cast<double>(window[q]) > kSmallestLinkWeight)
            kept.emplace_back(window[q], q);
    // Only the first `length` pairs are put in order. If 3 entries pass the threshold and length
    // is 5, planes 3 and 4 get weight 0 and offset 0.
    const std::size_t length = std::min<std::size_t>(kept.size(), static_cast<std::size_t>(out.length));
    std::partial_sort(kept.begin(), kept.begin() + static_cast<std::ptrdiff_t>(length), kept.end(),
                      [](const std::pair<float, std::int32_t>& a, const std::pair<float, std::int32_t>& b) {
                          // Ties go to the lower scan index, so among equal weights the earlier
                          // window entry comes first.
                          return a.first > b.first || (a.first == b.first && a.second < b.second);
                      });
    for (int n = 0; n < out.length; ++n) {
        const bool filled = static_cast<std::size_t>(n) < length;
        out.weights[g + plane * n] = filled ? kept[static_cast<std::size_t>(n)].first : 0.0f;
        out.offsets[g + plane * n] = filled ? kept[static_cast<std::size_t>(n)].second : 0;
    }
}

bool computeCandidates(const float* tile, std::ptrdiff_t tileRows, std::ptrdiff_t tileCols, const float* kernel,
                       const PatchGraphSettings& settings, std::ptrdiff_t r0, std::ptrdiff_t c0,
                       const PixelCandidates& out, int threads, StopCheck* stop)
{
    const int half = windowHalf(settings), side = 2 * half + 1;
    const std::ptrdiff_t windowSize = static_cast<std::ptrdiff_t>(side) * side, pixels = tileRows * tileCols;
    // The window kernels read up to kWindowLanes values past either end.
    WorkArray<float> padded(static_cast<std::size_t>(pixels + 2 * kWindowLanes));
    if (!padded)
        return false;
    std::fill(padded.get(), padded.get() + kWindowLanes, 0.0f);
    std::copy(tile, tile + pixels, padded.get() + kWindowLanes);
    std::fill(padded.get() + kWindowLanes + pixels, padded.get() + pixels + 2 * kWindowLanes, 0.0f);
    // The pointer starts past the leading pad, so index 0 is the tile's first value and the
    // kernels' over-reads land on zeros.
    const PatchWindows c{padded.get() + kWindowLanes, kernel, tileRows, tileCols, settings.patchSide,
                         patchHalf(settings), half, side, windowSize, static_cast<double>(settings.h),
                         nullptr, nullptr, 0, &simd::kernels()};
    bool memory = true;
    // Stop is polled once per group of 64 rows, so a stop is seen only after the current group has
    // finished.
    for (std::ptrdiff_t first = 0; first < out.rows; first += kRowsPerPoll) {
        if (pollStop(stop))
            return false;
        const std::ptrdiff_t rows = std::min(kRowsPerPoll, out.rows - first);
        // Each range gets its own window and kept list because candidatesOf writes into both. A
        // failed allocation is only acted on after the whole group returns.
        forEachRange(rows, threads, 1, 1, [&](std::ptrdiff_t begin, std::ptrdiff_t end, int) {
            WorkArray<float> window(static_cast<std::size_t>(windowSize));
            std::vector<std::pair<float, std::int32_t>> kept;
            if (!window) {
                memory = false;
                return;
            }
            kept.reserve(static_cast<std::size_t>(windowSize));
            for (std::ptrdiff_t bi = first + begin; bi < first + end; ++bi)
                for (std::ptrdiff_t bj = 0; bj < out.cols; ++bj) {
                    pixelWindow(c, r0 + bi, c0 + bj, window.get());
                    // bj + out.cols·bi is the pixel's place in each plane, and r0, c0 move it to
                    // its place in the tile.
                    candidatesOf(window.get(), settings, kept, out, bj + out.cols * bi);
                }
        });
        if (!memory)
            return false;
    }
    return true;
}

bool buildFromCandidates(const PixelCandidates& candidates, const PatchGraphSettings& settings, int threads,
                         GraphArrays& arrays, StopCheck* stop)
{
    const std::ptrdiff_t M = candidates.rows, N = candidates.cols, plane = M * N;
    const std::ptrdiff_t K = settings.nearest + settings.best, border = borderWidth(settings);
    const int half = windowHalf(settings), side = 2 * half + 1;
    WeightGraph graph{};
    // presetGraph takes `stop` and can also fail, so either failure ends the build before any
    // pixel is visited.
    if (!allocateWeightGraph(M, N, K, &graph) || !presetGraph(graph, settings.nearest, stop))
        return false;
    // buildPatchGraph's visiting order: the interior, then the top, bottom, left and right bands.
    const std::ptrdiff_t passes[5][4] = {{border, M - border, border, N - border}, {0, border, 0, N},
                                         {M - border, M, 0, N},
                                         {border, M - border, 0, border},
                                         {border, M - border, N - border, N}};
    for (const auto& pass : passes) {
        for (std::ptrdiff_t i = pass[0]; i < pass[1]; ++i) {
            if (pollStop(stop))
                return false;
            for (std::ptrdiff_t j = pass[2]; j < pass[3]; ++j) {
                const std::ptrdiff_t g = graphOffset(graph, i, j);
                // Nearest links come before the candidates and are entered only for neighbours
                // inside the image, so edge pixels skip those slots.
                if (settings.nearest == 4)
                    for (int slot = 0; slot < 4; ++slot) {
                        const int di = kNearest[slot][0], dj = kNearest[slot][1];
                        if (i + di >= 0 && i + di < M && j + dj >= 0 && j + dj < N)
                            insertNearest(graph, i, j, di, dj, slot, candidates.nearest[g + plane * slot]);
                    }
                // Weights are largest first, so the first one not above kSmallestLinkWeight ends
                // the list. The loop also stops as soon as the pixel's count reaches K, which the
                // earlier pixels' entries may already have raised.
                for (int n = 0; n < candidates.length && graph.counts[g] < K; ++n) {
                    const float w = candidates.weights[g + plane * n];
                    if (!(static_cast<double>(w) > kSmallestLinkWeight))
                        break;
                    const std::int32_t q = candidates.offsets[g + plane * n];
                    insertPair(graph, i, j, q / side - half, q % side - half, w);
                }
            }
        }
    }
    // Pairing, normalizing and storing run only after every pixel has been visited; storeGraph can
    // still return false.
    pairSlots(graph);
    normalizeWeights(graph, threads);
    return storeGraph(graph, arrays, stop, threads);
}

} // namespace

bool computePixelCandidates(const float* tile, std::ptrdiff_t tileRows, std::ptrdiff_t tileCols, const float* kernel,
                            const PatchGraphSettings& settings, std::ptrdiff_t r0, std::ptrdiff_t c0,
                            const PixelCandidates& out, int threads,
                            StopCheck* stop)
{
    // A bad_alloc thrown from the kept vectors or the row sharing becomes false, and `out` may be
    // partly written.
    try {
        return computeCandidates(tile, tileRows, tileCols, kernel, settings, r0, c0, out, threads, stop);
    } catch (const std::bad_alloc&) {
        return false;
    }
}

CandidateProblem checkPixelCandidates(const PixelCandidates& candidates, const PatchGraphSettings& settings)
{
    const std::ptrdiff_t M = candidates.rows, N = candidates.cols, plane = M * N;
    const int half = windowHalf(settings), side = 2 * half + 1;
    // Every plane is checked, including the unfilled entries, whose offset 0 lies inside the
    // window. The image test applies only to weights that would be taken: at pixel (0, 0) with
    // half 2, offset 0 gives ri = −2.
    for (int n = 0; n < candidates.length; ++n)
        for (std::ptrdiff_t i = 0; i < M; ++i)
            for (std::ptrdiff_t j = 0; j < N; ++j) {
                const std::int32_t q = candidates.offsets[j + N * i + plane * n];
                if (q < 0 || q >= side * side)
                    return CandidateProblem::outsideWindow;
                const std::ptrdiff_t ri = i + q / side - half, rj = j + q % side - half;
                const bool taken = static_cast<double>(candidates.weights[j + N * i + plane * n]) > kSmallestLinkWeight;
                if (taken && (ri < 0 || ri >= M || rj < 0 || rj >= N))
                    return CandidateProblem::outsideImage;
            }
    return CandidateProblem::none;
}

bool buildGraphFromCandidates(const PixelCandidates& candidates, const PatchGraphSettings& settings, int threads,
                              GraphArrays& arrays, StopCheck* stop)
{
    // A bad_alloc thrown while the graph is built becomes false, like the other failures.
    try {
        return buildFromCandidates(candidates, settings, threads, arrays, stop);
    } catch (const std::bad_alloc&) {
        return false;
    }
}

} // namespace imrestore
