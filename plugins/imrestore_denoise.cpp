// imrestore_denoise: the recipes of the one-call denoisers, channel by channel.
//
// Interface (the denoisers' .m files check the options and call it):
//   [U, SIGMA] = imrestore_denoise('tvdenoise', X, SIGMA, [mu tolerance verbose])
//   [U, SIGMA] = imrestore_denoise('wavedenoise', X, SIGMA, [levels scale shifts verbose], FILTER)
//   [U, SIGMA] = imrestore_denoise('nltvdenoise', X, SIGMA,
//                                  [patchSize windowSize neighbours h lambda mu iterations verbose])
//   [U, SIGMA] = imrestore_denoise('nlh1denoise', X, SIGMA, [the same; lambda not read])
//   SIGMA = imrestore_denoise('noiselevel', X)
//     X       real full double M×N×C, finite, on the scale of im2double
//     SIGMA   [] (estimated per channel), one value, or one per channel; the
//             result is the row of values used
//     mu, h   0 for the recipe's choice, else the value to use
//   U       double M×N×C
// Errors are those of the denoiser named first: imrestore:<denoiser>:<what>.
#include "calls/denoise_call.h"
#include "common/threads.h"
#include "host/gateway.h"
#include "host/interrupt.h"
#include "host/results.h"

#include <cmath>
#include <cstring>
#include <vector>

using namespace imrestore;

namespace {

// The denoiser a call names; noiselevel besides the recipes.
struct Called {
    bool noise = false;
    DenoiseMethod method = DenoiseMethod::tv;
};

// The options as the .m files name them.
DenoiseNames octaveNames(const char* function)
{
    return {function,   "'Sigma'",      "'Mu'",         "'Tolerance'", "'Levels'", "'Scale'",
            "'Shifts'", "'Filter'",     "'PatchSize'",  "'WindowSize'", "'Neighbours'", "'H'",
            "'Lambda'", "'Iterations'"};
}

Called readMethod(const mxArray* argument, const char** function)
{
    // A char row of one of the names, and nothing after it.
    char name[32] = "";
    const std::size_t length = mxGetNumberOfElements(argument);
    if (!mxIsChar(argument) || mxGetM(argument) != 1 || length >= sizeof name ||
        mxGetString(argument, name, sizeof name) != 0 || std::strlen(name) != length)
        name[0] = 0;
    static const struct {
        const char* name;
        Called called;
    } methods[] = {{"tvdenoise", {false, DenoiseMethod::tv}},
                   {"wavedenoise", {false, DenoiseMethod::wavelet}},
                   {"nltvdenoise", {false, DenoiseMethod::nltv}},
                   {"nlh1denoise", {false, DenoiseMethod::nlh1}},
                   {"noiselevel", {true, DenoiseMethod::tv}}};
    for (const auto& m : methods)
        if (std::strcmp(name, m.name) == 0) {
            *function = m.name;
            return m.called;
        }
    raiseError("imrestore_denoise", Reason::invalidArgument,
               "METHOD (argument 1) must be 'tvdenoise', 'wavedenoise', 'nltvdenoise', 'nlh1denoise' or "
               "'noiselevel'.");
}

DenoiseImage readImage(const DenoiseNames& names, const mxArray* x)
{
    const mwSize dimensions = mxGetNumberOfDimensions(x);
    if (!isRealFullDouble(x) || mxIsEmpty(x) || dimensions > 3)
        raiseError(names.function, Reason::invalidImage,
                   "%s: F must be a real, full, non-empty grey-level (M-by-N) or colour (M-by-N-by-C) image of "
                   "doubles.",
                   names.function);
    const mwSize* dims = mxGetDimensions(x);
    const DenoiseImage image{mxGetPr(x), static_cast<std::ptrdiff_t>(dims[0]), static_cast<std::ptrdiff_t>(dims[1]),
                             dimensions == 3 ? static_cast<std::ptrdiff_t>(dims[2]) : 1};
    if (const Refusal refusal = checkDenoiseImage(names, image))
        raiseRefusal(names.function, refusal);
    return image;
}

// The noise level of each channel as given (0 where it is to be estimated).
std::vector<double> readSigma(const DenoiseNames& names, const mxArray* argument, const DenoiseImage& image)
{
    if (!isRealFullDouble(argument))
        raiseError(names.function, Reason::invalidOption, "%s: 'Sigma' must be a real double value or vector.",
                   names.function);
    std::vector<double> sigma;
    if (const Refusal refusal = checkSigma(names, mxGetPr(argument), mxGetNumberOfElements(argument), image, &sigma))
        raiseRefusal(names.function, refusal);
    return sigma;
}

// The estimate for every channel.
std::vector<double> estimateSigma(const DenoiseNames& names, const DenoiseImage& image)
{
    std::vector<double> sigma;
    HostStopCheck stop;
    Refusal refusal;
    if (!estimateNoiseLevels(names, image, &sigma, &stop, &refusal)) {
        if (stop.stopped())
            endInterruptedCall(names.function);
        raiseRefusal(names.function, refusal);
    }
    return sigma;
}

// The settings vector: `count` finite doubles.
const double* readSettings(const char* function, const mxArray* argument, std::size_t count, const char* layout)
{
    if (!isRealFullDouble(argument) || mxGetNumberOfElements(argument) != count)
        raiseError(function, Reason::invalidOption, "%s: the settings must be %zu real doubles: %s.", function, count,
                   layout);
    const double* values = mxGetPr(argument);
    for (std::size_t e = 0; e < count; ++e)
        if (!std::isfinite(values[e]))
            raiseError(function, Reason::invalidOption, "%s: the settings must be finite: %s.", function, layout);
    return values;
}

DenoiseSettings readSettingsOf(const DenoiseNames& names, DenoiseMethod method, const mxArray* argument,
                               const mxArray* filter, const DenoiseImage& image)
{
    DenoiseSettings settings;
    Refusal refusal;
    if (method == DenoiseMethod::tv) {
        const double* v = readSettings(names.function, argument, 3, "[mu tolerance verbose]");
        settings.verbose = v[2] != 0;
        refusal = checkTvSettings(names, v[0], v[1], &settings);
    } else if (method == DenoiseMethod::wavelet) {
        const double* v = readSettings(names.function, argument, 4, "[levels scale shifts verbose]");
        settings.verbose = v[3] != 0;
        const bool real = isRealFullDouble(filter);
        refusal = checkWaveletSettings(names, v[0], v[1], v[2], real ? mxGetPr(filter) : nullptr,
                                       real ? static_cast<std::ptrdiff_t>(mxGetNumberOfElements(filter)) : 0,
                                       &settings);
    } else {
        const double* v = readSettings(names.function, argument, 8,
                                       "[patchSize windowSize neighbours h lambda mu iterations verbose]");
        settings.verbose = v[7] != 0;
        refusal = checkNonlocalSettings(names, method, v[0], v[1], v[2], v[3], v[4], v[5], v[6], image, &settings);
    }
    if (refusal)
        raiseRefusal(names.function, refusal);
    return settings;
}

mxArray* sigmaRow(const std::vector<double>& sigma)
{
    mxArray* row = mxCreateDoubleMatrix(1, sigma.size(), mxREAL);
    std::copy(sigma.begin(), sigma.end(), mxGetPr(row));
    return row;
}

} // namespace

void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[])
{
    releaseKeptWhenCleared();
    requireArgumentCounts("imrestore_denoise", nrhs, 2, 5, "imrestore_denoise needs a METHOD and an image.",
                          "imrestore_denoise takes at most five arguments.", nlhs, 2,
                          "imrestore_denoise returns at most two results.");
    const char* function = "imrestore_denoise";
    const Called called = readMethod(prhs[0], &function);
    const DenoiseNames names = octaveNames(function);
    const DenoiseImage image = readImage(names, prhs[1]);

    if (called.noise) {
        if (nrhs != 2)
            raiseError(function, Reason::tooManyInputs, "%s takes one image.", function);
        if (image.M < 2 || image.N < 2)
            raiseError(function, Reason::invalidImage,
                       "%s: F must be at least 2-by-2 to have diagonal details; it is %td-by-%td.", function, image.M,
                       image.N);
        plhs[0] = sigmaRow(estimateSigma(names, image));
        return;
    }

    const DenoiseMethod method = called.method;
    const int argumentCount = method == DenoiseMethod::wavelet ? 5 : 4;
    if (nrhs != argumentCount)
        raiseError(function, nrhs < argumentCount ? Reason::notEnoughInputs : Reason::tooManyInputs,
                   "%s needs METHOD, X, SIGMA and the settings%s.", function,
                   method == DenoiseMethod::wavelet ? " and the filter" : "");
    std::vector<double> sigma = readSigma(names, prhs[2], image);
    const DenoiseSettings settings =
        readSettingsOf(names, method, prhs[3], method == DenoiseMethod::wavelet ? prhs[4] : nullptr, image);
    if (mxGetNumberOfElements(prhs[2]) == 0)
        sigma = estimateSigma(names, image);
    if (method == DenoiseMethod::tv)
        if (const Refusal refusal = checkTvNoiseLevels(names, sigma, settings))
            raiseRefusal(function, refusal);

    const mwSize dims[3] = {static_cast<mwSize>(image.M), static_cast<mwSize>(image.N),
                            static_cast<mwSize>(image.C)};
    mxArray* result = createFilledResult(3, dims, mxDOUBLE_CLASS);
    HostStopCheck stop;
    const RecipeLog log{[](const char* line, void*) { mexPrintf("%s", line); }, nullptr};
    if (!runDenoiser(method, image, sigma, settings, mxGetPr(result), &stop, workerThreadCount(),
                     settings.verbose ? &log : nullptr)) {
        mxDestroyArray(result);
        if (stop.stopped())
            endInterruptedCall(function);
        raiseError(function, Reason::outOfMemory, "%s could not allocate its work memory.", function);
    }
    mxArray* results[2] = {result, sigmaRow(sigma)};
    storeResults(nlhs, plhs, results, 2);
}
