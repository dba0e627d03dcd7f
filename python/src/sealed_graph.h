// Graphs that can no longer change: patch_graph's two arrays, handed out
// read-only over work memory that only they reference. Each gets a seal
// (graph_view.h), so that a solver called again over the same graph takes
// the sweep layout it kept without comparing the whole graph with it.
#pragma once

#include "python/src/binding.h"

#include <cstdint>

namespace imrestore_python {

// The capsule destructor of a sealed graph's arrays (give it to
// resultArray): forgets the seal, then frees the memory.
void releaseSealedArray(void* block);

// Makes the fresh result arrays of one graph, made with releaseSealedArray,
// read-only and gives them a seal.
void sealGraph(py::array& weights, py::array& neighbours);

// The seal of a graph's arrays when they are exactly a sealed pair (the same
// memory, shape and order, still read-only), else 0.
std::uint64_t sealOf(const py::array& weights, const py::array& neighbours);

} // namespace imrestore_python
