#!/usr/bin/env python3
"""Collections of images: 64 noisy 512x512 8-bit PNG photographs (camera,
astronaut and moon from scikit-image, turned and with noise of 0.05)
denoised by the command-line tool and by imrestore.dask, in images per
second:

- the tool with one image at a time and with two side by side, one thread
  inside each call (IMRESTORE_THREADS=1);
- denoise_stack on a local Dask cluster of one and of two worker processes
  and on the threaded scheduler with one and two threads, one thread
  inside each call, beside the images one after another in this process
  with both cores inside each call;
- the tool's overhead per image beyond the denoising (its start-up
  excluded), and the peak memory of a cluster worker beside that of one
  image's call.

    build/pyvenv/bin/python bench/collections.py [--count 64] [--method nltv]
"""
import os
import resource
import subprocess
import sys
import tempfile
import time

import numpy as np

from imrestore._denoise import DENOISERS
from imrestore.dask import denoise_stack


def photograph(k):
    """Noisy photograph k as the 8-bit file holds it."""
    from skimage import color, data
    base = [data.camera, lambda: color.rgb2gray(data.astronaut()) * 255, data.moon][k % 3]()
    noisy = np.rot90(base / 255.0, k // 3 % 4) + 0.05 * np.random.default_rng(k).standard_normal((512, 512))
    return np.rint(np.clip(noisy, 0, 1) * 255).astype(np.uint8)


def lazy_stack(count):
    """The photographs on [0, 1] as a Dask array made on the workers, as a
    stack read from files would be."""
    import dask
    import dask.array as da
    return da.stack([da.from_delayed(dask.delayed(lambda k: photograph(k) / 255.0)(k), (512, 512), np.float64)
                     for k in range(count)])


def run_tool(inputs, out, method, workers, threads):
    environment = dict(os.environ, IMRESTORE_THREADS=str(threads))
    start = time.perf_counter()
    subprocess.run([sys.executable, "-m", "imrestore", "denoise", inputs, "--out", out, "--method", method,
                    "--workers", str(workers)], check=True, env=environment, capture_output=True)
    return time.perf_counter() - start


def peak_memory_mb():
    return resource.getrusage(resource.RUSAGE_SELF).ru_maxrss / 1024


def main():
    count = int(sys.argv[sys.argv.index("--count") + 1]) if "--count" in sys.argv else 64
    method = sys.argv[sys.argv.index("--method") + 1] if "--method" in sys.argv else "nltv"
    import png
    from distributed import Client, LocalCluster

    images = [photograph(k) for k in range(count)]
    stack = np.stack(images) / 255.0   # as the tool reads the files
    rows = []
    with tempfile.TemporaryDirectory() as work:
        inputs = os.path.join(work, "in")
        os.mkdir(inputs)
        for k, image in enumerate(images):
            with open(os.path.join(inputs, f"frame{k:03d}.png"), "wb") as file:
                png.Writer(512, 512, greyscale=True, bitdepth=8).write(file, image)
        empty = os.path.join(work, "empty")
        os.mkdir(empty)
        start_up = min(run_tool(empty, os.path.join(work, "none"), method, 1, 1) for _ in range(3))
        tool = {}
        for workers in (1, 2):
            tool[workers] = run_tool(inputs, os.path.join(work, f"out{workers}"), method, workers, 1)
            rows.append((f"imrestore denoise, {workers} image(s) at a time, 1 thread each", count / tool[workers]))

    denoise = DENOISERS[method]
    os.environ["IMRESTORE_THREADS"] = "1"
    one_thread = 0.0
    for image in stack:
        start = time.perf_counter()
        denoise(image)
        one_thread += time.perf_counter() - start
    os.environ["IMRESTORE_THREADS"] = "2"
    start = time.perf_counter()
    for k in range(count):   # each image made as the cluster's workers make it
        denoise(photograph(k) / 255.0)
    both_cores = time.perf_counter() - start
    rows.append(("one after another in one process, both cores inside each call", count / both_cores))

    cluster_rate, worker_memory = {}, {}
    for workers in (1, 2):
        with LocalCluster(n_workers=workers, threads_per_worker=1, processes=True, host="127.0.0.1",
                          dashboard_address=None, silence_logs=50,
                          env={"IMRESTORE_THREADS": "1"}) as cluster, Client(cluster) as client:
            client.run(photograph, 0)   # the workers have imported scikit-image and read its photographs
            start = time.perf_counter()
            # A mean per image comes back, so that no worker holds the stack's results.
            denoise_stack(lazy_stack(count), method).mean(axis=(1, 2)).compute()
            cluster_rate[workers] = count / (time.perf_counter() - start)
            worker_memory[workers] = max(client.run(peak_memory_mb).values())
        rows.append((f"imrestore.dask.denoise_stack, local cluster of {workers} worker(s), 1 thread each",
                     cluster_rate[workers]))
    os.environ["IMRESTORE_THREADS"] = "1"
    threaded = {}
    for workers in (1, 2):
        start = time.perf_counter()
        denoise_stack(lazy_stack(count), method).mean(axis=(1, 2)).compute(scheduler="threads", num_workers=workers)
        threaded[workers] = count / (time.perf_counter() - start)
        rows.append((f"imrestore.dask.denoise_stack, threaded scheduler, {workers} thread(s), 1 thread each",
                     threaded[workers]))
    single = subprocess.run([sys.executable, "-c", f"""
import resource, numpy as np, imrestore
imrestore.{denoise.__name__}(np.random.default_rng(0).random((512, 512)))
print(resource.getrusage(resource.RUSAGE_SELF).ru_maxrss / 1024)"""], capture_output=True, text=True, check=True)

    print(f"{count} images of 512x512, method {method}\n")
    print("| how | images/s |")
    print("|---|---|")
    for name, rate in rows:
        print(f"| {name} | {rate:.2f} |")
    print()
    print(f"tool, two images at a time against one: {tool[1] / tool[2]:.2f}x (target at least 1.8)")
    print(f"two workers against the images one after another on both cores: cluster of processes "
          f"{cluster_rate[2] * both_cores / count:.2f}x, threaded scheduler {threaded[2] * both_cores / count:.2f}x "
          "(target at least 1)")
    overhead = (tool[1] - start_up - one_thread) / one_thread
    print(f"tool's overhead per image beyond the denoising (start-up {start_up:.2f} s excluded): "
          f"{100 * overhead:.1f}% (target under 5%)")
    print(f"peak memory of a worker after the stack: {worker_memory[2]:.0f} MB; of a process that denoises one image: "
          f"{float(single.stdout):.0f} MB; the stack itself: {stack.nbytes / 2**20:.0f} MB")


if __name__ == "__main__":
    main()
