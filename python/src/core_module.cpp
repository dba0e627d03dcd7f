// imrestore._core: the core's routines for numpy. Arrays arrive in the
// order the core reads (column-major images in their own orientation, as the
// MEX hosts hand them over; C-order planes of a graph), results are numpy
// arrays the core writes into, and the GIL is released while it works. The
// rules and messages are those of calls/, the same as the MEX files'.
#include "python/src/binding.h"
#include "common/worker_pool.h"

namespace py = pybind11;

PYBIND11_MODULE(_core, module)
{
    using namespace imrestore_python;
    module.doc() = "The imrestore core; call it through the imrestore package.";
    bindWavelets(module);
    bindRestoration(module);
    bindGraph(module);
    bindAffinity(module);
    module.def(
        "empty", [](const std::vector<py::ssize_t>& shape) { return resultArray<double>(shape, Order::c); },
        py::arg("shape"), "An uninitialised C-order float64 array in the core's work memory.");
    module.def(
        "release_kept",
        [] {
            imrestore::releaseKeptWorkers();
            imrestore::releaseKeptWorkMemory();
        },
        "Stops the kept worker threads and gives back the kept work memory.");
}
