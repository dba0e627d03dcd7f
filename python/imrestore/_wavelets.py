"""The periodic 2-D wavelet transform: the plug-ins' one-array layout
(dwt2_periodic, idwt2_periodic) and PyWavelets' lists of coefficients
(wavedec2, waverec2)."""
import numpy as np

from . import _core
from ._arrays import float_image, whole_number

# The Daubechies scaling filters with N vanishing moments, 2N taps, as
# PyWavelets gives them (its Wavelet('dbN').rec_lo).
_DAUBECHIES = {
    "db1": (0.7071067811865476, 0.7071067811865476),
    "db2": (0.48296291314453416, 0.8365163037378079, 0.2241438680420134, -0.12940952255126037),
    "db3": (0.33267055295008263, 0.8068915093110925, 0.45987750211849154, -0.13501102001025458, -0.08544127388202666, 0.03522629188570953),
    "db4": (0.2303778133088965, 0.7148465705529157, 0.6308807679298589, -0.027983769416859854, -0.18703481171909309, 0.030841381835560764, 0.0328830116668852, -0.010597401785069032),
    "db5": (0.16010239797419293, 0.6038292697971896, 0.7243085284377729, 0.13842814590132074, -0.24229488706638203, -0.032244869584638375, 0.07757149384004572, -0.006241490212798274, -0.012580751999081999, 0.0033357252854737712),
    "db6": (0.11154074335010947, 0.49462389039845306, 0.7511339080210954, 0.31525035170919763, -0.22626469396543983, -0.12976686756726194, 0.09750160558732304, 0.027522865530305727, -0.03158203931748603, 0.0005538422011614961, 0.004777257510945511, -0.0010773010853084796),
    "db7": (0.07785205408500918, 0.3965393194819173, 0.7291320908462351, 0.4697822874051931, -0.14390600392856498, -0.22403618499387498, 0.07130921926683026, 0.08061260915108308, -0.03802993693501441, -0.01657454163066688, 0.01255099855609984, 0.0004295779729213665, -0.0018016407040474908, 0.00035371379997452024),
    "db8": (0.05441584224310401, 0.31287159091429995, 0.6756307362972898, 0.5853546836542067, -0.015829105256349306, -0.2840155429615469, 0.0004724845739132828, 0.12874742662047847, -0.017369301001807547, -0.044088253930794755, 0.013981027917398282, 0.008746094047405777, -0.004870352993451574, -0.00039174037337694705, 0.0006754494064505693, -0.00011747678412476953),
    "db9": (0.038077947363878345, 0.24383467461259034, 0.6048231236901112, 0.6572880780513005, 0.13319738582500756, -0.2932737832791749, -0.09684078322297646, 0.14854074933810638, 0.03072568147933338, -0.06763282906132997, 0.00025094711483145197, 0.022361662123679096, -0.004723204757751397, -0.00428150368246343, 0.0018476468830562265, 0.00023038576352319597, -0.0002519631889427101, 3.93473203162716e-05),
    "db10": (0.026670057900555554, 0.1881768000776915, 0.5272011889317256, 0.6884590394536035, 0.2811723436605775, -0.24984642432731538, -0.19594627437737705, 0.12736934033579325, 0.09305736460357235, -0.07139414716639708, -0.029457536821875813, 0.033212674059341, 0.0036065535669561697, -0.010733175483330575, 0.001395351747052901, 0.001992405295185056, -0.0006858566949597116, -0.00011646685512928545, 9.358867032006959e-05, -1.3264202894521244e-05),
}


def daubechies(name):
    """The scaling filter of the Daubechies wavelet NAME, 'db1' to 'db10',
    as a float64 array of 2N taps (PyWavelets' ``Wavelet(name).rec_lo``).

    >>> daubechies('db1')
    array([0.70710678, 0.70710678])
    """
    try:
        return np.array(_DAUBECHIES[name])
    except (KeyError, TypeError):
        raise ValueError(f"Unknown wavelet {name!r}: 'db1' to 'db10' are known; "
                         "or pass an orthonormal scaling filter as an array.") from None


def _filter(wavelet):
    if isinstance(wavelet, str):
        return daubechies(wavelet)
    return float_image(wavelet, "filter", ndim=1)


def _levels(level):
    return None if level is None else whole_number(level, "level")


def dwt2_periodic(x, filter, level=None):
    """The periodic 2-D discrete wavelet transform of X over LEVEL levels,
    in one array.

    Parameters
    ----------
    x : (M, N) array_like
        The image; integer images are scaled as ``img_as_float`` does. Each
        side above 1 must be a multiple of ``2**level``.
    filter : str or 1-D array_like
        The scaling filter: a Daubechies wavelet by name ('db1' ... 'db10')
        or the taps of any filter orthonormal to its even shifts.
    level : int, optional
        Levels; by default as many as the sides allow.

    Returns
    -------
    y : (M, N) ndarray of float64
        Level k replaces the top-left block of level k - 1 by its four
        quadrants: approximation top left, details high-pass along the rows
        top right, along the columns bottom left, along both bottom right.
    level : int
        The levels computed.

    Raises
    ------
    ValueError
        A side that the levels do not divide, or no level that fits.

    Examples
    --------
    >>> import numpy as np
    >>> y, level = dwt2_periodic(np.ones((4, 4)), 'db1')
    >>> level, round(y[0, 0], 12)
    (2, 4.0)
    """
    y, levels = _core.wavelet(float_image(x, "x"), _filter(filter), _levels(level), False)
    return y, levels


def idwt2_periodic(y, filter, level):
    """The inverse of dwt2_periodic: X from its LEVEL-level transform Y, for
    a filter of even length orthonormal to its even shifts.

    >>> import numpy as np
    >>> x = np.arange(16.0).reshape(4, 4)
    >>> y, level = dwt2_periodic(x, 'db2', 1)
    >>> bool(np.allclose(idwt2_periodic(y, 'db2', level), x))
    True
    """
    x, _ = _core.wavelet(float_image(y, "y"), _filter(filter), whole_number(level, "level"), True)
    return x


def _phase(h):
    """The samples by which PyWavelets' periodization leads the transform
    of dwt2_periodic: its transform of z is this one's of z rolled forward
    by len(h)/2 - 1 along each axis."""
    return len(h) // 2 - 1


def _halvings(size):
    count = 0
    while size > 1 and size % 2 == 0:
        size //= 2
        count += 1
    return count


def wavedec2(x, wavelet, level=None):
    """The periodic wavelet decomposition of X, the same as PyWavelets'
    ``wavedec2(x, wavelet, mode='periodization', level=level)`` to rounding:
    ``[cA_n, (cH_n, cV_n, cD_n), ..., (cH_1, cV_1, cD_1)]``. The details of
    a level are views of one array.

    Both sides of X must be multiples of ``2**level`` (PyWavelets pads other
    sizes; this transform refuses them). WAVELET is a name ('db1' ... 'db10')
    or a scaling filter (PyWavelets' ``rec_lo``). LEVEL defaults, as in
    PyWavelets, to the most levels at which the filter still fits the
    smaller side, and to no more than the sides can be halved.

    >>> import numpy as np
    >>> coeffs = wavedec2(np.ones((8, 8)), 'db2', level=2)
    >>> [c.shape for c in [coeffs[0], *coeffs[1]]]
    [(2, 2), (2, 2), (2, 2), (2, 2)]
    """
    h = _filter(wavelet)
    a = float_image(x, "x")
    if a.size == 0:
        raise ValueError("x must not be empty.")
    if level is None:
        side = min(a.shape)
        level = min(_halvings(a.shape[0]), _halvings(a.shape[1]))
        if len(h) > 1 and side >= len(h) - 1:
            level = min(level, int(np.floor(np.log2(side / (len(h) - 1)))))
    level = whole_number(level, "level")
    if level < 0:
        raise ValueError(f"level must be at least 0 (it is {level}).")
    for axis, side in enumerate(a.shape):
        if side % (1 << level) != 0:
            raise ValueError(f"The {'row' if axis == 0 else 'column'} count ({side}) must be a multiple of "
                             f"2**level ({1 << level}).")
    shift = _phase(h)
    details = []
    for _ in range(level):
        # The core reads columns: it transforms the transposed view of the C-order
        # array, without a copy, and its result seen transposed is this one's.
        rolled = _core.empty(list(a.shape))
        _roll_into(rolled, a, -shift)
        y = _core.wavelet(rolled.T, h, 1, False)[0].T
        m, n = y.shape[0] // 2, y.shape[1] // 2
        details.append((y[m:, :n], y[:m, n:], y[m:, n:]))
        a = y[:m, :n]
    return [a.copy(), *details[::-1]]


def _roll_into(out, z, shift):
    """out = np.roll(z, (-shift, -shift), (0, 1)), in four block copies."""
    M, N = z.shape
    s, t = shift % M, shift % N
    out[:M - s, :N - t] = z[s:, t:]
    out[:M - s, N - t:] = z[s:, :t]
    out[M - s:, :N - t] = z[:s, t:]
    out[M - s:, N - t:] = z[:s, :t]


def waverec2(coeffs, wavelet):
    """X from the list that wavedec2 (or PyWavelets' wavedec2 with
    ``mode='periodization'``) returns.

    >>> import numpy as np
    >>> x = np.random.default_rng(0).standard_normal((16, 8))
    >>> bool(np.allclose(waverec2(wavedec2(x, 'db3'), 'db3'), x))
    True
    """
    if not isinstance(coeffs, (list, tuple)) or len(coeffs) < 1:
        raise ValueError("coeffs must be a list: [cA_n, (cH_n, cV_n, cD_n), ..., (cH_1, cV_1, cD_1)].")
    h = _filter(wavelet)
    shift = _phase(h)
    approximation = float_image(coeffs[0], "cA")
    if approximation.size == 0:
        raise ValueError("cA must not be empty.")
    levels = []
    for k, details in enumerate(coeffs[1:]):
        if not isinstance(details, (list, tuple)) or len(details) != 3:
            raise ValueError(f"coeffs[{k + 1}] must be a tuple (cH, cV, cD).")
        bands = [float_image(d, f"coeffs[{k + 1}][{j}]") for j, d in enumerate(details)]
        size = (approximation.shape[0] << k, approximation.shape[1] << k)
        for band in bands:
            if band.shape != size:
                raise ValueError(f"The details of coeffs[{k + 1}] must be {size[0]} by {size[1]}, "
                                 f"as the approximation of their level (one is {band.shape[0]} by {band.shape[1]}).")
        levels.append(bands)
    if not levels:
        return approximation.copy()
    # The whole transform in the core's layout, in one buffer of the core's
    # work memory (its transposed view is the column-major array the core
    # reads), then one inverse in place over every level with PyWavelets' phase.
    m, n = approximation.shape
    y = _core.empty([m << len(levels), n << len(levels)])
    y[:m, :n] = approximation
    for bands in levels:
        y[m:2 * m, :n], y[:m, n:2 * n], y[m:2 * m, n:2 * n] = bands
        m, n = 2 * m, 2 * n
    return _core.wavelet(y.T, h, len(levels), True, shift, True)[0].T
