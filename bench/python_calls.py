#!/usr/bin/env python3
"""Whole calls of the imrestore Python package beside their peers in the
same process, medians of R calls (default 5):

- patch_graph of a 128x128 image (patch 7, window 13) and nl_means_affinity
  (patch radius 3, search radius 6) against scikit-image's
  denoise_nl_means(fast_mode=False, patch_size=7, patch_distance=6);
- tv_bregman of a 512x512 image against denoise_tv_bregman, ten iterations
  each (weight 8);
- wavedec2 and waverec2 of a 2048x2048 image (db4, 5 levels) against
  PyWavelets' mode='periodization';
- nonlocal_tv on a 512x512 graph (K = 14): ten calls of one iteration, each
  continuing the last, against one call of ten, and one iteration against
  SciPy CSR float32 products of the same graph;
- the import of the package, in a fresh interpreter.

Run with the Python that has the package (scripts/test.sh builds it into
build/pyvenv); IMRESTORE_SIMD chooses the vector path:

    build/pyvenv/bin/python bench/python_calls.py [--repeat R]
"""
import subprocess
import sys
import time

import numpy as np

import imrestore


def median_time(call, repeat):
    call()
    times = []
    for _ in range(repeat):
        start = time.perf_counter()
        call()
        times.append(time.perf_counter() - start)
    return sorted(times)[len(times) // 2]


def main():
    repeat = int(sys.argv[sys.argv.index("--repeat") + 1]) if "--repeat" in sys.argv else 5
    rng = np.random.default_rng(0)
    rows = []
    small = np.clip(0.5 + 0.2 * np.sin(np.arange(128)[:, None] / 9.0) + 0.1 * rng.standard_normal((128, 128)), 0, 1)
    try:
        from skimage.restoration import denoise_nl_means, denoise_tv_bregman
        nl_means = median_time(lambda: denoise_nl_means(small, patch_size=7, patch_distance=6, h=0.1,
                                                        fast_mode=False), repeat)
        rows.append(("patch_graph 128², patch 7, window 13",
                     median_time(lambda: imrestore.patch_graph(small, patch_size=7, window_size=13, h=0.02), repeat),
                     "denoise_nl_means(fast_mode=False)", nl_means))
        rows.append(("nl_means_affinity 128², p 3, t 6",
                     median_time(lambda: imrestore.nl_means_affinity(small, 0.1), repeat),
                     "denoise_nl_means(fast_mode=False)", nl_means))
        noisy = 0.5 + 0.1 * rng.standard_normal((512, 512))
        rows.append(("tv_bregman 512², mu 8, 10 iterations",
                     median_time(lambda: imrestore.tv_bregman(noisy, 8, tol=1e-10, max_iter=10), repeat),
                     "denoise_tv_bregman(weight=8, max_num_iter=10, eps=0)",
                     median_time(lambda: denoise_tv_bregman(noisy, weight=8, max_num_iter=10, eps=0), repeat)))
    except ImportError:
        print("scikit-image missing: no nonlocal-means or TV rows")
    large = rng.standard_normal((2048, 2048))
    try:
        import pywt
        coeffs = pywt.wavedec2(large, "db4", mode="periodization", level=5)
        rows.append(("wavedec2 2048², db4, 5 levels", median_time(lambda: imrestore.wavedec2(large, "db4", 5), repeat),
                     "pywt.wavedec2", median_time(lambda: pywt.wavedec2(large, "db4", mode="periodization", level=5),
                                                  repeat)))
        rows.append(("waverec2 2048², db4, 5 levels", median_time(lambda: imrestore.waverec2(coeffs, "db4"), repeat),
                     "pywt.waverec2", median_time(lambda: pywt.waverec2(coeffs, "db4", mode="periodization"), repeat)))
    except ImportError:
        print("PyWavelets missing: no wavelet rows")
    f = (0.5 + 0.1 * rng.standard_normal((512, 512))).astype(np.float32)
    graph = imrestore.patch_graph(f, h=0.02)

    def chained():
        state = None
        for _ in range(10):
            _, state = imrestore.nonlocal_tv(f, graph, lam=1, mu=8, n_iter=1, state=state)

    rows.append(("nonlocal_tv 512², K 14: ten chained calls of 1 iteration", median_time(chained, repeat),
                 "one call of 10", median_time(lambda: imrestore.nonlocal_tv(f, graph, lam=1, mu=8, n_iter=10),
                                               repeat)))
    try:
        matrix = graph.to_sparse().astype(np.float32)
        vector = f.ravel()
        rows.append(("nonlocal_tv 512², K 14, 1 iteration",
                     median_time(lambda: imrestore.nonlocal_tv(f, graph, lam=1, mu=8, n_iter=1), repeat),
                     "one SciPy CSR float32 product", median_time(lambda: matrix @ vector, repeat)))
    except ImportError:
        print("SciPy missing: no product row")
    imports = []
    for _ in range(3):
        start = time.perf_counter()
        subprocess.run([sys.executable, "-c", "import imrestore"], check=True)
        imports.append(time.perf_counter() - start)
    empty = median_time(lambda: subprocess.run([sys.executable, "-c", "pass"], check=True), 3)
    print(f"import imrestore: {sorted(imports)[1] - empty:.3f} s beyond an empty interpreter's start\n")
    print("| call | imrestore s | peer | peer s | peer s / imrestore s |")
    print("|---|---|---|---|---|")
    for name, ours, peer, theirs in rows:
        print(f"| {name} | {ours:.4f} | {peer} | {theirs:.4f} | {theirs / ours:.2f} |")


if __name__ == "__main__":
    main()
