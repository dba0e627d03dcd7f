// The patch graph and the graph solvers for imrestore._core.
#include "python/src/binding.h"
#include "python/src/sealed_graph.h"
#include "calls/graph_rules.h"
#include "calls/patch_graph_rules.h"
#include "nonlocal/graph_solvers.h"
#include "nonlocal/patch_candidates.h"
#include "nonlocal/patch_graph.h"

namespace imrestore_python {

namespace {

using namespace imrestore;

// The settings of a patch graph of a rows×cols image, checked as patch_graph checks them.
PatchGraphSettings checkedGraphSettings(std::ptrdiff_t M, std::ptrdiff_t N, const SingleImage& kernel, int patchSide,
                                        int windowSide, int nearest, int best, float h)
{
    // Refuses sides beyond 32 bits before the casts to int32 below.
    requireInt32Sides(M, N);
    // Field order is patchSide, windowSide, nearest, best, h, as in the MATLAB gateway.
    const PatchGraphSettings settings{patchSide, windowSide, nearest, best, h};
    // The image's element count is given as the double product M·N. This keeps a large image from
    // overflowing and matches what the MATLAB gateway passes.
    if (const Refusal refusal = checkPatchGraphCall(static_cast<std::int32_t>(M), static_cast<std::int32_t>(N),
                                                    settings, static_cast<double>(M) * static_cast<double>(N),
                                                    static_cast<double>(kernel.size())))
        raiseRefusal(refusal);
    // The rules only see the kernel's element count, so its shape is tested here. For example, a 1
    // × 49 kernel passes the count test for patchSide 7 but is refused here.
    if (kernel.ndim() != 2 || kernel.shape(0) != patchSide || kernel.shape(1) != patchSide)
        throw py::value_error("The kernel must be patch_size by patch_size.");
    return settings;
}

// (weights, neighbours): the graph's 2K weight and root planes and its 2K + 1
// count and coordinate planes, each plane rows × columns.
std::pair<py::array, py::array> patchGraph(const SingleImage& image, const SingleImage& kernel, int patchSide,
                                           int windowSide, int nearest, int best, float h)
{
    // checkedGraphSettings reads the kernel's shape, so its axis count is tested first.
    if (image.ndim() != 2 || kernel.ndim() != 2)
        throw py::value_error("Expected 2 axes for the image and for the kernel.");
    const std::ptrdiff_t M = image.shape(0), N = image.shape(1);
    const PatchGraphSettings settings = checkedGraphSettings(M, N, kernel, patchSide, windowSide, nearest, best, h);
    const std::ptrdiff_t K = nearest + best;
    // The first axis is the plane, in C order, so each plane is one contiguous M × N block.
    py::array_t<float> weights = resultArray<float>({2 * K, M, N}, Order::c, &releaseSealedArray);
    py::array_t<std::int32_t> neighbours = resultArray<std::int32_t>({2 * K + 1, M, N}, Order::c, &releaseSealedArray);
    // The graph's pointers aim into the NumPy arrays, so buildPatchGraph fills them in place.
    GraphArrays graph{M, N, K, weights.mutable_data(), neighbours.mutable_data()};
    const float *in = image.data(), *patchWeights = kernel.data();
    PythonStopCheck stop;
    bool done;
    {
        // Without the GIL, no Python object may be touched; the arrays stay alive through the
        // locals of this frame.
        py::gil_scoped_release released;
        done = buildPatchGraph(in, patchWeights, settings, workerThreadCount(), graph, &stop);
    }
    // Raised after the GIL is taken back. An interruption and a memory failure are told apart
    // through stop.
    raiseUnlessDone(done, stop, "patch_graph");
    // Called only on arrays this module has just filled. checkedGraph later reads the result with
    // sealOf.
    sealGraph(weights, neighbours);
    return {std::move(weights), std::move(neighbours)};
}

// (nearest, weights, offsets): the candidates of the rows×cols block from
// (row0, col0) of `tile`, a piece of an image·rows×image_cols image holding
// the pixels within the border width of the block.
py::tuple patchCandidates(const SingleImage& tile, const SingleImage& kernel, int patchSide, int windowSide,
                          int nearest, int best, float h, std::ptrdiff_t imageRows, std::ptrdiff_t imageCols,
                          std::ptrdiff_t row0, std::ptrdiff_t col0, std::ptrdiff_t rows, std::ptrdiff_t cols)
{
    if (tile.ndim() != 2)
        throw py::value_error("Expected 2 axes for the tile.");
    // Checked against the whole image's sides, not the tile's, because the candidates belong to
    // the full image.
    const PatchGraphSettings settings =
        checkedGraphSettings(imageRows, imageCols, kernel, patchSide, windowSide, nearest, best, h);
    const std::ptrdiff_t tileRows = tile.shape(0), tileCols = tile.shape(1);
    // row0 > tileRows − rows is the overflow-free form of row0 + rows > tileRows. For example,
    // with tileRows 10 and rows 4, row0 may run from 0 to 6.
    if (rows < 1 || cols < 1 || row0 < 0 || col0 < 0 || row0 > tileRows - rows || col0 > tileCols - cols ||
        tileRows > imageRows || tileCols > imageCols)
        throw py::value_error("The block must lie inside the tile, and the tile inside the image.");
    // Candidates per pixel; it sizes both the weights and the offsets planes.
    const int length = candidateLength(settings);
    // Four nearest-weight planes per block pixel.
    py::array_t<float> near = resultArray<float>({4, rows, cols}, Order::c);
    py::array_t<float> weights = resultArray<float>({length, rows, cols}, Order::c);
    py::array_t<std::int32_t> offsets = resultArray<std::int32_t>({length, rows, cols}, Order::c);
    const PixelCandidates out{rows, cols, length, near.mutable_data(), weights.mutable_data(), offsets.mutable_data()};
    const float *in = tile.data(), *patchWeights = kernel.data();
    PythonStopCheck stop;
    bool done;
    {
        py::gil_scoped_release released;
        // Threads are scaled by the block's pixel count, not the tile's.
        done = computePixelCandidates(in, tileRows, tileCols, patchWeights, settings, row0, col0, out,
                                      workerThreadCountFor(static_cast<double>(rows) * cols, kPixelsPerThread), &stop);
    }
    // Reported under patch_graph's name, like graph_from_candidates.
    raiseUnlessDone(done, stop, "patch_graph");
    return py::make_tuple(std::move(near), std::move(weights), std::move(offsets));
}

// (weights, neighbours): the graph's planes from the candidates of every pixel.
std::pair<py::array, py::array> graphFromCandidates(const SinglePlanes& near, const SinglePlanes& weights,
                                                    const IndexPlanes& offsets, const SingleImage& kernel,
                                                    int patchSide, int windowSide, int nearest, int best, float h)
{
    if (near.ndim() != 3 || weights.ndim() != 3 || offsets.ndim() != 3)
        throw py::value_error("Expected 3 axes for the candidates.");
    // M and N come from the nearest planes' last two axes. requireShape then tests the first axis
    // and the other two arrays against them.
    const std::ptrdiff_t M = near.shape(1), N = near.shape(2);
    const PatchGraphSettings settings = checkedGraphSettings(M, N, kernel, patchSide, windowSide, nearest, best, h);
    const int length = candidateLength(settings);
    requireShape(near, {4, M, N}, "The nearest weights");
    requireShape(weights, {length, M, N}, "The candidates' weights");
    requireShape(offsets, {length, M, N}, "The candidates' offsets");
    // const_cast only fits the struct's non-const pointers to the read-only input arrays.
    const PixelCandidates candidates{M, N, length, const_cast<float*>(near.data()), const_cast<float*>(weights.data()),
                                     const_cast<std::int32_t*>(offsets.data())};
    // Every candidate is tested, with the GIL held, before any graph is built from it.
    if (checkPixelCandidates(candidates, settings) != CandidateProblem::none)
        throw py::value_error("A candidate lies outside its window or the image.");
    const std::ptrdiff_t K = nearest + best;
    py::array_t<float> graphWeights = resultArray<float>({2 * K, M, N}, Order::c, &releaseSealedArray);
    py::array_t<std::int32_t> neighbours = resultArray<std::int32_t>({2 * K + 1, M, N}, Order::c, &releaseSealedArray);
    GraphArrays graph{M, N, K, graphWeights.mutable_data(), neighbours.mutable_data()};
    PythonStopCheck stop;
    bool done;
    {
        py::gil_scoped_release released;
        done = buildGraphFromCandidates(candidates, settings, workerThreadCount(), graph, &stop);
    }
    raiseUnlessDone(done, stop, "patch_graph");
    sealGraph(graphWeights, neighbours);
    return {std::move(graphWeights), std::move(neighbours)};
}

// The graph of a call of a solver, checked: its sizes, and every neighbour
// inside the image.
GraphInput checkedGraph(const SinglePlanes& weights, const IndexPlanes& neighbours, int* threads)
{
    // The weights' first axis must be even (2K), and the neighbours must have one more plane with
    // the same M and N.
    if (weights.ndim() != 3 || neighbours.ndim() != 3 || weights.shape(0) % 2 != 0 ||
        neighbours.shape(0) != weights.shape(0) + 1 || neighbours.shape(1) != weights.shape(1) ||
        neighbours.shape(2) != weights.shape(2))
        throw py::value_error("The graph's arrays must be (2K, M, N) weights and (2K+1, M, N) neighbours.");
    const std::ptrdiff_t M = weights.shape(1), N = weights.shape(2), K = weights.shape(0) / 2;
    requireInt32Sides(M, N);
    // Tested before K is cast to int32 for checkGraphSize.
    if (K > INT32_MAX)
        throw py::value_error("The graph has too many slots.");
    if (const Refusal refusal = checkGraphSize(static_cast<std::int32_t>(M), static_cast<std::int32_t>(N),
                                               static_cast<std::int32_t>(K)))
        raiseRefusal(refusal);
    // Holds pointers into the caller's arrays, which must outlive every use of the graph.
    const GraphInput graph{M, N, K, weights.data(), neighbours.data(), sealOf(weights, neighbours)};
    *threads = workerThreadCountFor(static_cast<double>(M) * N * K, kEntriesPerThread);
    return graph;
}

// Runs solve(kept, stop) without the GIL once the graph's entries that it
// reads are known to be sound (checkGraphEntriesUnlessKept).
template <class Solve>
void solveOverGraph(const GraphInput& graph, int threads, GraphPlanesRead read, const char* what, Solve solve)
{
    // done starts false, so a refusal leaves it false; the refusal is raised before done is looked
    // at.
    PythonStopCheck stop;
    bool done = false;
    Refusal refused;
    {
        py::gil_scoped_release released;
        KeptLayout kept;
        // read names the planes the solver will use, and only those are tested. Both the test and
        // the solve run without the GIL.
        refused = checkGraphEntriesUnlessKept(graph, threads, read, &kept);
        if (!refused)
            done = solve(kept, &stop);
    }
    // Python errors are raised only after the GIL is taken back at the end of the block above.
    if (refused)
        raiseRefusal(refused);
    raiseUnlessDone(done, stop, what);
}

// d0 and b0 None: a start from d = b = 0.
// u comes in f's order (C or Fortran), which u0 is brought to.
py::tuple nonlocalTv(const AnyOrderImage& u0Given, const std::optional<SinglePlanes>& d0,
                     const std::optional<SinglePlanes>& b0, const AnyOrderImage& fGiven, const SinglePlanes& weights,
                     const IndexPlanes& neighbours, float lambda, float mu, int nOuter)
{
    // checkedGraph overwrites this.
    int threads = 1;
    const GraphInput graph = checkedGraph(weights, neighbours, &threads);
    const std::ptrdiff_t M = graph.rows, N = graph.cols, K = graph.slots;
    requireShape(fGiven, {M, N}, "f");
    requireShape(u0Given, {M, N}, "The state's u");
    // Giving only one of d and b is refused.
    if (d0.has_value() != b0.has_value())
        throw py::value_error("The state's d and b are both given or both None.");
    if (d0) {
        requireShape(*d0, {K, M, N}, "The state's d");
        requireShape(*b0, {K, M, N}, "The state's b");
    }
    if (const Refusal refusal = checkNonlocalTvSettings(lambda, mu))
        raiseRefusal(refusal);
    // The first argument is true for nonlocal TV and false for nonlocal H1; both calls pass 0 as
    // the last argument.
    if (const Refusal refusal = checkGraphSolverMemory(true, static_cast<std::int32_t>(M),
                                                       static_cast<std::int32_t>(N), static_cast<std::int32_t>(K), 0))
        raiseRefusal(refusal);
    // contiguousImage sets rowMajor from f. u0 is brought to the same order and u is made in it,
    // so the solver reads and writes all three in one layout.
    bool rowMajor = false;
    const py::array_t<float> f = contiguousImage(fGiven, &rowMajor);
    const py::array_t<float> u0 = imageInOrder(u0Given, rowMajor);
    py::array_t<float> u = resultArray<float>({M, N}, rowMajor ? Order::c : Order::fortran);
    // d and b are always C order (K, M, N), whatever f's order.
    py::array_t<float> d = resultArray<float>({K, M, N}, Order::c), b = resultArray<float>({K, M, N}, Order::c);
    // Null d0 and b0 pointers are how the start from d = b = 0 is passed.
    const NonlocalTvFields fields{u0.data(),        d0 ? d0->data() : nullptr, b0 ? b0->data() : nullptr,
                                  u.mutable_data(), d.mutable_data(),          b.mutable_data(),
                                  rowMajor};
    const NonlocalTvSettings settings{lambda, mu, nOuter};
    const float* data = f.data();
    solveOverGraph(graph, threads, GraphPlanesRead::weightsAndRoots, "nonlocal_tv", [&](KeptLayout kept, StopCheck* stop) {
        return solveNonlocalTv(fields, data, graph, kept, settings, threads, nullptr, nullptr, stop);
    });
    return py::make_tuple(std::move(u), std::move(d), std::move(b));
}

// u comes in f's order (C or Fortran).
py::array nonlocalH1(const AnyOrderImage& fGiven, const SinglePlanes& weights, const IndexPlanes& neighbours, float mu,
                     int nOuter)
{
    int threads = 1;
    const GraphInput graph = checkedGraph(weights, neighbours, &threads);
    const std::ptrdiff_t M = graph.rows, N = graph.cols;
    requireShape(fGiven, {M, N}, "f");
    if (const Refusal refusal = checkNonlocalH1Settings(mu))
        raiseRefusal(refusal);
    if (const Refusal refusal = checkGraphSolverMemory(false, static_cast<std::int32_t>(M),
                                                       static_cast<std::int32_t>(N),
                                                       static_cast<std::int32_t>(graph.slots), 0))
        raiseRefusal(refusal);
    bool rowMajor = false;
    const py::array_t<float> f = contiguousImage(fGiven, &rowMajor);
    py::array_t<float> u = resultArray<float>({M, N}, rowMajor ? Order::c : Order::fortran);
    float* out = u.mutable_data();
    const float* data = f.data();
    // u starts as a copy of f, and solveNonlocalH1 works on it in place.
    std::copy(data, data + M * N, out);
    solveOverGraph(graph, threads, GraphPlanesRead::weights, "nonlocal_h1", [&](KeptLayout kept, StopCheck* stop) {
        return solveNonlocalH1(out, data, graph, kept, mu, nOuter, threads, stop, rowMajor);
    });
    return std::move(u);
}

} // namespace

// Registers six functions on module: patch_graph, check_patch_graph, patch_candidates,
// graph_from_candidates, nonlocal_tv and nonlocal_h1.
void bindGraph(py::module_& module)
{
    module.def("patch_graph", &patchGraph, py::arg("image"), py::arg("kernel"), py::arg("patch_side"),
               py::arg("window_side"), py::arg("nearest"), py::arg("best"), py::arg("h"),
               "(weights, neighbours): the graph's planes.");
    module.def(
        "check_patch_graph",
        [](std::ptrdiff_t rows, std::ptrdiff_t cols, const SingleImage& kernel, int patchSide, int windowSide,
           int nearest, int best, float h) {
            // Returns None; it runs only the settings and kernel tests, with no image.
            checkedGraphSettings(rows, cols, kernel, patchSide, windowSide, nearest, best, h);
        },
        py::arg("rows"), py::arg("cols"), py::arg("kernel"), py::arg("patch_side"), py::arg("window_side"),
        py::arg("nearest"), py::arg("best"), py::arg("h"), "Raises what patch_graph would for these settings.");
    module.def("patch_candidates", &patchCandidates, py::arg("tile"), py::arg("kernel"), py::arg("patch_side"),
               py::arg("window_side"), py::arg("nearest"), py::arg("best"), py::arg("h"), py::arg("image_rows"),
               py::arg("image_cols"), py::arg("row0"), py::arg("col0"), py::arg("rows"), py::arg("cols"),
               "(nearest, weights, offsets): the candidates of a block of a tile, for graph_from_candidates.");
    module.def("graph_from_candidates", &graphFromCandidates, py::arg("nearest_weights"), py::arg("weights"),
               py::arg("offsets"), py::arg("kernel"), py::arg("patch_side"), py::arg("window_side"),
               py::arg("nearest"), py::arg("best"), py::arg("h"),
               "(weights, neighbours): the graph's planes from the candidates of every pixel.");
    module.def("nonlocal_tv", &nonlocalTv, py::arg("u0"), py::arg("d0"), py::arg("b0"), py::arg("f"),
               py::arg("weights"), py::arg("neighbours"), py::arg("lam"), py::arg("mu"), py::arg("n_outer"),
               "(u, d, b) after n_outer split Bregman iterations of nonlocal TV.");
    module.def("nonlocal_h1", &nonlocalH1, py::arg("f"), py::arg("weights"), py::arg("neighbours"), py::arg("mu"),
               py::arg("n_outer"), "u after n_outer iterations of nonlocal H1.");
}

} // namespace imrestore_python
