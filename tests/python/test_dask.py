"""Stacks of images over Dask: the threaded scheduler and a real cluster of
two worker processes on the loopback address."""
import os
import signal
import subprocess
import sys

import numpy as np
import pytest

import imrestore

da = pytest.importorskip("dask.array")
distributed = pytest.importorskip("distributed")
from imrestore.dask import denoise_stack, patch_graph  # noqa: E402


def frames(count, shape, seed=0):
    rng = np.random.default_rng(seed)
    rows = np.arange(shape[0])[:, None]
    clean = 0.3 + 0.4 * (np.arange(shape[1])[None, :] > shape[1] // 2) + 0.1 * np.sin(rows / 6.0)
    clean = clean if len(shape) == 2 else clean[:, :, None] * np.linspace(0.5, 1, shape[2])
    return np.stack([clean + 0.05 * rng.standard_normal(shape) for _ in range(count)])


@pytest.fixture(scope="module")
def cluster():
    with distributed.LocalCluster(n_workers=2, threads_per_worker=1, processes=True, host="127.0.0.1",
                                  dashboard_address=None, silence_logs=50) as local:
        with distributed.Client(local) as client:
            yield local, client


def test_each_image_is_the_single_call():
    grey = frames(3, (40, 36))
    result = denoise_stack(da.from_array(grey, chunks=(2, 20, 36)), "nlh1").compute(scheduler="threads")
    for k in range(3):
        assert np.array_equal(result[k], imrestore.denoise_nl_h1(grey[k]))
    colour = frames(2, (30, 28, 3)).astype(np.float32)
    result = denoise_stack(colour, "wavelet", channel_axis=-1, sigma=0.05).compute(scheduler="threads")
    assert result.dtype == np.float32
    for k in range(2):
        assert np.array_equal(result[k], imrestore.denoise_wavelet(colour[k], channel_axis=-1, sigma=0.05))


def test_bad_stacks_are_refused_at_once():
    grey = frames(2, (20, 20))
    with pytest.raises(ValueError, match="method must be one of"):
        denoise_stack(grey, "median")
    with pytest.raises(TypeError, match="unexpected keyword argument 'weight'"):
        denoise_stack(grey, "tv", weight=3)
    with pytest.raises(ValueError, match=r"Expected a stack of shape \(n, M, N\)"):
        denoise_stack(grey[0], "tv")
    with pytest.raises(ValueError, match="channel_axis"):
        denoise_stack(frames(1, (10, 10, 3)), "tv", channel_axis=3)
    with pytest.raises(TypeError, match="must be real"):
        denoise_stack(grey.astype(complex), "tv")


@pytest.mark.filterwarnings("ignore:make_current is deprecated")
def test_a_cluster_survives_a_killed_worker(cluster):
    local, client = cluster
    stack = frames(12, (96, 96), seed=3)
    images = client.compute([denoise_stack(stack, "nltv")[k] for k in range(len(stack))])
    next(distributed.as_completed(images))
    victims = client.run(os.getpid)
    pending = sum(not image.done() for image in images)
    os.kill(next(iter(victims.values())), signal.SIGKILL)
    results = client.gather(images)
    assert pending > 0, "the worker should die while images are still to do"
    for k, result in enumerate(results):
        assert np.array_equal(result, imrestore.denoise_nl_tv(stack[k]))


def test_the_command_line_tool_on_a_cluster(cluster, tmp_path):
    png = pytest.importorskip("png")
    local, _ = cluster
    inputs = tmp_path / "in"
    inputs.mkdir()
    pixels = {}
    for k in range(4):
        image = np.rint(np.clip(frames(1, (40, 44), seed=k)[0], 0, 1) * 255).astype(np.uint8)
        with open(inputs / f"f{k}.png", "wb") as file:
            png.Writer(44, 40, greyscale=True, bitdepth=8).write(file, image)
        pixels[f"f{k}.png"] = image
    run = subprocess.run([sys.executable, "-m", "imrestore", "denoise", str(inputs), "--out", str(tmp_path / "out"),
                          "--method", "wavelet", "--scheduler", local.scheduler_address], capture_output=True,
                         text=True, timeout=300)
    assert run.returncode == 0, run.stderr
    for name, image in pixels.items():
        width, height, rows, _ = png.Reader(filename=str(tmp_path / "out" / name)).asDirect()
        written = np.vstack([np.asarray(row, np.uint8) for row in rows])
        want = np.rint(np.clip(imrestore.denoise_wavelet(image / 255.0), 0, 1) * 255).astype(np.uint8)
        assert np.array_equal(written, want)


def same_graph(a, b):
    return np.array_equal(a.weight_planes, b.weight_planes) and np.array_equal(a.neighbour_planes, b.neighbour_planes)


@pytest.mark.parametrize("settings, chunks", [
    (dict(h=0.05), 5),                                              # tiles narrower than their halo of 7
    (dict(h=0.05, patch_size=7, window_size=13), (23, 17)),
    (dict(h=0.5, nearest=0, best=6, patch_size=3, window_size=7), ((30, 3, 28), (1, 40, 20))),
    (dict(h=0.02, patch_size=4, window_size=6, best=5), 11),       # even sides
])
def test_a_graph_by_tiles_is_the_whole_images(settings, chunks):
    image = frames(1, (61, 61), seed=5)[0]
    image[:12, :20] = 0.5   # a flat corner: equal weights, taken in scan order
    whole = imrestore.patch_graph(image, **settings)
    assert same_graph(whole, patch_graph(image, chunks=chunks, **settings))
    assert same_graph(whole, patch_graph(da.from_array(image, chunks=chunks), **settings))


def test_a_graph_by_tiles_on_a_cluster(cluster):
    image = np.rint(frames(1, (150, 130), seed=6)[0] * 255).clip(0, 255).astype(np.uint8)
    tiled = patch_graph(image, h=0.02, chunks=48)
    assert same_graph(imrestore.patch_graph(image, h=0.02), tiled)
    u, _ = imrestore.nonlocal_tv(image, tiled, lam=1, mu=20, n_iter=2)   # a graph the solvers take
    assert u.shape == image.shape


def test_a_graph_by_tiles_refuses_what_patch_graph_refuses():
    image = frames(1, (20, 20))[0]
    with pytest.raises(ValueError, match="must be 0 or 4"):
        patch_graph(image, h=0.1, nearest=2)
    with pytest.raises(ValueError, match="border width"):
        patch_graph(image[:4], h=0.1)
    with pytest.raises(ValueError, match="h .* must be above 0"):
        patch_graph(image, h=0)
    with pytest.raises(ValueError, match="Expected 2 axes"):
        patch_graph(image[None], h=0.1)
