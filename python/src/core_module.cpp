// imrestore._core: the core's routines for numpy. Arrays arrive as column-major
// doubles (the image's own orientation, rows × columns, as the MEX hosts hand
// them over), results are numpy arrays the core writes into, and the GIL is
// released while it works. The rules and messages are those of calls/, the
// same as the MEX files'.
#include "calls/affinity_rules.h"
#include "calls/denoise_call.h"
#include "calls/graph_rules.h"
#include "calls/patch_graph_rules.h"
#include "calls/refusal.h"
#include "calls/rof_rules.h"
#include "calls/wavelet_rules.h"
#include "affinity/patch_affinity.h"
#include "common/stop_check.h"
#include "common/work_memory.h"
#include "common/worker_pool.h"
#include "common/threads.h"
#include "nonlocal/graph_solvers.h"
#include "nonlocal/patch_graph.h"
#include "recipes/noise_level.h"
#include "tv/rof_denoise.h"
#include "wavelet/wavelet_transform.h"

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>
#include <utility>

namespace py = pybind11;
using namespace imrestore;

namespace {

using ColumnMajor = py::array_t<double, py::array::f_style | py::array::forcecast>;
using SingleImage = py::array_t<float, py::array::f_style | py::array::forcecast>;   // rows × columns
using SinglePlanes = py::array_t<float, py::array::c_style | py::array::forcecast>;  // planes × rows × columns
using IndexPlanes = py::array_t<std::int32_t, py::array::c_style | py::array::forcecast>;

[[noreturn]] void raiseRefusal(const Refusal& refusal);

// A result the core fills: numpy's array over work memory (huge pages for
// a large one, and blocks kept from earlier results, so that a loop of calls
// does not fault fresh pages in every call), freed when numpy lets go of it.
// Fortran order (image orientation, column-major) or C order (planes).
enum class Order { fortran, c };

template <class T>
py::array_t<T> resultArray(const std::vector<py::ssize_t>& shape, Order order)
{
    py::ssize_t count = 1;
    for (py::ssize_t side : shape) {
        if (side < 0 || (side > 0 && count > PTRDIFF_MAX / static_cast<py::ssize_t>(sizeof(T)) / side))
            throw py::value_error("The array would be too large.");
        count *= side;
    }
    void* memory = allocateWorkMemory(static_cast<std::size_t>(count > 0 ? count : 1) * sizeof(T));
    if (!memory)
        raiseRefusal(refuse(Reason::outOfMemory, "There is no memory for a result of %zd values.", count));
    py::capsule owner(memory, [](void* block) { releaseWorkMemory(block); });
    std::vector<py::ssize_t> sides(shape), strides(sides.size());
    py::ssize_t stride = sizeof(T);
    for (std::size_t a = 0; a < sides.size(); ++a) {
        const std::size_t axis = order == Order::fortran ? a : sides.size() - 1 - a;
        strides[axis] = stride;
        stride *= sides[axis];
    }
    return py::array_t<T>(sides, strides, static_cast<T*>(memory), owner);
}

// Raises the Python exception of a refusal: MemoryError for memory,
// ValueError for the rest.
[[noreturn]] void raiseRefusal(const Refusal& refusal)
{
    if (refusal.reason == Reason::outOfMemory || refusal.reason == Reason::tooLarge) {
        PyErr_SetString(PyExc_MemoryError, refusal.text);
        throw py::error_already_set();
    }
    throw py::value_error(refusal.text);
}

[[noreturn]] void raiseOutOfMemory(const char* what)
{
    raiseRefusal(refuse(Reason::outOfMemory, "%s could not allocate its work memory.", what));
}

// Ctrl-C while the core works. Only the main thread receives signals, so a
// call from any other thread never stops; on the main thread a poll takes
// the GIL for a moment and asks Python, which sets KeyboardInterrupt.
class PythonStopCheck : public StopCheck {
public:
    PythonStopCheck() : StopCheck(&ask, nullptr) {}

    // After the core returned early: raise what the poll found.
    [[noreturn]] static void raise() { throw py::error_already_set(); }

private:
    static bool ask(void*)
    {
        py::gil_scoped_acquire gil;
        if (PyThread_get_thread_ident() != mainThread())
            return false;
        return PyErr_CheckSignals() != 0;
    }

    static unsigned long mainThread()
    {
        static const unsigned long ident =
            py::module_::import("threading").attr("main_thread")().attr("ident").cast<unsigned long>();
        return ident;
    }
};

// After the core returned: KeyboardInterrupt when Ctrl-C stopped it,
// MemoryError when it did not finish for want of memory.
void raiseUnlessDone(bool done, const PythonStopCheck& stop, const char* what)
{
    if (done)
        return;
    if (stop.stopped())
        PythonStopCheck::raise();
    raiseOutOfMemory(what);
}

int threadsFor(std::ptrdiff_t m, std::ptrdiff_t n)
{
    return workerThreadCountFor(static_cast<double>(m) * static_cast<double>(n), kPixelsPerThread);
}

std::pair<py::array, int> waveletTransform(const ColumnMajor& x, const ColumnMajor& h, py::object level,
                                           bool inverse)
{
    if (x.ndim() != 2 || h.ndim() != 1)
        throw py::value_error("Expected a 2-D array and a 1-D filter.");
    const std::ptrdiff_t m = x.shape(0), n = x.shape(1), nh = h.shape(0);
    WaveletLevels levels;
    if (!level.is_none()) {
        levels.given = true;
        levels.value = level.cast<double>();
    }
    const WaveletDirection direction = inverse ? WaveletDirection::inverse : WaveletDirection::forward;
    std::int32_t L = 0;
    if (const Refusal refusal = checkWaveletCall(direction, m, n, nh, levels, &L))
        raiseRefusal(refusal);
    const int threads = threadsFor(m, n);
    const std::size_t workDoubles = inverse ? inverseWorkSize(m, n, nh, threads) : forwardWorkSize(m, n, nh, threads);
    WorkArray<double> work(workDoubles);   // the transforms need it neither zeroed nor filled
    if (!work)
        raiseOutOfMemory(inverse ? "idwt2_periodic" : "dwt2_periodic");
    py::array_t<double> result = resultArray<double>({m, n}, Order::fortran);
    double* out = result.mutable_data();
    const double *in = x.data(), *filter = h.data();
    {
        py::gil_scoped_release released;
        if (inverse)
            inverseWavelet(out, m, n, filter, nh, L, in, work.get(), threads);
        else
            forwardWavelet(in, m, n, filter, nh, L, out, work.get(), threads);
    }
    return {std::move(result), L};
}

py::array rof(const ColumnMajor& image, double mu, double tolerance, std::int64_t maxIterations)
{
    if (image.ndim() != 2)
        throw py::value_error("Expected 2 axes: tv_bregman takes one grey-level image; denoise each channel apart.");
    const std::ptrdiff_t M = image.shape(0), N = image.shape(1);
    if (const Refusal refusal = checkRofCall(M, N, mu, tolerance, "mu", "tol"))
        raiseRefusal(refusal);
    py::array_t<double> result = resultArray<double>({M, N}, Order::fortran);
    double* out = result.mutable_data();
    const double* in = image.data();
    PythonStopCheck stop;
    bool done;
    {
        py::gil_scoped_release released;
        done = denoiseRof(in, M, N, mu, tolerance, out, &stop, threadsFor(M, N), maxIterations);
    }
    raiseUnlessDone(done, stop, "tv_bregman");
    return std::move(result);
}

double noiseLevel(const ColumnMajor& image)
{
    if (image.ndim() != 2 || image.shape(0) < 2 || image.shape(1) < 2)
        throw py::value_error("Expected a 2-D image of at least 2 by 2 pixels.");
    const std::ptrdiff_t M = image.shape(0), N = image.shape(1);
    const double* in = image.data();
    double sigma;
    {
        py::gil_scoped_release released;
        sigma = estimateNoiseLevel(in, M, N, threadsFor(M, N));
    }
    if (sigma < 0)
        raiseOutOfMemory("estimate_sigma");
    return sigma;
}

// The image sides as 32-bit counts, or a refusal.
void requireInt32Sides(std::ptrdiff_t rows, std::ptrdiff_t cols)
{
    if (rows > INT32_MAX || cols > INT32_MAX)
        raiseRefusal(refuse(Reason::invalidArgument, "The image (%td by %td) has a side beyond 2^31-1.", rows, cols));
}

// (weights, neighbours): the graph's 2K weight and root planes and its 2K + 1
// count and coordinate planes, each plane rows × columns.
std::pair<py::array, py::array> patchGraph(const SingleImage& image, const SingleImage& kernel, int patchSide,
                                           int windowSide, int nearest, int best, float h)
{
    if (image.ndim() != 2 || kernel.ndim() != 2)
        throw py::value_error("Expected 2 axes for the image and for the kernel.");
    const std::ptrdiff_t M = image.shape(0), N = image.shape(1);
    requireInt32Sides(M, N);
    const PatchGraphSettings settings{patchSide, windowSide, nearest, best, h};
    if (const Refusal refusal = checkPatchGraphCall(static_cast<std::int32_t>(M), static_cast<std::int32_t>(N),
                                                    settings, static_cast<double>(image.size()),
                                                    static_cast<double>(kernel.size())))
        raiseRefusal(refusal);
    if (kernel.shape(0) != patchSide || kernel.shape(1) != patchSide)
        throw py::value_error("The kernel must be patch_size by patch_size.");
    const std::ptrdiff_t K = nearest + best;
    py::array_t<float> weights = resultArray<float>({2 * K, M, N}, Order::c);
    py::array_t<std::int32_t> neighbours = resultArray<std::int32_t>({2 * K + 1, M, N}, Order::c);
    GraphArrays graph{M, N, K, weights.mutable_data(), neighbours.mutable_data()};
    const float *in = image.data(), *patchWeights = kernel.data();
    PythonStopCheck stop;
    bool done;
    {
        py::gil_scoped_release released;
        done = buildPatchGraph(in, patchWeights, settings, workerThreadCount(), graph, &stop);
    }
    raiseUnlessDone(done, stop, "patch_graph");
    return {std::move(weights), std::move(neighbours)};
}

// The graph of a call of a solver, checked: its sizes, and every neighbour
// inside the image.
GraphInput checkedGraph(const SinglePlanes& weights, const IndexPlanes& neighbours, int* threads)
{
    if (weights.ndim() != 3 || neighbours.ndim() != 3 || weights.shape(0) % 2 != 0 ||
        neighbours.shape(0) != weights.shape(0) + 1 || neighbours.shape(1) != weights.shape(1) ||
        neighbours.shape(2) != weights.shape(2))
        throw py::value_error("The graph's arrays must be (2K, M, N) weights and (2K+1, M, N) neighbours.");
    const std::ptrdiff_t M = weights.shape(1), N = weights.shape(2), K = weights.shape(0) / 2;
    requireInt32Sides(M, N);
    if (K > INT32_MAX)
        throw py::value_error("The graph has too many slots.");
    if (const Refusal refusal = checkGraphSize(static_cast<std::int32_t>(M), static_cast<std::int32_t>(N),
                                               static_cast<std::int32_t>(K)))
        raiseRefusal(refusal);
    const GraphInput graph{M, N, K, weights.data(), neighbours.data()};
    *threads = workerThreadCountFor(static_cast<double>(M) * N * K, kEntriesPerThread);
    return graph;
}

// Runs solve(kept, stop) without the GIL once the graph's neighbours are
// known to lie inside the image (or the kept sweep layout fits the graph).
template <class Solve>
void solveOverGraph(const GraphInput& graph, int threads, const char* what, Solve solve)
{
    PythonStopCheck stop;
    bool done = false;
    Refusal outside;
    {
        py::gil_scoped_release released;
        KeptLayout kept;
        outside = checkNeighboursInsideUnlessKept(graph, threads, &kept);
        if (!outside)
            done = solve(kept, &stop);
    }
    if (outside)
        raiseRefusal(outside);
    raiseUnlessDone(done, stop, what);
}

void requireShape(const py::array& array, std::initializer_list<std::ptrdiff_t> shape, const char* name)
{
    bool same = array.ndim() == static_cast<py::ssize_t>(shape.size());
    int axis = 0;
    for (std::ptrdiff_t side : shape)
        same = same && array.shape(axis++) == side;
    if (!same)
        throw py::value_error(std::string(name) + " does not match the graph's shape.");
}

py::tuple nonlocalTv(const SingleImage& u0, const SinglePlanes& d0, const SinglePlanes& b0, const SingleImage& f,
                     const SinglePlanes& weights, const IndexPlanes& neighbours, float lambda, float mu, int nOuter)
{
    int threads = 1;
    const GraphInput graph = checkedGraph(weights, neighbours, &threads);
    const std::ptrdiff_t M = graph.rows, N = graph.cols, K = graph.slots;
    requireShape(f, {M, N}, "f");
    requireShape(u0, {M, N}, "The state's u");
    requireShape(d0, {K, M, N}, "The state's d");
    requireShape(b0, {K, M, N}, "The state's b");
    if (const Refusal refusal = checkNonlocalTvSettings(lambda, mu))
        raiseRefusal(refusal);
    if (const Refusal refusal = checkGraphSolverMemory(true, static_cast<std::int32_t>(M),
                                                       static_cast<std::int32_t>(N), static_cast<std::int32_t>(K), 0))
        raiseRefusal(refusal);
    py::array_t<float> u = resultArray<float>({M, N}, Order::fortran);
    py::array_t<float> d = resultArray<float>({K, M, N}, Order::c), b = resultArray<float>({K, M, N}, Order::c);
    const NonlocalTvFields fields{u0.data(), d0.data(), b0.data(), u.mutable_data(), d.mutable_data(), b.mutable_data()};
    const NonlocalTvSettings settings{lambda, mu, nOuter};
    const float* data = f.data();
    solveOverGraph(graph, threads, "nonlocal_tv", [&](KeptLayout kept, StopCheck* stop) {
        return solveNonlocalTv(fields, data, graph, kept, settings, threads, nullptr, nullptr, stop);
    });
    return py::make_tuple(std::move(u), std::move(d), std::move(b));
}

py::array nonlocalH1(const SingleImage& f, const SinglePlanes& weights, const IndexPlanes& neighbours, float mu,
                     int nOuter)
{
    int threads = 1;
    const GraphInput graph = checkedGraph(weights, neighbours, &threads);
    const std::ptrdiff_t M = graph.rows, N = graph.cols;
    requireShape(f, {M, N}, "f");
    if (const Refusal refusal = checkNonlocalH1Settings(mu))
        raiseRefusal(refusal);
    if (const Refusal refusal = checkGraphSolverMemory(false, static_cast<std::int32_t>(M),
                                                       static_cast<std::int32_t>(N),
                                                       static_cast<std::int32_t>(graph.slots), 0))
        raiseRefusal(refusal);
    py::array_t<float> u = resultArray<float>({M, N}, Order::fortran);
    float* out = u.mutable_data();
    const float* data = f.data();
    std::copy(data, data + M * N, out);
    solveOverGraph(graph, threads, "nonlocal_h1", [&](KeptLayout kept, StopCheck* stop) {
        return solveNonlocalH1(out, data, graph, kept, mu, nOuter, threads, stop);
    });
    return std::move(u);
}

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

// The denoisers' options as the Python functions name them.
DenoiseNames pythonNames(const char* function)
{
    return {function, "sigma",  "mu",         "tol",          "levels",     "scale", "shifts",
            "wavelet", "patch_size", "window_size", "neighbours", "h",     "lam",    "n_iter"};
}

// (u, sigma): the recipe of `method` ("tv", "wavelet", "nltv", "nlh1") over
// the M×N×C image, with the given noise levels (none: estimated) and the
// method's settings as the Octave functions pass them, verbose aside.
std::pair<py::array, py::array> denoise(const std::string& method, const std::string& function,
                                        const py::array_t<double, py::array::f_style | py::array::forcecast>& image,
                                        const ColumnMajor& sigmaGiven, const ColumnMajor& values,
                                        const ColumnMajor& filter, bool verbose)
{
    static const std::pair<const char*, DenoiseMethod> methods[] = {
        {"tv", DenoiseMethod::tv}, {"wavelet", DenoiseMethod::wavelet}, {"nltv", DenoiseMethod::nltv},
        {"nlh1", DenoiseMethod::nlh1}};
    DenoiseMethod chosen = DenoiseMethod::tv;
    bool known = false;
    for (const auto& m : methods)
        if (method == m.first) {
            chosen = m.second;
            known = true;
        }
    const std::size_t counts[] = {2, 3, 7, 7};
    if (!known || image.ndim() != 3 || image.size() == 0 ||
        values.size() != static_cast<py::ssize_t>(counts[static_cast<int>(chosen)]))
        throw py::value_error("Expected a method, a non-empty (M, N, C) image and its settings.");
    const DenoiseNames names = pythonNames(function.c_str());
    const DenoiseImage in{image.data(), image.shape(0), image.shape(1), image.shape(2)};
    const double* v = values.data();
    std::vector<double> sigma;
    DenoiseSettings settings;
    settings.verbose = verbose;
    for (const Refusal& refusal :
         {checkDenoiseImage(names, in),
          checkSigma(names, sigmaGiven.data(), static_cast<std::size_t>(sigmaGiven.size()), in, &sigma)})
        if (refusal)
            raiseRefusal(refusal);
    Refusal refusal;
    if (chosen == DenoiseMethod::tv)
        refusal = checkTvSettings(names, v[0], v[1], &settings);
    else if (chosen == DenoiseMethod::wavelet)
        refusal = checkWaveletSettings(names, v[0], v[1], v[2], filter.data(), filter.size(), &settings);
    else
        refusal = checkNonlocalSettings(names, chosen, v[0], v[1], v[2], v[3], v[4], v[5], v[6], in, &settings);
    if (refusal)
        raiseRefusal(refusal);
    const std::ptrdiff_t M = in.M, N = in.N, C = in.C;
    py::array_t<double> u = resultArray<double>({M, N, C}, Order::fortran);
    double* out = u.mutable_data();
    // The recipes print on the caller's thread, which takes the GIL for it.
    const imrestore::RecipeLog log{[](const char* line, void*) {
                                       py::gil_scoped_acquire gil;
                                       py::print(line, py::arg("end") = "", py::arg("flush") = true);
                                   },
                                   nullptr};
    PythonStopCheck stop;
    bool done;
    {
        py::gil_scoped_release released;
        done = true;
        if (sigmaGiven.size() == 0)
            done = estimateNoiseLevels(names, in, &sigma, &stop, &refusal);
        if (done && chosen == DenoiseMethod::tv)
            refusal = checkTvNoiseLevels(names, sigma, settings);
        if (done && !refusal)
            done = runDenoiser(chosen, in, sigma, settings, out, &stop, workerThreadCount(), verbose ? &log : nullptr);
    }
    if (refusal)
        raiseRefusal(refusal);
    raiseUnlessDone(done, stop, function.c_str());
    py::array_t<double> levels(static_cast<py::ssize_t>(sigma.size()));
    std::copy(sigma.begin(), sigma.end(), levels.mutable_data());
    return {std::move(u), std::move(levels)};
}

} // namespace

PYBIND11_MODULE(_core, module)
{
    module.doc() = "The imrestore core; call it through the imrestore package.";
    module.def("wavelet", &waveletTransform, py::arg("x"), py::arg("h"), py::arg("level"), py::arg("inverse"),
               "(result, levels): the periodic 2-D transform of x, or its inverse.");
    module.def("rof", &rof, py::arg("image"), py::arg("mu"), py::arg("tolerance"), py::arg("max_iterations"),
               "ROF denoising by split Bregman iteration.");
    module.def("patch_graph", &patchGraph, py::arg("image"), py::arg("kernel"), py::arg("patch_side"),
               py::arg("window_side"), py::arg("nearest"), py::arg("best"), py::arg("h"),
               "(weights, neighbours): the graph's planes.");
    module.def("nonlocal_tv", &nonlocalTv, py::arg("u0"), py::arg("d0"), py::arg("b0"), py::arg("f"),
               py::arg("weights"), py::arg("neighbours"), py::arg("lam"), py::arg("mu"), py::arg("n_outer"),
               "(u, d, b) after n_outer split Bregman iterations of nonlocal TV.");
    module.def("nonlocal_h1", &nonlocalH1, py::arg("f"), py::arg("weights"), py::arg("neighbours"), py::arg("mu"),
               py::arg("n_outer"), "u after n_outer iterations of nonlocal H1.");
    module.def("affinity", &affinity, py::arg("image"), py::arg("h"), py::arg("patch_radius"),
               py::arg("search_radius"), "(values, rows, column starts) of the nonlocal-means affinity.");
    module.def("denoise", &denoise, py::arg("method"), py::arg("function"), py::arg("image"), py::arg("sigma"),
               py::arg("settings"), py::arg("filter"), py::arg("verbose"),
               "(u, sigma): a denoiser's recipe over an (M, N, C) image.");
    module.attr("default_wavelet_filter") = py::array_t<double>(8, kDaubechies8);
    module.def(
        "empty", [](const std::vector<py::ssize_t>& shape) { return resultArray<double>(shape, Order::c); },
        py::arg("shape"), "An uninitialised C-order float64 array in the core's work memory.");
    module.def("noise_level", &noiseLevel, py::arg("image"), "The noise estimate of one channel.");
    module.def(
        "release_kept",
        [] {
            releaseKeptWorkers();
            releaseKeptWorkMemory();
        },
        "Stops the kept worker threads and gives back the kept work memory.");
}
