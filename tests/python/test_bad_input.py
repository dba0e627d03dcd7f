"""Calls mutated from valid ones never crash, hang or change an argument:
each returns, or raises ValueError, TypeError or MemoryError."""
import numpy as np
from hypothesis import given, settings, strategies as st
from hypothesis.extra import numpy as hnp

import imrestore

EXPECTED = (ValueError, TypeError, MemoryError)
dtypes = st.sampled_from([np.float64, np.float32, np.uint8, np.int16, np.bool_, np.complex128])
arrays = hnp.arrays(dtypes, hnp.array_shapes(min_dims=0, max_dims=3, min_side=0, max_side=9))
numbers = st.one_of(st.none(), st.integers(-3, 70), st.floats(allow_nan=True, allow_infinity=True), st.text(max_size=2))


def outcome(call, *args, **kwargs):
    before = [a.copy() if isinstance(a, np.ndarray) else a for a in args]
    try:
        call(*args, **kwargs)
    except EXPECTED:
        pass
    for a, b in zip(args, before):
        if isinstance(a, np.ndarray):
            assert a.tobytes() == b.tobytes()


@settings(max_examples=300, deadline=None)
@given(arrays, st.one_of(arrays, st.sampled_from(["db1", "db4", "db10", "db11", ""])), numbers)
def test_wavelet_calls(x, h, level):
    outcome(imrestore.dwt2_periodic, x, h, level)
    outcome(imrestore.idwt2_periodic, x, h, level)
    outcome(imrestore.wavedec2, x, h, level)


@settings(max_examples=300, deadline=None)
@given(arrays, numbers, numbers)
def test_tv_and_noise_calls(x, mu, tol):
    outcome(imrestore.tv_bregman, x, mu, tol=tol)
    outcome(imrestore.estimate_sigma, x)


sizes = st.integers(-3, 15)


@settings(max_examples=200, deadline=None)
@given(arrays, sizes, sizes, st.sampled_from([0, 4, 2, -4]), sizes, numbers)
def test_patch_graph_calls(x, patch_size, window_size, nearest, best, h):
    outcome(imrestore.patch_graph, x, patch_size=patch_size, window_size=window_size, nearest=nearest, best=best,
            h=h)


@settings(max_examples=200, deadline=None)
@given(st.integers(0, 13 * 11 * 29 - 1), st.integers(-2**31, 2**31 - 1), numbers, numbers, st.integers(-2, 3))
def test_graph_solver_calls_on_mutated_graphs(slot, value, lam, mu, n_iter):
    f = np.linspace(0, 1, 13 * 11, dtype=np.float32).reshape(13, 11)
    graph = imrestore.patch_graph(f, patch_size=3, window_size=5, best=10, h=0.5)
    planes = graph.neighbour_planes.copy()
    planes.flat[slot] = value
    mutated = imrestore.WeightGraph(graph.weight_planes, planes)
    outcome(imrestore.nonlocal_tv, f, mutated, lam=lam, mu=mu, n_iter=n_iter)
    outcome(imrestore.nonlocal_h1, f, mutated, mu=mu, n_iter=n_iter)


@settings(max_examples=200, deadline=None)
@given(arrays, numbers, numbers, numbers)
def test_affinity_calls(x, h, patch_radius, search_radius):
    outcome(imrestore.nl_means_affinity, x, h, patch_radius=3 if patch_radius is None else patch_radius,
            search_radius=6 if search_radius is None else search_radius)


@settings(max_examples=150, deadline=None)
@given(arrays, numbers, numbers, st.sampled_from([None, 0, -1, 2, 5]))
def test_denoiser_calls(x, first, second, channel_axis):
    for call in (lambda a: imrestore.denoise_tv(a, sigma=first, mu=second, channel_axis=channel_axis),
                 lambda a: imrestore.denoise_wavelet(a, levels=first, shifts=second, channel_axis=channel_axis),
                 lambda a: imrestore.denoise_nl_tv(a, patch_size=first, n_iter=second, channel_axis=channel_axis),
                 lambda a: imrestore.denoise_nl_h1(a, h=first, window_size=second, channel_axis=channel_axis)):
        outcome(call, x)
    outcome(imrestore.estimate_sigma, x, channel_axis=channel_axis)
