"""Shared fixtures: noisy test images and the MEX folder to compare with."""
import os
import pathlib

import numpy as np
import pytest

TOP = pathlib.Path(__file__).resolve().parents[2]


@pytest.fixture(scope="session")
def mex_dir():
    """The Octave MEX files of the CMake build (IMRESTORE_MEX_DIR, or build/mex)."""
    folder = pathlib.Path(os.environ.get("IMRESTORE_MEX_DIR", TOP / "build" / "mex"))
    if not (folder / "waveanalyze.mex").exists():
        pytest.skip(f"no MEX files in {folder}")
    return folder


@pytest.fixture
def noisy():
    """A 96x80 image: smooth ramps, an edge and noise of 0.05."""
    rng = np.random.default_rng(7)
    rows, cols = np.mgrid[0:96, 0:80]
    image = 0.3 + 0.4 * (cols > 40) + 0.002 * rows
    return image + 0.05 * rng.standard_normal(image.shape)
