// What every function of imrestore._core shares: the argument types as the
// core reads them, results in work memory that numpy owns, refusals raised
// as Python exceptions, Ctrl-C, and the thread counts.
#pragma once

#include "calls/refusal.h"
#include "common/stop_check.h"
#include "common/threads.h"
#include "common/work_memory.h"

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

namespace imrestore_python {

namespace py = pybind11;
using imrestore::StopCheck;

[[noreturn]] void raiseRefusal(const Refusal& refusal);

using ColumnMajor = py::array_t<double, py::array::f_style | py::array::forcecast>;
using SingleImage = py::array_t<float, py::array::f_style | py::array::forcecast>;   // rows × columns
using SinglePlanes = py::array_t<float, py::array::c_style | py::array::forcecast>;  // planes × rows × columns
using IndexPlanes = py::array_t<std::int32_t, py::array::c_style | py::array::forcecast>;
using AnyOrderImage = py::array_t<float, py::array::forcecast>;   // rows × columns, any strides
using RowMajorImage = py::array_t<float, py::array::c_style | py::array::forcecast>;

// A float32 image the core reads as it lies: the array itself when it is
// Fortran- or C-contiguous, else a Fortran copy. *rowMajor tells whether it
// is in C order (and not also Fortran's).
inline py::array_t<float> contiguousImage(const AnyOrderImage& image, bool* rowMajor)
{
    const bool fortran = (image.flags() & py::array::f_style) != 0;
    *rowMajor = !fortran && (image.flags() & py::array::c_style) != 0;
    if (fortran || *rowMajor)
        return image;
    return SingleImage::ensure(image);
}

// The image in C order (rowMajor) or Fortran order, copied if need be.
inline py::array_t<float> imageInOrder(const AnyOrderImage& image, bool rowMajor)
{
    if (rowMajor)
        return RowMajorImage::ensure(image);
    return SingleImage::ensure(image);
}

// Raises the Python exception of a refusal: MemoryError for memory,
// ValueError for the rest.
[[noreturn]] inline void raiseRefusal(const Refusal& refusal)
{
    if (refusal.reason == Reason::outOfMemory || refusal.reason == Reason::tooLarge) {
        PyErr_SetString(PyExc_MemoryError, refusal.text);
        throw py::error_already_set();
    }
    throw py::value_error(refusal.text);
}

[[noreturn]] inline void raiseOutOfMemory(const char* what)
{
    raiseRefusal(refuse(Reason::outOfMemory, "%s could not allocate its work memory.", what));
}

// A result the core fills: numpy's array over work memory (huge pages for
// a large one, and blocks kept from earlier results, so that a loop of calls
// does not fault fresh pages in every call), freed when numpy lets go of it.
// Fortran order (image orientation, column-major) or C order (planes).
enum class Order { fortran, c };

// `release` frees the memory when numpy lets go of it (a caller may first
// forget what it knew of the array).
template <class T>
py::array_t<T> resultArray(const std::vector<py::ssize_t>& shape, Order order,
                           void (*release)(void*) = &imrestore::releaseWorkMemory)
{
    py::ssize_t count = 1;
    for (py::ssize_t side : shape) {
        if (side < 0 || (side > 0 && count > PTRDIFF_MAX / static_cast<py::ssize_t>(sizeof(T)) / side))
            throw py::value_error("The array would be too large.");
        count *= side;
    }
    void* memory = imrestore::allocateWorkMemory(static_cast<std::size_t>(count > 0 ? count : 1) * sizeof(T));
    if (!memory)
        raiseRefusal(refuse(Reason::outOfMemory, "There is no memory for a result of %zd values.", count));
    py::capsule owner(memory, release);
    std::vector<py::ssize_t> sides(shape), strides(sides.size());
    py::ssize_t stride = sizeof(T);
    for (std::size_t a = 0; a < sides.size(); ++a) {
        const std::size_t axis = order == Order::fortran ? a : sides.size() - 1 - a;
        strides[axis] = stride;
        stride *= sides[axis];
    }
    return py::array_t<T>(sides, strides, static_cast<T*>(memory), owner);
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
inline void raiseUnlessDone(bool done, const PythonStopCheck& stop, const char* what)
{
    if (done)
        return;
    if (stop.stopped())
        PythonStopCheck::raise();
    raiseOutOfMemory(what);
}

inline int threadsFor(std::ptrdiff_t m, std::ptrdiff_t n)
{
    return workerThreadCountFor(static_cast<double>(m) * static_cast<double>(n), kPixelsPerThread);
}

// The image sides as 32-bit counts, or a refusal.
inline void requireInt32Sides(std::ptrdiff_t rows, std::ptrdiff_t cols)
{
    if (rows > INT32_MAX || cols > INT32_MAX)
        raiseRefusal(refuse(Reason::invalidArgument, "The image (%td by %td) has a side beyond 2^31-1.", rows, cols));
}

inline void requireShape(const py::array& array, std::initializer_list<std::ptrdiff_t> shape, const char* name)
{
    bool same = array.ndim() == static_cast<py::ssize_t>(shape.size());
    int axis = 0;
    for (std::ptrdiff_t side : shape)
        same = same && array.shape(axis++) == side;
    if (!same)
        throw py::value_error(std::string(name) + " does not match the graph's shape.");
}

// The bindings of each family of functions, in their own files.
void bindWavelets(py::module_& module);
void bindRestoration(py::module_& module);
void bindGraph(py::module_& module);
void bindAffinity(py::module_& module);

} // namespace imrestore_python
