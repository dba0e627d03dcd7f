// Nonlocal TV restoration by split Bregman iteration over a weight graph.
//
// Per outer iteration: the divergence of d − b (fixed during the sweeps, so
// computed once for both), two Gauss–Seidel sweeps on u, the shrink with the
// Bregman update, and the change measure when it is reported. u lives in
// slab order during the call (see sweep_schedule.h); d and b stay in the
// host's graph addressing. With two threads or more the steps overlap
// (nonlocal_tv_pipeline.h), with the same results.
#include "nonlocal/graph_solvers.h"
#include "nonlocal/reused_schedule.h"

#include "common/work_memory.h"
#include "nonlocal/nonlocal_tv_pipeline.h"
#include "nonlocal/nonlocal_tv_steps.h"
#include "nonlocal/slab_arrays.h"

#include "common/parallel_ranges.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>

namespace imrestore {

namespace {

// Copies `count` floats from `from` to `to`, unless they are one array.
void copyIfApart(const float* from, float* to, std::size_t count)
{
    if (from != to && count > 0)
        std::memcpy(to, from, count * sizeof(float));
}

// The iterations one step after another; false when `stop` ended them early.
template <int V>
bool iterateTvSerially(const TvState& st, const TvIteration& it, float* scratch)
{
    const SweepSchedule& s = *st.schedule;
    for (std::int64_t n = 0; n < it.nOuter; ++n) {
        for (std::ptrdiff_t band = 0; band < s.bands; ++band)
            divergenceBand<V>(st, band, n, scratch);
        for (int sweep = 0; sweep < 2; ++sweep)
            for (std::ptrdiff_t band = 0; band < s.bands; ++band) {
                if (pollStop(it.stop))
                    return false;
                sweepTvBand(st, it.terms, band);
                if (sweep == 1 && band == 0)
                    st.u[st.originCopy] = st.u[0];
            }
        if (it.report)
            it.report(changeSinceLast(s, st.u, it.uold), it.context);
        for (std::ptrdiff_t band = 0; band < s.bands; ++band)
            shrinkBand<V>(st, band, n, scratch);
    }
    return true;
}

// Pipelined when there are helper buffers and the helper starts; serially otherwise.
template <int V>
bool iterateTv(const TvState& st, const TvIteration& it, float* scratch, float* helperScratch)
{
    if (helperScratch) {
        const PipelineOutcome outcome = iterateTvPipelined<V>(st, it, scratch, helperScratch);
        if (outcome != PipelineOutcome::notStarted)
            return outcome == PipelineOutcome::completed;
    }
    return iterateTvSerially<V>(st, it, scratch);
}

// Whether every root of the graph is finite (then S of zero d and b is 0):
// an exponent field of all ones, plus one, reaches the sign bit.
bool rootsFinite(const GraphInput& graph, int threads)
{
    std::atomic<bool> finite{true};
    forEachRange(graph.slots, threads, 1, 1, [&](std::ptrdiff_t first, std::ptrdiff_t last, int) {
        std::uint32_t overflow = 0;
        for (std::ptrdiff_t k = first; k < last; ++k) {
            const float* root = graph.rootPlane(k);
            for (std::ptrdiff_t p = 0; p < graph.pixels(); ++p) {
                std::uint32_t bits;
                std::memcpy(&bits, root + p, sizeof bits);
                overflow |= (bits & 0x7F800000u) + 0x00800000u;
            }
        }
        if (overflow & 0x80000000u)
            finite.store(false, std::memory_order_relaxed);
    });
    return finite.load();
}

} // namespace

bool solveNonlocalTv(const NonlocalTvFields& fields, const float* f, const GraphInput& graph, KeptLayout kept,
                     const NonlocalTvSettings& given, int threads, ProgressReport report, void* context,
                     StopCheck* stop)
{
    // λ = −0 acts as 0: its shrink threshold 1/λ would be −∞, and every value NaN.
    NonlocalTvSettings settings = given;
    if (settings.lambda == 0.0f)
        settings.lambda = 0.0f;
    const std::size_t pixels = static_cast<std::size_t>(graph.pixels());
    const std::size_t entries = pixels * static_cast<std::size_t>(graph.slots);
    const bool zeroStart = !fields.d0 && !fields.b0;
    if (settings.nOuter <= 0) {
        copyIfApart(fields.u0, fields.u, pixels);
        if (zeroStart) {
            std::fill(fields.d, fields.d + entries, 0.0f);
            std::fill(fields.b, fields.b + entries, 0.0f);
        } else {
            copyIfApart(fields.d0, fields.d, entries);
            copyIfApart(fields.b0, fields.b, entries);
        }
        return true;
    }
    const int workers = std::max(1, threads);
    ReusedSweepSchedule reused;
    if (!reused.obtain(graph, workers, kept))
        return false;
    const SweepSchedule& schedule = reused.get();
    const std::size_t n = static_cast<std::size_t>(schedule.positions);
    const bool helped = threads > 1 && schedule.bands > 1;
    const std::size_t scratchSize = static_cast<std::size_t>(rowScratch(schedule));
    // One more slab position, past the pixels, for the copy of u(0, 0).
    // subtract starts as λ·0, the first S of zero d and b (see below).
    const WorkArray<float> slab(n + 1), offset(n), subtract(n, settings.lambda * 0.0f), denominator(n);
    const WorkArray<float> scratch((helped ? 2 : 1) * scratchSize, 0.0f);
    WorkArray<float> uold;
    if (report)
        uold = WorkArray<float>(n);
    // A start from zero: b starts as zeros in place (the first shrink reads
    // it), and S, zero where the roots are finite, is left in `subtract`;
    // otherwise zero d and b to read.
    WorkArray<float> zeroPlanes;
    const float *d0 = fields.d0, *b0 = fields.b0;
    bool firstDivergenceDone = false;
    if (zeroStart) {
        firstDivergenceDone = rootsFinite(graph, workers);
        if (firstDivergenceDone) {
            zeroPlanes = WorkArray<float>(pixels, 0.0f);   // b0 of every slot
            d0 = fields.d;   // not read: the first divergence is skipped (null when K = 0)
            b0 = zeroPlanes.get();
        } else {
            zeroPlanes = WorkArray<float>(entries, 0.0f);
            d0 = b0 = zeroPlanes.get();
        }
    }
    if (!slab || !offset || !subtract || !denominator || !scratch || (report && !uold) || (zeroStart && !zeroPlanes))
        return false;
    const ImageSteps image = imageSteps(schedule, fields.rowMajor);
    startSweepSlabs(schedule, fields.u0, f, image, settings.mu, settings.lambda, true, slab.get(), offset.get(),
                    denominator.get(), workers);
    slab[n] = 0.0f;
    if (report)
        std::copy(slab.get(), slab.get() + n, uold.get());
    const TvState st{&schedule, &graph, slab.get(), fields.d, fields.b, d0, b0, firstDivergenceDone,
                     settings.lambda, 1.0f / settings.lambda, subtract.get(), static_cast<std::int32_t>(n),
                     &simd::kernels(), settings.nOuter};
    const TvIteration it{{offset.get(), denominator.get()}, settings.nOuter, report, context, uold.get(), stop};
    float* helperScratch = helped ? scratch.get() + scratchSize : nullptr;
    const bool completed = schedule.lanes == kWavefrontLanes
                               ? iterateTv<kWavefrontLanes>(st, it, scratch.get(), helperScratch)
                               : iterateTv<1>(st, it, scratch.get(), helperScratch);
    if (completed)
        slabToImage(schedule, slab.get(), fields.u, image, workers);
    return completed;
}

} // namespace imrestore
