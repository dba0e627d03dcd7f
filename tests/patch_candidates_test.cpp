/*
 * Checks that pixel candidates computed block by block, each block seeing only itself plus a halo
 * of borderWidth pixels, give the same graph as building the patch graph over the whole image at
 * once. buildByTiles cuts the column-major image into tiles and runs computePixelCandidates on
 * each padded tile. It pastes each block's candidate planes into full-size arrays, validates them
 * with checkPixelCandidates and then calls buildGraphFromCandidates. The second test feeds
 * hand-made candidate arrays to checkPixelCandidates to show which problem each one reports.
 */
#include "graph_fixture.h"
#include "nonlocal/patch_candidates.h"
#include "simd_paths.h"
#include "test_images.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

using namespace imrestore;

namespace {

struct Case {
    int rows, cols;
    PatchGraphSettings s;
    int tile;   // block side
};

// The graph of `image` from the candidates of blocks tile×tile, each
// computed from only the block and the pixels within borderWidth of it.
OwnedArrays buildByTiles(const std::vector<float>& image, const std::vector<float>& kernel, const Case& c,
                         int threads)
{
    // The image is column-major, so pixel (row i, column j) sits at i + M * j.
    const std::ptrdiff_t M = c.rows, N = c.cols, plane = M * N, halo = borderWidth(c.s);
    const int length = candidateLength(c.s);
    std::vector<float> nearest(4 * plane), weights(length * plane);
    std::vector<std::int32_t> offsets(length * plane);
    for (std::ptrdiff_t r0 = 0; r0 < M; r0 += c.tile)
        for (std::ptrdiff_t c0 = 0; c0 < N; c0 += c.tile) {
            // The last block in each direction may be short; with 45 rows and tile 16 the blocks
            // span rows 0–16, 16–32 and 32–45.
            const std::ptrdiff_t r1 = std::min(M, r0 + c.tile), c1 = std::min(N, c0 + c.tile);
            const std::ptrdiff_t t0 = std::max<std::ptrdiff_t>(0, r0 - halo), t1 = std::min(M, r1 + halo);
            const std::ptrdiff_t u0 = std::max<std::ptrdiff_t>(0, c0 - halo), u1 = std::min(N, c1 + halo);
            // The padded tile is gathered in the same column-major order with its own row count t1
            // − t0, so computePixelCandidates sees it as a smaller image.
            std::vector<float> tile;
            for (std::ptrdiff_t j = u0; j < u1; ++j)
                for (std::ptrdiff_t i = t0; i < t1; ++i)
                    tile.push_back(image[i + M * j]);
            const std::ptrdiff_t rows = r1 - r0, cols = c1 - c0, blockPlane = rows * cols;
            std::vector<float> bn(4 * blockPlane), bw(length * blockPlane);
            std::vector<std::int32_t> bo(length * blockPlane);
            const PixelCandidates block{rows, cols, length, bn.data(), bw.data(), bo.data()};
            // The block's offset inside the padded tile is r0 − t0, c0 − u0, which is 0 at the top
            // or left edge where the halo is clipped. EXPECT rather than ASSERT because gtest's
            // ASSERT macros need a void function.
            EXPECT_TRUE(computePixelCandidates(tile.data(), t1 - t0, u1 - u0, kernel.data(), c.s, r0 - t0, c0 - u0,
                                               block, threads));
            for (std::ptrdiff_t i = 0; i < rows; ++i)
                for (std::ptrdiff_t j = 0; j < cols; ++j) {
                    // The candidate planes are row-major, unlike the image: pixel (i, j) of the
                    // block is at j + cols * i, and the same pixel in the whole image is at (c0 +
                    // j) + N * (r0 + i).
                    const std::ptrdiff_t from = j + cols * i, to = (c0 + j) + N * (r0 + i);
                    for (int k = 0; k < 4; ++k)
                        nearest[to + plane * k] = bn[from + blockPlane * k];
                    for (int k = 0; k < length; ++k) {
                        weights[to + plane * k] = bw[from + blockPlane * k];
                        offsets[to + plane * k] = bo[from + blockPlane * k];
                    }
                }
        }
    // The blocks partition the image, so every pixel of the stitched arrays has been written
    // exactly once.
    const PixelCandidates all{M, N, length, nearest.data(), weights.data(), offsets.data()};
    EXPECT_EQ(checkPixelCandidates(all, c.s), CandidateProblem::none);
    OwnedArrays g(c.rows, c.cols, c.s.nearest + c.s.best);
    EXPECT_TRUE(buildGraphFromCandidates(all, c.s, threads, g.arrays));
    return g;
}

} // namespace

TEST(PatchCandidates, TilesGiveTheWholeImageGraph)
{
    const Case cases[] = {
        {45, 37, {5, 11, 4, 10, 0.05f}, 7},    // blocks smaller than the halo: every border case cut
        {45, 37, {5, 11, 4, 10, 0.05f}, 16},
        {40, 52, {3, 7, 0, 6, 0.02f}, 13},     // nearest = 0
        {36, 40, {4, 6, 4, 5, 0.03f}, 9},      // even sides
        {7, 30, {5, 9, 4, 8, 0.05f}, 5},       // rows visited twice
        {30, 24, {7, 13, 4, 12, 0.08f}, 11},
        {20, 20, {5, 11, 4, 10, 5.0f}, 6},     // large h: ties and full lists, duplicates met
        {14, 15, {3, 5, 0, 2, 0.05f}, 4},
        {14, 15, {1, 5, 0, 3, 0.5f}, 4},
        {14, 15, {3, 7, 4, 2, 0.05f}, 5},
        {16, 13, {1, 3, 0, 4, 0.2f}, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.rows << "x" << c.cols << " patch " << c.s.patchSide << " window "
                                        << c.s.windowSide << " nearest " << c.s.nearest << " tile " << c.tile);
        auto image = makeTestImage(c.rows, c.cols, 0.1f, c.rows * 7 + c.cols);
        // Setting up to 6×9 pixels to one value makes many patches match exactly. The resulting
        // ties must be broken the same way with and without tiles.
        for (int i = 0; i < std::min(c.rows, 6); ++i)   // a flat corner: equal weights, taken in scan order
            for (int j = 0; j < std::min(c.cols, 9); ++j)
                image[i + c.rows * j] = 0.25f;
        const auto kernel = makeGaussianKernel(c.s.patchSide, 1.0f);
        OwnedArrays whole(c.rows, c.cols, c.s.nearest + c.s.best);
        // The reference graph is built once with one thread, outside the SIMD loop.
        ASSERT_TRUE(buildPatchGraph(image.data(), kernel.data(), c.s, 1, whole.arrays));
        forEachSimdPath([&] {
            for (int threads : {1, 2}) {
                const OwnedArrays tiled = buildByTiles(image, kernel, c, threads);
                // memcmp compares the weights' raw bytes, so even a last-bit difference fails.
                EXPECT_EQ(0, std::memcmp(whole.weights.data(), tiled.weights.data(), whole.weights.size() * 4));
                EXPECT_EQ(whole.neighbours, tiled.neighbours);
            }
        });
    }
}

TEST(PatchCandidates, CandidatesOutsideTheWindowOrImageAreFound)
{
    const PatchGraphSettings s{3, 5, 0, 2, 0.1f};
    std::vector<float> nearest(4 * 6, 0.0f), weights(5 * 6, 0.0f);
    std::vector<std::int32_t> offsets(5 * 6, 0);
    const PixelCandidates c{2, 3, 5, nearest.data(), weights.data(), offsets.data()};
    EXPECT_EQ(checkPixelCandidates(c, s), CandidateProblem::none);
    // offsets[4] is plane 0 of pixel 4, which in the row-major layout (4 = 1 + 3 · 1) is row 1,
    // column 1.
    offsets[4] = 25;   // a 5×5 window has places 0..24
    EXPECT_EQ(checkPixelCandidates(c, s), CandidateProblem::outsideWindow);
    offsets[4] = 0;    // (−2, −2) from pixel (1, 1): outside, but weight 0 means no candidate
    EXPECT_EQ(checkPixelCandidates(c, s), CandidateProblem::none);
    // A nonzero weight makes the same offset a real candidate, and the (−1, −1) pixel it points at
    // lies outside the image.
    weights[4] = 0.5f;
    EXPECT_EQ(checkPixelCandidates(c, s), CandidateProblem::outsideImage);
}
