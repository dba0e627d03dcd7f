"""The nonlocal weight graph of an image, and restoration over it: nonlocal
total variation (split Bregman) and nonlocal H1 (Gauss-Seidel sweeps)."""
import collections

import numpy as np

from . import _core
from ._arrays import float_image, single_scalar, whole_number


class WeightGraph:
    """The nonlocal weight graph that patch_graph returns: for each pixel of
    an (M, N) image, K slots naming a neighbour and its weight.

    Attributes
    ----------
    K : int
        Slots per pixel: the 4 nearest neighbours (when asked for) first,
        then the best-matching ones.
    shape : tuple
        (M, N), the image's.
    weights : (K, M, N) ndarray of float32
        ``weights[k, i, j]`` is the weight of slot k of pixel (i, j); a
        pixel's weights sum to 1 (unless they summed to 0.001 or less before
        normalising). An empty slot has weight 0.
    roots : (K, M, N) ndarray of float32
        The square roots of the weights (0 for a pixel not normalised).
    rows, cols : (K, M, N) ndarrays of int32
        The row and column of each slot's neighbour (0, 0 in an empty slot).
    counts : (M, N) ndarray of int32
        The slots each pixel filled while the graph was built.

    The arrays are views of the two arrays that patch_graph's core fills
    (``weight_planes``, ``neighbour_planes``), the same bits as patchgraph's
    WEIGHTS and NEIGHBOURS in Octave and MATLAB. patch_graph hands them out
    read-only, so that nonlocal_tv and nonlocal_h1 know the graph unchanged
    from one call to the next and skip comparing it with the sweep layout
    they kept; to change a graph, build a WeightGraph of copies
    (``WeightGraph(graph.weight_planes.copy(), graph.neighbour_planes.copy())``).
    """

    def __init__(self, weight_planes, neighbour_planes):
        self.weight_planes = weight_planes
        self.neighbour_planes = neighbour_planes
        self.K = weight_planes.shape[0] // 2
        self.shape = weight_planes.shape[1:]
        self.weights = weight_planes[0::2]
        self.roots = weight_planes[1::2]
        self.counts = neighbour_planes[0]
        self.cols = neighbour_planes[1::2]
        self.rows = neighbour_planes[2::2]

    def __repr__(self):
        return f"WeightGraph(shape={self.shape}, K={self.K})"

    def to_sparse(self):
        """The graph as a SciPy CSR matrix of shape (M*N, M*N): row
        ``i*N + j`` holds the weights of pixel (i, j) at the columns of its
        neighbours (pixels numbered in C order, as ``image.ravel()`` does).
        Empty slots are left out. Needs SciPy.

        >>> import numpy as np
        >>> graph = patch_graph(np.random.default_rng(0).random((12, 12)), h=0.5)
        >>> matrix = graph.to_sparse()
        >>> matrix.shape, bool(np.allclose(matrix.sum(axis=1), 1))
        ((144, 144), True)
        """
        from scipy import sparse

        M, N = self.shape
        owner = np.broadcast_to(np.arange(M * N).reshape(M, N), self.weights.shape)
        neighbour = self.rows.astype(np.int64) * N + self.cols
        keep = self.weights != 0
        return sparse.csr_matrix((self.weights[keep], (owner[keep], neighbour[keep])), shape=(M * N, M * N))


NonlocalTvState = collections.namedtuple("NonlocalTvState", ["u", "d", "b"])
NonlocalTvState.__doc__ = """Where nonlocal_tv stopped: the estimate u (M, N) and the split and
Bregman fields d and b (K, M, N). Passed back as ``state``, it continues
the iteration exactly: n calls of one iteration give the bits of one call
of n."""


def gaussian_patch_kernel(patch_size):
    """The patch weights exp(-(a**2 + b**2) / 2) over row and column offsets
    a, b of a patch_size-sided patch, in single precision (for an even side,
    whose last row and column the graph does not read, a and b run from
    -(patch_size - 1) // 2 to patch_size // 2)."""
    offsets = np.arange(patch_size) - (patch_size - 1) // 2
    a, b = np.meshgrid(offsets, offsets, indexing="ij")
    return np.exp(-(a * a + b * b) / 2.0).astype(np.float32)


def _single_image(image, name):
    array = np.asarray(image)
    if array.dtype == np.float32:
        if array.ndim != 2:
            raise ValueError(f"Expected 2 axes for {name} (it has {array.ndim}, shape {array.shape}).")
        return array
    with np.errstate(over="ignore"):   # beyond single precision: infinite, as the MEX files would read it
        return float_image(array, name).astype(np.float32)


def patch_graph(image, *, patch_size=5, window_size=11, nearest=4, best=10, h, kernel=None):
    """The nonlocal weight graph of a grey-level image from the similarity
    of its patches.

    Each pixel gets its 4 nearest neighbours (``nearest=4``) and, from its
    search window, the ``best`` pixels whose patches are closest to its own
    (distance weighted by ``kernel``), each with weight exp(-distance / h);
    links are made mutual and each pixel's weights normalised to sum to 1.
    The core computes in single precision; the graph is the same for any
    number of threads and any vector path.

    Parameters
    ----------
    image : (M, N) array_like
        Converted to float32 (integers scaled as ``img_as_float`` does).
    patch_size, window_size : int
        Sides of the compared patches and of the search window (odd; an
        even side s acts as s - 1).
    nearest : {0, 4}
    best : int
        Best-matching neighbours per pixel; K = nearest + best slots.
    h : float
        Filtering parameter, above 0: larger makes weights more even.
    kernel : (patch_size, patch_size) array_like, optional
        Patch weights; by default exp(-(a**2 + b**2) / 2) over the offsets.

    Returns
    -------
    WeightGraph

    Examples
    --------
    >>> import numpy as np
    >>> graph = patch_graph(np.random.default_rng(0).random((32, 24)), h=0.5)
    >>> graph.K, graph.weights.shape
    (14, (14, 32, 24))
    """
    patch_size = whole_number(patch_size, "patch_size")
    window_size = whole_number(window_size, "window_size")
    nearest = whole_number(nearest, "nearest")
    best = whole_number(best, "best")
    h = single_scalar(h, "h")
    f = _single_image(image, "image")
    if kernel is None:
        # A patch wider than the image is refused by the core, before the kernel is read.
        fits = 1 <= patch_size <= 2 * min(f.shape) + 1
        kernel = gaussian_patch_kernel(patch_size) if fits else np.ones((1, 1), np.float32)
    kernel = _single_image(kernel, "kernel")
    for value, name in ((patch_size, "patch_size"), (window_size, "window_size"), (nearest, "nearest"),
                        (best, "best")):
        if not -2**31 <= value < 2**31:
            raise ValueError(f"{name} ({value}) must fit a 32-bit integer.")
    weights, neighbours = _core.patch_graph(f, kernel, patch_size, window_size, nearest, best, h)
    return WeightGraph(weights, neighbours)


def _graph_of(graph):
    if not isinstance(graph, WeightGraph):
        raise TypeError(f"graph must be a WeightGraph from patch_graph (it is {type(graph).__name__}).")
    return graph


def nonlocal_tv(f, graph, *, lam, mu, n_iter, state=None):
    """Nonlocal total-variation restoration of F over GRAPH by split
    Bregman iteration.

    Each of the ``n_iter`` outer iterations makes two Gauss-Seidel sweeps on
    u, shrinks the nonlocal gradient plus b into d (threshold 1/lam) and
    updates b. In single precision, every step rounded, so the result is
    the same bits as Octave's ``graphshrink`` on the same arrays.

    Parameters
    ----------
    f : (M, N) array_like
        The noisy image (converted to float32).
    graph : WeightGraph
    lam : float
        Weight of the split penalty, at least 0 (0 switches it off).
    mu : float
        Fidelity weight, above 0: larger keeps more of f.
    n_iter : int
        Outer iterations.
    state : NonlocalTvState, optional
        Where an earlier call stopped; by default u = f and d = b = 0.

    Returns
    -------
    u : (M, N) ndarray of float32
        In f's memory order: C when f is C-contiguous, else Fortran. The
        core reads f and writes u where they lie, with no copy.
    state : NonlocalTvState
        Passed back, continues the iteration exactly.

    Examples
    --------
    >>> import numpy as np
    >>> f = np.random.default_rng(1).random((24, 20))
    >>> graph = patch_graph(f, h=0.5)
    >>> u, state = nonlocal_tv(f, graph, lam=1, mu=8, n_iter=2)
    >>> v, _ = nonlocal_tv(f, graph, lam=1, mu=8, n_iter=1, state=nonlocal_tv(f, graph, lam=1, mu=8, n_iter=1)[1])
    >>> bool(np.array_equal(u, v))
    True
    """
    graph = _graph_of(graph)
    data = _single_image(f, "f")
    lam = single_scalar(lam, "lam")
    mu = single_scalar(mu, "mu")
    n_iter = whole_number(n_iter, "n_iter")
    if not 0 <= n_iter < 2**31:
        raise ValueError(f"n_iter ({n_iter}) must be at least 0.")
    if state is None:
        state = NonlocalTvState(data, None, None)   # d = b = 0, which the core need not read
    elif not isinstance(state, NonlocalTvState) or state.d is None or state.b is None:
        raise TypeError("state must be the NonlocalTvState an earlier call returned.")
    u, d, b = _core.nonlocal_tv(_single_image(state.u, "state.u"), state.d, state.b, data, graph.weight_planes,
                                graph.neighbour_planes, lam, mu, n_iter)
    return u, NonlocalTvState(u, d, b)


def nonlocal_h1(f, graph, *, mu, n_iter):
    """Nonlocal H1 (quadratic) restoration of F over GRAPH: ``n_iter``
    outer iterations of two Gauss-Seidel sweeps each on
    ``u(x) = (mu*f(x) + sum_k w_k*u(y_k)) / (mu + sum_k w_k)``, from u = f.
    The same bits as Octave's ``graphsmooth``; u comes in f's memory order,
    as with `nonlocal_tv`.

    >>> import numpy as np
    >>> f = np.random.default_rng(2).random((24, 20))
    >>> u = nonlocal_h1(f, patch_graph(f, h=0.5), mu=0.5, n_iter=3)
    >>> u.dtype, bool(u.std() < f.std())
    (dtype('float32'), True)
    """
    graph = _graph_of(graph)
    n_iter = whole_number(n_iter, "n_iter")
    if not 0 <= n_iter < 2**31:
        raise ValueError(f"n_iter ({n_iter}) must be at least 0.")
    return _core.nonlocal_h1(_single_image(f, "f"), graph.weight_planes, graph.neighbour_planes,
                             single_scalar(mu, "mu"), n_iter)
