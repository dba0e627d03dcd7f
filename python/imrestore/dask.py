"""imrestore over Dask: stacks of images denoised lazily, one task per
image, on the threads of one machine or the workers of a cluster
(``dask.distributed``).

Each image is denoised whole, so the results are those of the single-image
calls bit for bit. Nothing is cut into tiles: TV, the wavelet transform and
the nonlocal solvers are global (through the iterations, or the transform,
every pixel's result depends on the whole image), and so is the choice of
a patch graph's neighbours (each pixel's list depends on the links that the
pixels visited before it entered), so a tiled result would differ from the
whole one.

Functions
---------
denoise_stack
    A Dask array of denoised images from a stack of them.
"""
import functools
import inspect

import numpy as np

from ._arrays import whole_number
from ._denoise import denoise_nl_h1, denoise_nl_tv, denoise_tv, denoise_wavelet

DENOISERS = {"tv": denoise_tv, "wavelet": denoise_wavelet, "nltv": denoise_nl_tv, "nlh1": denoise_nl_h1}


def _denoise_block(block, method, channel_axis, options):
    return DENOISERS[method](block[0], channel_axis=channel_axis, **options)[np.newaxis]


def denoise_stack(stack, method="nltv", *, channel_axis=None, **options):
    """The images of STACK denoised one by one with METHOD, as a lazy Dask
    array of one chunk per image.

    Parameters
    ----------
    stack : array_like or dask.array.Array
        (n, M, N) grey-level images, or (n, M, N, C) colour images with
        ``channel_axis``; any real dtype. Rechunked so that each chunk
        holds one whole image.
    method : {'nltv', 'nlh1', 'tv', 'wavelet'}
        denoise_nl_tv, denoise_nl_h1, denoise_tv or denoise_wavelet.
    channel_axis : int, optional
        The colour axis of each image (-1, or 2, for (n, M, N, C)).
    **options
        Keyword arguments of the denoiser (``sigma``, ``mu``, ...).

    Returns
    -------
    dask.array.Array
        The stack's shape; float32 for float32 input, else float64. Each
        image is exactly the denoiser's result for that image alone.

    Examples
    --------
    >>> import numpy as np
    >>> frames = np.random.default_rng(0).random((4, 32, 40))
    >>> clean = denoise_stack(frames, "tv", sigma=0.1)
    >>> clean.chunksize
    (1, 32, 40)
    >>> bool(np.array_equal(clean[2].compute(scheduler="threads"), denoise_tv(frames[2], sigma=0.1)))
    True
    """
    import dask.array as da

    if method not in DENOISERS:
        raise ValueError(f"method must be one of {', '.join(sorted(DENOISERS))} (it is {method!r}).")
    try:
        inspect.signature(DENOISERS[method]).bind(None, **options)
    except TypeError as error:
        raise TypeError(f"{DENOISERS[method].__name__}: {error}") from None
    stack = da.asarray(stack)
    ndim = 3
    if channel_axis is not None:
        ndim = 4
        axis = whole_number(channel_axis, "channel_axis")
        if not -3 <= axis < 3:
            raise ValueError(f"channel_axis ({axis}) must name an axis of an image (-3 to 2).")
    if stack.ndim != ndim:
        expected = "(n, M, N)" if channel_axis is None else "(n, M, N, C) with the channels where channel_axis says"
        raise ValueError(f"Expected a stack of shape {expected} (it has shape {stack.shape}).")
    if not np.issubdtype(stack.dtype, np.number) or np.issubdtype(stack.dtype, np.complexfloating):
        raise TypeError(f"The stack must be real (it is {stack.dtype}).")
    dtype = np.dtype(np.float32 if stack.dtype == np.float32 else np.float64)
    whole = stack.rechunk({0: 1, **{a: -1 for a in range(1, ndim)}})
    block = functools.partial(_denoise_block, method=method, channel_axis=channel_axis, options=options)
    return whole.map_blocks(block, dtype=dtype, meta=np.empty((0,) * ndim, dtype=dtype))
