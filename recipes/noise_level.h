// The noise estimate of the denoisers.
#pragma once

#include <cstddef>

namespace imrestore {

// Side of the square blocks of finest details that the estimate compares,
// the share of them it keeps, and the fewest blocks it needs to choose.
constexpr std::ptrdiff_t kNoiseBlockSide = 8;
constexpr double kNoiseBlockShare = 0.25;
constexpr std::ptrdiff_t kNoiseFewestBlocks = 16;

// The standard deviation of white Gaussian noise in the M×N column-major
// image x (M, N ≥ 2), from the finest details of its one-level periodic
// Daubechies-2 transform. The diagonal details are cut into 8×8 blocks; the
// quarter of the blocks whose horizontal and vertical details hold the least
// energy (ties to the earlier block, column by column) are taken to be the
// flattest, and the median absolute value of their diagonal details over
// 0.6745 (Donoho and Johnstone) is the estimate. In white noise the three
// subbands are independent, so that choice does not bias the diagonal
// details, while edges and texture, which would raise the median, are left
// out. With fewer than 16 whole blocks every diagonal detail counts. An odd
// last row or column is left out. Negative when work memory is short.
double estimateNoiseLevel(const double* x, std::ptrdiff_t M, std::ptrdiff_t N, int threads = 1);

} // namespace imrestore
