// Per-pixel arrays of a sweep in slab order, and moving images into and out of it.
#pragma once

#include "common/parallel_ranges.h"
#include "nonlocal/sweep_schedule.h"

#include <algorithm>

namespace imrestore {

// Slab position of pixel (i, 0); pixel (i, j) is at rowStart + j·lanes.
inline std::ptrdiff_t slabRowStart(const SweepSchedule& s, std::ptrdiff_t i)
{
    return slabPosition(s, i, 0);
}

// Each of these moves independent pixels, so `threads` share its rows (or
// columns); the values do not depend on their number.
//
// Rows from which a second thread pays off.
const std::ptrdiff_t kSlabRowsPerThread = 64;

// The sweeps' arrays at the start of a call, in one pass over the slab: at
// every pixel x, slab(x) ← u0(x), offset(x) ← mu·f(x) and denominator(x) ←
// mu + scale·Σ_k w_k(x) (mu + Σ_k w_k(x) with `scaled` false), Σ_k w_k from
// the weight sums the schedule keeps; at the padding 0, 0 and 1, so that it
// stays finite. u0 and f are in image addressing.
inline void startSweepSlabs(const SweepSchedule& s, const float* u0, const float* f, float mu, float scale,
                            bool scaled, float* slab, float* offset, float* denominator, int threads)
{
    const std::ptrdiff_t L = s.lanes, bandPositions = s.steps * L;
    // Bands of rows, visited step by step: the lanes' reads stay within a few
    // cache lines of each column, the writes run along the slab.
    forEachRange(s.bands, threads, 1, std::max<std::ptrdiff_t>(1, kSlabRowsPerThread / L),
                 [&](std::ptrdiff_t first, std::ptrdiff_t last, int) {
        for (std::ptrdiff_t band = first; band < last; ++band) {
            const std::ptrdiff_t base = band * bandPositions, firstRow = band * L;
            const float* sum = s.weightSum.get();
            for (std::ptrdiff_t step = 0; step < s.steps; ++step)
                for (std::ptrdiff_t lane = 0; lane < L; ++lane) {
                    const std::ptrdiff_t p = base + step * L + lane, i = firstRow + lane, j = step - lane * s.lag;
                    if (i < s.rows && j >= 0 && j < s.cols) {
                        const std::ptrdiff_t x = i + s.rows * j;
                        slab[p] = u0[x];
                        offset[p] = mu * f[x];
                        denominator[p] = scaled ? mu + scale * sum[p] : mu + sum[p];
                    } else {
                        slab[p] = 0.0f;
                        offset[p] = 0.0f;
                        denominator[p] = 1.0f;
                    }
                }
        }
    });
}

inline void slabToImage(const SweepSchedule& s, const float* slab, float* image, int threads)
{
    forEachRange(s.cols, threads, 1, kSlabRowsPerThread, [&](std::ptrdiff_t first, std::ptrdiff_t last, int) {
        for (std::ptrdiff_t j = first; j < last; ++j)
            for (std::ptrdiff_t i = 0; i < s.rows; ++i)
                image[i + s.rows * j] = slab[slabRowStart(s, i) + j * s.lanes];
    });
}

// offset(x) ← scale·image(x) in slab order.
inline void scaledImageToSlab(const SweepSchedule& s, const float* image, float scale, float* offset, int threads)
{
    forEachRange(s.rows, threads, 1, kSlabRowsPerThread, [&](std::ptrdiff_t first, std::ptrdiff_t last, int) {
        for (std::ptrdiff_t i = first; i < last; ++i) {
            const std::ptrdiff_t start = slabRowStart(s, i);
            for (std::ptrdiff_t j = 0; j < s.cols; ++j)
                offset[start + j * s.lanes] = scale * image[i + s.rows * j];
        }
    });
}

// denominator(x) ← mu + scale·Σ_k w_k(x) in slab order, from the weight sums
// the schedule keeps. With `scaled` false: mu + Σ_k w_k(x).
inline void denominatorsToSlab(const SweepSchedule& s, float mu, float scale, bool scaled, float* denominator,
                               int threads)
{
    forEachRange(s.rows, threads, 1, kSlabRowsPerThread, [&](std::ptrdiff_t first, std::ptrdiff_t last, int) {
        for (std::ptrdiff_t i = first; i < last; ++i) {
            const std::ptrdiff_t start = slabRowStart(s, i);
            const float* sum = s.weightSum.get() + start;
            float* row = denominator + start;
            for (std::ptrdiff_t j = 0; j < s.cols; ++j)
                row[j * s.lanes] = scaled ? mu + scale * sum[j * s.lanes] : mu + sum[j * s.lanes];
        }
    });
}

} // namespace imrestore
