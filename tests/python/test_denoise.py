import shutil
import subprocess

import numpy as np
import pytest

import imrestore

DENOISERS = [imrestore.denoise_tv, imrestore.denoise_wavelet, imrestore.denoise_nl_tv, imrestore.denoise_nl_h1]


@pytest.fixture
def colour(noisy):
    rng = np.random.default_rng(9)
    return np.stack([noisy, 1 - noisy, 0.5 + 0.03 * rng.standard_normal(noisy.shape)], axis=-1)


@pytest.mark.parametrize("denoise", DENOISERS)
def test_denoisers_keep_shape_axes_and_floating_dtype(denoise, noisy, colour):
    u = denoise(noisy)
    assert u.shape == noisy.shape and u.dtype == np.float64
    assert np.abs(np.diff(u, axis=1)).sum() < np.abs(np.diff(noisy, axis=1)).sum()
    single = denoise(noisy.astype(np.float32))
    assert single.dtype == np.float32
    last = denoise(colour, channel_axis=-1)
    first = denoise(np.moveaxis(colour, -1, 0), channel_axis=0)
    assert np.array_equal(np.moveaxis(first, 0, -1), last)
    u8 = (np.clip(noisy, 0, 1) * 255).astype(np.uint8)
    assert np.array_equal(denoise(u8), denoise(u8 / 255.0))


@pytest.mark.parametrize("call, words", [
    (lambda f: imrestore.denoise_tv(np.where(f > 0.5, np.nan, f)), "denoise_tv: F must be finite"),
    (lambda f: imrestore.denoise_tv(f, mu=0), "mu must be above 0"),
    (lambda f: imrestore.denoise_tv(f, tol=1e-12), "denoise_tv: tol must be a finite scalar of at least 1e-10"),
    (lambda f: imrestore.denoise_tv(f, sigma=[0.1, 0.2]), "denoise_tv: sigma has 2 values but the image has 1"),
    (lambda f: imrestore.denoise_tv(f, sigma=-1), "sigma must be a positive noise level"),
    (lambda f: imrestore.denoise_wavelet(f, shifts=65), "shifts must be a positive integer of at most 64"),
    (lambda f: imrestore.denoise_wavelet(f, wavelet=[1.0, 2.0, 3.0]), "wavelet must be a real vector of even length"),
    (lambda f: imrestore.denoise_wavelet(f, scale=np.inf), "scale must be a positive finite scalar"),
    (lambda f: imrestore.denoise_nl_tv(f, patch_size=4), "patch_size and window_size must be odd"),
    (lambda f: imrestore.denoise_nl_h1(f, neighbours=200), r"neighbours \(200\) exceeds the other pixels"),
    (lambda f: imrestore.denoise_nl_tv(f[:2, :8], sigma=0.1), "must be larger than half the patch side"),
    (lambda f: imrestore.denoise_nl_tv(f, lam=0), "h, lam and mu must be positive and finite"),
    (lambda f: imrestore.denoise_tv(f, channel_axis=-1), "Expected 3 axes with channel_axis=-1"),
])
def test_denoisers_say_what_they_refuse(noisy, call, words):
    before = noisy.copy()
    with pytest.raises(ValueError, match=words):
        call(noisy)
    assert np.array_equal(noisy, before)


SCRIPT = r"""
args = argv();
addpath(args{1});
folder = args{2};
f = fopen(fullfile(folder, 'x')); x = reshape(fread(f, Inf, 'double'), str2num(args{3})); fclose(f);
grey = x(:, :, 1);
out = [tvdenoise(grey)(:); wavedenoise(grey)(:); nltvdenoise(grey)(:); nlh1denoise(grey)(:); ...
       tvdenoise(x, 'Sigma', [0.05 0.04 0.03], 'Tolerance', 1e-4)(:); wavedenoise(x, 'Shifts', 3, 'Levels', 3)(:); ...
       nltvdenoise(x, 'H', 0.01, 'Lambda', 2, 'Iterations', 4)(:); nlh1denoise(x, 'Mu', 0.3, 'PatchSize', 3)(:); ...
       noiselevel(x)(:)];
f = fopen(fullfile(folder, 'out'), 'w'); fwrite(f, out, 'double'); fclose(f);
"""


def test_same_bits_as_the_octave_denoisers(mex_dir, colour, tmp_path):
    if shutil.which("octave-cli") is None:
        pytest.skip("no octave-cli")
    (tmp_path / "x").write_bytes(colour.tobytes(order="F"))
    (tmp_path / "script.m").write_text(SCRIPT)
    subprocess.run(["octave-cli", "--no-gui", "--norc", "--quiet", str(tmp_path / "script.m"), str(mex_dir),
                    str(tmp_path), str(list(colour.shape))], check=True, capture_output=True)
    theirs = np.frombuffer((tmp_path / "out").read_bytes(), dtype=np.float64)
    grey = colour[:, :, 0]
    ours = [imrestore.denoise_tv(grey), imrestore.denoise_wavelet(grey), imrestore.denoise_nl_tv(grey),
            imrestore.denoise_nl_h1(grey),
            imrestore.denoise_tv(colour, sigma=[0.05, 0.04, 0.03], tol=1e-4, channel_axis=-1),
            imrestore.denoise_wavelet(colour, shifts=3, levels=3, channel_axis=-1),
            imrestore.denoise_nl_tv(colour, h=0.01, lam=2, n_iter=4, channel_axis=-1),
            imrestore.denoise_nl_h1(colour, mu=0.3, patch_size=3, channel_axis=-1),
            imrestore.estimate_sigma(colour, channel_axis=-1)]
    mine = np.concatenate([np.ravel(u, order="F") for u in ours])
    assert mine.tobytes() == theirs.tobytes()
