/*
 * Estimates the noise level of one channel. The even-sized part of the image is copied and given
 * one level of the periodic four-tap transform. The result is the median absolute diagonal detail
 * over 0.6745. With enough 8×8 blocks, that median covers only the quarter of blocks with the
 * least horizontal and vertical energy; otherwise it covers every diagonal detail. The copy's
 * memory is reused for the magnitudes, and -1 is returned when any of the three work arrays cannot
 * be had.
 */
#include "recipes/noise_level.h"

#include "common/work_memory.h"
#include "wavelet/wavelet_transform.h"

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

namespace imrestore {

namespace {

const double kDaubechies2[4] = {0.4829629131445341, 0.8365163037378079, 0.2241438680420134, -0.1294095225512604};

// The median of the `count` values at `values` (reordered), the mean of the
// two middle ones for an even count.
double medianOf(double* values, std::ptrdiff_t count)
{
    // For 5 values k is 2, the middle; for 4, k is 1, and the other middle is the smallest of the
    // upper part, which nth_element leaves all at least values[1].
    const std::ptrdiff_t k = (count + 1) / 2 - 1;   // the lower middle, 0-based
    std::nth_element(values, values + k, values + count);
    double median = values[k];
    if (count % 2 == 0)
        median = (median + *std::min_element(values + k + 1, values + count)) / 2;
    return median;
}

} // namespace

double estimateNoiseLevel(const double* x, std::ptrdiff_t M, std::ptrdiff_t N, int threads)
{
    // For a 7×5 image M2 is 6 and N2 is 4, and the copy below keeps the first 6 of each of the
    // first 4 columns.
    const std::ptrdiff_t M2 = M / 2 * 2, N2 = N / 2 * 2;
    const std::size_t pixels = static_cast<std::size_t>(M2 * N2);
    const WorkArray<double> evenPart(pixels), transform(pixels), work(forwardWorkSize(M2, N2, 4, threads));
    if (!evenPart || !transform || !work)
        return -1;
    for (std::ptrdiff_t j = 0; j < N2; ++j)
        std::copy(x + M * j, x + M * j + M2, evenPart.get() + M2 * j);
    forwardWavelet(evenPart.get(), M2, N2, kDaubechies2, 4, 1, transform.get(), work.get(), threads);
    // Each subband is rows×cols: horizontal details bottom left, vertical
    // top right, diagonal bottom right. The magnitudes reuse the copy's memory.
    const std::ptrdiff_t rows = M2 / 2, cols = N2 / 2;
    const double* horizontal = transform.get() + rows;
    const double* vertical = transform.get() + M2 * cols;
    const double* diagonal = transform.get() + rows + M2 * cols;
    double* magnitude = evenPart.get();
    const std::ptrdiff_t B = kNoiseBlockSide, blockRows = rows / B, blockCols = cols / B;
    const std::ptrdiff_t blocks = blockRows * blockCols;
    // A 64×64 image gives 32×32 subbands and 4×4 blocks, exactly 16, so it is ranked; at 62×62
    // only 3×3 whole blocks fit and every diagonal detail counts.
    if (blocks < kNoiseFewestBlocks) {
        for (std::ptrdiff_t j = 0; j < cols; ++j)
            for (std::ptrdiff_t i = 0; i < rows; ++i)
                magnitude[i + rows * j] = std::fabs(diagonal[i + M2 * j]);
        return medianOf(magnitude, rows * cols) / 0.6745;
    }
    // (energy, block) for each block, block = blockRow + blockRows·blockCol;
    // the energy summed column by column within the block.
    std::vector<std::pair<double, std::ptrdiff_t>> energy(static_cast<std::size_t>(blocks));
    for (std::ptrdiff_t bj = 0; bj < blockCols; ++bj)
        for (std::ptrdiff_t bi = 0; bi < blockRows; ++bi) {
            double sum = 0;
            for (std::ptrdiff_t j = bj * B; j < (bj + 1) * B; ++j)
                for (std::ptrdiff_t i = bi * B; i < (bi + 1) * B; ++i) {
                    const double h = horizontal[i + M2 * j], v = vertical[i + M2 * j];
                    sum += h * h + v * v;
                }
            energy[bi + blockRows * bj] = {sum, bi + blockRows * bj};
        }
    // kept = ceil(blocks/4), at least 4 here, and 18 blocks keep 5. Equal energies order by block
    // number, because the pairs compare second on it.
    const std::ptrdiff_t kept = static_cast<std::ptrdiff_t>(std::ceil(kNoiseBlockShare * static_cast<double>(blocks)));
    std::nth_element(energy.begin(), energy.begin() + (kept - 1), energy.end());
    std::ptrdiff_t count = 0;
    for (std::ptrdiff_t b = 0; b < kept; ++b) {
        const std::ptrdiff_t bi = energy[b].second % blockRows, bj = energy[b].second / blockRows;
        for (std::ptrdiff_t j = bj * B; j < (bj + 1) * B; ++j)
            for (std::ptrdiff_t i = bi * B; i < (bi + 1) * B; ++i)
                magnitude[count++] = std::fabs(diagonal[i + M2 * j]);
    }
    return medianOf(magnitude, count) / 0.6745;
}

} // namespace imrestore
