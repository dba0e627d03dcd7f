"""The command-line tool, run as a user runs it (python -m imrestore)."""
import os
import signal
import subprocess
import sys
import time

import numpy as np
import pytest

import imrestore

png = pytest.importorskip("png")
tifffile = pytest.importorskip("tifffile")


def imrestore_cli(*arguments, **options):
    return subprocess.run([sys.executable, "-m", "imrestore", *map(str, arguments)], capture_output=True,
                          text=True, timeout=300, **options)


def write_png(path, pixels, alpha=False):
    height, width, planes = pixels.shape
    with open(path, "wb") as file:
        png.Writer(width, height, greyscale=planes in (1, 2), alpha=alpha,
                   bitdepth=8 * pixels.dtype.itemsize).write(file, pixels.reshape(height, -1))


def read_png(path):
    width, height, rows, info = png.Reader(filename=str(path)).asDirect()
    dtype = np.uint8 if info["bitdepth"] == 8 else np.uint16
    return np.vstack([np.asarray(row, dtype) for row in rows]).reshape(height, width, info["planes"]), info


def noisy_pixels(shape, dtype, seed):
    rng = np.random.default_rng(seed)
    rows, cols = np.mgrid[0:shape[0], 0:shape[1]]
    clean = 0.25 + 0.5 * (cols > shape[1] // 2) + 0.1 * np.sin(rows / 5.0)
    if len(shape) == 3:
        clean = clean[:, :, np.newaxis] * np.linspace(0.6, 1.0, shape[2])
    largest = np.iinfo(dtype).max
    return np.rint(np.clip(clean + 0.06 * rng.standard_normal(shape), 0, 1) * largest).astype(dtype)


def expected(pixels, planes, method=imrestore.denoise_tv):
    """What the tool should write: the colour planes denoised together on
    [0, 1], clipped and rounded, the rest as they were."""
    largest = np.iinfo(pixels.dtype).max
    unit = pixels[:, :, :planes].astype(np.float64) / largest
    unit = unit[:, :, 0] if planes == 1 else unit
    result = method(unit, channel_axis=None if planes == 1 else -1)
    out = pixels.copy()
    out[:, :, :planes] = np.rint(np.clip(result, 0, 1) * largest).astype(pixels.dtype).reshape(out[:, :, :planes].shape)
    return out


@pytest.fixture
def folder(tmp_path):
    """Images of each kind the tool keeps, and one file that is no image."""
    inputs = tmp_path / "in"
    inputs.mkdir()
    cases = {"grey8.png": (noisy_pixels((40, 48, 1), np.uint8, 1), 1, False),
             "colour16.png": (noisy_pixels((36, 44, 3), np.uint16, 2), 3, False),
             "alpha8.png": (np.dstack([noisy_pixels((30, 32, 3), np.uint8, 3), np.full((30, 32, 1), 77, np.uint8)]),
                            3, True),
             "grey16.tif": (noisy_pixels((40, 36, 1), np.uint16, 4), 1, False),
             "colour8.tiff": (noisy_pixels((32, 40, 3), np.uint8, 5), 3, False)}
    for name, (pixels, _, alpha) in cases.items():
        if name.endswith(".png"):
            write_png(inputs / name, pixels, alpha)
        else:
            tifffile.imwrite(inputs / name, pixels if pixels.shape[2] > 1 else pixels[:, :, 0],
                             photometric="rgb" if pixels.shape[2] == 3 else "minisblack",
                             compression="zlib" if name == "colour8.tiff" else None)
    (inputs / "broken.png").write_bytes(b"no PNG inside")
    return inputs, cases


def contents(folder):
    return {path.name: path.read_bytes() for path in sorted(folder.iterdir())}


def test_denoises_each_kind_and_names_what_failed(folder, tmp_path):
    inputs, cases = folder
    before = contents(inputs)
    out = tmp_path / "out"
    run = imrestore_cli("denoise", inputs, "--out", out, "--method", "tv")
    assert run.returncode == 1
    assert "broken.png: not a readable PNG" in run.stderr
    assert "5 denoised, 0 skipped, 1 failed" in run.stdout
    assert "6/6 images" in run.stderr   # plain progress lines when stderr is no terminal
    for name, (pixels, planes, alpha) in cases.items():
        if name.endswith(".png"):
            written, info = read_png(out / name)
            assert info["alpha"] == alpha
        else:
            written = tifffile.imread(out / name)
            written = written if written.ndim == 3 else written[:, :, np.newaxis]
        assert written.dtype == pixels.dtype and written.shape == pixels.shape, name
        assert np.array_equal(written, expected(pixels, planes)), name
    assert tifffile.TiffFile(out / "colour8.tiff").pages[0].compression == 8   # deflate kept
    assert contents(inputs) == before
    assert sorted(p.name for p in out.iterdir()) == sorted(cases)

    again = imrestore_cli("denoise", inputs, "--out", out, "--method", "tv")
    assert "5 of 6 images are in" in again.stderr and "0 denoised, 5 skipped, 1 failed" in again.stdout


def test_never_writes_over_an_input(folder, tmp_path):
    inputs, _ = folder
    before = contents(inputs)
    run = imrestore_cli("denoise", inputs / "grey8.png", "--out", inputs)
    assert run.returncode == 1 and "its output would replace it" in run.stderr
    other = tmp_path / "other"
    other.mkdir()
    (other / "grey8.png").write_bytes(before["grey8.png"])
    run = imrestore_cli("denoise", other / "grey8.png", inputs / "grey8.png", "--out", inputs, "--method", "tv")
    assert f"its output would replace the input {inputs / 'grey8.png'}" in run.stderr
    assert contents(inputs) == before


def test_usage_errors(tmp_path):
    help_text = imrestore_cli("denoise", "--help").stdout
    for option in ("--out", "--method", "--sigma", "--workers", "--scheduler", "examples:"):
        assert option in help_text
    for arguments in (["--sigma", "-1"], ["--workers", "0"], ["--method", "median"], []):
        run = imrestore_cli("denoise", tmp_path, *arguments, *([] if not arguments else ["--out", tmp_path / "o"]))
        assert run.returncode == 2, arguments
    missing = imrestore_cli("denoise", tmp_path / "nothing.png", "--out", tmp_path / "o")
    assert missing.returncode == 1 and "no such file or folder" in missing.stderr


@pytest.mark.parametrize("kind", ["png", "tif"])
def test_damaged_files_are_refused_with_a_reason(kind, tmp_path_factory):
    hypothesis = pytest.importorskip("hypothesis")
    from hypothesis import strategies as st

    from imrestore._files import ImageFileError, read_image
    folder = tmp_path_factory.mktemp(kind)
    good = folder / f"good.{kind}"
    pixels = noisy_pixels((9, 11, 3), np.uint16, 1)
    if kind == "png":
        write_png(good, pixels)
    else:
        tifffile.imwrite(good, pixels, photometric="rgb")
    original = good.read_bytes()

    @hypothesis.settings(max_examples=150, deadline=None, derandomize=True)
    @hypothesis.given(cut=st.integers(0, len(original)), flips=st.lists(st.tuples(st.integers(0, len(original) - 1),
                                                                                    st.integers(1, 255)), max_size=4))
    def damaged(cut, flips):
        data = bytearray(original)
        for at, bits in flips:
            data[at] ^= bits
        path = folder / f"damaged.{kind}"
        path.write_bytes(bytes(data[:cut]) if cut < len(data) else bytes(data))
        try:
            image = read_image(str(path))
        except ImageFileError as error:
            assert str(error)
            return
        assert image.pixels.dtype in (np.uint8, np.uint16) and image.pixels.ndim == 3

    damaged()


def test_a_failed_write_leaves_nothing_behind(tmp_path):
    from imrestore._files import ImageFile, write_image
    image = ImageFile(np.zeros((4, 5, 1), np.uint8), "png", alpha=False)
    with pytest.raises(Exception):
        write_image(tmp_path / "x.png", image, np.zeros((4, 5, 7), np.float64))   # no PNG holds that
    assert list(tmp_path.iterdir()) == []


def test_an_interrupted_run_leaves_complete_files(tmp_path):
    inputs, out = tmp_path / "in", tmp_path / "out"
    inputs.mkdir()
    images = {f"frame{k}.png": noisy_pixels((96, 96, 1), np.uint8, 10 + k) for k in range(8)}
    for name, pixels in images.items():
        write_png(inputs / name, pixels)
    run = subprocess.Popen([sys.executable, "-m", "imrestore", "denoise", str(inputs), "--out", str(out),
                            "--method", "nlh1", "--workers", "1"], stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                           text=True)
    deadline = time.monotonic() + 120
    while not (out.exists() and any(p.suffix == ".png" for p in out.iterdir())) and time.monotonic() < deadline:
        time.sleep(0.01)
    run.send_signal(signal.SIGINT)
    _, stderr = run.communicate(timeout=120)
    assert run.returncode == 130 and "interrupted after" in stderr
    written = sorted(out.iterdir())
    assert 0 < len(written) < len(images), "the run should stop part way"
    for path in written:
        assert path.suffix == ".png"   # no temporary file left
        assert np.array_equal(read_png(path)[0], expected(images[path.name], 1, imrestore.denoise_nl_h1))
    rest = imrestore_cli("denoise", inputs, "--out", out, "--method", "nlh1")
    assert rest.returncode == 0 and f"{len(images) - len(written)} denoised, {len(written)} skipped" in rest.stdout
