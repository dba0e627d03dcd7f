// The one-call denoisers as every host calls them: the rules of their
// image, noise level and settings (messages naming the options as the host
// names them), the noise estimate per channel, and the run of a recipe over
// every channel.
#pragma once

#include "calls/refusal.h"
#include "common/stop_check.h"
#include "recipes/nonlocal_recipe.h"
#include "recipes/recipe_log.h"
#include "recipes/wavelet_recipe.h"

#include <cstddef>
#include <vector>

enum class DenoiseMethod { tv, wavelet, nltv, nlh1 };

// How a host names a denoiser and its options in messages: Octave says
// "tvdenoise" and "'Mu'", Python "denoise_tv" and "mu".
struct DenoiseNames {
    const char* function;
    const char *sigma, *mu, *tolerance;
    const char *levels, *scale, *shifts, *filter;
    const char *patchSize, *windowSize, *neighbours, *h, *lambda, *iterations;
};

// An M×N×C column-major image of doubles on the scale of im2double.
struct DenoiseImage {
    const double* data;
    std::ptrdiff_t M, N, C;
    const double* channel(std::ptrdiff_t c) const { return data + c * M * N; }
};

// What a method reads from its settings.
struct DenoiseSettings {
    bool verbose = false;
    double tvMu = 0, tolerance = 0;          // tvMu 0: chosen by the risk estimate
    imrestore::WaveletRecipe wavelet{};
    imrestore::NonlocalRecipe nonlocal{};
};

// Past 64 cycle shifts a side (4096 transforms) a mistyped count would run
// for hours.
constexpr int kMostDenoiseShifts = 64;

// Every value finite.
Refusal checkDenoiseImage(const DenoiseNames& names, const DenoiseImage& image);

// `given` noise levels (0 to estimate them, 1 for every channel, or C), each
// finite and at least 0; *sigma gets one per channel (0 where estimated).
Refusal checkSigma(const DenoiseNames& names, const double* values, std::size_t given, const DenoiseImage& image,
                   std::vector<double>* sigma);

// mu 0 (chosen) or within the ROF solver's range; tolerance ≥ 1e-10.
Refusal checkTvSettings(const DenoiseNames& names, double mu, double tolerance, DenoiseSettings* settings);

// levels and shifts positive integers (shifts ≤ 64), scale positive, the
// filter of even length ≥ 2 with finite taps (it must outlive the call).
Refusal checkWaveletSettings(const DenoiseNames& names, double levels, double scale, double shifts,
                             const double* filter, std::ptrdiff_t taps, DenoiseSettings* settings);

// Odd patch and window sides, a positive neighbour and iteration count, h
// and mu 0 (chosen) or positive, λ positive, all three finite in single
// precision; the graph must fit the image and the machine's memory.
Refusal checkNonlocalSettings(const DenoiseNames& names, DenoiseMethod method, double patchSize, double windowSize,
                              double neighbours, double h, double lambda, double mu, double iterations,
                              const DenoiseImage& image, DenoiseSettings* settings);

// The TV risk estimate's weights factor/σ must suit the ROF solver too.
Refusal checkTvNoiseLevels(const DenoiseNames& names, const std::vector<double>& sigma, const DenoiseSettings& settings);

// The noise estimate of every channel into sigma (0 for an image too small
// to have details). False when `stop` said stop; a refusal (outOfMemory)
// through *refusal when memory is short.
bool estimateNoiseLevels(const DenoiseNames& names, const DenoiseImage& image, std::vector<double>* sigma,
                         imrestore::StopCheck* stop, Refusal* refusal);

// Runs the method's recipe over every channel into u (M×N×C), with `cores`
// threads. False when memory is short or `stop` said stop.
bool runDenoiser(DenoiseMethod method, const DenoiseImage& image, const std::vector<double>& sigma,
                 const DenoiseSettings& settings, double* u, imrestore::StopCheck* stop, int cores,
                 const imrestore::RecipeLog* log);
