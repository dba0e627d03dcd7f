#include "python/src/sealed_graph.h"

#include <algorithm>
#include <mutex>
#include <vector>

namespace imrestore_python {

namespace {

struct Sealed {
    std::uint64_t seal;
    const void* weights;
    const void* neighbours;
    std::vector<py::ssize_t> weightShape, neighbourShape;
};

// The sealed graphs alive. Never destroyed: capsules may be released while
// the interpreter shuts down.
struct Registry {
    std::mutex lock;
    std::vector<Sealed> graphs;
    std::uint64_t lastSeal = 0;
};

Registry& registry()
{
    static Registry* const instance = new Registry;
    return *instance;
}

std::vector<py::ssize_t> shapeOf(const py::array& array)
{
    return std::vector<py::ssize_t>(array.shape(), array.shape() + array.ndim());
}

} // namespace

void releaseSealedArray(void* block)
{
    {
        Registry& r = registry();
        std::lock_guard<std::mutex> guard(r.lock);
        r.graphs.erase(std::remove_if(r.graphs.begin(), r.graphs.end(),
                                      [&](const Sealed& s) { return s.weights == block || s.neighbours == block; }),
                       r.graphs.end());
    }
    imrestore::releaseWorkMemory(block);
}

namespace {

// Read-only from here on; numpy then refuses to make this array, or any
// view of it, writeable again, since its memory belongs to a capsule.
void makeReadOnly(py::array& array)
{
    array.attr("setflags")(py::arg("write") = false);
}

} // namespace

void sealGraph(py::array& weights, py::array& neighbours)
{
    makeReadOnly(weights);
    makeReadOnly(neighbours);
    Registry& r = registry();
    std::lock_guard<std::mutex> guard(r.lock);
    r.graphs.push_back({++r.lastSeal, weights.data(), neighbours.data(), shapeOf(weights), shapeOf(neighbours)});
}

std::uint64_t sealOf(const py::array& weights, const py::array& neighbours)
{
    const int contiguous = py::array::c_style;
    if (weights.writeable() || neighbours.writeable() || !(weights.flags() & contiguous) ||
        !(neighbours.flags() & contiguous))
        return 0;
    Registry& r = registry();
    std::lock_guard<std::mutex> guard(r.lock);
    for (const Sealed& s : r.graphs)
        if (s.weights == weights.data() && s.neighbours == neighbours.data() && s.weightShape == shapeOf(weights) &&
            s.neighbourShape == shapeOf(neighbours))
            return s.seal;
    return 0;
}

} // namespace imrestore_python
