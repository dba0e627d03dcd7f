// ROF denoising, the noise estimate and the one-call denoisers for imrestore._core.
#include "python/src/binding.h"
#include "calls/denoise_call.h"
#include "calls/rof_rules.h"
#include "recipes/noise_level.h"
#include "tv/rof_denoise.h"

namespace imrestore_python {

namespace {

using namespace imrestore;

// The image is read where it lies, in either order (or any view whose steps
// are whole values), while the core copies it into its fields.
py::array rof(py::array_t<double, py::array::forcecast> image, double mu, double tolerance, std::int64_t maxIterations)
{
    // Only one channel: the ROF core takes a single M×N plane, so a colour image must be split by
    // the caller.
    if (image.ndim() != 2)
        throw py::value_error("Expected 2 axes: tv_bregman takes one grey-level image; denoise each channel apart.");
    // A stride that is not a whole number of doubles cannot be given as an element step, so only
    // such an image is copied into Fortran order; any other is read where it lies.
    if (image.strides(0) % static_cast<py::ssize_t>(sizeof(double)) != 0 ||
        image.strides(1) % static_cast<py::ssize_t>(sizeof(double)) != 0)
        image = ColumnMajor::ensure(image);
    const std::ptrdiff_t M = image.shape(0), N = image.shape(1);
    // Steps in elements, not bytes: a C-order 3×4 array has byte strides (32, 8), so rowStep 4 and
    // columnStep 1; its Fortran twin has (8, 24), so 1 and 3.
    const std::ptrdiff_t rowStep = image.strides(0) / static_cast<py::ssize_t>(sizeof(double));
    const std::ptrdiff_t columnStep = image.strides(1) / static_cast<py::ssize_t>(sizeof(double));
    // The names "mu" and "tol" go into the refusal text; raiseRefusal gives MemoryError for memory
    // refusals and ValueError for the rest.
    if (const Refusal refusal = checkRofCall(M, N, mu, tolerance, "mu", "tol"))
        raiseRefusal(refusal);
    // Allocated while the GIL is still held, since building a numpy array needs it.
    py::array_t<double> result = resultArray<double>({M, N}, Order::fortran);
    double* out = result.mutable_data();
    const double* in = image.data();
    PythonStopCheck stop;
    bool done;
    {
        // Other Python threads run during the solve; PythonStopCheck takes the GIL back only for
        // each Ctrl-C poll.
        py::gil_scoped_release released;
        done = denoiseRofStrided(in, M, N, rowStep, columnStep, mu, tolerance, out, &stop, threadsFor(M, N),
                                 maxIterations);
    }
    // Raised after the GIL is back: KeyboardInterrupt if a poll stopped the solve, otherwise
    // MemoryError naming tv_bregman.
    raiseUnlessDone(done, stop, "tv_bregman");
    return std::move(result);
}

double noiseLevel(const ColumnMajor& image)
{
    // The estimator is defined for M, N ≥ 2; ColumnMajor has already made a Fortran float64 copy
    // where needed.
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

// The denoisers' options as the Python functions name them.
DenoiseNames pythonNames(const char* function)
{
    // Positional: the Python function's name first, then each option's Python keyword, so that
    // refusals quote what the caller typed.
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
    // No break; an unknown name leaves known false, and the check below then refuses before counts
    // is read.
    for (const auto& m : methods)
        if (method == m.first) {
            chosen = m.second;
            known = true;
        }
    // How many settings each method's check reads from values: 2 for tv, 3 for wavelet and 7 for
    // nltv or nlh1, looked up by the enum's integer value.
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
    // Both checks are evaluated, in order, before either is raised, so checkSigma may fill sigma
    // even for an image about to be refused; the first refusal wins.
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
        // An empty sigma asks for one estimated level per channel, and the estimate can itself
        // refuse or stop.
        if (sigmaGiven.size() == 0)
            done = estimateNoiseLevels(names, in, &sigma, &stop, &refusal);
        // tv checks its noise levels only here, once estimated ones are known too.
        if (done && chosen == DenoiseMethod::tv)
            refusal = checkTvNoiseLevels(names, sigma, settings);
        if (done && !refusal)
            done = runDenoiser(chosen, in, sigma, settings, out, &stop, workerThreadCount(), verbose ? &log : nullptr);
    }
    // A refusal outranks the done flag, since a refused estimate also leaves done false.
    if (refusal)
        raiseRefusal(refusal);
    raiseUnlessDone(done, stop, function.c_str());
    // The levels actually used, given or estimated, one per channel.
    py::array_t<double> levels(static_cast<py::ssize_t>(sigma.size()));
    std::copy(sigma.begin(), sigma.end(), levels.mutable_data());
    return {std::move(u), std::move(levels)};
}

} // namespace

void bindRestoration(py::module_& module)
{
    module.def("rof", &rof, py::arg("image"), py::arg("mu"), py::arg("tolerance"), py::arg("max_iterations"),
               "ROF denoising by split Bregman iteration.");
    module.def("noise_level", &noiseLevel, py::arg("image"), "The noise estimate of one channel.");
    module.def("denoise", &denoise, py::arg("method"), py::arg("function"), py::arg("image"), py::arg("sigma"),
               py::arg("settings"), py::arg("filter"), py::arg("verbose"),
               "(u, sigma): a denoiser's recipe over an (M, N, C) image.");
}

} // namespace imrestore_python
