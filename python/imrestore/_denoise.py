"""The one-call denoisers: each picks its own settings from the image and
its noise level, and handles grey and colour images of any dtype. The same
recipes as the Octave functions tvdenoise, wavedenoise, nltvdenoise and
nlh1denoise, with the same bits for the same image and options."""
import numpy as np

from . import _core
from ._arrays import float_image, real_scalar, whole_number
from ._wavelets import _filter


def _channels(image, channel_axis):
    """IMAGE as an (M, N, C) float64 array, and a function that puts a
    result back into the input's shape, axis order and floating dtype."""
    array = np.asarray(image)
    dtype = np.float32 if array.dtype == np.float32 else np.float64
    if channel_axis is None:
        f = float_image(array, "image")[:, :, np.newaxis]
        return f, lambda u: u[:, :, 0].astype(dtype, copy=False)
    axis = whole_number(channel_axis, "channel_axis")
    if array.ndim != 3 or not -3 <= axis < 3:
        raise ValueError(f"Expected 3 axes with channel_axis={axis} (the image has shape {array.shape}).")
    f = float_image(np.moveaxis(array, axis, -1), "image", ndim=3)
    return f, lambda u: np.moveaxis(u.astype(dtype, copy=False), -1, axis)


def _sigma(sigma):
    if sigma is None:
        return np.empty(0)
    values = np.atleast_1d(np.asarray(sigma, dtype=np.float64))
    if values.ndim != 1:
        raise ValueError("sigma must be one noise level or one per channel.")
    return values


def _positive_or_default(value, name):
    """VALUE as a float above 0, or 0 (the recipe's own choice) for None."""
    if value is None:
        return 0.0
    value = real_scalar(value, name)
    if not value > 0:
        raise ValueError(f"{name} must be above 0 (it is {value:g}); None lets the denoiser choose it.")
    return value


def _run(method, function, image, sigma, channel_axis, settings, filter=None, verbose=False):
    f, back = _channels(image, channel_axis)
    u, levels = _core.denoise(method, function, f, _sigma(sigma), np.asarray(settings, dtype=np.float64),
                              np.empty(0) if filter is None else filter, bool(verbose))
    return back(u)


def denoise_tv(image, *, sigma=None, mu=None, tol=1e-3, channel_axis=None, verbose=False):
    """Total-variation (Rudin-Osher-Fatemi) denoising with the fidelity
    weight and the number of iterations chosen by Stein's unbiased risk
    estimate, channel by channel.

    Unless ``mu`` is given, SURE (its divergence from one fixed random probe)
    chooses for each channel the weight among 0.9, 1.2, 1.6, 2.1 and 2.8
    times 1/sigma (refined between its neighbours) and the number of
    iterations among 4, 5, 7, 10 and 15, measured on nine 48x48 tiles spread
    over the channel; their solves run side by side on the machine's cores.
    With ``mu`` given, the iteration runs until the tolerance is met.

    Parameters
    ----------
    image : array_like
        Grey-level (M, N), or colour with ``channel_axis``; any real dtype
        (integers scaled as ``img_as_float`` does).
    sigma : float or sequence of float, optional
        The noise level (one, or one per channel) on that scale; by default
        estimated by estimate_sigma.
    mu : float, optional
        The fidelity weight; larger keeps more detail and more noise.
    tol : float, optional
        Relative change at which the iteration stops (or before, after the
        chosen number of iterations), at least 1e-10.
    channel_axis : int, optional
    verbose : bool, optional
        Print each channel's noise level and weight.

    Returns
    -------
    ndarray
        The input's shape; float32 for float32 input, else float64.

    Examples
    --------
    >>> import numpy as np
    >>> clean = np.tile(np.linspace(0, 1, 64), (64, 1))
    >>> noisy = clean + 0.05 * np.random.default_rng(0).standard_normal(clean.shape)
    >>> bool(np.abs(denoise_tv(noisy) - clean).mean() < 0.5 * np.abs(noisy - clean).mean())
    True
    """
    settings = [_positive_or_default(mu, "mu"), real_scalar(tol, "tol")]
    return _run("tv", "denoise_tv", image, sigma, channel_axis, settings, verbose=verbose)


def denoise_wavelet(image, *, sigma=None, wavelet=None, levels=5, scale=1.0, shifts=2, channel_axis=None,
                    verbose=False):
    """Wavelet denoising by BayesShrink's soft thresholds on every detail
    subband, with cycle spinning, channel by channel.

    The image is extended past each border by its reflection, 32 pixels
    rounded up to a multiple of 2**levels (so the periodic transform sees
    no seam at the image), transformed at ``shifts`` by
    ``shifts`` cycle shifts, each detail subband d thresholded at
    scale*sigma**2/sqrt(max(mean(d**2) - sigma**2, 0)), and the shifts
    averaged and cropped back.

    Parameters
    ----------
    image, sigma, channel_axis, verbose
        As for denoise_tv.
    wavelet : str or 1-D array_like, optional
        The scaling filter: a name ('db1' ... 'db10') or the taps of an
        orthonormal filter; by default the Daubechies filter of 8 taps
        (PyWavelets' 'db4'), as the Octave function wavedenoise has it.
    levels : int, optional
        At most this many levels (fewer for a small image).
    scale : float, optional
        Factor on every threshold.
    shifts : int, optional
        Cycle shifts along each direction, at most 64.

    Examples
    --------
    >>> import numpy as np
    >>> clean = np.tile(np.linspace(0, 1, 64), (64, 1))
    >>> noisy = clean + 0.05 * np.random.default_rng(0).standard_normal(clean.shape)
    >>> bool(np.abs(denoise_wavelet(noisy) - clean).mean() < 0.5 * np.abs(noisy - clean).mean())
    True
    """
    h = _core.default_wavelet_filter if wavelet is None else _filter(wavelet)
    settings = [real_scalar(levels, "levels"), real_scalar(scale, "scale"), real_scalar(shifts, "shifts")]
    return _run("wavelet", "denoise_wavelet", image, sigma, channel_axis, settings, h, verbose)


def _nonlocal(method, function, image, sigma, patch_size, window_size, neighbours, h, lam, mu, n_iter,
              channel_axis, verbose):
    settings = [real_scalar(patch_size, "patch_size"), real_scalar(window_size, "window_size"),
                real_scalar(neighbours, "neighbours"), _positive_or_default(h, "h"), real_scalar(lam, "lam"),
                _positive_or_default(mu, "mu"), real_scalar(n_iter, "n_iter")]
    return _run(method, function, image, sigma, channel_axis, settings, verbose=verbose)


def denoise_nl_tv(image, *, sigma=None, patch_size=5, window_size=11, neighbours=10, h=None, lam=1.0, mu=None,
                  n_iter=15, channel_axis=None, verbose=False):
    """Nonlocal total-variation denoising over a graph of similar patches.

    The graph compares the patches of the image after denoise_wavelet (for
    colour, of the mean of its channels: one graph serves them all), with
    the 4 nearest and ``neighbours`` best-matching pixels of each search
    window and h = 0.008*sigma*sum(kernel) unless given; each channel is
    then restored by ``n_iter`` split Bregman iterations with its fidelity
    weight chosen by SURE unless ``mu`` is given.

    Parameters
    ----------
    image, sigma, channel_axis, verbose
        As for denoise_tv.
    patch_size, window_size : int
        Odd sides of the compared patches and of the search window.
    neighbours : int
        Best-matching neighbours per pixel besides the 4 nearest.
    h : float, optional
        The graph's filtering parameter.
    lam : float
        Split penalty.
    mu : float, optional
        Fidelity weight.
    n_iter : int
        Outer iterations.

    Examples
    --------
    >>> import numpy as np
    >>> clean = np.tile(np.linspace(0, 1, 48), (48, 1))
    >>> noisy = clean + 0.05 * np.random.default_rng(0).standard_normal(clean.shape)
    >>> bool(np.abs(denoise_nl_tv(noisy) - clean).mean() < 0.5 * np.abs(noisy - clean).mean())
    True
    """
    return _nonlocal("nltv", "denoise_nl_tv", image, sigma, patch_size, window_size, neighbours, h, lam, mu, n_iter,
                     channel_axis, verbose)


def denoise_nl_h1(image, *, sigma=None, patch_size=5, window_size=11, neighbours=10, h=None, mu=None, n_iter=10,
                  channel_axis=None, verbose=False):
    """Nonlocal H1 (quadratic) denoising over a graph of similar patches:
    the graph as denoise_nl_tv builds it, then ``n_iter`` outer iterations
    of two Gauss-Seidel sweeps, the fidelity weight chosen by SURE among
    0.25, 0.5, 1 and 2 times 0.01/sigma unless ``mu`` is given.

    Examples
    --------
    >>> import numpy as np
    >>> clean = np.tile(np.linspace(0, 1, 48), (48, 1))
    >>> noisy = clean + 0.05 * np.random.default_rng(0).standard_normal(clean.shape)
    >>> bool(np.abs(denoise_nl_h1(noisy) - clean).mean() < 0.5 * np.abs(noisy - clean).mean())
    True
    """
    return _nonlocal("nlh1", "denoise_nl_h1", image, sigma, patch_size, window_size, neighbours, h, 1.0, mu, n_iter,
                     channel_axis, verbose)


# The denoisers by the short names the command-line tool and imrestore.dask take.
DENOISERS = {"tv": denoise_tv, "wavelet": denoise_wavelet, "nltv": denoise_nl_tv, "nlh1": denoise_nl_h1}
