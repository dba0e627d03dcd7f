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

// Each of these moves independent pixels, so `threads` share its bands; the
// values do not depend on their number.
//
// Rows from which a second thread pays off.
const std::ptrdiff_t kSlabRowsPerThread = 64;

// Where pixel (i, j) of an image lies: at i·row + j·column.
struct ImageSteps {
    std::ptrdiff_t row, column;
};

// Image addressing (column-major), or row-major (a C-order array).
inline ImageSteps imageSteps(const SweepSchedule& s, bool rowMajor)
{
    return rowMajor ? ImageSteps{s.cols, 1} : ImageSteps{1, s.rows};
}

// Calls visit(p, x) for every pixel of the band: p its slab position, x its
// index in an image with those steps. Column by column: in image addressing
// the image is read (or written) down one column, a cache line per band;
// row-major, along the band's rows. Meanwhile the slab positions of the
// band's lanes stay within a few lines of each step.
template <class Visit>
inline void forEachBandPixel(const SweepSchedule& s, std::ptrdiff_t band, ImageSteps image, Visit visit)
{
    const std::ptrdiff_t L = s.lanes, firstRow = band * L;
    const std::ptrdiff_t lanesInImage = std::min(L, s.rows - firstRow);
    const std::ptrdiff_t laneStride = s.lag * L + 1;   // from lane r at column j to lane r + 1
    for (std::ptrdiff_t j = 0; j < s.cols; ++j) {
        std::ptrdiff_t p = (band * s.steps + j) * L, x = firstRow * image.row + j * image.column;
        for (std::ptrdiff_t lane = 0; lane < lanesInImage; ++lane, p += laneStride, x += image.row)
            visit(p, x);
    }
}

// Calls pad(p) for every padding position p of the band.
template <class Pad>
inline void forEachBandPadding(const SweepSchedule& s, std::ptrdiff_t band, Pad pad)
{
    const std::ptrdiff_t L = s.lanes, base = band * s.steps * L;
    const std::ptrdiff_t lanesInImage = std::min(L, s.rows - band * L);
    for (std::ptrdiff_t lane = 0; lane < L; ++lane) {
        // A lane inside the image holds its row's pixels at steps [lane·lag, lane·lag + cols).
        const std::ptrdiff_t first = lane < lanesInImage ? lane * s.lag : s.steps;
        const std::ptrdiff_t last = lane < lanesInImage ? first + s.cols : s.steps;
        for (std::ptrdiff_t step = 0; step < first; ++step)
            pad(base + step * L + lane);
        for (std::ptrdiff_t step = last; step < s.steps; ++step)
            pad(base + step * L + lane);
    }
}

// Calls work(band) for every band, `threads` sharing them.
template <class Work>
inline void forEachBand(const SweepSchedule& s, int threads, Work work)
{
    forEachRange(s.bands, threads, 1, std::max<std::ptrdiff_t>(1, kSlabRowsPerThread / s.lanes),
                 [&](std::ptrdiff_t first, std::ptrdiff_t last, int) {
                     for (std::ptrdiff_t band = first; band < last; ++band)
                         work(band);
                 });
}

// The sweeps' arrays at the start of a call, in one pass over the slab: at
// every pixel x, slab(x) ← u0(x), offset(x) ← mu·f(x) and denominator(x) ←
// mu + scale·Σ_k w_k(x) (mu + Σ_k w_k(x) with `scaled` false), Σ_k w_k from
// the weight sums the schedule keeps; at the padding 0, 0 and 1, so that it
// stays finite. u0 and f lie as `image` says.
inline void startSweepSlabs(const SweepSchedule& s, const float* u0, const float* f, ImageSteps image, float mu,
                            float scale, bool scaled, float* slab, float* offset, float* denominator, int threads)
{
    const float* sum = s.weightSum.get();
    forEachBand(s, threads, [&](std::ptrdiff_t band) {
        forEachBandPadding(s, band, [&](std::ptrdiff_t p) {
            slab[p] = 0.0f;
            offset[p] = 0.0f;
            denominator[p] = 1.0f;
        });
        if (scaled)
            forEachBandPixel(s, band, image, [&](std::ptrdiff_t p, std::ptrdiff_t x) {
                slab[p] = u0[x];
                offset[p] = mu * f[x];
                denominator[p] = mu + scale * sum[p];
            });
        else
            forEachBandPixel(s, band, image, [&](std::ptrdiff_t p, std::ptrdiff_t x) {
                slab[p] = u0[x];
                offset[p] = mu * f[x];
                denominator[p] = mu + sum[p];
            });
    });
}

// The pixels of the slab into an image that lies as `steps` says.
inline void slabToImage(const SweepSchedule& s, const float* slab, float* image, ImageSteps steps, int threads)
{
    forEachBand(s, threads, [&](std::ptrdiff_t band) {
        forEachBandPixel(s, band, steps, [&](std::ptrdiff_t p, std::ptrdiff_t x) { image[x] = slab[p]; });
    });
}

} // namespace imrestore
