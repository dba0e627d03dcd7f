"""The command-line tool: ``imrestore denoise INPUT... --out DIR``.

Each input image is denoised into a file of the same name and format in
DIR, on this machine's cores (a thread per image: the core releases the GIL)
or on a running Dask cluster. A file that cannot be read or denoised is
named with the reason at the end; the others go on."""
import argparse
import concurrent.futures
import logging
import os
import sys
import time

from ._denoise import DENOISERS
from ._files import ImageFileError, as_unit, kind_of, read_image, with_unit, write_image


EXAMPLES = """\
examples:
  imrestore denoise scans/ --out clean/
      every PNG and TIFF file in scans/, nonlocal TV, on all cores
  imrestore denoise frame*.tif --out clean/ --method wavelet --sigma 0.02
      a given noise level (the image's full range is 1: 0.02 is about 5
      grey levels of 8 bits)
  imrestore denoise frames/ --out clean/ --scheduler tcp://10.0.0.5:8786
      the images denoised on the workers of a running Dask cluster (this
      machine reads and writes the files)

Outputs keep each file's format, bit depth (8 or 16), colour and alpha.
Outputs that exist already are skipped, so a stopped run goes on where it
stopped; a file of an output's name is always complete. The exit status is
0 when every image was denoised (or skipped), 1 when any failed, 2 for a
command-line error and 130 when interrupted."""


def denoise_pixels(image, method, sigma):
    """The denoised pixels of an ImageFile (its colour planes restored
    together, its alpha kept): the work of one image, wherever it runs."""
    unit = as_unit(image)
    denoise = DENOISERS[method]
    return with_unit(image, denoise(unit, sigma=sigma, channel_axis=-1 if unit.ndim == 3 else None))


def _reason(error):
    if isinstance(error, (ImageFileError, ValueError, TypeError, MemoryError)):
        return str(error)
    if isinstance(error, OSError):
        return error.strerror or str(error)
    return f"{type(error).__name__}: {error}"


def collect_inputs(inputs):
    """The files named by INPUTS (a folder stands for its .png, .tif and
    .tiff files, in name order), and (input, reason) for those missing."""
    files, missing = [], []
    for given in inputs:
        if os.path.isdir(given):
            names = sorted(name for name in os.listdir(given) if kind_of(name) and not name.startswith("."))
            files += [os.path.join(given, name) for name in names if os.path.isfile(os.path.join(given, name))]
        elif os.path.isfile(given):
            files.append(given)
        else:
            missing.append((given, "no such file or folder"))
    return files, missing


def plan_outputs(files, out):
    """(jobs, skipped, refused): (input, output) pairs to denoise, outputs
    that exist already, and (input, reason) for inputs whose output would
    replace an input or another input's output."""
    inputs = {os.path.realpath(source): source for source in files}
    jobs, skipped, refused, claimed = [], [], [], {}
    for source in files:
        target = os.path.join(out, os.path.basename(source))
        key = os.path.realpath(target)
        if key in inputs:
            other = inputs[key]
            refused.append((source, "its output would replace " + ("it" if other == source else f"the input {other}")
                            + " (choose another --out)"))
        elif key in claimed:
            refused.append((source, f"its output {target} is already that of {claimed[key]}"))
        else:
            claimed[key] = source
            (skipped if os.path.exists(target) else jobs).append((source, target))
    return jobs, skipped, refused


class Progress:
    """Images done, rate and time left: a bar on a terminal, plain lines
    otherwise."""

    def __init__(self, total, stream):
        self.total, self.count, self.failed, self.stream, self.start = total, 0, 0, stream, time.monotonic()
        self.bar = None
        if stream.isatty():
            try:
                from tqdm import tqdm
                self.bar = tqdm(total=total, unit="image", file=stream, dynamic_ncols=True)
            except ImportError:
                pass

    def done(self, source, failed):
        self.count += 1
        self.failed += bool(failed)
        if self.bar is not None:
            self.bar.update(1)
            return
        elapsed = time.monotonic() - self.start
        rate = self.count / elapsed if elapsed > 0 else 0.0
        left = (self.total - self.count) / rate if rate > 0 else 0.0
        status = "failed" if failed else "done"
        print(f"{self.count}/{self.total} images, {rate:.2f}/s, {left:.0f} s left: {source} {status}",
              file=self.stream, flush=True)

    def close(self):
        if self.bar is not None:
            self.bar.close()


def run_pipeline(jobs, method, sigma, denoiser, window, progress, failures):
    """Denoises the (input, output) pairs of JOBS with DENOISER (an Executor:
    this machine's threads or a cluster's), at most WINDOW images between
    read and written: two threads of this process read the files ahead and
    write the results behind while the images are denoised."""
    files = concurrent.futures.ThreadPoolExecutor(2)
    pending = iter(jobs)
    stages = {}   # future: (stage, source, target, image)

    def start_next():
        for source, target in pending:
            stages[files.submit(read_image, source)] = ("read", source, target, None)
            return

    def failed(source, error):
        failures.append((source, _reason(error)))
        progress.done(source, True)
        start_next()

    for _ in range(window):
        start_next()
    try:
        while stages:
            done, _ = concurrent.futures.wait(stages, return_when=concurrent.futures.FIRST_COMPLETED)
            for future in done:
                stage, source, target, image = stages.pop(future)
                try:
                    result = future.result()
                except Exception as error:   # named at the end; the others go on
                    failed(source, error)
                    continue
                if stage == "read":
                    stages[denoiser.submit(denoise_pixels, result, method, sigma)] = ("denoise", source, target,
                                                                                      result)
                elif stage == "denoise":
                    stages[files.submit(write_image, target, image, result)] = ("write", source, target, image)
                else:
                    progress.done(source, False)
                    start_next()
    finally:
        for future in stages:
            future.cancel()
        files.shutdown(wait=True)   # a file being written is finished; none is left half-written


def run_here(jobs, method, sigma, workers, progress, failures):
    with concurrent.futures.ThreadPoolExecutor(workers) as denoiser:
        try:
            run_pipeline(jobs, method, sigma, denoiser, 2 * workers, progress, failures)
        finally:
            denoiser.shutdown(wait=True, cancel_futures=True)


def run_on_cluster(jobs, method, sigma, address, progress, failures):
    try:
        from distributed import Client
    except ImportError:
        raise SystemExit("imrestore: --scheduler needs dask.distributed (pip install 'imrestore[dask]')") from None
    with Client(address, timeout="30s") as client:
        threads = sum(client.nthreads().values()) or 1
        # Enough images to keep every worker busy, few enough to bound the memory here.
        run_pipeline(jobs, method, sigma, client.get_executor(pure=False), 2 * threads, progress, failures)


def positive(kind):
    def parse(text):
        try:
            value = kind(text)
        except ValueError:
            raise argparse.ArgumentTypeError(f"{text!r} is not a number") from None
        if not value > 0:
            raise argparse.ArgumentTypeError(f"{text} is not above 0")
        return value
    return parse


def parser():
    main = argparse.ArgumentParser(prog="imrestore", description="Exact, fast image restoration.")
    commands = main.add_subparsers(dest="command", required=True, metavar="COMMAND")
    denoise = commands.add_parser(
        "denoise", help="denoise image files into a folder", epilog=EXAMPLES,
        formatter_class=argparse.RawDescriptionHelpFormatter,
        description="Denoise PNG and TIFF images (8 or 16 bits, grey or colour) into files of the\n"
                    "same names in a folder, with defaults that pick their own settings.")
    denoise.add_argument("inputs", nargs="+", metavar="INPUT", help="image files, or folders of them")
    denoise.add_argument("--out", required=True, metavar="DIR", help="folder for the results (made if missing)")
    denoise.add_argument("--method", choices=sorted(DENOISERS), default="nltv",
                         help="nltv: nonlocal TV (default); nlh1: nonlocal H1; tv: total variation; "
                              "wavelet: wavelet thresholds")
    denoise.add_argument("--sigma", type=positive(float), metavar="S",
                         help="the noise level on the scale where the image's full range is 1 "
                              "(default: estimated per image and channel)")
    denoise.add_argument("--workers", type=positive(int), metavar="N",
                         help="images denoised at once on this machine (default: one per core)")
    denoise.add_argument("--scheduler", metavar="ADDRESS",
                         help="denoise on the Dask cluster whose scheduler is at ADDRESS")
    return main


def main(argv=None):
    arguments = parser().parse_args(argv)
    # A damaged file is named with its reason at the end; the decoders' own warnings would only repeat it.
    for library in ("tifffile", "png"):
        logging.getLogger(library).setLevel(logging.ERROR)
    if arguments.scheduler and arguments.workers:
        parser().error("--workers counts this machine's threads; a cluster's are its workers'")
    files, failures = collect_inputs(arguments.inputs)
    try:
        os.makedirs(arguments.out, exist_ok=True)
    except OSError as error:
        print(f"imrestore: cannot make the folder {arguments.out}: {error.strerror}", file=sys.stderr)
        return 1
    jobs, skipped, refused = plan_outputs(files, arguments.out)
    failures += refused
    if skipped:
        print(f"imrestore: {len(skipped)} of {len(files)} images are in {arguments.out} already; skipped",
              file=sys.stderr)
    progress = Progress(len(jobs), sys.stderr)
    workers = arguments.workers or os.cpu_count() or 1
    if workers > 1 and "IMRESTORE_THREADS" not in os.environ:
        # The cores are shared between the images rather than inside each.
        os.environ["IMRESTORE_THREADS"] = str(max(1, (os.cpu_count() or 1) // workers))
    try:
        if arguments.scheduler:
            run_on_cluster(jobs, arguments.method, arguments.sigma, arguments.scheduler, progress, failures)
        else:
            run_here(jobs, arguments.method, arguments.sigma, workers, progress, failures)
    except KeyboardInterrupt:
        progress.close()
        print(f"imrestore: interrupted after {progress.count} of {len(jobs)} images; every file written is "
              "complete, and a second run goes on from there", file=sys.stderr)
        return 130
    progress.close()
    print(f"imrestore: {progress.count - progress.failed} denoised, {len(skipped)} skipped, {len(failures)} failed")
    if failures:
        print("failed:", file=sys.stderr)
        for source, reason in failures:
            print(f"  {source}: {reason}", file=sys.stderr)
        return 1
    return 0
