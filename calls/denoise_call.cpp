/*
 * Checks a denoiser call's image, noise levels and per-method settings, and turns each bad value
 * into a Refusal whose message names the option as the host's DenoiseNames spells it. The check
 * functions write into the DenoiseSettings and the sigma vector as they go. runDenoiser then reads
 * those results, and checkTvNoiseLevels reads the tvMu that checkTvSettings stored. The nonlocal
 * methods pass the whole M×N×C image to one call, while TV and wavelet loop over the channels,
 * each writing its own M×N slab of u.
 */
#include "calls/denoise_call.h"

#include "calls/physical_memory.h"
#include "common/threads.h"
#include "recipes/noise_level.h"
#include "recipes/tv_recipe.h"
#include "tv/rof_denoise.h"

#include <cmath>
#include <cstdint>
#include <limits>

using namespace imrestore;

namespace {

// A positive integer setting of at most `largest`.
Refusal checkCount(const DenoiseNames& names, double value, const char* name, int largest, int* count)
{
    // The negated test also refuses NaN, since every comparison with NaN is false; the floor test
    // refuses fractions (2.5 floors to 2, which differs from 2.5). The cast runs only once the
    // value is known to fit.
    if (!(value >= 1 && value <= largest && value == std::floor(value)))
        return refuse(Reason::invalidOption, "%s: %s must be a positive integer of at most %d.", names.function, name,
                      largest);
    *count = static_cast<int>(value);
    return {};
}

} // namespace

Refusal checkDenoiseImage(const DenoiseNames& names, const DenoiseImage& image)
{
    // Counts the elements of all channels; the first NaN or Inf ends the scan.
    const std::ptrdiff_t count = image.M * image.N * image.C;
    for (std::ptrdiff_t e = 0; e < count; ++e)
        if (!std::isfinite(image.data[e]))
            return refuse(Reason::invalidImage, "%s: F must be finite (it holds NaN or Inf values).", names.function);
    return {};
}

Refusal checkSigma(const DenoiseNames& names, const double* values, std::size_t given, const DenoiseImage& image,
                   std::vector<double>* sigma)
{
    // Every given value is checked before their count, so a negative value is reported even when
    // the count is also wrong.
    for (std::size_t e = 0; e < given; ++e)
        if (!(std::isfinite(values[e]) && values[e] >= 0))
            return refuse(Reason::invalidOption,
                          "%s: %s must be a positive noise level (finite, at least 0) or one per channel.",
                          names.function, names.sigma);
    // A count of 0 leaves every level 0 (to be estimated), 1 is copied to every channel, and C
    // gives one per channel. For example, given 1 with C = 3 yields {v0, v0, v0}.
    if (given != 0 && given != 1 && given != static_cast<std::size_t>(image.C))
        return refuse(Reason::invalidOption, "%s: %s has %zu values but the image has %td channels.", names.function,
                      names.sigma, given, image.C);
    sigma->assign(static_cast<std::size_t>(image.C), 0.0);
    for (std::ptrdiff_t c = 0; c < image.C; ++c)
        if (given != 0)
            (*sigma)[c] = values[given == 1 ? 0 : c];
    return {};
}

Refusal checkTvSettings(const DenoiseNames& names, double mu, double tolerance, DenoiseSettings* settings)
{
    // The settings are stored before the checks, so a refused call still leaves them written.
    settings->tvMu = mu;
    settings->tolerance = tolerance;
    // A mu of 0 passes as a request to choose it; a NaN fails both tests and is refused.
    if (!(mu == 0 || (mu >= kSmallestRofMu && mu <= kLargestRofMu)))
        return refuse(Reason::invalidOption,
                      "%s: %s must lie between %g and %g (it is %g): outside, the iteration leaves the range of "
                      "normal doubles.",
                      names.function, names.mu, kSmallestRofMu, kLargestRofMu, mu);
    if (!(tolerance >= kSmallestRofTolerance) || !std::isfinite(tolerance))
        return refuse(Reason::invalidOption, "%s: %s must be a finite scalar of at least %g.", names.function,
                      names.tolerance, kSmallestRofTolerance);
    return {};
}

Refusal checkWaveletSettings(const DenoiseNames& names, double levels, double scale, double shifts,
                             const double* filter, std::ptrdiff_t taps, DenoiseSettings* settings)
{
    WaveletRecipe& w = settings->wavelet;
    // Levels may reach INT32_MAX, but shifts are capped at kMostDenoiseShifts.
    if (Refusal r = checkCount(names, levels, names.levels, INT32_MAX, &w.levels))
        return r;
    if (Refusal r = checkCount(names, shifts, names.shifts, kMostDenoiseShifts, &w.shifts))
        return r;
    w.scale = scale;
    if (!(scale > 0) || !std::isfinite(scale))
        return refuse(Reason::invalidOption, "%s: %s must be a positive finite scalar.", names.function, names.scale);
    // The filter needs an even tap count of at least 2 and at most INT32_MAX / 4; the loop stops
    // at the first non-finite tap.
    bool valid = taps >= 2 && taps % 2 == 0 && taps <= INT32_MAX / 4;
    for (std::ptrdiff_t t = 0; valid && t < taps; ++t)
        valid = std::isfinite(filter[t]);
    if (!valid)
        return refuse(Reason::invalidOption, "%s: %s must be a real vector of even length.", names.function,
                      names.filter);
    // Only the pointer is stored, which is why the filter must outlive the call.
    w.filter = filter;
    w.taps = taps;
    return {};
}

Refusal checkNonlocalSettings(const DenoiseNames& names, DenoiseMethod method, double patchSize, double windowSize,
                              double neighbours, double h, double lambda, double mu, double iterations,
                              const DenoiseImage& image, DenoiseSettings* settings)
{
    NonlocalRecipe& n = settings->nonlocal;
    n.model = method == DenoiseMethod::nltv ? NonlocalModel::tv : NonlocalModel::h1;
    // The 46340 cap keeps a side squared below 2^31.
    if (Refusal r = checkCount(names, patchSize, names.patchSize, 46340, &n.patchSide))
        return r;
    if (Refusal r = checkCount(names, windowSize, names.windowSize, 46340, &n.windowSide))
        return r;
    if (Refusal r = checkCount(names, neighbours, names.neighbours, INT32_MAX - 4, &n.neighbours))
        return r;
    n.h = h;
    n.lambda = lambda;
    n.mu = mu;
    if (Refusal r = checkCount(names, iterations, names.iterations, INT32_MAX, &n.iterations))
        return r;
    // Evenness is tested only after both sides have passed checkCount.
    if (n.patchSide % 2 == 0 || n.windowSide % 2 == 0)
        return refuse(Reason::invalidOption, "%s: %s and %s must be odd.", names.function, names.patchSize,
                      names.windowSize);
    // h, lambda and mu reach the solvers in single precision.
    const double largest = std::numeric_limits<float>::max();
    // h and mu may be 0, but lambda must be above 0; the negated tests also refuse NaN.
    if (!(n.h >= 0 && n.h <= largest) || !(n.mu >= 0 && n.mu <= largest) || !(n.lambda > 0 && n.lambda <= largest))
        return refuse(Reason::invalidOption, "%s: %s, %s and %s must be positive and finite in single precision.",
                      names.function, names.h, names.lambda, names.mu);
    NonlocalGraphPlan plan;
    // planNonlocalGraph adjusts the settings it plans with, so the neighbour message reports
    // plan.settings.windowSide rather than the side that was given.
    switch (planNonlocalGraph(image.M, image.N, n, &plan)) {
    case NonlocalPlanProblem::imageTooSmall:
        return refuse(Reason::imageTooSmall,
                      "%s: the image (%td-by-%td) must be larger than half the patch side (%d) in both directions.",
                      names.function, image.M, image.N, (n.patchSide - 1) / 2);
    case NonlocalPlanProblem::windowTooSmall:
        return refuse(Reason::invalidOption, "%s: the search window must be at least 3 pixels a side (%s is %d).",
                      names.function, names.windowSize, n.windowSide);
    case NonlocalPlanProblem::tooManyNeighbours:
        return refuse(Reason::invalidOption, "%s: %s (%d) exceeds the other pixels of the %d-pixel search window.",
                      names.function, names.neighbours, n.neighbours, plan.settings.windowSide);
    case NonlocalPlanProblem::none:
        break;
    }
    // The product is taken in double so that M*N cannot overflow before the comparison.
    const double pixels = static_cast<double>(image.M) * image.N;
    if (pixels > 2147483647.0)
        return refuse(Reason::tooLarge, "%s: the image has %.0f pixels; at most 2^31-1 are supported.", names.function,
                      pixels);
    // snprintf truncates a long option name to the 64-byte buffer instead of overrunning it.
    char remedy[64];
    std::snprintf(remedy, sizeof remedy, "fewer %s need less", names.neighbours);
    return checkMemoryFor(nonlocalRecipeBytes(image.M, image.N, n), "The graph and its solves", remedy);
}

Refusal checkTvNoiseLevels(const DenoiseNames& names, const std::vector<double>& sigma, const DenoiseSettings& settings)
{
    // A given mu skips the candidate weights, so there is nothing more to check.
    if (settings.tvMu != 0)
        return {};
    // Each nonzero level must keep the last factor over s at most kLargestRofMu and the first
    // factor over s at least kSmallestRofMu. A level of 0 is skipped.
    for (const double s : sigma)
        if (s != 0 && (kTvWeightFactors[kTvWeightCandidates - 1] / s > kLargestRofMu ||
                       kTvWeightFactors[0] / s < kSmallestRofMu))
            return refuse(Reason::invalidOption, "%s: a noise level of %g gives weights outside %g to %g; give %s instead.",
                          names.function, s, kSmallestRofMu, kLargestRofMu, names.mu);
    return {};
}

bool estimateNoiseLevels(const DenoiseNames& names, const DenoiseImage& image, std::vector<double>* sigma,
                         StopCheck* stop, Refusal* refusal)
{
    // Zeros are kept for an image with fewer than 2 rows or columns.
    sigma->assign(static_cast<std::size_t>(image.C), 0.0);
    if (image.M < 2 || image.N < 2)
        return true;
    const int threads = workerThreadCountFor(static_cast<double>(image.M) * image.N, kPixelsPerThread);
    for (std::ptrdiff_t c = 0; c < image.C; ++c) {
        // Stop is polled once before each channel, not within an estimate.
        if (pollStop(stop))
            return false;
        (*sigma)[c] = estimateNoiseLevel(image.channel(c), image.M, image.N, threads);
        // A negative estimate is how estimateNoiseLevel signals that its allocation failed.
        if ((*sigma)[c] < 0) {
            *refusal = refuse(Reason::outOfMemory, "%s could not allocate its work memory.", names.function);
            return false;
        }
    }
    return true;
}

bool runDenoiser(DenoiseMethod method, const DenoiseImage& image, const std::vector<double>& sigma,
                 const DenoiseSettings& settings, double* u, StopCheck* stop, int cores, const RecipeLog* log)
{
    if (method == DenoiseMethod::nltv || method == DenoiseMethod::nlh1) {
        // One graph serves every channel.
        return denoiseNonlocal(method == DenoiseMethod::nltv ? "nltvdenoise" : "nlh1denoise", image.data, image.M,
                               image.N, image.C, sigma.data(), settings.nonlocal, u, stop, cores, log);
    }
    const std::ptrdiff_t pixels = image.M * image.N;
    for (std::ptrdiff_t c = 0; c < image.C; ++c) {
        const double* f = image.channel(c);
        // Channel c starts c·M·N doubles into u, matching the layout of the input.
        double* channel = u + c * pixels;
        bool done;
        if (method == DenoiseMethod::tv) {
            double mu = 0;
            // One solve shares its passes; the risk estimate runs its solves side by side.
            const int threads =
                settings.tvMu > 0 ? workerThreadCountFor(static_cast<double>(pixels), kPixelsPerThread) : cores;
            // The mu the solver reports is discarded here.
            done = denoiseTvChannel(f, image.M, image.N, sigma[c], settings.tvMu, settings.tolerance, channel, &mu,
                                    stop, threads, log);
        } else {
            done = denoiseWaveletChannel(f, image.M, image.N, sigma[c], settings.wavelet, channel, stop, cores, log);
        }
        // Returns at the first channel that fails; the channels before it stay written in u.
        if (!done)
            return false;
    }
    return true;
}
