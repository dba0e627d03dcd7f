"""Total-variation denoising and the noise estimate."""
import numpy as np

from . import _core
from ._arrays import float_image, real_scalar, whole_number


def tv_bregman(image, mu, *, tol=1e-3, max_iter=None):
    """Rudin-Osher-Fatemi total-variation denoising of a grey-level image by
    split Bregman iteration (isotropic TV, lambda = 2 mu).

    Parameters
    ----------
    image : (M, N) array_like
        At least 2 by 2; integer images are scaled as ``img_as_float`` does.
    mu : float
        The fidelity weight, above 0: larger keeps more detail and more
        noise (scikit-image's ``denoise_tv_bregman`` calls it ``weight``).
    tol : float, optional
        The relative change of the result between checks (every five
        iterations) at which the iteration stops; at least 1e-10. Iterates
        that rounding traps in a cycle stop once the change has not fallen
        for 1000 checks.
    max_iter : int, optional
        Stop after this many iterations at the latest (by default the
        tolerance alone ends the iteration).

    Returns
    -------
    ndarray of float64, (M, N)

    Examples
    --------
    >>> import numpy as np
    >>> noisy = np.random.default_rng(1).normal(0.5, 0.1, (64, 64))
    >>> bool(tv_bregman(noisy, 8).std() < noisy.std())
    True
    """
    limit = 0
    if max_iter is not None:
        limit = whole_number(max_iter, "max_iter")
        if not 1 <= limit < 2**62:
            raise ValueError(f"max_iter must be at least 1 (it is {limit}).")
    return _core.rof(float_image(image), real_scalar(mu, "mu"), real_scalar(tol, "tol"), limit)


def estimate_sigma(image, *, channel_axis=None):
    """The standard deviation of white Gaussian noise in IMAGE.

    The finest details of a one-level Daubechies-2 transform are cut into
    8x8 blocks; over the quarter of the blocks with the least horizontal and
    vertical detail, the median absolute diagonal detail divided by 0.6745
    is the estimate. Images under 128 pixels a side count every diagonal
    detail. An odd last row or column is left out.

    Parameters
    ----------
    image : array_like
        A grey-level image (M, N), at least 2 by 2, or a colour one with its
        channels along ``channel_axis``.
    channel_axis : int, optional
        The axis of the channels; then one estimate per channel.

    Returns
    -------
    float, or ndarray of one float per channel

    Examples
    --------
    >>> import numpy as np
    >>> noisy = np.random.default_rng(2).normal(0.5, 0.05, (256, 256))
    >>> round(estimate_sigma(noisy), 2)
    0.05
    """
    if channel_axis is None:
        return _core.noise_level(float_image(image))
    array = np.moveaxis(np.asarray(image), channel_axis, -1)
    channels = float_image(array, ndim=3)
    return np.array([_core.noise_level(channels[..., c]) for c in range(channels.shape[-1])])
