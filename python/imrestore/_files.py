"""The image files of the command-line tool: PNG through pypng and TIFF
through tifffile, 8 or 16 bits, grey or colour, an alpha channel carried
through unchanged. Writes go to a temporary name beside the target and are
renamed into place, so a file of the target's name is always complete."""
import os
import tempfile

import numpy as np

SUFFIXES = {".png": "png", ".tif": "tiff", ".tiff": "tiff"}

# New files get the permissions the user's umask gives (mkstemp's are 0600).
_UMASK = os.umask(0o022)
os.umask(_UMASK)


class ImageFileError(Exception):
    """A file that cannot be read or written as an image, with the reason."""


def _needs(module, extra="cli"):
    return ImageFileError(f"reading and writing image files needs {module} (pip install 'imrestore[{extra}]')")


class ImageFile:
    """The pixels of an image file, (M, N, planes) uint8 or uint16, and what
    writing them back in the same format needs."""

    def __init__(self, pixels, kind, alpha, compression=None):
        self.pixels = pixels
        self.kind = kind
        self.alpha = alpha              # whether the last plane is alpha
        self.compression = compression  # TIFF only

    @property
    def colour_planes(self):
        return self.pixels.shape[2] - (1 if self.alpha else 0)

    @property
    def largest(self):
        return np.iinfo(self.pixels.dtype).max


def kind_of(path):
    """'png' or 'tiff' from the file name, or None."""
    return SUFFIXES.get(os.path.splitext(path)[1].lower())


def _read_png(path):
    try:
        import png
    except ImportError:
        raise _needs("pypng") from None
    try:
        width, height, rows, info = png.Reader(filename=path).asDirect()
        bits = info["bitdepth"]
        if bits not in (8, 16):
            raise ImageFileError(f"a PNG of {bits} bits per sample (8 and 16 are read)")
        planes = info["planes"]
        dtype = np.uint8 if bits == 8 else np.uint16
        pixels = np.vstack([np.asarray(row, dtype=dtype) for row in rows]).reshape(height, width, planes)
    except (ImageFileError, OSError):
        raise
    except Exception as error:   # a damaged file fails anywhere in the decoder
        raise ImageFileError(f"not a readable PNG ({type(error).__name__}: {error})") from None
    return ImageFile(pixels, "png", alpha=info["alpha"])


def _read_tiff(path):
    try:
        import tifffile
    except ImportError:
        raise _needs("tifffile") from None
    try:
        with tifffile.TiffFile(path) as tif:
            if len(tif.pages) != 1:
                raise ImageFileError(f"a TIFF of {len(tif.pages)} pages (one image per file is read; "
                                     "imrestore.dask.denoise_stack takes stacks)")
            page = tif.pages[0]
            pixels = page.asarray()
            axes = page.axes
            compression = int(page.compression)
    except (ImageFileError, OSError):
        raise
    except Exception as error:   # a damaged file fails anywhere in the decoder
        raise ImageFileError(f"not a readable TIFF ({type(error).__name__}: {error})") from None
    if pixels.dtype not in (np.uint8, np.uint16):
        raise ImageFileError(f"a TIFF of {pixels.dtype} samples (8- and 16-bit unsigned are read)")
    if axes == "SYX":
        pixels = np.moveaxis(pixels, 0, -1)
    elif axes == "YX":
        pixels = pixels[:, :, np.newaxis]
    elif axes != "YXS":
        raise ImageFileError(f"a TIFF with axes {axes} (one grey or colour image is read)")
    if pixels.shape[2] not in (1, 2, 3, 4):
        raise ImageFileError(f"a TIFF of {pixels.shape[2]} samples per pixel")
    return ImageFile(np.ascontiguousarray(pixels), "tiff", alpha=pixels.shape[2] in (2, 4), compression=compression)


def read_image(path):
    """The ImageFile at PATH, or ImageFileError naming why not."""
    kind = kind_of(path)
    if kind is None:
        raise ImageFileError("not a .png, .tif or .tiff file name")
    try:
        image = _read_png(path) if kind == "png" else _read_tiff(path)
    except OSError as error:
        raise ImageFileError(error.strerror or str(error)) from None
    if min(image.pixels.shape[:2]) < 1:
        raise ImageFileError("an empty image")
    return image


def as_unit(image):
    """The colour planes of IMAGE on [0, 1] as float64 (M, N) or (M, N, 3)."""
    planes = image.pixels[:, :, : image.colour_planes]
    unit = planes.astype(np.float64) / image.largest
    return unit[:, :, 0] if unit.shape[2] == 1 else unit


def with_unit(image, unit):
    """IMAGE's pixels with its colour planes from UNIT (clipped to [0, 1] and
    rounded to the file's integers) and its alpha as it was."""
    values = np.rint(np.clip(unit, 0.0, 1.0) * image.largest).astype(image.pixels.dtype)
    pixels = image.pixels.copy()
    pixels[:, :, : image.colour_planes] = values.reshape(values.shape[0], values.shape[1], -1)
    return pixels


def _write_png(path, image, pixels):
    import png
    height, width, planes = pixels.shape
    writer = png.Writer(width, height, greyscale=planes in (1, 2), alpha=image.alpha,
                        bitdepth=8 * pixels.dtype.itemsize)
    with open(path, "wb") as file:
        writer.write(file, pixels.reshape(height, width * planes))


def _write_tiff(path, image, pixels):
    import tifffile
    planes = pixels.shape[2]
    colour = planes >= 3
    options = {"photometric": "rgb" if colour else "minisblack"}
    if image.alpha:
        options["extrasamples"] = ["unassalpha"]
    # Deflate (zlib, in the standard library) is kept; other compressions
    # would need codecs beyond tifffile, so those files are written plain.
    if image.compression in (8, 32946):
        options["compression"] = "zlib"
    tifffile.imwrite(path, pixels if planes > 1 else pixels[:, :, 0], **options)


def write_image(path, image, pixels):
    """Writes PIXELS (shaped as image.pixels) to PATH in IMAGE's format, by
    way of a temporary file in the same folder renamed into place: PATH
    either does not change or is complete."""
    folder, name = os.path.split(os.path.abspath(path))
    handle, temporary = tempfile.mkstemp(prefix=f".{name}.", suffix=".part", dir=folder)
    os.close(handle)
    try:
        (_write_png if image.kind == "png" else _write_tiff)(temporary, image, pixels)
        os.chmod(temporary, 0o666 & ~_UMASK)
        os.replace(temporary, path)
    except BaseException:
        try:
            os.unlink(temporary)
        except OSError:
            pass
        raise
