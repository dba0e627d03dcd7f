// imrestore._core: the core's routines for numpy. Arrays arrive as column-major
// doubles (the image's own orientation, rows × columns, as the MEX hosts hand
// them over), results are numpy arrays the core writes into, and the GIL is
// released while it works. The rules and messages are those of calls/, the
// same as the MEX files'.
#include "calls/refusal.h"
#include "calls/rof_rules.h"
#include "calls/wavelet_rules.h"
#include "common/stop_check.h"
#include "common/work_memory.h"
#include "common/worker_pool.h"
#include "host/threads.h"
#include "recipes/noise_level.h"
#include "tv/rof_denoise.h"
#include "wavelet/wavelet_transform.h"

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <cstdint>
#include <utility>

namespace py = pybind11;
using namespace imrestore;

namespace {

using ColumnMajor = py::array_t<double, py::array::f_style | py::array::forcecast>;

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
    ColumnMajor result({m, n});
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

py::array rof(const ColumnMajor& image, double mu, double tolerance)
{
    if (image.ndim() != 2)
        throw py::value_error("Expected 2 axes: tv_bregman takes one grey-level image; denoise each channel apart.");
    const std::ptrdiff_t M = image.shape(0), N = image.shape(1);
    if (const Refusal refusal = checkRofCall(M, N, mu, tolerance, "mu", "tol"))
        raiseRefusal(refusal);
    ColumnMajor result({M, N});
    double* out = result.mutable_data();
    const double* in = image.data();
    PythonStopCheck stop;
    bool done;
    {
        py::gil_scoped_release released;
        done = denoiseRof(in, M, N, mu, tolerance, out, &stop, threadsFor(M, N));
    }
    if (!done) {
        if (stop.stopped())
            PythonStopCheck::raise();
        raiseOutOfMemory("tv_bregman");
    }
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

} // namespace

PYBIND11_MODULE(_core, module)
{
    module.doc() = "The imrestore core; call it through the imrestore package.";
    module.def("wavelet", &waveletTransform, py::arg("x"), py::arg("h"), py::arg("level"), py::arg("inverse"),
               "(result, levels): the periodic 2-D transform of x, or its inverse.");
    module.def("rof", &rof, py::arg("image"), py::arg("mu"), py::arg("tolerance"),
               "ROF denoising by split Bregman iteration.");
    module.def("noise_level", &noiseLevel, py::arg("image"), "The noise estimate of one channel.");
    module.def(
        "release_kept",
        [] {
            releaseKeptWorkers();
            releaseKeptWorkMemory();
        },
        "Stops the kept worker threads and gives back the kept work memory.");
}
