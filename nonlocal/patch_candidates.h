// The patch graph in two steps, for an image cut into tiles: first the
// candidates of each pixel, in the order its selection would try them, from
// any tile that holds the pixel's surroundings; then the graph from the
// candidates of every pixel, visited in buildPatchGraph's order.
//
// The result is buildPatchGraph's bit for bit. A pixel's window weights
// depend only on the pixels within borderWidth of it, and its selection
// takes them largest first (the first in scan order among equals) until its
// slots are full; what the pixels visited before it entered decides only
// how many it takes, and that is settled in the second step, which runs
// over the whole image in one pass.
#pragma once

#include "common/stop_check.h"
#include "nonlocal/patch_graph.h"

#include <cstddef>
#include <cstdint>

namespace imrestore {

// The candidates of the pixels of a block, in planes of rows×cols values in
// graph addressing (pixel (i, j) of the block at j + cols·i).
struct PixelCandidates {
    std::ptrdiff_t rows, cols;
    int length;             // candidateLength of the settings
    float* nearest;         // 4 planes: the window weights of (0, 1), (0, −1), (1, 0) and (−1, 0)
    float* weights;         // `length` planes: the candidates' weights, largest first, 0 after the last
    std::int32_t* offsets;  // `length` planes: their places in the window (scan order), 0 after the last
};

// The most candidates a pixel's selection can try: each try fills one of its
// free slots or meets a pixel that its list names already, which only the
// links entered by pixels visited before it can be (its nearest are no
// candidates), and pixel (0, 0) may meet an empty slot once.
inline int candidateLength(const PatchGraphSettings& settings)
{
    return settings.best + 1;
}

// Fills `out` with the candidates of the out.rows×out.cols pixels from row r0
// and column c0 of `tile` (tileRows×tileCols single values, column-major), which
// must hold every pixel of the image within borderWidth(settings) of those:
// each edge of the tile is that far from the block, or is the image's edge.
// The kernel and settings as buildPatchGraph takes them; `threads` share the
// rows. False, `out` partly written, when memory is short or `stop` said stop.
bool computePixelCandidates(const float* tile, std::ptrdiff_t tileRows, std::ptrdiff_t tileCols, const float* kernel,
                            const PatchGraphSettings& settings, std::ptrdiff_t r0, std::ptrdiff_t c0,
                            const PixelCandidates& out, int threads,
                            StopCheck* stop = nullptr);

// Where a set of candidates goes wrong: fits, or a candidate lies outside the
// window or the image (as none that computePixelCandidates wrote does).
enum class CandidateProblem { none, outsideWindow, outsideImage };
CandidateProblem checkPixelCandidates(const PixelCandidates& candidates, const PatchGraphSettings& settings);

// Fills `arrays` (as buildPatchGraph does) with the graph of the whole
// image, rows×cols, from the candidates of all its pixels, which must pass
// checkPixelCandidates. False, `arrays` untouched, when memory is short or
// `stop` said stop.
bool buildGraphFromCandidates(const PixelCandidates& candidates, const PatchGraphSettings& settings, int threads,
                              GraphArrays& arrays, StopCheck* stop = nullptr);

} // namespace imrestore
