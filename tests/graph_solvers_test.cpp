// The graph solvers against their worked examples and against the literal,
// row-by-row versions.
#include "nonlocal/reused_schedule.h"
#include "reference_graph_solvers.h"
#include "solver_fixture.h"
#include "simd_paths.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <tuple>

using namespace imrestore;

namespace {

// Two pixels, each naming the other in slot 0 with weight 1 and root 1.
OwnedArrays makePairGraph()
{
    // The constructor arguments are rows, columns and slots per pixel. Weights hold two planes per
    // slot (weight, then root), so two planes over two pixels give four entries. Neighbours hold a
    // count plane, then a column plane and a row plane per slot, which is 2K+1 planes in all.
    OwnedArrays graph(1, 2, 1);
    graph.weights = {1, 1, 1, 1};
    graph.neighbours = {1, 1, 1, 0, 0, 0};   // counts, columns (1, 0), rows (0, 0)
    return graph;
}

// One solver run: the image u, the per-link fields d and b (one entry per pixel per slot), and the
// progress values the callback collected, one per outer iteration.
struct TvRun {
    std::vector<float> u, d, b, progress;
};

// Runs the iterations on (u, d, b) in place, or with `apart` into arrays of
// their own (filled with NaN first), which then replace u, d and b; the
// starting arrays must stay as they were.
std::vector<float> progressOf(const OwnedArrays& graph, std::vector<float>& u, std::vector<float>& d,
                              std::vector<float>& b, const std::vector<float>& f, NonlocalTvSettings s, int threads,
                              bool apart = false)
{
    // A single progress list per call, so a continued call returns only the values of its own
    // iterations, and the caller appends them.
    std::vector<float> progress;
    auto record = [](float change, void* context) { static_cast<std::vector<float>*>(context)->push_back(change); };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Kept so the apart case can check that the solver wrote nothing into its inputs.
    const std::vector<float> u0 = u, d0 = d, b0 = b;
    // NaN-filled outputs show any entry the solver failed to write, because a leftover NaN makes
    // the later bit comparison fail.
    std::vector<float> u1(u.size(), nan), d1(d.size(), nan), b1(b.size(), nan);
    // Field order is input u, d, b, then output u, d, b. In place passes the same pointers twice.
    const NonlocalTvFields fields = apart ? NonlocalTvFields{u.data(), d.data(), b.data(), u1.data(), d1.data(), b1.data()}
                                         : NonlocalTvFields{u.data(), d.data(), b.data(), u.data(), d.data(), b.data()};
    // The callback receives the progress vector as its context and appends each change value to
    // it.
    EXPECT_TRUE(solveNonlocalTv(fields, f.data(), inputOf(graph), KeptLayout::unchecked, s, threads, record, &progress));
    if (apart) {
        EXPECT_TRUE(sameBits(u, u0) && sameBits(d, d0) && sameBits(b, b0));
        // Swapping hands the new arrays back through the caller's references, so a later call
        // continues from them.
        u.swap(u1);
        d.swap(d1);
        b.swap(b1);
    }
    return progress;
}

TvRun runTv(const OwnedArrays& graph, const std::vector<float>& u0, const std::vector<float>& f,
            NonlocalTvSettings s, int threads = 1)
{
    // d and b need one entry per pixel per slot, so plane() times slots.
    const size_t fields = static_cast<size_t>(graph.plane() * graph.arrays.slots);
    // d and b start at zero, which is the start that the test of null split fields compares
    // against.
    TvRun run{u0, std::vector<float>(fields, 0.0f), std::vector<float>(fields, 0.0f), {}};
    run.progress = progressOf(graph, run.u, run.d, run.b, f, s, threads);
    return run;
}

TvRun runReferenceTv(const OwnedArrays& graph, const std::vector<float>& u0, const std::vector<float>& f,
                     NonlocalTvSettings s)
{
    const size_t fields = static_cast<size_t>(graph.plane() * graph.arrays.slots);
    TvRun run{u0, std::vector<float>(fields, 0.0f), std::vector<float>(fields, 0.0f), {}};
    // The reference returns its progress list directly instead of through a callback.
    run.progress = referenceNonlocalTv(run.u.data(), run.d.data(), run.b.data(), f.data(), inputOf(graph), s);
    return run;
}

// All four parts must agree, progress included, so a run that ends right but iterates differently
// still fails.
void expectSameRun(const TvRun& a, const TvRun& b)
{
    EXPECT_TRUE(sameBits(a.u, b.u));
    EXPECT_TRUE(sameBits(a.d, b.d));
    EXPECT_TRUE(sameBits(a.b, b.b));
    EXPECT_TRUE(sameBits(a.progress, b.progress));
}

std::vector<float> runH1(const OwnedArrays& graph, const std::vector<float>& f, float mu, int nOuter)
{
    std::vector<float> u = f;
    // Two threads are fixed here. Every H1 comparison in this file therefore runs the threaded
    // solver.
    EXPECT_TRUE(solveNonlocalH1(u.data(), f.data(), inputOf(graph), KeptLayout::unchecked, mu, nOuter, 2));
    return u;
}

std::vector<float> runReferenceH1(const OwnedArrays& graph, const std::vector<float>& f, float mu, int nOuter)
{
    std::vector<float> u = f;
    referenceNonlocalH1(u.data(), f.data(), inputOf(graph), mu, nOuter);
    return u;
}

} // namespace

TEST(NonlocalTv, WorkedExampleWithoutShrinkIsExact)
{
    const OwnedArrays graph = makePairGraph();
    // Settings are (λ, second parameter, outer iterations). The expected values are dyadic
    // fractions exactly representable in float, so exact equality is used.
    const TvRun one = runTv(graph, {0, 1}, {0, 1}, {1.0f, 1.0f, 1});
    EXPECT_EQ(one.u, (std::vector<float>{3.0f / 8, 11.0f / 16}));
    EXPECT_EQ(one.d, (std::vector<float>{0, 0}));
    EXPECT_EQ(one.b, (std::vector<float>{5.0f / 16, -5.0f / 16}));
    // One outer iteration gives one progress value. The square root is taken in double and then
    // rounded to float.
    EXPECT_EQ(one.progress, (std::vector<float>{static_cast<float>(std::sqrt(61.0 / 512))}));

    // A fresh two-iteration run from the same start, not a continuation of the first. d stays zero
    // in both runs.
    const TvRun two = runTv(graph, {0, 1}, {0, 1}, {1.0f, 1.0f, 2});
    EXPECT_EQ(two.u, (std::vector<float>{73.0f / 128, 121.0f / 256}));
    EXPECT_EQ(two.d, (std::vector<float>{0, 0}));
    EXPECT_EQ(two.b, (std::vector<float>{55.0f / 256, -55.0f / 256}));
    ASSERT_EQ(two.progress.size(), 2u);
    // The second progress value is not a simple fraction, so it is checked to a tolerance only.
    EXPECT_NEAR(two.progress[1], 0.205, 0.0005);
}

TEST(NonlocalTv, WorkedExampleWithShrink)
{
    // A larger second parameter makes d nonzero here, unlike the runs with all-ones settings.
    const TvRun run = runTv(makePairGraph(), {0, 1}, {0, 1}, {2.0f, 10.0f, 1});
    EXPECT_NEAR(run.u[0], 0.144, 0.0005);
    EXPECT_NEAR(run.u[1], 0.857, 0.0005);
    EXPECT_NEAR(run.d[0], 0.214, 0.0005);
    EXPECT_NEAR(run.d[1], -0.214, 0.0005);
    EXPECT_NEAR(run.b[0], 0.5, 0.0005);
    EXPECT_NEAR(run.b[1], -0.5, 0.0005);
    EXPECT_NEAR(run.progress[0], 0.143, 0.0005);
    // The worked numbers are checked against tolerances only, so the reference comparison pins
    // down the exact bits.
    expectSameRun(run, runReferenceTv(makePairGraph(), {0, 1}, {0, 1}, {2.0f, 10.0f, 1}));
}

TEST(NonlocalH1, WorkedExampleIsExact)
{
    const OwnedArrays graph = makePairGraph();
    // With μ = 1, one H1 iteration lands on the same values as one TV iteration without shrink
    // (3/8, 11/16). The second iteration differs from TV's (43/128 against 73/128).
    EXPECT_EQ(runH1(graph, {0, 1}, 1.0f, 1), (std::vector<float>{3.0f / 8, 11.0f / 16}));
    EXPECT_EQ(runH1(graph, {0, 1}, 1.0f, 2), (std::vector<float>{43.0f / 128, 171.0f / 256}));
}

TEST(NonlocalSolvers, NoOuterIterationLeavesEverythingAsItWas)
{
    const OwnedArrays graph = makeRandomGraph(20, 18, 5, 3, 7);
    const std::vector<float> f = makeTestImage(20, 18, 0.1f);
    // A zero count and a negative count must both run no iteration and record no progress.
    for (int nOuter : {0, -3}) {
        const TvRun run = runTv(graph, f, f, {1.0f, 1.0f, nOuter});
        EXPECT_EQ(run.u, f);
        EXPECT_TRUE(run.progress.empty());
        EXPECT_EQ(runH1(graph, f, 1.0f, nOuter), f);
    }
}

TEST(NonlocalSolvers, WithoutSlotsEveryPixelKeepsItsData)
{
    // With zero slots no pixel has a neighbour, so only the data term acts.
    const OwnedArrays graph(9, 11, 0);
    const std::vector<float> f = makeTestImage(9, 11, 0.1f);
    // The start of 0.5 is deliberately far from f. The result must still equal f, up to float
    // rounding.
    const TvRun run = runTv(graph, std::vector<float>(f.size(), 0.5f), f, {1.0f, 3.0f, 2});
    for (size_t p = 0; p < f.size(); ++p) {
        EXPECT_FLOAT_EQ(run.u[p], f[p]);
    }
    const std::vector<float> smooth = runH1(graph, f, 3.0f, 2);
    for (size_t p = 0; p < f.size(); ++p)
        EXPECT_FLOAT_EQ(smooth[p], f[p]);
}

// The wavefront must show every pixel exactly what the row-by-row sweep shows it.
TEST(NonlocalSolvers, MatchTheRowByRowVersionsBitForBit)
{
    // The whole body repeats on each vector path, so every path must reproduce the reference.
    forEachSimdPath([&] {
        struct Case {
            int M, N, K, reach;
        };
        // The cases cover a single row, a 2×2 image, tall and wide images, K = 1, and reach values
        // of −1 and 0.
        const Case cases[] = {
            {1, 7, 3, 2},    {2, 2, 2, -1},  {17, 40, 6, 1},  {33, 64, 8, 3},  {40, 33, 5, 5},
            {16, 100, 4, 6}, {50, 30, 7, -1}, {70, 200, 9, 10}, {5, 300, 3, 20}, {31, 31, 1, 0},
        };
        // The seed advances once per case. f uses the advanced seed and u0 uses seed + 100, so the
        // two images differ.
        std::uint32_t seed = 1;
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << c.M << "x" << c.N << " K=" << c.K << " reach=" << c.reach);
            const OwnedArrays graph = makeRandomGraph(c.M, c.N, c.K, c.reach, seed++);
            const std::vector<float> f = makeTestImage(c.M, c.N, 0.3f, seed);
            const std::vector<float> u0 = makeTestImage(c.M, c.N, 0.5f, seed + 100);
            // The settings include λ = 0 and a zero second parameter, alongside a large λ.
            for (NonlocalTvSettings s : {NonlocalTvSettings{0.7f, 0.3f, 3}, NonlocalTvSettings{20.0f, 1.0f, 2},
                                         NonlocalTvSettings{0.0f, 1.0f, 1}, NonlocalTvSettings{1.0f, 0.0f, 2}}) {
                const TvRun expected = runReferenceTv(graph, u0, f, s);
                // Both one thread and three threads must give the reference's bits.
                expectSameRun(runTv(graph, u0, f, s, 1), expected);
                expectSameRun(runTv(graph, u0, f, s, 3), expected);
            }
            for (float mu : {0.5f, 0.0f})
                EXPECT_TRUE(sameBits(runH1(graph, f, mu, 3), runReferenceH1(graph, f, mu, 3)));
        }
    });
}

TEST(NonlocalSolvers, MatchTheRowByRowVersionsOnPatchGraphsAndOddValues)
{
    forEachSimdPath([&] {
        for (auto [M, N] : {std::pair{48, 40}, std::pair{20, 90}}) {
            const OwnedArrays graph = makePatchGraph(M, N, 5, 11, 4, 10);
            std::vector<float> f = makeTestImage(M, N, 0.2f);
            // A NaN, an infinity and a negative value check that odd inputs travel the same way
            // through both versions.
            f[3] = std::numeric_limits<float>::quiet_NaN();
            f[M * 7 + 20] = std::numeric_limits<float>::infinity();
            f[0] = -1.0f;
            const NonlocalTvSettings s{5.0f, 2.0f, 3};
            expectSameRun(runTv(graph, f, f, s, 2), runReferenceTv(graph, f, f, s));
            EXPECT_TRUE(sameBits(runH1(graph, f, 0.8f, 4), runReferenceH1(graph, f, 0.8f, 4)));
        }
    });
}

// The M×N image in row-major order (a C-order array's memory), or back.
std::vector<float> transposed(const std::vector<float>& image, int rows, int cols)
{
    // The input is read column-major (index i + rows·j) and written row-major (j + cols·i). For
    // rows = 2 and cols = 3, pixel (1, 0) moves from index 1 to index 3. Calling it with rows and
    // cols swapped undoes it.
    std::vector<float> out(image.size());
    for (int i = 0; i < rows; ++i)
        for (int j = 0; j < cols; ++j)
            out[static_cast<size_t>(j + cols * i)] = image[static_cast<size_t>(i + rows * j)];
    return out;
}

// Images given row by row read and write the same pixels: plain sweeps and
// wavefronts, bands cut short, in place and apart, on every path.
TEST(NonlocalSolvers, RowMajorImagesGiveTheSameResults)
{
    forEachSimdPath([&] {
        std::uint32_t seed = 40;
        for (auto [M, N, K, reach] : {std::tuple{17, 40, 6, 1}, std::tuple{40, 33, 5, 5}, std::tuple{5, 300, 3, 20}}) {
            SCOPED_TRACE(testing::Message() << M << "x" << N);
            const OwnedArrays graph = makeRandomGraph(M, N, K, reach, seed++);
            const std::vector<float> f = makeTestImage(M, N, 0.3f, seed), fRows = transposed(f, M, N);
            const NonlocalTvSettings s{0.7f, 0.3f, 2};
            for (int threads : {1, 3}) {
                // The column-major run, with the same thread count, is the expected result.
                const TvRun expected = runTv(graph, f, f, s, threads);
                // d and b are copied only to get the right sizes, and are zeroed next.
                TvRun byRows{fRows, expected.d, expected.b, {}};
                std::fill(byRows.d.begin(), byRows.d.end(), 0.0f);
                std::fill(byRows.b.begin(), byRows.b.end(), 0.0f);
                // Null d and b inputs mean a start from zeros. u is updated in place while d and b
                // go into their own arrays.
                NonlocalTvFields fields{byRows.u.data(), nullptr, nullptr, byRows.u.data(), byRows.d.data(),
                                        byRows.b.data()};
                fields.rowMajor = true;
                EXPECT_TRUE(solveNonlocalTv(fields, fRows.data(), inputOf(graph), KeptLayout::unchecked, s, threads,
                                            nullptr, nullptr));
                // Only u is transposed back. d and b are compared as they stand, so their layout
                // must not depend on the image order.
                EXPECT_TRUE(sameBits(transposed(byRows.u, N, M), expected.u));
                EXPECT_TRUE(sameBits(byRows.d, expected.d) && sameBits(byRows.b, expected.b));

                std::vector<float> smooth = fRows;
                // The trailing true gives the H1 solver the same row-major reading that rowMajor
                // gives the TV solver, since its result is compared only after transposing.
                EXPECT_TRUE(solveNonlocalH1(smooth.data(), fRows.data(), inputOf(graph), KeptLayout::unchecked, 0.5f, 2,
                                            threads, nullptr, true));
                EXPECT_TRUE(sameBits(transposed(smooth, N, M), runH1(graph, f, 0.5f, 2)));
            }
        }
    });
}

// Continued in place, or (as the gateway does) into new arrays, the first
// iteration then reading the starting ones.
TEST(NonlocalTv, ContinuingACallEqualsOneLongerCall)
{
    const OwnedArrays graph = makePatchGraph(40, 36, 5, 9, 4, 6);
    const std::vector<float> f = makeTestImage(40, 36, 0.2f);
    forEachSimdPath([&] {
        // The five-iteration run is the target. Below, two iterations followed by three must match
        // it in bits and in the joined progress list.
        const TvRun whole = runTv(graph, f, f, {4.0f, 2.0f, 5}, 2);
        for (int threads : {1, 2})
            for (bool apart : {false, true}) {
                SCOPED_TRACE(testing::Message() << threads << " threads, apart " << apart);
                // The first part always uses two threads. Only the continuation varies threads and
                // in-place versus apart.
                TvRun part = runTv(graph, f, f, {4.0f, 2.0f, 2}, 2);
                const std::vector<float> rest =
                    progressOf(graph, part.u, part.d, part.b, f, {4.0f, 2.0f, 3}, threads, apart);
                part.progress.insert(part.progress.end(), rest.begin(), rest.end());
                expectSameRun(part, whole);
                // No iteration: the results are the starting arrays.
                const TvRun before = part;
                EXPECT_TRUE(progressOf(graph, part.u, part.d, part.b, f, {4.0f, 2.0f, 0}, threads, apart).empty());
                expectSameRun(part, before);
            }
    });
}

// A start without d and b (both null) is a start from zeros, whose first
// divergence the solver leaves out when every root is finite: the same bits
// either way, a NaN root and λ = −0 included.
TEST(NonlocalTv, AStartWithoutSplitFieldsEqualsOneFromZeros)
{
    OwnedArrays finite = makePatchGraph(40, 36, 5, 9, 4, 6);
    OwnedArrays nanRoot = finite;
    // Plane 3 is slot 1's root, so this puts a NaN root at the pixel of offset 100.
    nanRoot.weights[3 * nanRoot.plane() + 100] = std::numeric_limits<float>::quiet_NaN();   // slot 1's root
    std::vector<float> f = makeTestImage(40, 36, 0.2f);
    // A negative zero in f shows any sign change of zero made by either start.
    f[5] = -0.0f;
    const std::size_t entries = static_cast<std::size_t>(finite.plane() * finite.arrays.slots);
    forEachSimdPath([&] {
        for (const OwnedArrays* graph : {&finite, &nanRoot})
            for (NonlocalTvSettings s : {NonlocalTvSettings{4.0f, 2.0f, 1}, NonlocalTvSettings{4.0f, 2.0f, 3},
                                         NonlocalTvSettings{-0.0f, 2.0f, 2}, NonlocalTvSettings{4.0f, 2.0f, 0}})
                for (int threads : {1, 2}) {
                    SCOPED_TRACE(testing::Message() << "NaN root " << (graph == &nanRoot) << ", lambda " << s.lambda
                                                    << ", " << s.nOuter << " iterations, " << threads << " threads");
                    const TvRun zeros = runTv(*graph, f, f, s, threads);
                    const float nan = std::numeric_limits<float>::quiet_NaN();
                    // Every output starts as NaN, so each entry must come from the solver.
                    TvRun none{std::vector<float>(f.size(), nan), std::vector<float>(entries, nan),
                               std::vector<float>(entries, nan), {}};
                    // Input u is f itself, matching the zeros run, whose u0 is f.
                    const NonlocalTvFields fields{f.data(), nullptr, nullptr, none.u.data(), none.d.data(), none.b.data()};
                    auto record = [](float change, void* context) {
                        static_cast<std::vector<float>*>(context)->push_back(change);
                    };
                    EXPECT_TRUE(solveNonlocalTv(fields, f.data(), inputOf(*graph), KeptLayout::unchecked, s, threads,
                                                record, &none.progress));
                    expectSameRun(none, zeros);
                }
    });
}

TEST(SweepSchedule, TheKeptLayoutServesOnlyAGraphItFitsExactly)
{
    const int M = 33, N = 64, K = 8;
    const OwnedArrays graph = makeRandomGraph(M, N, K, 3, 11);
    const std::vector<float> f = makeTestImage(M, N, 0.3f, 12);
    // Alike but for the last pixel: a weight of −0 for +0 (or the reverse),
    // or a neighbour one column over.
    auto variant = [&](bool weight) {
        auto changed = std::make_unique<OwnedArrays>(M, N, K);
        changed->weights = graph.weights;
        changed->neighbours = graph.neighbours;
        // last is the offset of the bottom-right pixel, and P is the plane size.
        const std::ptrdiff_t last = graph.offset(M - 1, N - 1), P = graph.plane();
        if (weight)
            changed->weights[last + 2 * (K - 1) * P] = -changed->weights[last + 2 * (K - 1) * P];
        else {
            std::int32_t& column = changed->neighbours[last + (2 * K - 1) * P];
            // Plane 2K−1 holds the last slot's column. It shifts left by one, or becomes 1 from
            // column 0, so it always changes.
            column = column > 0 ? column - 1 : 1;
        }
        return changed;
    };
    const auto otherWeight = variant(true), otherNeighbour = variant(false);
    forEachSimdPath([&] {
        SweepSchedule s;
        // A layout built for the unchanged graph must fit it, and must reject both one-pixel
        // variants.
        ASSERT_TRUE(buildSweepSchedule(inputOf(graph), 2, &s));
        EXPECT_TRUE(sweepScheduleFits(s, inputOf(graph), 2));
        EXPECT_FALSE(sweepScheduleFits(s, inputOf(*otherWeight), 2));
        EXPECT_FALSE(sweepScheduleFits(s, inputOf(*otherNeighbour), 1));
        // A neighbour a band up and a band's steps to the right, past the
        // last column, has the slab position of the one it replaces.
        OwnedArrays outside(M, N, K);
        outside.weights = graph.weights;
        outside.neighbours = graph.neighbours;
        const std::ptrdiff_t last = graph.offset(M - 1, N - 1), P = graph.plane();
        std::int32_t& column = outside.neighbours[last + (2 * K - 1) * P];
        // Plane 2K holds the last slot's row.
        std::int32_t& row = outside.neighbours[last + 2 * K * P];
        // Moving the neighbour up by one band needs row ≥ lanes to keep the row from going
        // negative.
        ASSERT_GE(row, s.lanes);
        // The two positions share a slot position, so a fit check that compared slab positions
        // alone would accept the moved graph.
        EXPECT_EQ(slabPosition(s, row - s.lanes, column + s.steps), slabPosition(s, row, column));
        row -= s.lanes;
        column += static_cast<std::int32_t>(s.steps);
        EXPECT_FALSE(sweepScheduleFits(s, inputOf(outside), 2));
        // One call after another, each on a graph other than the last one's.
        const OwnedArrays* const calls[] = {&graph, &graph, otherWeight.get(), otherNeighbour.get(), &graph};
        for (const OwnedArrays* g : calls) {
            EXPECT_TRUE(sameBits(runH1(*g, f, 0.5f, 2), runReferenceH1(*g, f, 0.5f, 2)));
            // After each H1 call a layout is kept for the next call.
            EXPECT_TRUE(sweepScheduleKept());
            const NonlocalTvSettings settings{0.7f, 0.3f, 2};
            expectSameRun(runTv(*g, f, f, settings, 2), runReferenceTv(*g, f, f, settings));
        }
    });
    // A layout made on another vector path does not fit.
    SweepSchedule s;
    // This layout is built under the path chosen before the environment is changed.
    ASSERT_TRUE(buildSweepSchedule(inputOf(graph), 1, &s));
    setenv("IMRESTORE_SIMD", "none", 1);
    EXPECT_EQ(sweepScheduleFits(s, inputOf(graph), 1), bestSimdPath() == SimdPath::none);
    // The variable is cleared so the path choice returns to normal for later tests.
    unsetenv("IMRESTORE_SIMD");
    // Releasing must drop the kept layout.
    releaseKeptSweepSchedule();
    EXPECT_FALSE(sweepScheduleKept());
}

TEST(SweepSchedule, LagFollowsTheSidewaysReachOfLinks)
{
    // 4-connected links reach no column sideways: rows may trail by one column.
    EXPECT_EQ(wavefrontLag(inputOf(makePatchGraph(30, 30, 3, 3, 4, 0))), 1);
    // Links up to 5 columns sideways across one row: 6 columns.
    EXPECT_EQ(wavefrontLag(inputOf(makeRandomGraph(60, 60, 12, 5, 3))), 6);
    // Links of any length from or to pixel (0, 0) do not count.
    OwnedArrays graph(20, 20, 1);
    // This sets pixel (19, 19)'s only link, column at plane 1 and row at plane 2, to point at (0,
    // 0).
    graph.neighbours[graph.offset(19, 19) + graph.plane()] = 0;
    graph.neighbours[graph.offset(19, 19) + 2 * graph.plane()] = 0;
    // Offset 0 is pixel (0, 0). Its link points to (19, 19), which crosses the whole width.
    graph.neighbours[graph.plane()] = 19;
    graph.neighbours[2 * graph.plane()] = 19;
    EXPECT_EQ(wavefrontLag(inputOf(graph)), 1);
}
