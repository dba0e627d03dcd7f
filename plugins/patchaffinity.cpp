// patchaffinity: the sparse symmetric nonlocal-means affinity of an image.
//
// Interface:
//   W = patchaffinity(image, h [, patchRadius [, searchRadius]])
//     image         real full double M×N
//     h             filtering parameter, finite, not 0
//     patchRadius   p, patches (2p+1)×(2p+1), 0 ≤ p < M, N (default 3)
//     searchRadius  t, windows (2t+1)×(2t+1), t ≥ 0 (default 6)
//   W             sparse double n×n, n = M·N, unit diagonal
// Two further arguments are accepted and not read.
#include "host/gateway.h"
#include "host/interrupt.h"
#include "affinity/patch_affinity.h"
#include "calls/affinity_rules.h"
#include "common/threads.h"
#include "host/results.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

using namespace imrestore;

namespace {

const char* const kFunction = "patchaffinity";

} // namespace

void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[])
{
    releaseKeptWhenCleared();
    static_assert(sizeof(mwIndex) == sizeof(std::int64_t), "sparse indices are 64-bit here");
    requireArgumentCounts(kFunction, nrhs, 1, 6, "At least one inputs required.", "Too many inputs required.", nlhs, 1,
                          "One output required.");
    if (nlhs < 1)
        raiseError(kFunction, Reason::notEnoughOutputs, "One output required.");
    if (nrhs < 2)
        raiseError(kFunction, Reason::notEnoughInputs, "patchaffinity needs the filtering parameter h as argument 2.");
    const mxArray* image = prhs[0];
    if (!isRealFullDouble(image) || mxIsEmpty(image))
        raiseError(kFunction, Reason::invalidArgument, "IMAGE (argument 1) must be a real, full, non-empty double matrix.");
    if (mxGetNumberOfDimensions(image) > 2)
        raiseError(kFunction, Reason::invalidArgument,
                   "IMAGE (argument 1) has %lu dimensions; patchaffinity takes one M by N matrix: denoise each "
                   "channel separately.",
                   static_cast<unsigned long>(mxGetNumberOfDimensions(image)));
    const double h = readNumericScalar(kFunction, prhs[1], "H (argument 2)");
    if (const Refusal refusal = checkAffinityH(h, "H (argument 2)"))
        raiseRefusal(kFunction, refusal);
    int radii[2] = {3, 6};   // p, t
    static const char* const radiusNames[2] = {"PATCHRADIUS (argument 3)", "SEARCHRADIUS (argument 4)"};
    for (int r = 0; r < 2 && r + 2 < nrhs; ++r)
        if (const Refusal refusal = checkAffinityRadius(readNumericScalar(kFunction, prhs[r + 2], radiusNames[r]),
                                                        radiusNames[r], &radii[r]))
            raiseRefusal(kFunction, refusal);
    const int p = radii[0], t = radii[1];
    const std::ptrdiff_t M = static_cast<std::ptrdiff_t>(mxGetM(image)), N = static_cast<std::ptrdiff_t>(mxGetN(image));
    // The matrix holds exactly the entries its windows have (the image border
    // cuts them), and asks the host for that much room.
    std::int64_t entries = 0;
    if (const Refusal refusal = checkAffinitySize(M, N, p, t, &entries))
        raiseRefusal(kFunction, refusal);

    // The host would zero-fill a sparse matrix of this capacity (seconds
    // for a large image, and no Ctrl-C meanwhile). Its values and row
    // indices come from mxMalloc instead, filled here and handed over.
    const std::ptrdiff_t n = M * N;
    const size_t room = static_cast<size_t>(entries);
    mxArray* result = mxCreateSparse(static_cast<mwSize>(n), static_cast<mwSize>(n), 1, mxREAL);
    double* values = static_cast<double*>(allocateFilledHostMemory(room * sizeof(double)));
    mwIndex* rowIndex = static_cast<mwIndex*>(allocateFilledHostMemory(room * sizeof(mwIndex)));
    if (!values || !rowIndex) {
        mxFree(values);
        mxFree(rowIndex);
        mxDestroyArray(result);
        raiseError(kFunction, Reason::outOfMemory, "patchaffinity could not allocate the %.0f entries of its result.",
                   static_cast<double>(entries));
    }
    HostStopCheck stop;
    const bool built = buildPatchAffinity(mxGetPr(image), M, N, p, t, h, workerThreadCount(), values,
                                          reinterpret_cast<std::int64_t*>(rowIndex),
                                          reinterpret_cast<std::int64_t*>(mxGetJc(result)), &stop);
    if (!built) {
        mxFree(values);
        mxFree(rowIndex);
        mxDestroyArray(result);
        if (stop.stopped())
            endInterruptedCall(kFunction);
        raiseError(kFunction, Reason::outOfMemory, "patchaffinity could not allocate its work memory.");
    }
    mxFree(mxGetPr(result));
    mxFree(mxGetIr(result));
    mxSetNzmax(result, static_cast<mwSize>(room));
    mxSetPr(result, values);
    mxSetIr(result, rowIndex);
    plhs[0] = result;
}
