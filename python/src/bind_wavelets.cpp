// The periodic wavelet transforms for imrestore._core.
#include "python/src/binding.h"
#include "calls/wavelet_rules.h"
#include "recipes/wavelet_recipe.h"
#include "wavelet/wavelet_transform.h"

namespace imrestore_python {

namespace {

using namespace imrestore;

// The transform of x, or its inverse; an inverse of an image may take a
// phase (inverseWavelet) and overwrite x, which it then returns.
std::pair<py::array, int> waveletTransform(ColumnMajor x, const ColumnMajor& h, py::object level, bool inverse,
                                           std::ptrdiff_t phase, bool overwrite)
{
    if (x.ndim() != 2 || h.ndim() != 1)
        throw py::value_error("Expected a 2-D array and a 1-D filter.");
    // A phase and overwriting apply only to the inverse of an image with both sides at least 2; a
    // forward call or a vector refuses them.
    if ((phase != 0 || overwrite) && (!inverse || x.shape(0) < 2 || x.shape(1) < 2))
        throw py::value_error("A phase and overwriting are for the inverse transform of an image.");
    const std::ptrdiff_t m = x.shape(0), n = x.shape(1), nh = h.shape(0);
    WaveletLevels levels;
    // None leaves the level count to checkWaveletCall, which returns the count it settled on in L.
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
    // With overwrite the result is x itself: the caller's array when it already was Fortran
    // float64, else the copy ColumnMajor made, so in and out then share memory.
    py::array_t<double> result = overwrite ? py::array_t<double>(x) : resultArray<double>({m, n}, Order::fortran);
    double* out = result.mutable_data();
    const double *in = x.data(), *filter = h.data();
    {
        // The transforms work only on raw buffers, so the GIL stays released for their whole run.
        py::gil_scoped_release released;
        if (inverse)
            inverseWavelet(out, m, n, filter, nh, L, in, work.get(), threads, nullptr, phase);
        else
            forwardWavelet(in, m, n, filter, nh, L, out, work.get(), threads);
    }
    // L tells the caller how many levels were used when it passed None.
    return {std::move(result), L};
}

} // namespace

void bindWavelets(py::module_& module)
{
    module.def("wavelet", &waveletTransform, py::arg("x"), py::arg("h"), py::arg("level"), py::arg("inverse"),
               py::arg("phase") = 0, py::arg("overwrite") = false,
               "(result, levels): the periodic 2-D transform of x, or its inverse.");
    // Exposes the eight-tap kDaubechies8 filter as the module's default.
    module.attr("default_wavelet_filter") = py::array_t<double>(8, kDaubechies8);
}

} // namespace imrestore_python
