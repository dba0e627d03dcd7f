// Rudin–Osher–Fatemi total-variation denoising by split Bregman iteration,
// in double precision.
//
// dx ((N−1)×M) and dy (N×(M−1)) split off the forward differences of u
// across columns and rows, bx and by are their Bregman fields; λ = 2μ.
// Iterations run in blocks of five until the relative change of u since the
// previous block is no greater than the tolerance (or not a number), or
// until it has not fallen below its smallest value so far for
// kRofStallBlocks blocks: rounding can trap the iterates in a cycle (a
// μ of 1e-16 against values of 1e15, say), which would never end.
#pragma once

#include "tv/column_matrix.h"
#include "common/stop_check.h"
#include "simd/kernels.h"

#include <cstddef>
#include <cstdint>
#include <limits>

namespace imrestore {

// The settings for which the iteration stays among normal doubles and ends:
// a subnormal μ loses its digits in the sweeps (the relative change then
// never meets any tolerance), beyond kLargestRofMu the denominator μ + 4λ
// overflows, and below kSmallestRofTolerance the relative change of
// double-precision iterates may settle above the tolerance.
constexpr double kSmallestRofMu = std::numeric_limits<double>::min();
constexpr double kLargestRofMu = std::numeric_limits<double>::max() / 16;
constexpr double kSmallestRofTolerance = 1e-10;
constexpr std::int64_t kRofStallBlocks = 1000;

// The fields of one denoising call, all columns×rows ColumnMatrix values.
struct RofFields {
    ColumnMatrix u;           // N×M, the estimate
    ColumnMatrix dx, bx;      // (N−1)×M
    ColumnMatrix dy, by;      // N×(M−1)
    ColumnMatrix scaledData;  // N×M, μ·f
    ColumnMatrix divergence;  // N×M, the split and Bregman terms of the sweep
    const simd::Kernels* kernels = &simd::kernels();   // the vector path (a test may choose another)
    int threads = 1;   // share the per-pixel passes and the sweep; results do not depend on it
};

// One in-place Gauss–Seidel sweep over u: inner pixels column by column,
// then the first and last columns, the first and last rows, the corners.
// It is splitTerms followed by sweepWithSplitTerms.
void gaussSeidelSweep(RofFields& s, double mu, double lambda);

// The split and Bregman terms of the inner pixels' updates (each pixel's
// terms in their order) into s.divergence.
void splitTerms(RofFields& s);

// The sweep with the inner pixels' terms taken from s.divergence.
void sweepWithSplitTerms(RofFields& s, double mu, double lambda);

// shrinkGradient, updateBregmanX, updateBregmanY and splitTerms, in one pass
// over the columns: each value as those four compute it.
void shrinkAndUpdate(RofFields& s, double lambda);

// Rewrites dx and dy: the isotropic shrink of ∇u + b with threshold 1/λ, and
// the scalar soft threshold on the last row (dx) and last column (dy).
void shrinkGradient(RofFields& s, double lambda);

// bx += (u(x+1, y) − u(x, y)) − dx, and by += (u(x, y+1) − u(x, y)) − dy.
void updateBregmanX(RofFields& s);
void updateBregmanY(RofFields& s);

// blockLength times: innerSweeps times (sweep, shrink), then both Bregman updates.
void bregmanBlock(RofFields& s, double mu, double lambda, int innerSweeps, int blockLength);

// sqrt(Σ(uPrev − u)² / Σ uPrev²) over columns, then rows; uPrev takes u.
double relativeChange(const ColumnMatrix& u, ColumnMatrix& uPrev);

// Denoises the M×N column-major image (M, N ≥ 2) into result (M×N, column
// major), stopping after maxIterations iterations when that is above 0 even
// if the change has not fallen to the tolerance. False, with everything
// released and result untouched, when work memory is short or when `stop`
// (polled before each iteration) said stop.
bool denoiseRof(const double* image, std::ptrdiff_t M, std::ptrdiff_t N, double mu, double tolerance,
                double* result, StopCheck* stop = nullptr, int threads = 1, std::int64_t maxIterations = 0);

// The same for an image whose element (y, x) is image[y·rowStep + x·columnStep]
// (denoiseRof's is rowStep 1, columnStep M; a C-order array's rowStep N,
// columnStep 1).
bool denoiseRofStrided(const double* image, std::ptrdiff_t M, std::ptrdiff_t N, std::ptrdiff_t rowStep,
                       std::ptrdiff_t columnStep, double mu, double tolerance, double* result, StopCheck* stop = nullptr,
                       int threads = 1, std::int64_t maxIterations = 0);

// Denoises the M×N column-major image as denoiseRof on one thread with
// maxIterations = checkpoints[count − 1] (count ≥ 1, checkpoints rising from
// 1), writing u after checkpoints[c] iterations into results[c]; when the
// tolerance ends the iteration earlier, the results still unwritten get its
// last u. False as for denoiseRof.
bool denoiseRofCheckpoints(const double* image, std::ptrdiff_t M, std::ptrdiff_t N, double mu, double tolerance,
                           const int* checkpoints, int count, double* const* results, StopCheck* stop = nullptr);

} // namespace imrestore
