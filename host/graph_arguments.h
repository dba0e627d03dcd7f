// Argument checks shared by the graph solvers' gateways (graphshrink,
// graphsmooth): the parameter vector, array sizes and the neighbour array.
#pragma once

#include "calls/graph_rules.h"
#include "host/gateway.h"
#include "common/threads.h"
#include "nonlocal/graph_view.h"
#include "nonlocal/reused_schedule.h"

#include <cstdint>

// Sizes and settings common to both solvers' parameter vectors:
// [verbose rows cols patchSide windowSide iNbNeigh ...].
struct GraphParams {
    bool verbose;
    std::int32_t rows, cols, slots;
};

// Checks that the parameter vector is a real single vector of at least
// `count` elements whose integer elements (indices in `integers`, ended by −1)
// are finite and fit 32 bits, and that rows, cols ≥ 1, slots ≥ 0 and
// rows·cols < 2^31. Returns the truncated integers in `values`.
inline GraphParams readGraphParams(const char* function, const mxArray* params, int count, const char* layout,
                                   const int* integers, std::int32_t* values)
{
    if (!isRealSingle(params) || mxGetNumberOfElements(params) < static_cast<size_t>(count))
        raiseError(function, Reason::invalidArgument,
                   "PARAMS must be a real single vector of at least %d elements: %s.", count, layout);
    const float* p = static_cast<const float*>(mxGetData(params));
    for (const int* e = integers; *e >= 0; ++e)
        if (!truncateToInt32(p[*e], &values[*e]))
            raiseError(function, Reason::invalidArgument, "PARAMS(%d) must be finite and fit a 32-bit integer.", *e + 1);
    GraphParams r{isVerboseFlag(p[0]), values[1], values[2], values[5]};
    if (const Refusal refusal = checkGraphSize(r.rows, r.cols, r.slots))
        raiseRefusal(function, refusal);
    return r;
}

// Raises inconsistentSizes unless `array` holds at least planes·rows·cols elements.
inline void requirePlanes(const char* function, const mxArray* array, const char* name, double planes,
                          const GraphParams& p)
{
    const double needed = planes * p.rows * p.cols;
    const double held = static_cast<double>(mxGetNumberOfElements(array));
    if (held < needed)
        raiseError(function, Reason::inconsistentSizes, "%s has %.0f elements; %.0f are needed for rows %d, cols %d, iNbNeigh %d.",
                   name, held, needed, p.rows, p.cols, p.slots);
}

// Raises invalidArgument for a neighbour outside the image, or a weight or
// root that is not finite and at least 0, unless the kept layout fits the
// graph (checkGraphEntriesUnlessKept).
inline imrestore::KeptLayout requireGraphEntriesUnlessKept(const char* function,
                                                            const imrestore::GraphInput& graph, int threads,
                                                            GraphPlanesRead read)
{
    imrestore::KeptLayout kept;
    if (const Refusal refusal = checkGraphEntriesUnlessKept(graph, threads, read, &kept))
        raiseRefusal(function, refusal);
    return kept;
}

// Besides its workers and work blocks, a graph solver keeps the last sweep
// layout (nonlocal/reused_schedule.h); all go back when the host clears the
// module.
inline void releaseGraphWork()
{
    imrestore::releaseKeptSweepSchedule();
    releaseKept();
}
inline void releaseGraphWorkWhenCleared() { mexAtExit(releaseGraphWork); }
