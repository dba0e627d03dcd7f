// The total-variation denoiser's recipe: split Bregman ROF (tv/) with its
// fidelity weight and its number of iterations chosen by Stein's unbiased
// risk estimate on a few tiles of the image.
#pragma once

#include "common/stop_check.h"
#include "recipes/recipe_log.h"

#include <cstddef>

namespace imrestore {

// The weights the risk estimate compares, times 1/σ, and the iteration
// counts after which it compares them.
constexpr int kTvWeightCandidates = 5;
extern const double kTvWeightFactors[kTvWeightCandidates];   // 0.9, 1.2, 1.6, 2.1, 2.8
constexpr int kTvIterationCandidates = 5;
extern const int kTvIterationCounts[kTvIterationCandidates];   // 4, 5, 7, 10, 15

// The tiles the risk is estimated on: up to kTvTilesPerSide × kTvTilesPerSide
// tiles of kTvTileSide × kTvTileSide (the whole height or width when the
// image is smaller), spread evenly from corner to corner: along a side of
// `length` pixels they start at round(i·(length − side)/(kTvTilesPerSide − 1)),
// repeats left out.
constexpr std::ptrdiff_t kTvTileSide = 48;
constexpr int kTvTilesPerSide = 3;

// Denoises one M×N column-major channel f with noise level σ into u. With
// mu > 0 that is denoiseRof(f, mu, tolerance).
//
// Otherwise, over the tiles t (column by column of tiles), every weight
// c = factor/σ and every iteration count k: v = ROF(t, c) and
// w = ROF(t + e·b, c), each stopped after k iterations (or earlier by the
// tolerance), with b the probe of recipes/sure_probe.h at the tile's
// elements of f and e = 0.1σ, give the risk
//   Σ|v − t|²/n − σ² + 2σ²·Σbᵀ(w − v)/(e·n)
// (n the tiles' pixels; each tile's sums in element order, added in tile
// order). The (weight, count) of least risk wins, the first in weight-major
// order among equals. Its weight is then refined to the vertex of the
// parabola through the risks of it and its neighbours at the same count
// over log(factor), when it has both and the parabola opens upwards (the
// vertex kept between them), and u = ROF(f, weight) stopped after that
// count. Solves run on `threads` threads, one (tile, weight) each; the
// result does not depend on it. M < 2, N < 2 or σ = 0 copies f.
//
// Returns false, u untouched, when work memory is short or `stop` said stop;
// *chosenMu is the weight used (0 when f was copied). `log`, when given,
// receives the line "tvdenoise: sigma …, mu …" of a channel denoised.
bool denoiseTvChannel(const double* f, std::ptrdiff_t M, std::ptrdiff_t N, double sigma, double mu, double tolerance,
                      double* u, double* chosenMu, StopCheck* stop, int threads, const RecipeLog* log = nullptr);

} // namespace imrestore
