#include "tv/rof_denoise.h"

#include "common/parallel_ranges.h"
#include "common/progress.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>
#include <memory>
#include <new>
#include <vector>

namespace imrestore {

namespace {

// Columns from which a second thread pays off in a per-pixel pass.
const std::ptrdiff_t kColumnsPerThread = 32;

// Calls pass(first, last) for ranges of [0, columns) on the fields' threads.
template <class Pass>
void forEachColumn(const RofFields& s, std::ptrdiff_t columns, Pass pass)
{
    forEachRange(columns, s.threads, 1, kColumnsPerThread,
                 [&](std::ptrdiff_t first, std::ptrdiff_t last, int) { pass(first, last); });
}

// The split and Bregman terms B of pixel (x, y) in their order, the terms
// that reach outside the grid left out; the first present term starts the sum.
double divergenceAt(const RofFields& s, std::ptrdiff_t x, std::ptrdiff_t y)
{
    const std::ptrdiff_t N = s.u.columns, M = s.u.rows;
    const bool left = x > 0, right = x < N - 1, up = y > 0, down = y < M - 1;
    const double terms[8] = {left ? s.dx.column[x - 1][y] : 0.0, right ? s.dx.column[x][y] : 0.0,
                             up ? s.dy.column[x][y - 1] : 0.0,   down ? s.dy.column[x][y] : 0.0,
                             left ? s.bx.column[x - 1][y] : 0.0, right ? s.bx.column[x][y] : 0.0,
                             up ? s.by.column[x][y - 1] : 0.0,   down ? s.by.column[x][y] : 0.0};
    const bool present[8] = {left, right, up, down, left, right, up, down};
    const bool plus[8] = {true, false, true, false, false, true, false, true};
    bool started = false;
    double sum = 0.0;
    for (int t = 0; t < 8; ++t) {
        if (!present[t])
            continue;
        if (!started)
            sum = plus[t] ? terms[t] : -terms[t];
        else
            sum = plus[t] ? sum + terms[t] : sum - terms[t];
        started = true;
    }
    return sum;
}

// The update of a border or corner pixel: k present neighbours, divided by μ + k·λ.
void updateBorderPixel(RofFields& s, std::ptrdiff_t x, std::ptrdiff_t y, double mu, double lambda)
{
    const std::ptrdiff_t N = s.u.columns, M = s.u.rows;
    double* const* u = s.u.column;
    const bool present[4] = {x < N - 1, x > 0, y < M - 1, y > 0};
    const double neighbour[4] = {present[0] ? u[x + 1][y] : 0.0, present[1] ? u[x - 1][y] : 0.0,
                                 present[2] ? u[x][y + 1] : 0.0, present[3] ? u[x][y - 1] : 0.0};
    int k = 0;
    double sum = 0.0;
    for (int n = 0; n < 4; ++n) {
        if (!present[n])
            continue;
        sum = k == 0 ? neighbour[n] : sum + neighbour[n];
        ++k;
    }
    double value = divergenceAt(s, x, y) + sum;
    value = value * lambda;
    value = value + s.scaledData.column[x][y];
    u[x][y] = value / (mu + k * lambda);
}

// B of the inner pixels of column x (0 < x < N − 1), the terms of each pixel in order.
void splitTermsOfColumn(RofFields& s, std::ptrdiff_t x)
{
    const std::ptrdiff_t M = s.u.rows;
    const double* __restrict dxLeft = s.dx.column[x - 1];
    const double* __restrict dxHere = s.dx.column[x];
    const double* __restrict dy = s.dy.column[x];
    const double* __restrict bxLeft = s.bx.column[x - 1];
    const double* __restrict bxHere = s.bx.column[x];
    const double* __restrict by = s.by.column[x];
    double* __restrict out = s.divergence.column[x];
    for (std::ptrdiff_t y = 1; y < M - 1; ++y) {
        double b = dxLeft[y] - dxHere[y];
        b = b + dy[y - 1];
        b = b - dy[y];
        b = b - bxLeft[y];
        b = b + bxHere[y];
        b = b - by[y - 1];
        b = b + by[y];
        out[y] = b;
    }
}

// The inner pixels of columns [x0, x0 + L) in column-by-column order, run as
// a wavefront: lane r takes column x0 + r, one row behind lane r − 1, so at
// each step every lane finds its left and upper neighbours already updated
// and its right and lower ones not yet, as in the column-by-column order.
// last[r] is the value lane r wrote last (its upper neighbour next).
// Lane r runs kSkew rows behind lane r − 1, so that the left neighbour a lane
// needs was computed kSkew steps earlier and the lanes' dependence chains overlap.
const int kSkew = 2;

// Steps a band runs between two looks at the band to its left; bands per
// thread, and image rows, from which the bands of a sweep share the threads.
const std::ptrdiff_t kLinkedSteps = 64;
const std::ptrdiff_t kBandsPerThread = 4;
const std::ptrdiff_t kRowsForLinkedBands = 64;

// How a band follows the band to its left when bands run on several
// threads: lane 0 reads the left band's last column, written kSkew·(8 − 1)
// steps after the same row of its own first lane, and the left band reads
// lane 0's column as it was before the sweep. So lane 0 takes step t once
// the left band has finished t + 1 + kSkew·7 of its steps (all of them at the
// end), and the band publishes the steps it has finished.
struct BandLink {
    const Progress* left = nullptr;   // null: the left band is finished
    std::int64_t leftSteps = 0;       // steps of the left band
    Progress* own = nullptr;          // null: nobody follows
};

template <int L>
void sweepInnerBand(RofFields& s, std::ptrdiff_t x0, double lambda, double reciprocal, const BandLink& link)
{
    const std::ptrdiff_t M = s.u.rows;
    // newColumnMatrix lays the columns out one after another, so lane r's
    // pixel at step t, (x0 + r, 1 + t − kSkew·r), lies r·(M − kSkew) elements
    // after lane 0's: one moving pointer per array serves every lane.
    const std::ptrdiff_t stride = M - kSkew;
    double* u = s.u.column[x0] + 1;
    const double* divergence = s.divergence.column[x0] + 1;
    const double* data = s.scaledData.column[x0] + 1;
    // below[r]: the value lane r wrote last (its upper neighbour next);
    // recent[r][0] and recent[r][1]: lane r's values of the last two steps
    // (anything where it was idle), of which lane r + 1 takes the older as its
    // left neighbour.
    double below[L], recent[L][2] = {};
    for (int r = 0; r < L; ++r)
        below[r] = s.u.column[x0 + r][0];
    auto update = [&](int r, std::ptrdiff_t t, const double* up, const double (*lanes)[2]) {
        double* here = u + t + r * stride;
        const double left = r == 0 ? here[-M] : lanes[r - 1][1];
        double sum = here[M] + left;
        sum = sum + here[1];
        sum = sum + up[r];
        double next = divergence[t + r * stride] + sum;
        next = next * lambda;
        next = next + data[t + r * stride];
        next = next * reciprocal;
        *here = next;
        return next;
    };
    // Lane r starts kSkew·r steps after lane 0: the lanes enter during the
    // first `fill` steps and leave during the last.
    const std::ptrdiff_t rows = M - 2, fill = kSkew * (L - 1), steps = rows + fill;
    // Before steps up to `end` (exclusive): the left band far enough; after
    // them: tell the band to the right.
    auto awaitLeft = [&](std::ptrdiff_t end) {
        if (link.left)
            link.left->await(std::min<std::int64_t>(link.leftSteps, end + kSkew * 7));
    };
    auto publish = [&](std::ptrdiff_t done) {
        if (link.own)
            link.own->publish(done);
    };
    // A step at which some lanes are above or below the inner rows.
    auto partialStep = [&](std::ptrdiff_t t) {
        awaitLeft(t + 1);
        double next[L] = {};
        for (int r = 0; r < L; ++r)
            if (t - kSkew * r >= 0 && t - kSkew * r < rows)
                below[r] = next[r] = update(r, t, below, recent);
        for (int r = 0; r < L; ++r) {
            recent[r][1] = recent[r][0];
            recent[r][0] = next[r];
        }
        publish(t + 1);
    };
    // Steps [first, last), at which every lane is inside the inner rows: the
    // lanes' values in locals that stay in registers.
    auto steadySteps = [&](std::ptrdiff_t first, std::ptrdiff_t last) {
        double up[L], lanes[L][2];
        for (int r = 0; r < L; ++r) {
            up[r] = below[r];
            lanes[r][0] = recent[r][0];
            lanes[r][1] = recent[r][1];
        }
        for (std::ptrdiff_t chunk = first; chunk < last; chunk += kLinkedSteps) {
            const std::ptrdiff_t end = std::min(last, chunk + kLinkedSteps);
            awaitLeft(end);
            for (std::ptrdiff_t t = chunk; t < end; ++t) {
#pragma GCC unroll 8
                for (int r = 0; r < L; ++r)
                    up[r] = update(r, t, up, lanes);
#pragma GCC unroll 8
                for (int r = 0; r < L; ++r) {
                    lanes[r][1] = lanes[r][0];
                    lanes[r][0] = up[r];
                }
            }
            publish(end);
        }
        for (int r = 0; r < L; ++r) {
            below[r] = up[r];
            recent[r][0] = lanes[r][0];
            recent[r][1] = lanes[r][1];
        }
    };
    for (std::ptrdiff_t t = 0; t < fill; ++t)
        partialStep(t);
    if (rows > fill)
        steadySteps(fill, rows);
    for (std::ptrdiff_t t = std::max(fill, rows); t < steps; ++t)
        partialStep(t);
}

const int kSweepLanes = 8;

// Band b of the inner pixels: columns 1 + 8b on, eight or the last fewer.
void sweepBand(RofFields& s, std::ptrdiff_t band, double lambda, double reciprocal, const BandLink& link)
{
    static_assert(kSweepLanes == 8, "the switch below covers bands of up to 8 columns");
    const std::ptrdiff_t x0 = 1 + kSweepLanes * band;
    switch (std::min<std::ptrdiff_t>(kSweepLanes, s.u.columns - 1 - x0)) {
    case 8: sweepInnerBand<8>(s, x0, lambda, reciprocal, link); break;
    case 7: sweepInnerBand<7>(s, x0, lambda, reciprocal, link); break;
    case 6: sweepInnerBand<6>(s, x0, lambda, reciprocal, link); break;
    case 5: sweepInnerBand<5>(s, x0, lambda, reciprocal, link); break;
    case 4: sweepInnerBand<4>(s, x0, lambda, reciprocal, link); break;
    case 3: sweepInnerBand<3>(s, x0, lambda, reciprocal, link); break;
    case 2: sweepInnerBand<2>(s, x0, lambda, reciprocal, link); break;
    default: sweepInnerBand<1>(s, x0, lambda, reciprocal, link); break;
    }
}

// The inner pixels, bands of kSweepLanes columns from left to right. On
// several threads each takes the next band in order and follows the band to
// its left row by row (BandLink): bands finish in order, so a band's left
// neighbour is always finished or being swept, and a thread that runs alone
// simply sweeps them all.
void sweepInnerBands(RofFields& s, double lambda, double reciprocal)
{
    const std::ptrdiff_t N = s.u.columns, M = s.u.rows;
    const std::ptrdiff_t bands = N > 2 ? (N - 2 + kSweepLanes - 1) / kSweepLanes : 0;
    const int threads = static_cast<int>(std::min<std::ptrdiff_t>(s.threads, bands / kBandsPerThread));
    std::unique_ptr<Progress[]> progress;
    if (threads > 1 && M >= kRowsForLinkedBands)
        progress.reset(new (std::nothrow) Progress[static_cast<std::size_t>(bands)]);
    if (!progress) {
        for (std::ptrdiff_t band = 0; band < bands; ++band)
            sweepBand(s, band, lambda, reciprocal, BandLink{});
        return;
    }
    const std::int64_t fullBandSteps = (M - 2) + kSkew * (kSweepLanes - 1);
    std::atomic<std::ptrdiff_t> nextBand{0};
    forEachRange(threads, threads, 1, 1, [&](std::ptrdiff_t, std::ptrdiff_t, int) {
        for (std::ptrdiff_t band = nextBand++; band < bands; band = nextBand++)
            sweepBand(s, band, lambda, reciprocal,
                      BandLink{band > 0 ? &progress[band - 1] : nullptr, fullBandSteps, &progress[band]});
    });
}

double softThreshold(double e, double tau, double negativeTau)
{
    if (tau < e)
        return e - tau;
    if (e < negativeTau)
        return e + tau;
    return 0.0;
}

} // namespace

void splitTerms(RofFields& s)
{
    forEachColumn(s, s.u.columns - 2, [&](std::ptrdiff_t first, std::ptrdiff_t last) {
        for (std::ptrdiff_t x = 1 + first; x < 1 + last; ++x)
            splitTermsOfColumn(s, x);
    });
}

void gaussSeidelSweep(RofFields& s, double mu, double lambda)
{
    splitTerms(s);
    sweepWithSplitTerms(s, mu, lambda);
}

void sweepWithSplitTerms(RofFields& s, double mu, double lambda)
{
    const std::ptrdiff_t N = s.u.columns, M = s.u.rows;
    const double reciprocal = 1.0 / (mu + 4.0 * lambda);
    sweepInnerBands(s, lambda, reciprocal);
    for (std::ptrdiff_t y = 1; y < M - 1; ++y)
        updateBorderPixel(s, 0, y, mu, lambda);
    for (std::ptrdiff_t y = 1; y < M - 1; ++y)
        updateBorderPixel(s, N - 1, y, mu, lambda);
    for (std::ptrdiff_t x = 1; x < N - 1; ++x)
        updateBorderPixel(s, x, 0, mu, lambda);
    for (std::ptrdiff_t x = 1; x < N - 1; ++x)
        updateBorderPixel(s, x, M - 1, mu, lambda);
    updateBorderPixel(s, 0, 0, mu, lambda);
    updateBorderPixel(s, N - 1, 0, mu, lambda);
    updateBorderPixel(s, 0, M - 1, mu, lambda);
    updateBorderPixel(s, N - 1, M - 1, mu, lambda);
}

void simd::rofShrinkScalar(const RofShrink& a, Range first, Range last)
{
    for (Range y = first; y < last; ++y) {
        const double sx = (a.right[y] - a.here[y]) + a.bx[y];
        const double sy = (a.here[y + 1] - a.here[y]) + a.by[y];
        const double s2 = sx * sx + sy * sy;
        if (a.tauSquared > s2) {
            a.dx[y] = 0.0;
            a.dy[y] = 0.0;
        } else {
            const double norm = std::sqrt(s2);
            const double q = (norm - a.tau) / norm;
            a.dx[y] = q * sx;
            a.dy[y] = q * sy;
        }
    }
}

void shrinkGradient(RofFields& s, double lambda)
{
    const std::ptrdiff_t N = s.u.columns, M = s.u.rows;
    const double tau = 1.0 / lambda, tauSquared = tau * tau, negativeTau = -1.0 / lambda;
    double* const* u = s.u.column;
    forEachColumn(s, N - 1, [&](std::ptrdiff_t first, std::ptrdiff_t last) {
        for (std::ptrdiff_t x = first; x < last; ++x) {
            const simd::RofShrink column{u[x],           u[x + 1],       s.bx.column[x], s.by.column[x],
                                         s.dx.column[x], s.dy.column[x], tau,            tauSquared};
            s.kernels->rofShrink(column, 0, M - 1);
        }
    });
    for (std::ptrdiff_t x = 0; x < N - 1; ++x)
        s.dx.column[x][M - 1] = softThreshold((u[x + 1][M - 1] - u[x][M - 1]) + s.bx.column[x][M - 1], tau, negativeTau);
    for (std::ptrdiff_t y = 0; y < M - 1; ++y)
        s.dy.column[N - 1][y] = softThreshold((u[N - 1][y + 1] - u[N - 1][y]) + s.by.column[N - 1][y], tau, negativeTau);
}

void updateBregmanX(RofFields& s)
{
    forEachColumn(s, s.bx.columns, [&](std::ptrdiff_t first, std::ptrdiff_t last) {
        for (std::ptrdiff_t x = first; x < last; ++x) {
            const double* __restrict here = s.u.column[x];
            const double* __restrict right = s.u.column[x + 1];
            const double* __restrict dx = s.dx.column[x];
            double* __restrict bx = s.bx.column[x];
            for (std::ptrdiff_t y = 0; y < s.bx.rows; ++y)
                bx[y] = bx[y] + ((right[y] - here[y]) - dx[y]);
        }
    });
}

void updateBregmanY(RofFields& s)
{
    forEachColumn(s, s.by.columns, [&](std::ptrdiff_t first, std::ptrdiff_t last) {
        for (std::ptrdiff_t x = first; x < last; ++x) {
            const double* __restrict here = s.u.column[x];
            const double* __restrict dy = s.dy.column[x];
            double* __restrict by = s.by.column[x];
            for (std::ptrdiff_t y = 0; y < s.by.rows; ++y)
                by[y] = by[y] + ((here[y + 1] - here[y]) - dy[y]);
        }
    });
}

namespace {

// shrinkAndUpdate's work on column x: the shrink (the isotropic one and the
// column's scalar soft thresholds), then the Bregman updates of its bx and by.
void shrinkAndUpdateColumn(RofFields& s, std::ptrdiff_t x, double tau, double tauSquared, double negativeTau)
{
    const std::ptrdiff_t N = s.u.columns, M = s.u.rows;
    const double* __restrict here = s.u.column[x];
    double* __restrict dy = s.dy.column[x];
    double* __restrict by = s.by.column[x];
    if (x < N - 1) {
        const double* __restrict right = s.u.column[x + 1];
        double* __restrict dx = s.dx.column[x];
        double* __restrict bx = s.bx.column[x];
        s.kernels->rofShrink({here, right, bx, by, dx, dy, tau, tauSquared}, 0, M - 1);
        dx[M - 1] = softThreshold((right[M - 1] - here[M - 1]) + bx[M - 1], tau, negativeTau);
        for (std::ptrdiff_t y = 0; y < M; ++y)
            bx[y] = bx[y] + ((right[y] - here[y]) - dx[y]);
    } else {
        for (std::ptrdiff_t y = 0; y < M - 1; ++y)
            dy[y] = softThreshold((here[y + 1] - here[y]) + by[y], tau, negativeTau);
    }
    for (std::ptrdiff_t y = 0; y < M - 1; ++y)
        by[y] = by[y] + ((here[y + 1] - here[y]) - dy[y]);
}

} // namespace

void shrinkAndUpdate(RofFields& s, double lambda)
{
    const std::ptrdiff_t N = s.u.columns;
    const double tau = 1.0 / lambda, tauSquared = tau * tau, negativeTau = -1.0 / lambda;
    // One range (a small image): column by column, nothing left over.
    if (std::min<std::ptrdiff_t>(s.threads, N / kColumnsPerThread) <= 1) {
        for (std::ptrdiff_t x = 0; x < N; ++x) {
            shrinkAndUpdateColumn(s, x, tau, tauSquared, negativeTau);
            if (x > 0 && x < N - 1)
                splitTermsOfColumn(s, x);
        }
        return;
    }
    // A column's split terms need the column to its left finished: a range
    // leaves those of its first column until every range is done.
    std::vector<std::ptrdiff_t> leftOver(static_cast<std::size_t>(std::max(1, s.threads)), 0);
    forEachRange(N, s.threads, 1, kColumnsPerThread, [&](std::ptrdiff_t first, std::ptrdiff_t last, int w) {
        for (std::ptrdiff_t x = first; x < last; ++x) {
            shrinkAndUpdateColumn(s, x, tau, tauSquared, negativeTau);
            if (x > first && x < N - 1)
                splitTermsOfColumn(s, x);
        }
        leftOver[static_cast<std::size_t>(w)] = first;
    });
    for (std::ptrdiff_t x : leftOver)
        if (x > 0 && x < N - 1)
            splitTermsOfColumn(s, x);
}

void bregmanBlock(RofFields& s, double mu, double lambda, int innerSweeps, int blockLength)
{
    for (int iteration = 0; iteration < blockLength; ++iteration) {
        for (int sweep = 0; sweep < innerSweeps; ++sweep) {
            gaussSeidelSweep(s, mu, lambda);
            shrinkGradient(s, lambda);
        }
        updateBregmanX(s);
        updateBregmanY(s);
    }
}

double relativeChange(const ColumnMatrix& u, ColumnMatrix& uPrev)
{
    double previous = 0.0, change = 0.0;
    for (std::ptrdiff_t x = 0; x < u.columns; ++x)
        for (std::ptrdiff_t y = 0; y < u.rows; ++y) {
            const double p = uPrev.column[x][y];
            previous = previous + p * p;
            const double e = p - u.column[x][y];
            change = change + e * e;
            uPrev.column[x][y] = u.column[x][y];
        }
    return std::sqrt(change / previous);
}

namespace {

// u ← f and scaledData ← μ·f, column by column; a row-major image is read
// in blocks of kStartBlock columns, a cache line of each row at a time.
const std::ptrdiff_t kStartBlock = 8;

void startFields(RofFields& s, const double* image, std::ptrdiff_t rowStep, std::ptrdiff_t columnStep, double mu)
{
    const std::ptrdiff_t N = s.u.columns, M = s.u.rows;
    forEachRange(N, s.threads, kStartBlock, kColumnsPerThread, [&](std::ptrdiff_t first, std::ptrdiff_t last, int) {
        if (rowStep == 1) {
            for (std::ptrdiff_t x = first; x < last; ++x) {
                const double* __restrict f = image + x * columnStep;
                double* __restrict u = s.u.column[x];
                double* __restrict scaled = s.scaledData.column[x];
                for (std::ptrdiff_t y = 0; y < M; ++y) {
                    u[y] = f[y];
                    scaled[y] = mu * f[y];
                }
            }
            return;
        }
        for (std::ptrdiff_t x0 = first; x0 < last; x0 += kStartBlock) {
            const std::ptrdiff_t width = std::min(kStartBlock, last - x0);
            double* u[kStartBlock];
            double* scaled[kStartBlock];
            for (std::ptrdiff_t l = 0; l < width; ++l) {
                u[l] = s.u.column[x0 + l];
                scaled[l] = s.scaledData.column[x0 + l];
            }
            for (std::ptrdiff_t y = 0; y < M; ++y) {
                const double* row = image + y * rowStep + x0 * columnStep;
                for (std::ptrdiff_t l = 0; l < width; ++l) {
                    const double f = row[l * columnStep];
                    u[l][y] = f;
                    scaled[l][y] = mu * f;
                }
            }
        }
    });
}

} // namespace

bool denoiseRof(const double* image, std::ptrdiff_t M, std::ptrdiff_t N, double mu, double tolerance,
                double* result, StopCheck* stop, int threads, std::int64_t maxIterations)
{
    return denoiseRofStrided(image, M, N, 1, M, mu, tolerance, result, stop, threads, maxIterations);
}

namespace {

// The iteration of denoiseRofStrided; afterIteration(done, u) runs after
// each iteration. False when work memory is short or `stop` said stop; else
// s.u holds the result.
template <class AfterIteration>
bool iterateRof(RofFields& s, const double* image, std::ptrdiff_t M, std::ptrdiff_t N, std::ptrdiff_t rowStep,
                std::ptrdiff_t columnStep, double mu, double tolerance, StopCheck* stop, std::int64_t maxIterations,
                AfterIteration afterIteration)
{
    const double lambda = 2.0 * mu;
    ColumnMatrix uPrev{};
    // Zeroing fresh memory for a large image takes a while: polled between
    // the fields. u and μ·f are written whole before they are read; the
    // split terms of the zero split and Bregman fields are zero.
    const struct {
        std::ptrdiff_t columns, rows;
        ColumnMatrix* matrix;
        bool zeroed;
    } fields[] = {{N, M, &s.u, false},      {N - 1, M, &s.dx, true}, {N, M - 1, &s.dy, true},
                  {N - 1, M, &s.bx, true},  {N, M - 1, &s.by, true}, {N, M, &uPrev, true},
                  {N, M, &s.scaledData, false}, {N, M, &s.divergence, true}};
    for (const auto& field : fields)
        if (pollStop(stop) || !newColumnMatrix(field.columns, field.rows, field.matrix, field.zeroed))
            return false;
    startFields(s, image, rowStep, columnStep, mu);
    // Blocks of five iterations, each iteration polled: one block is five
    // blocks of one.
    std::int64_t done = 0, blocksSinceSmallest = 0;
    double smallest = std::numeric_limits<double>::infinity();
    const bool limited = maxIterations > 0;
    for (;;) {
        for (int iteration = 0; iteration < 5 && !(limited && done == maxIterations); ++iteration) {
            if (pollStop(stop))
                return false;
            // One iteration of bregmanBlock, whose shrink pass leaves the
            // next sweep's split terms.
            sweepWithSplitTerms(s, mu, lambda);
            shrinkAndUpdate(s, lambda);
            ++done;
            afterIteration(done, s.u);
        }
        if (limited && done == maxIterations)
            return true;
        const double change = relativeChange(s.u, uPrev);
        if (!(change > tolerance))
            return true;
        // A change that stopped falling: the iterates go round a cycle.
        if (change < smallest) {
            smallest = change;
            blocksSinceSmallest = 0;
        } else if (++blocksSinceSmallest == kRofStallBlocks) {
            return true;
        }
    }
}

void copyColumns(const ColumnMatrix& u, double* result)
{
    for (std::ptrdiff_t x = 0; x < u.columns; ++x)
        std::copy(u.column[x], u.column[x] + u.rows, result + u.rows * x);
}

} // namespace

bool denoiseRofStrided(const double* image, std::ptrdiff_t M, std::ptrdiff_t N, std::ptrdiff_t rowStep,
                       std::ptrdiff_t columnStep, double mu, double tolerance, double* result, StopCheck* stop,
                       int threads, std::int64_t maxIterations)
{
    RofFields s{};
    s.threads = threads;
    if (!iterateRof(s, image, M, N, rowStep, columnStep, mu, tolerance, stop, maxIterations,
                    [](std::int64_t, const ColumnMatrix&) {}))
        return false;
    copyColumns(s.u, result);
    return true;
}

bool denoiseRofCheckpoints(const double* image, std::ptrdiff_t M, std::ptrdiff_t N, double mu, double tolerance,
                           const int* checkpoints, int count, double* const* results, StopCheck* stop)
{
    RofFields s{};
    int next = 0;
    if (!iterateRof(s, image, M, N, 1, M, mu, tolerance, stop, checkpoints[count - 1],
                    [&](std::int64_t done, const ColumnMatrix& u) {
                        if (next < count && done == checkpoints[next])
                            copyColumns(u, results[next++]);
                    }))
        return false;
    for (; next < count; ++next)
        copyColumns(s.u, results[next]);
    return true;
}

} // namespace imrestore
