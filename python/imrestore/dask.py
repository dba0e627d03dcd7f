"""imrestore over Dask: stacks of images denoised lazily, one task per
image, and the patch graph of one large image tile by tile, on the threads
of one machine or the workers of a cluster (``dask.distributed``).

Both give the results of the single calls bit for bit. A denoiser takes
each image whole: TV, the wavelet transform and the nonlocal solvers are
global (through the iterations, or the transform, every pixel's result
depends on the whole image), so a tiled result would differ. The patch
graph is tiled only where that is exact: a pixel's candidate neighbours
depend on the pixels within the window and patch half-sides around it, so
the tiles find them; how many of them a pixel takes depends on the links
that the pixels visited before it entered, so one pass over the whole
image enters them, in patch_graph's order.

Functions
---------
denoise_stack
    A Dask array of denoised images from a stack of them.
patch_graph
    imrestore.patch_graph of one large image, its patches compared by tiles.
"""
import functools
import inspect

import numpy as np

from . import _core
from ._arrays import single_scalar, whole_number
from ._denoise import DENOISERS
from ._graph import WeightGraph, _single_image, gaussian_patch_kernel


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
    >>> import imrestore
    >>> frames = np.random.default_rng(0).random((4, 32, 40))
    >>> clean = denoise_stack(frames, "tv", sigma=0.1)
    >>> clean.chunksize
    (1, 32, 40)
    >>> bool(np.array_equal(clean[2].compute(scheduler="threads"), imrestore.denoise_tv(frames[2], sigma=0.1)))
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


def _tile_candidates(tile, kernel, settings, image_shape, block):
    row0, col0, rows, cols = block
    return _core.patch_candidates(_single_image(tile, "image"), kernel, *settings, *image_shape, row0, col0, rows,
                                  cols)


def patch_graph(image, *, patch_size=5, window_size=11, nearest=4, best=10, h, kernel=None, chunks=None):
    """imrestore.patch_graph of one large grey-level image, its patches
    compared tile by tile.

    Each chunk of the image is a task that compares the patches of its
    pixels within a tile reaching (window_size - 1) // 2 + (patch_size - 1)
    // 2 pixels past it on every side, and lists each pixel's candidate
    neighbours in the order the selection tries them; one pass over the
    whole image then enters them. The graph is patch_graph's bit for bit,
    whatever the chunks.

    Parameters
    ----------
    image : (M, N) array_like or dask.array.Array
        Converted to float32 as patch_graph converts it.
    patch_size, window_size, nearest, best, h, kernel
        As for patch_graph.
    chunks : int, tuple or str, optional
        The tiles: dask.array chunks for an array (by default 1024 by 1024);
        a Dask array keeps its own unless given.

    Returns
    -------
    WeightGraph
        Computed with Dask's scheduler in force (a ``distributed.Client``'s
        when there is one).

    Examples
    --------
    >>> import numpy as np
    >>> import imrestore
    >>> image = np.random.default_rng(0).random((40, 36))
    >>> whole = imrestore.patch_graph(image, h=0.5)
    >>> tiled = patch_graph(image, h=0.5, chunks=16)
    >>> bool(np.array_equal(whole.weight_planes, tiled.weight_planes)
    ...      and np.array_equal(whole.neighbour_planes, tiled.neighbour_planes))
    True
    """
    import dask
    import dask.array as da

    settings = (whole_number(patch_size, "patch_size"), whole_number(window_size, "window_size"),
                whole_number(nearest, "nearest"), whole_number(best, "best"), single_scalar(h, "h"))
    for value, name in zip(settings[:4], ("patch_size", "window_size", "nearest", "best")):
        if not -2**31 <= value < 2**31:
            raise ValueError(f"{name} ({value}) must fit a 32-bit integer.")
    if isinstance(image, da.Array):
        image = image if chunks is None else image.rechunk(chunks)
    else:
        image = da.from_array(np.asarray(image), chunks=1024 if chunks is None else chunks)
    if image.ndim != 2:
        raise ValueError(f"Expected 2 axes for image (it has {image.ndim}, shape {image.shape}).")
    M, N = image.shape
    if kernel is None:
        fits = 1 <= settings[0] <= 2 * min(M, N) + 1
        kernel = gaussian_patch_kernel(settings[0]) if fits else np.ones((1, 1), np.float32)
    kernel = _single_image(kernel, "kernel")
    # The settings checked now, against the whole image, rather than in the tasks.
    _core.check_patch_graph(M, N, kernel, *settings)
    halo = (settings[1] - 1) // 2 + (settings[0] - 1) // 2
    tasks, blocks = [], []
    rows = np.cumsum((0,) + image.chunks[0])
    cols = np.cumsum((0,) + image.chunks[1])
    for r0, r1 in zip(rows[:-1], rows[1:]):
        for c0, c1 in zip(cols[:-1], cols[1:]):
            t0, u0 = max(0, r0 - halo), max(0, c0 - halo)
            tile = image[t0:min(M, r1 + halo), u0:min(N, c1 + halo)]
            block = (int(r0 - t0), int(c0 - u0), int(r1 - r0), int(c1 - c0))
            tasks.append(dask.delayed(_tile_candidates)(tile, kernel, settings, (M, N), block))
            blocks.append((r0, r1, c0, c1))
    candidates = None
    for (r0, r1, c0, c1), found in zip(blocks, dask.compute(*tasks)):
        if candidates is None:
            candidates = [np.empty((part.shape[0], M, N), part.dtype) for part in found]
        for whole, part in zip(candidates, found):
            whole[:, r0:r1, c0:c1] = part
    return WeightGraph(*_core.graph_from_candidates(*candidates, kernel, *settings))
