/*
 * Picks one channel's ROF weight and iteration count by a risk estimate over a few tiles, then
 * solves the whole channel. denoiseTvChannel copies each tile and its slice of the probe into
 * contiguous buffers. It then runs one task per (tile, weight); each task's sumTile writes only
 * its own TileSums slot, so the tasks share nothing writable but the failure flag. The sums are
 * then added across tiles for every (weight, count), the least risk picks both, and parabolaVertex
 * refines the weight on a log scale before the final denoiseRof.
 */
#include "recipes/tv_recipe.h"

#include "common/task_queue.h"
#include "common/work_memory.h"
#include "recipes/sure_probe.h"
#include "tv/rof_denoise.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>

namespace imrestore {

// Neighbouring factors differ by a ratio near 4/3, so they are about evenly spaced in log(factor),
// the axis the parabola is fitted on.
const double kTvWeightFactors[kTvWeightCandidates] = {0.9, 1.2, 1.6, 2.1, 2.8};
const int kTvIterationCounts[kTvIterationCandidates] = {4, 5, 7, 10, 15};

namespace {

// The last number is the factor back again: σ = 0.05 and μ = 24 log 1.2.
void logWeight(const RecipeLog* log, double sigma, double mu)
{
    logLine(log, "tvdenoise: sigma %.4g, mu %.4g (%.3g / sigma)\n", sigma, mu, mu * sigma);
}

// The sums of one tile and weight at each iteration count: Σ(v − t)² and
// Σb(w − v).
struct TileSums {
    // Index k matches kTvIterationCounts[k]; squares compares the solve with the noisy tile, not
    // with a clean one.
    double squares[kTvIterationCandidates];
    double divergence[kTvIterationCandidates];
};

// Solves the tile t (rows × columns, column major) with probe b at weight c,
// unperturbed and perturbed by e·b, into `sums`. False when memory is short
// or on a stop.
bool sumTile(const double* t, const double* b, std::ptrdiff_t rows, std::ptrdiff_t columns, double c, double e,
             double tolerance, TileSums* sums, StopCheck* stop)
{
    const std::size_t n = static_cast<std::size_t>(rows * columns);
    // solves holds 2·kTvIterationCandidates images: plain checkpoint k at k·n, perturbed
    // checkpoint k at (kTvIterationCandidates + k)·n.
    const WorkArray<double> perturbed(n), solves(2 * kTvIterationCandidates * n);
    if (!perturbed || !solves)
        return false;
    for (std::size_t i = 0; i < n; ++i)
        perturbed[i] = t[i] + e * b[i];
    double* plain[kTvIterationCandidates];
    double* moved[kTvIterationCandidates];
    for (int k = 0; k < kTvIterationCandidates; ++k) {
        plain[k] = solves.get() + k * n;
        moved[k] = solves.get() + (kTvIterationCandidates + k) * n;
    }
    // Both solves use the same checkpoints, so moved[k] − plain[k] compares iterates after equal
    // iteration counts; if either fails, the sums are left unwritten.
    if (!denoiseRofCheckpoints(t, rows, columns, c, tolerance, kTvIterationCounts, kTvIterationCandidates, plain,
                               stop) ||
        !denoiseRofCheckpoints(perturbed.get(), rows, columns, c, tolerance, kTvIterationCounts,
                               kTvIterationCandidates, moved, stop))
        return false;
    for (int k = 0; k < kTvIterationCandidates; ++k) {
        double squares = 0, divergence = 0;
        for (std::size_t i = 0; i < n; ++i) {
            const double r = plain[k][i] - t[i];
            squares += r * r;
        }
        // Divided later by e, this is a finite-difference estimate of the solver's divergence
        // along the ±1 probe.
        for (std::size_t i = 0; i < n; ++i)
            divergence += b[i] * (moved[k][i] - plain[k][i]);
        sums->squares[k] = squares;
        sums->divergence[k] = divergence;
    }
    return true;
}

// The vertex of the parabola through (x[i], r[i]), i = 0, 1, 2 (x rising),
// kept within [x0, x2]; x1 when the parabola does not open upwards.
double parabolaVertex(const double* x, const double* r)
{
    // d is nonzero only because the three x are distinct.
    const double d = (x[0] - x[1]) * (x[0] - x[2]) * (x[1] - x[2]);
    const double a = (x[2] * (r[1] - r[0]) + x[1] * (r[0] - r[2]) + x[0] * (r[2] - r[1])) / d;
    const double b = (x[2] * x[2] * (r[0] - r[1]) + x[1] * x[1] * (r[2] - r[0]) + x[0] * x[0] * (r[1] - r[2])) / d;
    // The negated test also sends a NaN curvature to the middle point.
    if (!(a > 0))
        return x[1];
    // Example: x = (0, 1, 2), r = (3, 1, 2) gives a = 1.5 and b = −3.5, so the vertex is 3.5/3 ≈
    // 1.17, inside [0, 2].
    return std::min(std::max(-b / (2 * a), x[0]), x[2]);
}

// The first pixel of each tile along a side of `length` pixels (tile side
// `side`); returns how many there are.
int tvTileStarts(std::ptrdiff_t length, std::ptrdiff_t side, std::ptrdiff_t* starts)
{
    // Example: length 100, side 48 gives starts 0, 26, 52. Length 48 gives 0 three times, kept
    // once. Starts never fall, so comparing with the last start drops every repeat.
    int count = 0;
    for (int i = 0; i < kTvTilesPerSide; ++i) {
        const std::ptrdiff_t start =
            static_cast<std::ptrdiff_t>(std::lround(static_cast<double>(i * (length - side)) / (kTvTilesPerSide - 1)));
        if (count == 0 || start != starts[count - 1])
            starts[count++] = start;
    }
    return count;
}

} // namespace

bool denoiseTvChannel(const double* f, std::ptrdiff_t M, std::ptrdiff_t N, double sigma, double mu, double tolerance,
                      double* u, double* chosenMu, StopCheck* stop, int threads, const RecipeLog* log)
{
    const std::ptrdiff_t n = M * N;
    *chosenMu = 0;
    if (M < 2 || N < 2 || sigma == 0) {
        std::copy(f, f + n, u);
        return true;
    }
    // A given weight skips the estimate and passes no iteration count to denoiseRof.
    if (mu > 0) {
        *chosenMu = mu;
        if (!denoiseRof(f, M, N, mu, tolerance, u, stop, threads))
            return false;
        logWeight(log, sigma, mu);
        return true;
    }
    const std::ptrdiff_t rows = std::min(M, kTvTileSide), columns = std::min(N, kTvTileSide);
    std::ptrdiff_t rowStarts[kTvTilesPerSide], columnStarts[kTvTilesPerSide];
    const int rowTiles = tvTileStarts(M, rows, rowStarts), columnTiles = tvTileStarts(N, columns, columnStarts);
    const int tiles = rowTiles * columnTiles;
    // The probe's perturbation scales with the noise, so dividing by e later keeps the divergence
    // term independent of σ.
    const double e = 0.1 * sigma;
    const std::size_t tilePixels = static_cast<std::size_t>(rows * columns);
    const WorkArray<TileSums> sums(static_cast<std::size_t>(tiles * kTvWeightCandidates));
    const WorkArray<double> tileData(tiles * tilePixels), tileProbes(tiles * tilePixels);
    if (!sums || !tileData || !tileProbes)
        return false;
    // Tile t's values and probe, column major, at t·tilePixels.
    for (int t = 0; t < tiles; ++t) {
        // Tiles run down a column of tiles first: t % rowTiles picks the row start and t /
        // rowTiles the column start.
        const std::ptrdiff_t y0 = rowStarts[t % rowTiles], x0 = columnStarts[t / rowTiles];
        double* values = tileData.get() + t * tilePixels;
        double* probe = tileProbes.get() + t * tilePixels;
        for (std::ptrdiff_t x = 0; x < columns; ++x)
            for (std::ptrdiff_t y = 0; y < rows; ++y) {
                const std::ptrdiff_t element = (x0 + x) * M + (y0 + y);
                values[x * rows + y] = f[element];
                // The probe is drawn at the pixel's element of f, so where tiles overlap, a pixel
                // gets the same sign in each tile.
                probe[x * rows + y] = sureProbeAt(static_cast<std::size_t>(element));
            }
    }
    // Task t solves tile t / kTvWeightCandidates at weight t % kTvWeightCandidates.
    std::atomic<bool> failed{false};
    runTasks(tiles * kTvWeightCandidates, threads, stop, [&](std::ptrdiff_t task, StopCheck* taskStop) {
        // Once one task has failed or a stop is seen, the remaining tasks return at once.
        if (failed.load() || isStopped(taskStop))
            return;
        const std::size_t tile = static_cast<std::size_t>(task / kTvWeightCandidates);
        const int c = static_cast<int>(task % kTvWeightCandidates);
        if (!sumTile(tileData.get() + tile * tilePixels, tileProbes.get() + tile * tilePixels, rows, columns,
                     kTvWeightFactors[c] / sigma, e, tolerance, &sums[static_cast<std::size_t>(task)], taskStop))
            failed.store(true);
    });
    if (failed.load() || isStopped(stop))
        return false;
    double risk[kTvWeightCandidates][kTvIterationCandidates];
    // count adds the pixels of every tile, so a pixel shared by overlapping tiles is counted once
    // per tile.
    const double sigma2 = sigma * sigma, count = static_cast<double>(tiles * rows * columns);
    // Only a strictly smaller risk replaces the best, so the first pair among equals wins; if
    // every risk is NaN, the choice stays at (0, 0).
    double least = std::numeric_limits<double>::infinity();
    int bestWeight = 0, bestCount = 0;
    for (int c = 0; c < kTvWeightCandidates; ++c)
        for (int k = 0; k < kTvIterationCandidates; ++k) {
            double squares = 0, divergence = 0;
            for (int t = 0; t < tiles; ++t) {
                const TileSums& s = sums[static_cast<std::size_t>(t * kTvWeightCandidates + c)];
                squares += s.squares[k];
                divergence += s.divergence[k];
            }
            // This is the risk formula applied to the sums over all tiles.
            risk[c][k] = squares / count - sigma2 + 2 * sigma2 * divergence / (e * count);
            if (risk[c][k] < least) {
                least = risk[c][k];
                bestWeight = c;
                bestCount = k;
            }
        }
    double factor = kTvWeightFactors[bestWeight];
    // The refinement needs a neighbour on each side, so a best weight at either end of the table
    // keeps its plain factor.
    if (bestWeight > 0 && bestWeight < kTvWeightCandidates - 1) {
        double x[3], r[3];
        for (int i = 0; i < 3; ++i) {
            x[i] = std::log(kTvWeightFactors[bestWeight - 1 + i]);
            r[i] = risk[bestWeight - 1 + i][bestCount];
        }
        // The vertex is clamped to the neighbours' logs, so the factor stays between their
        // factors.
        factor = std::exp(parabolaVertex(x, r));
    }
    *chosenMu = factor / sigma;
    // Only the winning count is run on the whole image; its weight may lie between the table's
    // factors.
    if (!denoiseRof(f, M, N, *chosenMu, tolerance, u, stop, threads, kTvIterationCounts[bestCount]))
        return false;
    logWeight(log, sigma, *chosenMu);
    return true;
}

} // namespace imrestore
