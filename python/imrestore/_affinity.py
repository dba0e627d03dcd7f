"""The symmetric nonlocal-means affinity matrix of an image."""
import numpy as np

from . import _core
from ._arrays import float_image, real_scalar


def nl_means_affinity(image, h, *, patch_radius=3, search_radius=6):
    """The sparse symmetric nonlocal-means affinity of a grey-level image.

    For every pixel x and every pixel y of its (2t+1)-sided search window
    (cut at the border), the entry is exp(-sum_e g(e) * (P_x(e) - P_y(e))**2):
    P the (2p+1)-sided patches of a mirror extension of the image, g a
    Gaussian of sigma p/2 over the patch offsets normalised to sum
    1/(2 h**2). The diagonal is 1.

    Parameters
    ----------
    image : (M, N) array_like
        Converted to float64 (integers scaled as ``img_as_float`` does).
    h : float
        Filtering parameter, not 0: larger gives larger affinities.
    patch_radius : int, optional
        p, smaller than both sides of the image.
    search_radius : int, optional
        t.

    Returns
    -------
    scipy.sparse.csc_matrix of shape (M*N, M*N)
        Pixel (i, j) is number ``i*N + j``, as ``image.ravel()`` orders
        them. The same bits as ``patchaffinity(image.')`` in Octave, whose
        column-major numbering of the transposed image is this one.

    Examples
    --------
    >>> import numpy as np
    >>> W = nl_means_affinity(np.random.default_rng(0).random((16, 12)), 0.5, patch_radius=2, search_radius=3)
    >>> W.shape, bool((W != W.T).nnz == 0), W.diagonal().min()
    ((192, 192), True, 1.0)
    """
    from scipy import sparse

    f = float_image(image)
    values, rows, starts = _core.affinity(f, real_scalar(h, "h"), real_scalar(patch_radius, "patch_radius"),
                                          real_scalar(search_radius, "search_radius"))
    n = f.size
    matrix = sparse.csc_matrix((n, n))
    # The core's arrays as they are: the constructor would check and copy them.
    matrix.data, matrix.indices, matrix.indptr = values, rows, starts
    return matrix
