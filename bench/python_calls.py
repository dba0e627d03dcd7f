#!/usr/bin/env python3
"""Whole calls of the imrestore Python package beside their peers in the
same process: wavedec2 and waverec2 of a 2048x2048 image (db4, 5 levels)
against PyWavelets' mode='periodization', and tv_bregman of a 512x512
image against scikit-image's denoise_tv_bregman (both at tolerance 1e-3).
Medians of R calls (default 5). Run with the Python that has the package
(scripts/test.sh builds it into build/pyvenv):

    build/pyvenv/bin/python bench/python_calls.py [--repeat R]
"""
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
    large = rng.standard_normal((2048, 2048))
    rows = []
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
    noisy = 0.5 + 0.1 * rng.standard_normal((512, 512))
    try:
        from skimage.restoration import denoise_tv_bregman
        rows.append(("tv_bregman 512², mu 8, tol 1e-3", median_time(lambda: imrestore.tv_bregman(noisy, 8), repeat),
                     "denoise_tv_bregman(weight=8)", median_time(lambda: denoise_tv_bregman(noisy, weight=8), repeat)))
    except ImportError:
        print("scikit-image missing: no TV row")
    print("| call | imrestore s | peer | peer s | speed-up |")
    print("|---|---|---|---|---|")
    for name, ours, peer, theirs in rows:
        print(f"| {name} | {ours:.4f} | {peer} | {theirs:.4f} | {theirs / ours:.2f} |")


if __name__ == "__main__":
    main()
