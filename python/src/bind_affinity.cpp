// The nonlocal-means affinity for imrestore._core.
#include "python/src/binding.h"
#include "affinity/patch_affinity.h"
#include "calls/affinity_rules.h"

namespace imrestore_python {

namespace {

using namespace imrestore;

// (values, row indices, column starts) of the compressed-column affinity of
// the rows × columns C-order image: the core's matrix of the column-major
// columns × rows image its memory holds, so that pixel (i, j) is number
// i·N + j, as numpy ravels it.
py::tuple affinity(const py::array_t<double, py::array::c_style | py::array::forcecast>& image, double h,
                   double patchRadius, double searchRadius)
{
    if (image.ndim() != 2 || image.size() == 0)
        throw py::value_error("Expected a non-empty image of 2 axes.");
    const std::ptrdiff_t M = image.shape(0), N = image.shape(1);
    int p = 3, t = 6;
    std::int64_t entries = 0;
    for (const Refusal& refusal :
         {checkAffinityH(h, "h"), checkAffinityRadius(patchRadius, "patch_radius", &p),
          checkAffinityRadius(searchRadius, "search_radius", &t)})
        if (refusal)
            raiseRefusal(refusal);
    if (const Refusal refusal = checkAffinitySize(M, N, p, t, &entries))   // symmetric in M and N
        raiseRefusal(refusal);
    py::array_t<double> values = resultArray<double>({entries}, Order::c);
    py::array_t<std::int64_t> rows = resultArray<std::int64_t>({entries}, Order::c);
    py::array_t<std::int64_t> starts = resultArray<std::int64_t>({M * N + 1}, Order::c);
    double* valueData = values.mutable_data();
    std::int64_t *rowData = rows.mutable_data(), *startData = starts.mutable_data();
    const double* in = image.data();
    PythonStopCheck stop;
    bool done;
    {
        py::gil_scoped_release released;
        done = buildPatchAffinity(in, N, M, p, t, h, workerThreadCount(), valueData, rowData, startData, &stop);
    }
    raiseUnlessDone(done, stop, "nl_means_affinity");
    return py::make_tuple(std::move(values), std::move(rows), std::move(starts));
}

} // namespace

void bindAffinity(py::module_& module)
{
    module.def("affinity", &affinity, py::arg("image"), py::arg("h"), py::arg("patch_radius"),
               py::arg("search_radius"), "(values, rows, column starts) of the nonlocal-means affinity.");
}

} // namespace imrestore_python
