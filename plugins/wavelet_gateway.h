// The gateway both wavelet plug-ins share: the same arguments, tests and
// messages, then the forward or the inverse transform.
//
//   [result, L] = waveanalyze(x, h [, L])   /   [result, L] = wavesynth(y, h [, L])
#pragma once

#include "calls/wavelet_rules.h"
#include "host/gateway.h"
#include "host/results.h"
#include "common/threads.h"
#include "wavelet/wavelet_transform.h"

#include <cmath>
#include <cstdint>

// Shared by waveanalyze and wavesynth; direction picks the transform and its work size. Every
// failure raises through the host, so control returns here only on success.
inline void runWaveletGateway(const char* function, WaveletDirection direction, int nlhs, mxArray* plhs[], int nrhs,
                              const mxArray* prhs[])
{
    releaseKeptWhenCleared();
    // snprintf cuts a long function name to fit the 64 bytes, rather than overrunning the buffer.
    char tooManyResults[64];
    std::snprintf(tooManyResults, sizeof tooManyResults, "%s returns at most two results.", function);
    // Two or three inputs and at most two results.
    requireArgumentCounts(function, nrhs, 2, 3, "There are at least 2 input parameters required!",
                          "There are at most 3 input parameters allowed!", nlhs, 2, tooManyResults);
    const mxArray* data = prhs[0];
    const mxArray* filter = prhs[1];
    // An empty data matrix is not refused here, unlike an empty filter. checkWaveletCall judges
    // its m and n.
    if (!isRealFullDouble(data) || mxGetNumberOfDimensions(data) > 2)
        raiseError(function, Reason::invalidArgument, "The first argument must be a real, full double matrix.");
    if (!isRealFullDouble(filter) || mxIsEmpty(filter))
        raiseError(function, Reason::invalidArgument, "The filter (argument 2) must be a non-empty real, full double vector.");
    const std::ptrdiff_t m = static_cast<std::ptrdiff_t>(mxGetM(data)), n = static_cast<std::ptrdiff_t>(mxGetN(data));
    // The filter's length is its longer side, so a row vector and a column vector of the same
    // filter give the same nh.
    const std::ptrdiff_t nh = static_cast<std::ptrdiff_t>(std::max(mxGetM(filter), mxGetN(filter)));
    WaveletLevels levels;
    // Without a third argument, levels stays default and not given. A non-numeric or empty third
    // argument is marked given but not numeric, with value 0, and checkWaveletCall decides what
    // that means.
    if (nrhs == 3) {
        levels.given = true;
        levels.numeric = mxIsNumeric(prhs[2]) && !mxIsEmpty(prhs[2]);
        levels.value = levels.numeric ? mxGetScalar(prhs[2]) : 0;
    }
    std::int32_t L = 0;
    // L, the level count used and returned, comes from checkWaveletCall.
    if (const Refusal refusal = checkWaveletCall(direction, m, n, nh, levels, &L))
        raiseRefusal(function, refusal);

    const int threads = workerThreadCountFor(static_cast<double>(m) * static_cast<double>(n), kPixelsPerThread);
    // The work size depends on both direction and thread count, so threads must be fixed first.
    const std::size_t workDoubles = direction == WaveletDirection::forward
                                        ? imrestore::forwardWorkSize(m, n, nh, threads)
                                        : imrestore::inverseWorkSize(m, n, nh, threads);
    double* work = static_cast<double*>(mxCalloc(workDoubles, sizeof(double)));
    if (!work)   // a host may return null where it cannot find the memory
        raiseError(function, Reason::outOfMemory, "%s could not allocate its work memory (%.0f bytes).", function,
                   static_cast<double>(workDoubles) * sizeof(double));
    // Both transforms write every element of their result, so the host need
    // not zero it first.
    const mwSize dims[2] = {static_cast<mwSize>(m), static_cast<mwSize>(n)};
    // The second result is a 1×1 double holding L.
    mxArray* results[2] = {createFilledResult(2, dims, mxDOUBLE_CLASS),
                           mxCreateDoubleMatrix(1, 1, mxREAL)};
    *mxGetPr(results[1]) = L;
    // The two calls take their arrays in different orders: inverseWavelet gets the result pointer
    // first and the input data last.
    if (direction == WaveletDirection::forward)
        imrestore::forwardWavelet(mxGetPr(data), m, n, mxGetPr(filter), nh, L, mxGetPr(results[0]), work, threads);
    else
        imrestore::inverseWavelet(mxGetPr(results[0]), m, n, mxGetPr(filter), nh, L, mxGetPr(data), work, threads);
    storeResults(nlhs, plhs, results, 2);
}
