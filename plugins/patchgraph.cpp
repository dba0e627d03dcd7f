// patchgraph: the nonlocal weight graph of a grey-level image.
//
// Interface:
//   [weights, neighbours, spare] = patchgraph(image, kernel, params)
//     image   single M×N (at least M·N elements)
//     kernel  single patchSide×patchSide patch weights
//     params  single [verbose rows cols patchSide windowSide nearest best h]
//   weights     single [N, M, 2K], K = nearest + best
//   neighbours  int32  [N, M, 2K+1]
//   spare       single [M, N, 10], all zeros
#include "calls/patch_graph_rules.h"
#include "host/gateway.h"
#include "host/interrupt.h"
#include "nonlocal/console_lines.h"
#include "nonlocal/patch_graph.h"
#include "host/shape_warnings.h"
#include "common/threads.h"
#include "host/results.h"

#include <ctime>

using namespace imrestore;

namespace {

// The inputs' positions are 0, 1 and 2, so IN_END is 3. It serves as both the fewest and the most
// arguments accepted, which means exactly three.
enum { IN_IMAGE, IN_KERNEL, IN_PARAMS, IN_END };
// OUT_END (3) caps the results a caller may ask for, sizes the results array and is the count
// handed to storeResults.
enum { OUT_WEIGHTS, OUT_NEIGHBOURS, OUT_SPARE, OUT_END };
const char* const kFunction = "patchgraph";
// PARAMS must hold at least this many elements; any elements past the eighth are not read.
const int kParamCount = 8;

// The checked call: the verbose flag, the image's rows and cols, and the graph settings taken from
// PARAMS(4) to PARAMS(8).
struct Params {
    bool verbose;
    std::int32_t rows, cols;
    PatchGraphSettings settings;
};

// Reads and checks the parameter vector against the image and the kernel.
Params readParams(const mxArray* image, const mxArray* kernel, const mxArray* params)
{
    // The length is checked before any element is read, so p[0] to p[7] below stay within the
    // array.
    if (!isRealSingle(params) || mxGetNumberOfElements(params) < kParamCount)
        raiseError(kFunction, Reason::invalidArgument,
                   "PARAMS (argument 3) must be a real single vector of at least %d elements: "
                   "[verbose rows cols patchSide windowSide nearest best h].",
                   kParamCount);
    // The data is read as float because isRealSingle has passed.
    const float* p = static_cast<const float*>(mxGetData(params));
    static const char* const names[kParamCount] = {"verbose", "rows", "cols", "patchSide", "windowSide",
                                                   "nearest", "best", "h"};
    // Only value[1] to value[6] are filled. PARAMS(1) goes through isVerboseFlag and PARAMS(8), h,
    // stays a float, so value[0] and value[7] stay 0.
    std::int32_t value[kParamCount] = {};
    // The message uses the host's 1-based position e + 1. For example, e = 3 is patchSide,
    // reported as PARAMS(4).
    for (int e = 1; e <= 6; ++e)
        if (!truncateToInt32(p[e], &value[e]))
            raiseError(kFunction, Reason::invalidArgument,
                       "PARAMS(%d) (%s) must be finite and fit a 32-bit integer.", e + 1, names[e]);
    Params r;
    r.verbose = isVerboseFlag(p[0]);
    r.rows = value[1];
    r.cols = value[2];
    // The order is patchSide, windowSide, nearest, best, h. This is the same order the Python
    // binding uses to build PatchGraphSettings.
    r.settings = {value[3], value[4], value[5], value[6], p[7]};
    // The image and kernel element counts are passed as doubles. The rules can then compare them
    // with rows·cols and the patch size without 32-bit overflow.
    if (const Refusal refusal = checkPatchGraphCall(r.rows, r.cols, r.settings,
                                                    static_cast<double>(mxGetNumberOfElements(image)),
                                                    static_cast<double>(mxGetNumberOfElements(kernel))))
        raiseRefusal(kFunction, refusal);
    return r;
}

} // namespace

void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[])
{
    // Started before any check, so the verbose timing covers checking, allocation and building.
    // std::clock measures processor time, not wall time.
    const std::clock_t start = std::clock();
    releaseKeptWhenCleared();

    requireArgumentCounts(kFunction, nrhs, IN_END, IN_END, "patchgraph needs three arguments: image, kernel and params.",
                          "patchgraph takes three arguments: image, kernel and params.", nlhs, OUT_END,
                          "patchgraph returns at most three results.");
    // Both types are tested here, before readParams reads the image's and the kernel's element
    // counts.
    if (!isRealSingle(prhs[IN_IMAGE]))
        raiseError(kFunction, Reason::invalidArgument, "IMAGE (argument 1) must be a real single array.");
    if (!isRealSingle(prhs[IN_KERNEL]))
        raiseError(kFunction, Reason::invalidArgument, "KERNEL (argument 2) must be a real single array.");
    const Params p = readParams(prhs[IN_IMAGE], prhs[IN_KERNEL], prhs[IN_PARAMS]);
    // This only warns: an image of another shape is still used, as long as it holds enough
    // elements.
    warnIfNotImageShaped(kFunction, prhs[IN_IMAGE], "IMAGE (argument 1)", p.rows, p.cols);
    const PatchGraphSettings& s = p.settings;
    // K, the number of graph slots per pixel.
    const std::int32_t slots = s.nearest + s.best;

    // Weights are cols × rows × 2K. slots is widened to mwSize before doubling, so 2K cannot
    // overflow 32 bits.
    const mwSize weightDims[3] = {static_cast<mwSize>(p.cols), static_cast<mwSize>(p.rows),
                                  static_cast<mwSize>(2 * static_cast<mwSize>(slots))};
    // Neighbours have one more plane than weights: 2K + 1.
    const mwSize neighbourDims[3] = {weightDims[0], weightDims[1], weightDims[2] + 1};
    const mwSize spareDims[3] = {static_cast<mwSize>(p.rows), static_cast<mwSize>(p.cols), 10};
    // Kept in OUT_ order so storeResults can hand them out by position.
    mxArray* results[OUT_END];
    // Every element of the graph arrays is written; zero-filling them first
    // would take the host a second or two for a large image.
    results[OUT_WEIGHTS] = createFilledResult(3, weightDims, mxSINGLE_CLASS);
    results[OUT_NEIGHBOURS] = createFilledResult(3, neighbourDims, mxINT32_CLASS);
    // The spare array is the only result that is zero-filled, because nothing writes it.
    results[OUT_SPARE] = createZeroResult(3, spareDims, mxSINGLE_CLASS);

    // The sizes line is printed on every call, verbose or not.
    mexPrintf(kGraphSizesLine, slots, patchHalf(s), windowHalf(s), borderWidth(s));

    // The graph's pointers aim straight into the host's result arrays, so buildPatchGraph fills
    // them in place.
    GraphArrays graph{p.rows, p.cols, slots, static_cast<float*>(mxGetData(results[OUT_WEIGHTS])),
                      static_cast<std::int32_t*>(mxGetData(results[OUT_NEIGHBOURS]))};
    HostStopCheck stop;
    if (!buildPatchGraph(static_cast<const float*>(mxGetData(prhs[IN_IMAGE])),
                         static_cast<const float*>(mxGetData(prhs[IN_KERNEL])), s, workerThreadCount(), graph,
                         &stop)) {
        // On failure all three results are destroyed. The stop check comes first, so a Ctrl-C ends
        // the call as an interruption rather than being reported as a memory failure.
        for (mxArray* result : results)
            mxDestroyArray(result);
        if (stop.stopped())
            endInterruptedCall(kFunction);
        mexPrintf("Memory allocation failure\n");
        raiseError(kFunction, Reason::outOfMemory, "patchgraph could not allocate its work memory.");
    }

    // Only results the caller asked for (nlhs, 0 to 3) are handed out.
    storeResults(nlhs, plhs, results, OUT_END);

    const std::clock_t end = std::clock();
    // The time is read after the results are stored, but it is printed only when verbose is set.
    if (p.verbose)
        mexPrintf(kGraphTimingLine, static_cast<double>(end - start) / CLOCKS_PER_SEC);
}
