import concurrent.futures
import os
import signal
import subprocess
import sys
import textwrap
import time

import numpy as np
import pytest

import imrestore


def test_tv_bregman_smooths_and_keeps_order_and_class(noisy):
    u = imrestore.tv_bregman(noisy, 8)
    assert u.shape == noisy.shape and u.dtype == np.float64
    assert np.abs(np.diff(u, axis=1)).sum() < 0.5 * np.abs(np.diff(noisy, axis=1)).sum()
    # read where it lies: either order, a reversed view, a view of every other column
    assert imrestore.tv_bregman(np.asfortranarray(noisy), 8).tobytes() == u.tobytes()
    assert imrestore.tv_bregman(noisy[:, ::-1], 8).tobytes() == imrestore.tv_bregman(noisy[:, ::-1].copy(), 8).tobytes()
    wide = np.repeat(noisy, 2, axis=1)
    assert imrestore.tv_bregman(wide[:, ::2], 8).tobytes() == u.tobytes()
    assert imrestore.tv_bregman(noisy.T, 8).shape == noisy.T.shape


@pytest.mark.parametrize("mu, tol, error, words", [
    (0, 1e-3, ValueError, r"mu must be finite and above 0 \(it is 0\)"),
    (float("nan"), 1e-3, ValueError, "mu must be finite"),
    (1e-320, 1e-3, ValueError, "mu must lie between"),
    (8, 1e-12, ValueError, "tol must be finite and at least 1e-10"),
    ("8", 1e-3, TypeError, "mu must be a real number"),
    (8, None, TypeError, "tol must be a real number"),
])
def test_tv_bregman_refuses_settings_that_would_not_end(noisy, mu, tol, error, words):
    before = noisy.copy()
    with pytest.raises(error, match=words):
        imrestore.tv_bregman(noisy, mu, tol=tol)
    assert np.array_equal(noisy, before)


def test_tv_bregman_refuses_images_it_cannot_denoise():
    with pytest.raises(ValueError, match=r"at least two rows and two columns \(it is 1 by 5\)"):
        imrestore.tv_bregman(np.ones((1, 5)), 8)
    with pytest.raises(ValueError, match="Expected 2 axes"):
        imrestore.tv_bregman(np.ones((4, 4, 3)), 8)


def test_estimate_sigma_finds_the_noise_beside_texture():
    rng = np.random.default_rng(5)
    image = np.tile(np.linspace(0, 1, 256), (256, 1))
    image[:, :100] += 0.3 * (rng.random((256, 100)) > 0.5)
    noisy = image + 0.05 * rng.standard_normal(image.shape)
    assert abs(imrestore.estimate_sigma(noisy) / 0.05 - 1) < 0.05
    colour = np.stack([noisy, image + 0.1 * rng.standard_normal(image.shape)])
    sigmas = imrestore.estimate_sigma(colour, channel_axis=0)
    np.testing.assert_allclose(sigmas, [0.05, 0.1], rtol=0.05)
    assert sigmas[0] == imrestore.estimate_sigma(noisy)
    with pytest.raises(ValueError, match="at least 2 by 2"):
        imrestore.estimate_sigma(np.ones((1, 8)))


def test_threads_give_the_serial_results():
    rng = np.random.default_rng(6)
    images = [0.5 + 0.1 * rng.standard_normal((160, 144)) for _ in range(8)]

    def work(image):
        return (imrestore.tv_bregman(image, 6).tobytes(), imrestore.dwt2_periodic(image, "db4", 3)[0].tobytes(),
                imrestore.estimate_sigma(image))

    serial = [work(image) for image in images]
    with concurrent.futures.ThreadPoolExecutor(4) as pool:
        for _ in range(3):
            assert list(pool.map(work, images)) == serial


def test_ctrl_c_ends_a_long_call_at_once():
    script = textwrap.dedent("""
        import sys, time, numpy as np, imrestore
        image = np.random.default_rng(0).standard_normal((2048, 2048))
        print("ready", flush=True)
        start = time.perf_counter()
        try:
            imrestore.tv_bregman(image, 0.01, tol=1e-10)
        except KeyboardInterrupt:
            print("interrupted", time.perf_counter() - start, flush=True)
    """)
    child = subprocess.Popen([sys.executable, "-c", script], stdout=subprocess.PIPE, text=True)
    assert child.stdout.readline().strip() == "ready"
    time.sleep(0.3)
    sent = time.perf_counter()
    child.send_signal(signal.SIGINT)
    line = child.stdout.readline().split()
    answered = time.perf_counter() - sent
    child.wait(timeout=30)
    assert line and line[0] == "interrupted"
    assert answered < 0.5
