// The denoisers' recipes: the TV recipe's choice of weight and iterations
// against a literal version, the same bits on any number of threads, the
// imrestore_denoise gateway's refusals, and Ctrl-C while its solves run side
// by side. That the other recipes give the bits of the same recipes written
// over the plug-ins is checked from Octave
// (tests/octave/recipes_match_literal.m).
#include "recipes/noise_level.h"
#include "recipes/sure_probe.h"
#include "recipes/tv_recipe.h"
#include "tv/rof_denoise.h"
#include "recipes/wavelet_recipe.h"
#include "standin_plugins.h"
#include "test_images.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>

using namespace imrestore;
using standin::Array;
using standin::CallResult;

namespace {

// Widens the float test image to doubles, since the recipes and the imrestore_denoise gateway take
// double images (a single image is refused below).
std::vector<double> noisyImage(int M, int N, std::uint32_t seed = 3)
{
    const std::vector<float> f = makeTestImage(M, N, 0.3f, seed);
    return std::vector<double>(f.begin(), f.end());
}

// Eight filter taps, given with length 8 to WaveletRecipe and as the 1-by-8 'Filter' argument of
// the gateway.
const double kDaubechies4[8] = {0.2303778133088964, 0.7148465705529154,  0.6308807679298587, -0.0279837694168599,
                                -0.1870348117190931, 0.0308413818355607, 0.0328830116668852, -0.0105974017850690};

// Runs a call with IMRESTORE_THREADS set to `threads`.
CallResult callOnThreads(const char* threads, int nlhs, const std::vector<const mxArray*>& args)
{
    // The variable is set only around this one call and removed after it, so no later call or test
    // inherits the thread count.
    setenv("IMRESTORE_THREADS", threads, 1);
    CallResult r = standinPlugin("imrestore_denoise").call(nlhs, args);
    unsetenv("IMRESTORE_THREADS");
    return r;
}

// The TV recipe written plainly: every candidate's risk from tiles cut out
// of f and solved stopped after each count, then the final solve.
std::vector<double> literalTvRecipe(const std::vector<double>& f, std::ptrdiff_t M, std::ptrdiff_t N, double sigma,
                                    double tolerance, double* mu)
{
    // Tiles are at most 48 by 48 and never larger than the image; a 45-by-38 image is one tile of
    // 45 by 38.
    const std::ptrdiff_t rows = std::min<std::ptrdiff_t>(M, 48), columns = std::min<std::ptrdiff_t>(N, 48);
    // Three starts spread evenly from 0 to length − side, rounded to the nearest pixel, with
    // repeats dropped. For 130 rows and side 48: 0, 41, 82, which gives overlapping tiles; for 200
    // columns: 0, 76, 152, which gives tiles apart; for 45 rows and side 45: only 0.
    auto starts = [](std::ptrdiff_t length, std::ptrdiff_t side) {
        std::vector<std::ptrdiff_t> all;
        for (int i = 0; i < 3; ++i) {
            // lround rounds halves away from zero: 151 columns give 103 / 2 = 51.5, so the middle
            // start is 52.
            const std::ptrdiff_t start = static_cast<std::ptrdiff_t>(std::lround((i * (length - side)) / 2.0));
            // The starts never decrease, so any repeat is the last one pushed and comparing with
            // back() is enough.
            if (all.empty() || all.back() != start)
                all.push_back(start);
        }
        return all;
    };
    const std::vector<std::ptrdiff_t> rowStarts = starts(M, rows), columnStarts = starts(N, columns);
    // One probe as large as the whole image, cut into tiles at the same places as f, so each
    // tile's perturbation matches its pixels.
    std::vector<double> b(f.size());
    fillSureProbe(b.data(), b.size());
    // e scales the probe in the perturbed input f + e·b; each factor gives the weight factor /
    // sigma, and each count is the iteration cap passed as denoiseRof's last argument.
    const double e = 0.1 * sigma, factors[5] = {0.9, 1.2, 1.6, 2.1, 2.8};
    const int counts[5] = {4, 5, 7, 10, 15};
    // n counts a pixel once for every tile that holds it, so overlapping pixels weigh more than
    // once.
    const double n = static_cast<double>(rowStarts.size() * columnStarts.size() * rows * columns);
    // least starts at infinity so the first candidate is always taken; the strict < below keeps
    // the earliest candidate (lowest c, then lowest k) on a tie.
    double risk[5][5], least = std::numeric_limits<double>::infinity();
    int bestC = 0, bestK = 0;
    for (int c = 0; c < 5; ++c)
        for (int k = 0; k < 5; ++k) {
            double squares = 0, divergence = 0;
            for (std::ptrdiff_t x0 : columnStarts)
                for (std::ptrdiff_t y0 : rowStarts) {
                    std::vector<double> t, tb, p;
                    // x outer and y inner with index x·M + y copy the tile column by column, so t,
                    // tb and p are rows-by-columns column-major arrays laid out like f.
                    for (std::ptrdiff_t x = x0; x < x0 + columns; ++x)
                        for (std::ptrdiff_t y = y0; y < y0 + rows; ++y) {
                            t.push_back(f[x * M + y]);
                            tb.push_back(b[x * M + y]);
                            p.push_back(f[x * M + y] + e * b[x * M + y]);
                        }
                    std::vector<double> v(t.size()), w(t.size());
                    // Each tile is solved twice with the same weight and count, once as cut and
                    // once perturbed; v and w differ only through e·b.
                    EXPECT_TRUE(denoiseRof(t.data(), rows, columns, factors[c] / sigma, tolerance, v.data(), nullptr, 1,
                                           counts[k]));
                    EXPECT_TRUE(denoiseRof(p.data(), rows, columns, factors[c] / sigma, tolerance, w.data(), nullptr, 1,
                                           counts[k]));
                    double tileSquares = 0, tileDivergence = 0;
                    for (std::size_t i = 0; i < t.size(); ++i)
                        tileSquares += (v[i] - t[i]) * (v[i] - t[i]);
                    // Σ b·(w − v), divided by e below, is the finite-difference estimate of the
                    // solver's divergence along the probe.
                    for (std::size_t i = 0; i < t.size(); ++i)
                        tileDivergence += tb[i] * (w[i] - v[i]);
                    squares += tileSquares;
                    divergence += tileDivergence;
                }
            // SURE: mean squared residual − σ² + 2σ²·divergence / n. For example, squares / n =
            // 0.05, σ = 0.3 and divergence / (e·n) = 0.2 give 0.05 − 0.09 + 0.036 = −0.004.
            risk[c][k] = squares / n - sigma * sigma + 2 * sigma * sigma * divergence / (e * n);
            if (risk[c][k] < least) {
                least = risk[c][k];
                bestC = c;
                bestK = k;
            }
        }
    double factor = factors[bestC];
    // Only an interior best factor has a neighbour on each side; with bestC at 0 or 4, the grid
    // factor is used unchanged.
    if (bestC > 0 && bestC < 4) {
        // A parabola through the three risks at the logs of the factors: a is its square
        // coefficient and bb its linear one, so the vertex lies at −bb / (2a).
        const double x0 = std::log(factors[bestC - 1]), x1 = std::log(factors[bestC]), x2 = std::log(factors[bestC + 1]);
        const double r0 = risk[bestC - 1][bestK], r1 = risk[bestC][bestK], r2 = risk[bestC + 1][bestK];
        const double d = (x0 - x1) * (x0 - x2) * (x1 - x2);
        const double a = (x2 * (r1 - r0) + x1 * (r0 - r2) + x0 * (r2 - r1)) / d;
        const double bb = (x2 * x2 * (r0 - r1) + x1 * x1 * (r2 - r0) + x0 * x0 * (r1 - r2)) / d;
        // Only a parabola that opens upward has a minimum. The vertex is clamped to [x0, x2], so
        // with best factor 1.6 the result lies between 1.2 and 2.1.
        if (a > 0)
            factor = std::exp(std::min(std::max(-bb / (2 * a), x0), x2));
    }
    *mu = factor / sigma;
    std::vector<double> u(f.size());
    // The final solve covers the whole image with the chosen weight and the winning count, on one
    // thread.
    EXPECT_TRUE(denoiseRof(f.data(), M, N, *mu, tolerance, u.data(), nullptr, 1, counts[bestK]));
    return u;
}

} // namespace

// The recipe runs on two threads, and its weight and image must equal the literal version's bit
// for bit: EXPECT_EQ on doubles allows no tolerance.
TEST(DenoiseRecipes, TvIsTheLiteralRecipe)
{
    // Smaller than a tile, tiles that overlap, tiles apart, a looser tolerance.
    const struct {
        int M, N;
        double tolerance;
    } cases[] = {{45, 38, 1e-3}, {130, 100, 1e-3}, {60, 200, 1e-3}, {150, 151, 0.05}};
    for (const auto& c : cases) {
        const std::vector<double> f = noisyImage(c.M, c.N, 9);
        // Both versions get the same estimated noise level, so any difference comes from the
        // recipe alone.
        const double sigma = estimateNoiseLevel(f.data(), c.M, c.N);
        double expectedMu = 0, mu = 0;
        const std::vector<double> expected = literalTvRecipe(f, c.M, c.N, sigma, c.tolerance, &expectedMu);
        std::vector<double> u(f.size());
        ASSERT_TRUE(denoiseTvChannel(f.data(), c.M, c.N, sigma, 0, c.tolerance, u.data(), &mu, nullptr, 2));
        EXPECT_EQ(mu, expectedMu) << c.M << "x" << c.N;
        EXPECT_EQ(u, expected) << c.M << "x" << c.N;
    }
}

TEST(DenoiseRecipes, GiveTheSameBitsOnAnyNumberOfThreads)
{
    const int M = 45, N = 38;
    const std::vector<double> f = noisyImage(M, N);
    const double sigma = estimateNoiseLevel(f.data(), M, N);
    // The comparison is only made on an image whose estimated noise is well above zero.
    ASSERT_GT(sigma, 0.03);
    std::vector<double> one(f.size()), more(f.size());
    double mu1 = 0, mu2 = 0;
    // The one-thread result is the reference; 2, 3 and 11 threads must reproduce its weight and
    // every pixel exactly.
    ASSERT_TRUE(denoiseTvChannel(f.data(), M, N, sigma, 0, 1e-3, one.data(), &mu1, nullptr, 1));
    for (int threads : {2, 3, 11}) {
        ASSERT_TRUE(denoiseTvChannel(f.data(), M, N, sigma, 0, 1e-3, more.data(), &mu2, nullptr, threads));
        EXPECT_EQ(mu1, mu2);
        EXPECT_EQ(one, more) << threads << " threads";
    }
    // The same check for the wavelet recipe, built with the eight-tap filter.
    const WaveletRecipe recipe{kDaubechies4, 8, 5, 1, 3};
    ASSERT_TRUE(denoiseWaveletChannel(f.data(), M, N, sigma, recipe, one.data(), nullptr, 1));
    for (int threads : {2, 4, 9}) {
        ASSERT_TRUE(denoiseWaveletChannel(f.data(), M, N, sigma, recipe, more.data(), nullptr, threads));
        EXPECT_EQ(one, more) << threads << " threads";
    }
}

TEST(ImrestoreDenoisePlugin, RefusesBadInputBeforeDoingAnything)
{
    const std::vector<double> f = noisyImage(12, 10);
    // "tvdenoisex" is a valid name with an extra letter, so the method name must match exactly,
    // not as a prefix.
    const Array tv = standin::makeString("tvdenoise"), wavelet = standin::makeString("wavedenoise"),
                noise = standin::makeString("noiselevel"), unknown = standin::makeString("tvdenoisex");
    const Array image = standin::makeDouble({12, 10}, f);
    const Array single = standin::makeArray(mxSINGLE_CLASS, {12, 10});
    std::vector<double> withNaN = f;
    // One NaN among otherwise finite pixels must be enough for a refusal.
    withNaN[7] = std::numeric_limits<double>::quiet_NaN();
    const Array nanImage = standin::makeDouble({12, 10}, withNaN);
    const Array row = standin::makeDouble({1, 5}, {1, 2, 3, 4, 5});
    // The empty 0-by-0 array in the noise-level position leaves the level out; the "no settings"
    // case shows it is accepted there.
    const Array none = standin::makeDouble({0, 0}, {}), twoSigmas = standin::makeDouble({1, 2}, {0.1, 0.2});
    // 1e-310 is below the smallest normal double; a factor such as 1.6 divided by it gives
    // 1.6e310, beyond the double range.
    const Array negativeSigma = standin::makeDouble({1, 1}, {-0.1}), tinySigma = standin::makeDouble({1, 1}, {1e-310});
    const Array tvSettings = standin::makeDouble({1, 3}, {0, 1e-3, 0}), shortSettings = standin::makeDouble({1, 2}, {0, 1e-3});
    // Settings are ordered weight, tolerance, then a third value: 1e308 in the first slot breaks
    // the weight's range and 1e-12 in the second breaks the 1e-10 floor.
    const Array hugeMu = standin::makeDouble({1, 3}, {1e308, 1e-3, 0}), tinyTolerance = standin::makeDouble({1, 3}, {0, 1e-12, 0});
    // In the wavelet settings the first value is the level count and the third the shift count, as
    // the 'Levels' and 'Shifts' messages for 2.5 and 65 show.
    const Array waveSettings = standin::makeDouble({1, 4}, {3, 1, 2, 0}), manyShifts = standin::makeDouble({1, 4}, {3, 1, 65, 0});
    const Array halfLevel = standin::makeDouble({1, 4}, {2.5, 1, 2, 0});
    const Array haar = standin::makeDouble({1, 2}, {0.7071067811865476, 0.7071067811865476});
    // Three taps: an odd length, which is refused.
    const Array oddFilter = standin::makeDouble({1, 3}, {1, 1, 1});
    struct Bad {
        const char* what;
        std::vector<const mxArray*> args;
        const char* id;
        const char* message;
    };
    // Each row gives a label, the arguments, the exact error id expected, and a fragment the
    // message must contain.
    const std::vector<Bad> table = {
        {"no image", {tv.get()}, "imrestore:imrestore_denoise:notEnoughInputs", "METHOD and an image"},
        {"unknown method", {unknown.get(), image.get()}, "imrestore:imrestore_denoise:invalidArgument", "'tvdenoise'"},
        {"numeric method", {image.get(), image.get()}, "imrestore:imrestore_denoise:invalidArgument", "METHOD"},
        {"single image", {tv.get(), single.get(), none.get(), tvSettings.get()}, "imrestore:tvdenoise:invalidImage",
         "of doubles"},
        {"NaN in the image", {wavelet.get(), nanImage.get(), none.get(), waveSettings.get(), haar.get()},
         "imrestore:wavedenoise:invalidImage", "must be finite"},
        {"noise level of one row", {noise.get(), row.get()}, "imrestore:noiselevel:invalidImage", "at least 2-by-2"},
        {"noise level with more", {noise.get(), image.get(), none.get()}, "imrestore:noiselevel:tooManyInputs", "one image"},
        {"no settings", {tv.get(), image.get(), none.get()}, "imrestore:tvdenoise:notEnoughInputs", "settings"},
        {"two noise levels, one channel", {tv.get(), image.get(), twoSigmas.get(), tvSettings.get()},
         "imrestore:tvdenoise:invalidOption", "'Sigma' has 2 values but the image has 1 channels"},
        {"negative noise level", {tv.get(), image.get(), negativeSigma.get(), tvSettings.get()},
         "imrestore:tvdenoise:invalidOption", "positive noise level"},
        {"noise level whose weights overflow", {tv.get(), image.get(), tinySigma.get(), tvSettings.get()},
         "imrestore:tvdenoise:invalidOption", "give 'Mu' instead"},
        {"short settings", {tv.get(), image.get(), none.get(), shortSettings.get()}, "imrestore:tvdenoise:invalidOption",
         "3 real doubles"},
        {"weight beyond the iteration's range", {tv.get(), image.get(), none.get(), hugeMu.get()},
         "imrestore:tvdenoise:invalidOption", "'Mu' must lie between"},
        {"tolerance below 1e-10", {tv.get(), image.get(), none.get(), tinyTolerance.get()},
         "imrestore:tvdenoise:invalidOption", "'Tolerance'"},
        {"65 shifts", {wavelet.get(), image.get(), none.get(), manyShifts.get(), haar.get()},
         "imrestore:wavedenoise:invalidOption", "'Shifts' must be a positive integer of at most 64"},
        {"half a level", {wavelet.get(), image.get(), none.get(), halfLevel.get(), haar.get()},
         "imrestore:wavedenoise:invalidOption", "'Levels'"},
        {"odd filter", {wavelet.get(), image.get(), none.get(), waveSettings.get(), oddFilter.get()},
         "imrestore:wavedenoise:invalidOption", "'Filter' must be a real vector of even length"},
    };
    // Every refusal must fail before any work: no results, no argument written.
    for (const Bad& bad : table) {
        SCOPED_TRACE(bad.what);
        const CallResult r = standinPlugin("imrestore_denoise").call(1, bad.args);
        ASSERT_TRUE(r.failed);
        EXPECT_EQ(r.errorId, bad.id);
        EXPECT_NE(r.errorMessage.find(bad.message), std::string::npos) << r.errorMessage;
        EXPECT_FALSE(r.argumentsWritten);
        EXPECT_TRUE(r.results.empty());
    }
}

TEST(ImrestoreDenoisePlugin, StopsCleanlyWhileItsSolvesRunSideBySide)
{
    // Two channels made from two seeds, stacked as the third dimension of one image.
    const int M = 40, N = 34, C = 2;
    std::vector<double> x = noisyImage(M, N);
    const std::vector<double> second = noisyImage(M, N, 8);
    x.insert(x.end(), second.begin(), second.end());
    const Array image = standin::makeDouble({mwSize(M), mwSize(N), mwSize(C)}, x);
    const Array tv = standin::makeString("tvdenoise"), wavelet = standin::makeString("wavedenoise");
    const Array none = standin::makeDouble({0, 0}, {});
    const Array tvSettings = standin::makeDouble({1, 3}, {0, 1e-4, 1});
    const Array waveSettings = standin::makeDouble({1, 4}, {4, 1, 3, 1});
    const Array filter = standin::makeDouble({1, 8}, std::vector<double>(kDaubechies4, kDaubechies4 + 8));
    for (const std::vector<const mxArray*>& args :
         {std::vector<const mxArray*>{tv.get(), image.get(), none.get(), tvSettings.get()},
          std::vector<const mxArray*>{wavelet.get(), image.get(), none.get(), waveSettings.get(), filter.get()}}) {
        // Two outputs are asked for; the image and the printed text must be identical on one and
        // on two threads.
        const CallResult one = callOnThreads("1", 2, args), two = callOnThreads("2", 2, args);
        ASSERT_FALSE(one.failed) << one.errorMessage;
        ASSERT_FALSE(two.failed) << two.errorMessage;
        EXPECT_EQ(standin::doubleData(one.results[0].get()), standin::doubleData(two.results[0].get()));
        EXPECT_EQ(one.output, two.output);
        EXPECT_NE(one.output.find("denoise: sigma"), std::string::npos) << one.output;
        // With at least three polls, the interrupt points 1, 2, P/2 and P all fall inside the
        // plain one-thread call.
        EXPECT_GE(one.interruptPolls, 3);
        // On one thread the polls are those of the plain call; on two the
        // caller's thread asks fewer times, and when is up to the scheduler.
        const long P = one.interruptPolls;
        for (const char* threads : {"1", "2"})
            for (long poll : threads[0] == '1' ? std::vector<long>{1, 2, P / 2, P} : std::vector<long>{1, 2, 3}) {
                SCOPED_TRACE(std::string(threads) + " threads, poll " + std::to_string(poll));
                setenv("IMRESTORE_THREADS", threads, 1);
                const CallResult r = standinPlugin("imrestore_denoise").callInterrupted(poll, 2, args);
                unsetenv("IMRESTORE_THREADS");
                ASSERT_TRUE(r.failed);
                EXPECT_NE(r.errorId.find(":interrupted"), std::string::npos) << r.errorId;
                EXPECT_TRUE(r.results.empty());
                EXPECT_FALSE(r.argumentsWritten);
                EXPECT_FALSE(r.hostCalledFromOtherThread);
            }
        setenv("IMRESTORE_THREADS", "1", 1);
        // P + 1 is one poll past the last one of the plain one-thread call, so the interrupt never
        // arrives and the result must equal the uninterrupted one.
        const CallResult late = standinPlugin("imrestore_denoise").callInterrupted(P + 1, 2, args);
        unsetenv("IMRESTORE_THREADS");
        ASSERT_FALSE(late.failed) << late.errorMessage;
        EXPECT_EQ(standin::doubleData(late.results[0].get()), standin::doubleData(one.results[0].get()));
    }
}
