"""The package against the MEX files through GNU Octave: the same image
gives the same bits from both hosts (single results travel as doubles,
which hold them exactly)."""
import shutil
import subprocess

import numpy as np
import pytest

import imrestore

SCRIPT = r"""
args = argv();
addpath(args{1});
folder = args{2};
function x = load_array(name, folder)
  f = fopen(fullfile(folder, name)); sz = fread(f, 2, 'double')'; x = reshape(fread(f, Inf, 'double'), sz); fclose(f);
end
function save_array(name, folder, x)
  f = fopen(fullfile(folder, name), 'w'); fwrite(f, x(:), 'double'); fclose(f);
end
x = load_array('x', folder);
h = load_array('h', folder);
[y, L] = waveanalyze(x, h);
save_array('forward', folder, [L; y(:)]);
save_array('inverse', folder, wavesynth(y, h, 2));
save_array('rof', folder, tvclean(x, 7.5, 1e-4));
save_array('sigma', folder, noiselevel(x));
g = single(x);
[a, b] = meshgrid(-2:2); k = single(exp(-(a.^2 + b.^2) / 2));
[w, nb] = patchgraph(g, k, single([0 size(g) 5 11 4 10 0.02]));
save_array('weights', folder, double(w));
save_array('neighbours', folder, double(nb));
z = zeros(size(g, 2), size(g, 1), 14, 'single');
[u, d, bb] = graphshrink(g, z, z, g, w, nb, single([0 size(g) 5 11 14 1 8 3]));
save_array('shrink', folder, double([u(:); d(:); bb(:)]));
A = patchaffinity(x(1:40, 1:30).', 0.3, 2, 4);
[r, c, v] = find(A);
save_array('affinity', folder, [r - 1; c - 1; v]);
save_array('smooth', folder, double(graphsmooth(g, w, nb, single([0 size(g) 5 11 14 0.5 3]))));
"""


def test_same_bits_as_the_mex_files(mex_dir, tmp_path):
    if shutil.which("octave-cli") is None:
        pytest.skip("no octave-cli")
    rng = np.random.default_rng(11)
    x = 0.5 + 0.1 * rng.standard_normal((256, 192))
    x[:, 100:] += 0.3 * (rng.random((256, 92)) > 0.5)
    h = imrestore.daubechies("db4")
    for name, array in (("x", x), ("h", h.reshape(1, -1))):
        (tmp_path / name).write_bytes(np.array(array.shape, float).tobytes() + array.tobytes(order="F"))
    (tmp_path / "script.m").write_text(SCRIPT)
    subprocess.run(["octave-cli", "--no-gui", "--norc", "--quiet", str(tmp_path / "script.m"), str(mex_dir),
                    str(tmp_path)], check=True, capture_output=True)

    def read(name, shape=None):
        values = np.frombuffer((tmp_path / name).read_bytes(), dtype=np.float64)
        return values if shape is None else values.reshape(shape, order="F")

    forward = read("forward")
    y, level = imrestore.dwt2_periodic(x, h)
    assert level == forward[0]
    assert y.tobytes(order="F") == forward[1:].tobytes()
    assert imrestore.idwt2_periodic(y, h, 2).tobytes(order="F") == read("inverse").tobytes()
    assert imrestore.tv_bregman(x, 7.5, tol=1e-4).tobytes(order="F") == read("rof").tobytes()
    assert imrestore.estimate_sigma(x) == read("sigma")[0]
    graph = imrestore.patch_graph(x.astype(np.float32), h=0.02)
    assert graph.weight_planes.tobytes() == read("weights").astype(np.float32).tobytes()
    assert graph.neighbour_planes.tobytes() == read("neighbours").astype(np.int32).tobytes()
    u, state = imrestore.nonlocal_tv(x.astype(np.float32), graph, lam=1, mu=8, n_iter=3)
    shrink = np.concatenate([u.ravel(order="F"), state.d.ravel(), state.b.ravel()])
    assert shrink.tobytes() == read("shrink").astype(np.float32).tobytes()
    matrix = imrestore.nl_means_affinity(x[:40, :30], 0.3, patch_radius=2, search_radius=4).tocoo()
    rows, cols, values = np.split(read("affinity"), 3)
    assert np.array_equal(matrix.row, rows) and np.array_equal(matrix.col, cols)
    assert matrix.data.tobytes() == values.tobytes()
    smooth = imrestore.nonlocal_h1(x.astype(np.float32), graph, mu=0.5, n_iter=3)
    assert smooth.tobytes(order="F") == read("smooth").astype(np.float32).tobytes()
