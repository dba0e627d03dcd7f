#include "nonlocal/reused_schedule.h"

#include <mutex>
#include <new>
#include <utility>

namespace imrestore {

namespace {

struct Kept {
    std::mutex lock;
    SweepSchedule schedule;
    std::uint64_t generation = 0;   // counts the layouts kept
    std::uint64_t seal = 0;         // the seal of the graph the layout was made for, or 0
};

// Whether `schedule`, kept with `seal`, was made for this sealed graph on the
// vector path in force: a sealed graph never changes, so its layout is as made.
bool madeForSeal(const SweepSchedule& schedule, std::uint64_t seal, const GraphInput& graph)
{
    return graph.seal != 0 && seal == graph.seal && schedule.graphPosition && schedule.rows == graph.rows &&
           schedule.cols == graph.cols && schedule.slots == graph.slots &&
           schedule.sweepWavefront == simd::kernels().sweepWavefront;
}

// Never destroyed, for the host may clear the module after the static
// destructors have run; built in static storage, so that nothing is left on
// the heap once the layout is released.
Kept& kept()
{
    alignas(Kept) static unsigned char storage[sizeof(Kept)];
    static Kept* const instance = new (storage) Kept;
    return *instance;
}

// Moves the kept layout out (an empty one when none is kept), and tells its
// generation and seal.
SweepSchedule takeKept(std::uint64_t* generation = nullptr, std::uint64_t* seal = nullptr)
{
    Kept& k = kept();
    std::lock_guard<std::mutex> guard(k.lock);
    SweepSchedule taken = std::move(k.schedule);
    k.schedule = SweepSchedule{};
    if (generation)
        *generation = k.generation;
    if (seal)
        *seal = k.seal;
    k.seal = 0;
    return taken;
}

} // namespace

KeptLayout keptSweepScheduleFits(const GraphInput& graph, int threads)
{
    Kept& k = kept();
    std::lock_guard<std::mutex> guard(k.lock);
    return {madeForSeal(k.schedule, k.seal, graph) || sweepScheduleFits(k.schedule, graph, threads), k.generation};
}

bool ReusedSweepSchedule::obtain(const GraphInput& graph, int threads, KeptLayout known)
{
    std::uint64_t generation = 0, seal = 0;
    SweepSchedule last = takeKept(&generation, &seal);
    seal_ = graph.seal;
    const bool vouched = known.fits() && known.generation() == generation;
    if (last.graphPosition && (vouched || madeForSeal(last, seal, graph) || sweepScheduleFits(last, graph, threads))) {
        schedule_ = std::move(last);
        return true;
    }
    last = SweepSchedule{};
    return buildSweepSchedule(graph, threads, &schedule_);
}

ReusedSweepSchedule::~ReusedSweepSchedule()
{
    // Larger layouts are not worth their memory between calls.
    if (!schedule_.linkPosition || scheduleBytes(schedule_) > kKeptBytes)
        return;
    Kept& k = kept();
    std::lock_guard<std::mutex> guard(k.lock);
    k.schedule = std::move(schedule_);
    k.seal = seal_;
    ++k.generation;
}

void releaseKeptSweepSchedule()
{
    SweepSchedule released = takeKept();
}

bool sweepScheduleKept()
{
    Kept& k = kept();
    std::lock_guard<std::mutex> guard(k.lock);
    return static_cast<bool>(k.schedule.linkPosition);
}

} // namespace imrestore
