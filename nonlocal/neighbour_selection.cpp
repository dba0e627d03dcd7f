/*
 * Fills one pixel's slots in the weight graph from its scored patch window. With nearest 4, the
 * in-image 4-connected neighbours are entered first and their window weights are cleared. The best
 * matches are then drawn greedily. blockMax keeps the largest weight of each kLanes-wide block of
 * the window, so each pick scans only the block maxima and then one block. After each pick, the
 * chosen weight is zeroed and only that block's maximum is recomputed.
 */
#include "nonlocal/neighbour_selection.h"

#include <algorithm>

namespace imrestore {

namespace {

constexpr int kLanes = kWindowLanes;

// Largest weight of window[begin, end), ignoring values ≤ 0 and NaN (0 if none).
float largestWeight(const float* window, std::ptrdiff_t begin, std::ptrdiff_t end)
{
    float largest = 0.0f;
    for (std::ptrdiff_t q = begin; q < end; ++q)
        largest = window[q] > largest ? window[q] : largest;
    return largest;
}

// The same over `groups`·kLanes values, four running maxima side by side
// (which the compiler turns into vector maxima): the largest of values that
// are positive or +0 is one value whatever the order, since NaN and values
// ≤ 0 never enter.
float largestOfGroups(const float* values, std::ptrdiff_t groups)
{
    float lanes[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    for (std::ptrdiff_t q = 0; q < groups * kLanes; q += 4)
        for (int l = 0; l < 4; ++l)
            lanes[l] = values[q + l] > lanes[l] ? values[q + l] : lanes[l];
    const float left = lanes[0] > lanes[1] ? lanes[0] : lanes[1];
    const float right = lanes[2] > lanes[3] ? lanes[2] : lanes[3];
    return left > right ? left : right;
}

} // namespace

void selectNeighbours(const PatchWindows& c, const WindowPass& pass, std::ptrdiff_t i, std::ptrdiff_t j, int nearest,
                      float* window, float* blockMax, WeightGraph& graph)
{
    auto at = [&](int di, int dj) -> float& { return window[(di + c.windowHalf) * c.side + (dj + c.windowHalf)]; };
    // Zeroing the centre keeps the pixel from choosing itself as a best match.
    at(0, 0) = 0.0f;
    if (nearest == 4) {
        static const int offsets[4][2] = {{0, 1}, {0, -1}, {1, 0}, {-1, 0}};
        for (int slot = 0; slot < 4; ++slot) {
            const int di = offsets[slot][0], dj = offsets[slot][1];
            const bool inside = i + di >= 0 && i + di < c.rows && j + dj >= 0 && j + dj < c.cols;
            if (pass.clipped && !inside)
                continue;
            insertNearest(graph, i, j, di, dj, slot, at(di, dj));
            // Cleared so that a nearest neighbour is not entered a second time as a best match.
            at(di, dj) = 0.0f;
        }
    }
    const std::ptrdiff_t g = graphOffset(graph, i, j);
    if (graph.counts[g] >= graph.slots)
        return;
    // For example, with windowSize 49 and kLanes 8, there are 7 blocks and 1 group, and the
    // seventh block holds only the single value at index 48.
    const std::ptrdiff_t blocks = (c.windowSize + kLanes - 1) / kLanes;
    const std::ptrdiff_t blockGroups = (blocks + kLanes - 1) / kLanes;
    auto blockLargest = [&](std::ptrdiff_t b) {
        return (b + 1) * kLanes <= c.windowSize ? largestOfGroups(window + b * kLanes, 1)
                                                : largestWeight(window, b * kLanes, c.windowSize);
    };
    for (std::ptrdiff_t b = 0; b < blocks; ++b)
        blockMax[b] = blockLargest(b);
    // The padding up to whole groups is set to 0, so largestOfGroups reads defined values that
    // never win.
    for (std::ptrdiff_t b = blocks; b < blockGroups * kLanes; ++b)
        blockMax[b] = 0.0f;
    while (graph.counts[g] < graph.slots) {
        const float best = largestOfGroups(blockMax, blockGroups);
        // Written as a negation, so the loop also ends when nothing exceeds the threshold, for
        // example when the window is all zeros.
        if (!(static_cast<double>(best) > kSmallestLinkWeight))
            break;
        std::ptrdiff_t b = 0;
        // This finds the first block holding the maximum and then its first position, which gives
        // the first largest weight in scan order.
        while (blockMax[b] != best)
            ++b;
        std::ptrdiff_t q = b * kLanes;
        while (window[q] != best)
            ++q;
        // Turns the scan index into offsets. With side 5 and windowHalf 2, q = 7 gives di = 1 − 2
        // = −1 and dj = 2 − 2 = 0.
        insertPair(graph, i, j, static_cast<int>(q / c.side) - c.windowHalf, static_cast<int>(q % c.side) - c.windowHalf, best);
        window[q] = 0.0f;
        blockMax[b] = blockLargest(b);
    }
}

} // namespace imrestore
