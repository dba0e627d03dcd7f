"""imrestore: exact, fast image restoration for numpy.

Nonlocal and variational image restoration from a C++ core shared with the
imrestore MEX files for GNU Octave and MATLAB: the same inputs give the same
bits from every host. Arrays are in image orientation (rows x columns), in C
or Fortran order; results are new arrays the core writes into, and the core
releases the GIL while it works, so threads over images scale on the cores.

Functions
---------
denoise_tv, denoise_wavelet, denoise_nl_tv, denoise_nl_h1
    One-call denoisers for grey and colour images of any dtype, which pick
    their own settings (the Octave functions tvdenoise, wavedenoise,
    nltvdenoise and nlh1denoise).
patch_graph
    The nonlocal weight graph of an image from the similarity of its
    patches (a WeightGraph).
nonlocal_tv, nonlocal_h1
    Nonlocal TV (split Bregman) and nonlocal H1 restoration over a graph.
nl_means_affinity
    The sparse symmetric nonlocal-means affinity matrix (SciPy CSC).
dwt2_periodic, idwt2_periodic
    The periodic 2-D wavelet transform over L levels in one array, and its
    inverse.
wavedec2, waverec2
    The same transform as PyWavelets' lists of coefficients for
    ``mode='periodization'``.
daubechies
    The Daubechies scaling filters by name ('db1' ... 'db10').
tv_bregman
    Rudin-Osher-Fatemi total-variation denoising by split Bregman iteration.
estimate_sigma
    The noise standard deviation of an image.

Beyond one image: ``imrestore.dask`` denoises stacks lazily and builds the
graph of a large image by tiles (Dask), and the command-line tool
``imrestore denoise INPUT... --out DIR`` (or ``python -m imrestore``)
denoises folders of PNG and TIFF files on all cores or on a Dask cluster.
"""
import atexit as _atexit

from . import _core
from ._affinity import nl_means_affinity
from ._denoise import denoise_nl_h1, denoise_nl_tv, denoise_tv, denoise_wavelet
from ._graph import NonlocalTvState, WeightGraph, nonlocal_h1, nonlocal_tv, patch_graph
from ._restore import estimate_sigma, tv_bregman
from ._wavelets import daubechies, dwt2_periodic, idwt2_periodic, wavedec2, waverec2

__version__ = "0.2.0"
__all__ = ["denoise_tv", "denoise_wavelet", "denoise_nl_tv", "denoise_nl_h1", "patch_graph", "nl_means_affinity", "WeightGraph", "nonlocal_tv", "NonlocalTvState", "nonlocal_h1", "dwt2_periodic",
           "idwt2_periodic", "wavedec2", "waverec2", "daubechies", "tv_bregman", "estimate_sigma"]

# The core keeps worker threads between calls; they stop before the
# interpreter does.
_atexit.register(_core.release_kept)
