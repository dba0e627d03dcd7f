import concurrent.futures

import numpy as np
import pytest

import imrestore


@pytest.fixture
def graph_case(noisy):
    f = noisy.astype(np.float32)
    return f, imrestore.patch_graph(f, h=0.02)


def test_graph_holds_mutual_normalised_links(graph_case):
    f, graph = graph_case
    assert graph.K == 14 and graph.shape == f.shape
    sums = graph.weights.sum(axis=0, dtype=np.float64)
    np.testing.assert_allclose(sums, 1, rtol=1e-5)
    np.testing.assert_array_equal(graph.roots == 0, graph.weights == 0)
    # the 4 nearest neighbours of an inner pixel come first
    assert [(graph.rows[k, 10, 10], graph.cols[k, 10, 10]) for k in range(4)] == [(10, 11), (10, 9), (11, 10),
                                                                                  (9, 10)]
    matrix = graph.to_sparse()
    np.testing.assert_allclose(np.asarray(matrix.sum(axis=1)).ravel(), sums.ravel(), rtol=1e-6)
    assert matrix[10 * f.shape[1] + 10, 10 * f.shape[1] + 11] == graph.weights[0, 10, 10]


def test_an_even_patch_side_acts_as_the_odd_one_below(noisy):
    three = imrestore.patch_graph(noisy, patch_size=3, h=0.02)
    four = imrestore.patch_graph(noisy, patch_size=4, h=0.02)   # its default kernel has a last row and column unread
    assert np.array_equal(three.weight_planes, four.weight_planes)
    assert np.array_equal(three.neighbour_planes, four.neighbour_planes)


def test_continued_nonlocal_tv_calls_give_the_bits_of_one_long_call(graph_case):
    f, graph = graph_case
    whole, state = imrestore.nonlocal_tv(f, graph, lam=1, mu=8, n_iter=4)
    # no state starts from d = b = 0, which the core then need not read
    zeros = np.zeros((graph.K, *f.shape), np.float32)
    started = imrestore.NonlocalTvState(f, zeros, zeros.copy())
    assert imrestore.nonlocal_tv(f, graph, lam=1, mu=8, n_iter=4, state=started)[0].tobytes() == whole.tobytes()
    part = None
    for _ in range(4):
        u, part = imrestore.nonlocal_tv(f, graph, lam=1, mu=8, n_iter=1, state=part)
    assert u.tobytes() == whole.tobytes()
    assert part.d.tobytes() == state.d.tobytes() and part.b.tobytes() == state.b.tobytes()
    assert np.abs(np.diff(whole, axis=1)).sum() < np.abs(np.diff(f, axis=1)).sum()
    smooth = imrestore.nonlocal_h1(f, graph, mu=0.5, n_iter=3)
    assert smooth.dtype == np.float32 and smooth.std() < f.std()


def test_nonlocal_solvers_read_f_where_it_lies_and_answer_in_its_order(graph_case):
    f, graph = graph_case
    u, state = imrestore.nonlocal_tv(f, graph, lam=1, mu=8, n_iter=2)
    more, _ = imrestore.nonlocal_tv(f, graph, lam=1, mu=8, n_iter=1, state=state)
    smooth = imrestore.nonlocal_h1(f, graph, mu=0.5, n_iter=2)
    assert u.flags.c_contiguous and smooth.flags.c_contiguous
    for other, fortran in ((np.asfortranarray(f), True), (np.repeat(f, 2, axis=1)[:, ::2], True), (f.copy(), False)):
        v, other_state = imrestore.nonlocal_tv(other, graph, lam=1, mu=8, n_iter=2)
        assert v.flags.f_contiguous == fortran and v.tobytes() == u.tobytes()
        assert other_state.d.tobytes() == state.d.tobytes() and other_state.b.tobytes() == state.b.tobytes()
        # a state whose u lies the other way continues just the same
        assert imrestore.nonlocal_tv(other, graph, lam=1, mu=8, n_iter=1, state=state)[0].tobytes() == more.tobytes()
        assert imrestore.nonlocal_h1(other, graph, mu=0.5, n_iter=2).tobytes() == smooth.tobytes()


def test_a_read_only_graph_skips_the_comparison_but_never_lends_its_layout(graph_case):
    # patch_graph's arrays are read-only, so the solvers take the layout they
    # kept for them without comparing; any other graph is still compared.
    f, graph = graph_case
    for array in (graph.weight_planes, graph.neighbour_planes, graph.weights, graph.rows):
        assert not array.flags.writeable
        with pytest.raises(ValueError):
            array.flags.writeable = True
    changed = imrestore.WeightGraph(graph.weight_planes.copy(), graph.neighbour_planes.copy())
    changed.weight_planes[0, 20, 30] *= 0.5
    other = imrestore.patch_graph(f, h=0.03)
    mixed = imrestore.WeightGraph(graph.weight_planes, other.neighbour_planes)
    fresh = {}
    for name, g in (("changed", changed), ("mixed", mixed)):
        imrestore._core.release_kept()
        fresh[name] = imrestore.nonlocal_tv(f, g, lam=1, mu=8, n_iter=2)[0].tobytes()
    for name, g in (("changed", changed), ("mixed", mixed)):
        imrestore.nonlocal_tv(f, graph, lam=1, mu=8, n_iter=1)   # keeps the sealed graph's layout
        assert imrestore.nonlocal_tv(f, g, lam=1, mu=8, n_iter=2)[0].tobytes() == fresh[name]
        imrestore.nonlocal_tv(f, graph, lam=1, mu=8, n_iter=1)
        assert imrestore.nonlocal_h1(f, g, mu=0.5, n_iter=2).tobytes() != imrestore.nonlocal_h1(
            f, graph, mu=0.5, n_iter=2).tobytes()


def test_concurrent_solves_over_different_graphs_give_the_serial_bits():
    # The core keeps the last sweep layout between calls: calls on other
    # threads over other graphs must never take one that does not fit.
    rng = np.random.default_rng(8)
    images = [rng.random((40 + 8 * k, 36)).astype(np.float32) for k in range(4)]
    graphs = [imrestore.patch_graph(f, h=0.3, best=6) for f in images]

    def solve(k):
        u, _ = imrestore.nonlocal_tv(images[k], graphs[k], lam=1, mu=6, n_iter=2)
        return u.tobytes() + imrestore.nonlocal_h1(images[k], graphs[k], mu=0.5, n_iter=2).tobytes()

    serial = [solve(k) for k in range(4)]
    with concurrent.futures.ThreadPoolExecutor(4) as pool:
        for _ in range(5):
            assert list(pool.map(solve, [0, 1, 2, 3] * 3)) == serial * 3


def test_refused_graph_calls_say_why_and_write_nothing(graph_case):
    f, graph = graph_case
    with pytest.raises(ValueError, match=r"h \(0\) must be above 0"):
        imrestore.patch_graph(f, h=0)
    with pytest.raises(ValueError, match="Number of nearest neighbors must be 0 or 4"):
        imrestore.patch_graph(f, h=1, nearest=2)
    with pytest.raises(ValueError, match=r"must be at least as large as the border width"):
        imrestore.patch_graph(f[:4, :4], h=1)
    with pytest.raises(ValueError, match=r"lambda \(-1\) must be finite and at least 0"):
        imrestore.nonlocal_tv(f, graph, lam=-1, mu=8, n_iter=1)
    with pytest.raises(ValueError, match="does not match the graph's shape"):
        imrestore.nonlocal_h1(f[:, :-1], graph, mu=1, n_iter=1)
    with pytest.raises(TypeError, match="graph must be a WeightGraph"):
        imrestore.nonlocal_h1(f, graph.weights, mu=1, n_iter=1)
    broken = imrestore.WeightGraph(graph.weight_planes, graph.neighbour_planes.copy())
    broken.neighbour_planes[4, 5, 7] = f.shape[0]   # the row of slot 1 of pixel (5, 7)
    before = broken.neighbour_planes.copy()
    with pytest.raises(ValueError, match=r"NEIGHBOURS: slot 1 of pixel \(5, 7\) names row 96"):
        imrestore.nonlocal_tv(f, broken, lam=1, mu=8, n_iter=1)
    with pytest.raises(ValueError, match="NEIGHBOURS: slot 1"):
        imrestore.nonlocal_h1(f, broken, mu=1, n_iter=1)
    assert np.array_equal(broken.neighbour_planes, before)
    # One NaN or negative weight would spread through the sweeps to every pixel.
    poisoned = imrestore.WeightGraph(graph.weight_planes.copy(), graph.neighbour_planes)
    poisoned.weight_planes[2, 3, 4] = np.nan   # the weight of slot 1 of pixel (3, 4)
    with pytest.raises(ValueError, match=r"WEIGHTS: the weight of slot 1 of pixel \(3, 4\) is nan"):
        imrestore.nonlocal_h1(f, poisoned, mu=1, n_iter=1)
    poisoned.weight_planes[2, 3, 4] = graph.weight_planes[2, 3, 4]
    poisoned.weight_planes[5, 0, 1] = -2   # a root: read by NL-TV alone
    imrestore.nonlocal_h1(f, poisoned, mu=1, n_iter=1)
    with pytest.raises(ValueError, match=r"WEIGHTS: the root of slot 2 of pixel \(0, 1\) is -2"):
        imrestore.nonlocal_tv(f, poisoned, lam=1, mu=8, n_iter=1)
    assert np.array_equal(imrestore.nonlocal_tv(f, graph, lam=-0.0, mu=8, n_iter=2)[0],
                          imrestore.nonlocal_tv(f, graph, lam=0.0, mu=8, n_iter=2)[0])


def test_affinity_is_symmetric_with_a_unit_diagonal_and_says_what_it_refuses(noisy):
    W = imrestore.nl_means_affinity(noisy[:30, :20], 0.1, patch_radius=2, search_radius=3)
    assert W.format == "csc" and W.shape == (600, 600)
    assert (W != W.T).nnz == 0 and np.all(W.diagonal() == 1)
    # pixel (i, j) is number i*N + j: its window holds (i, j+3) but not (i, j+4)
    assert W[5 * 20 + 5, 5 * 20 + 8] > 0 and W[5 * 20 + 5, 5 * 20 + 9] == 0
    with pytest.raises(ValueError, match=r"PATCHRADIUS \(20\) must be smaller than both image sizes \(30 by 20\)"):
        imrestore.nl_means_affinity(noisy[:30, :20], 0.1, patch_radius=20)
    with pytest.raises(ValueError, match="h must not be 0"):
        imrestore.nl_means_affinity(noisy, 0)
    with pytest.raises(ValueError, match="search_radius must not be negative"):
        imrestore.nl_means_affinity(noisy, 1, search_radius=-1)
