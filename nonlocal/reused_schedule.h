// The sweep layout kept from one call to the next.
//
// A loop of short graphshrink or graphsmooth calls over one graph (each call
// continuing the last) would otherwise lay the same graph out again in every
// call, at the cost of several sweeps. The last layout is kept, and a call
// whose graph it fits exactly (sweepScheduleFits) uses it as it is. A sealed
// graph (graph_view.h) that the kept layout was made for needs no comparison.
#pragma once

#include "nonlocal/sweep_schedule.h"

#include <cstdint>

namespace imrestore {

// What a solver's caller knows of the kept layout: nothing yet
// (KeptLayout::unchecked), or that keptSweepScheduleFits found the kept
// layout of one generation to fit this graph earlier in the same call. A
// solver takes that layout without comparing it again only if it is still
// the one kept: calls on other threads may have replaced it meanwhile.
class KeptLayout {
public:
    static const KeptLayout unchecked;

    KeptLayout() = default;
    KeptLayout(bool fits, std::uint64_t generation) : fits_(fits), generation_(generation) {}
    bool fits() const { return fits_; }
    std::uint64_t generation() const { return generation_; }

private:
    bool fits_ = false;
    std::uint64_t generation_ = 0;
};
inline const KeptLayout KeptLayout::unchecked{};

// Whether the kept layout fits the graph (sweepScheduleFits, or the graph's
// seal is the kept layout's), which also tells that every neighbour lies
// inside the image. A gateway asks before it
// checks the neighbours' range, which a graph that fits does not need.
KeptLayout keptSweepScheduleFits(const GraphInput& graph, int threads);

// The layout of one call: obtained from the kept one or built, and kept for
// the next call when it goes out of scope.
class ReusedSweepSchedule {
public:
    ReusedSweepSchedule() = default;
    ReusedSweepSchedule(const ReusedSweepSchedule&) = delete;
    ReusedSweepSchedule& operator=(const ReusedSweepSchedule&) = delete;
    ~ReusedSweepSchedule();

    // The kept layout if it fits the graph (compared unless `known` says
    // that this very layout fits or it was made for the graph's seal), else a new one (the kept one is released first, so that its
    // memory serves the new one). False when memory is short.
    bool obtain(const GraphInput& graph, int threads, KeptLayout known = KeptLayout::unchecked);

    const SweepSchedule& get() const { return schedule_; }

private:
    SweepSchedule schedule_;
    std::uint64_t seal_ = 0;   // the seal of the graph it is for, kept with it
};

// Releases the kept layout (the gateways do when the host clears them).
void releaseKeptSweepSchedule();

// Whether a layout is kept, for tests.
bool sweepScheduleKept();

} // namespace imrestore
