// Nonlocal H1 restoration by Gauss–Seidel sweeps over a weight graph.
#include "nonlocal/graph_solvers.h"
#include "nonlocal/reused_schedule.h"
#include "nonlocal/slab_arrays.h"

namespace imrestore {

bool solveNonlocalH1(float* u, const float* f, const GraphInput& graph, KeptLayout kept, float mu, std::int32_t nOuter,
                     int threads, StopCheck* stop, bool rowMajor)
{
    // With no iterations, u is left as it is and no schedule is built.
    if (nOuter <= 0)
        return true;
    ReusedSweepSchedule reused;
    if (!reused.obtain(graph, threads, kept))
        return false;
    return solveNonlocalH1On(reused.get(), u, f, mu, nOuter, threads, stop, rowMajor);
}

bool solveNonlocalH1On(const SweepSchedule& schedule, float* u, const float* f, float mu, std::int32_t nOuter,
                       int threads, StopCheck* stop, bool rowMajor)
{
    if (nOuter <= 0)
        return true;
    // u, offset and denominator all live in slab order, one entry per schedule position.
    const std::size_t n = static_cast<std::size_t>(schedule.positions);
    const WorkArray<float> slab(n), offset(n), denominator(n);
    // If any allocation fails, u is untouched, since u is written only by slabToImage at the end.
    bool completed = slab && offset && denominator;
    if (completed) {
        const ImageSteps image = imageSteps(schedule, rowMajor);
        // The scale is 1.0 in the λ place, so the λ-weighted terms of the shared sweep reduce to
        // the plain H1 update.
        startSweepSlabs(schedule, u, f, image, mu, 1.0f, false, slab.get(), offset.get(), denominator.get(), threads);
        // Two sweeps per iteration, each polled band by band.
        for (std::int64_t sweep = 0; sweep < 2 * std::int64_t{nOuter} && completed; ++sweep)
            for (std::ptrdiff_t band = 0; band < schedule.bands && completed; ++band) {
                // A stop between bands leaves the partial work in the slab only, so u keeps its
                // input values.
                completed = !pollStop(stop);
                if (completed)
                    sweepBands(schedule, slab.get(), 1.0f, offset.get(), nullptr, denominator.get(), band, band + 1);
            }
        if (completed)
            slabToImage(schedule, slab.get(), u, image, threads);
    }
    return completed;
}

} // namespace imrestore
