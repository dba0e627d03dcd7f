"""Argument conversion shared by the package's functions: images to floats
as scikit-image's img_as_float does, and the checks every function makes."""
import numbers

import numpy as np


def float_image(image, name="image", ndim=2):
    """IMAGE as a float64 array with NDIM axes. Integer images are scaled to
    [0, 1] (signed ones to [-1, 1]) and booleans become 0 and 1, as
    ``skimage.img_as_float`` does; float images keep their values."""
    array = np.asarray(image)
    if array.dtype == object or not (np.issubdtype(array.dtype, np.number) or array.dtype == bool):
        raise TypeError(f"{name} must be a numeric array (it is of dtype {array.dtype}).")
    if np.iscomplexobj(array):
        raise TypeError(f"{name} must be real (it is of dtype {array.dtype}).")
    if array.ndim != ndim:
        raise ValueError(f"Expected {ndim} axes for {name} (it has {array.ndim}, shape {array.shape}).")
    if array.dtype == bool:
        return array.astype(np.float64)
    if np.issubdtype(array.dtype, np.integer):
        info = np.iinfo(array.dtype)
        if info.min < 0:
            return np.maximum(array.astype(np.float64) / info.max, -1.0)
        return array.astype(np.float64) / info.max
    return array.astype(np.float64, copy=False)


def real_scalar(value, name):
    """VALUE as a float, or TypeError naming it."""
    if isinstance(value, (bool, np.bool_)) or not isinstance(value, numbers.Real):
        raise TypeError(f"{name} must be a real number (it is {type(value).__name__}).")
    return float(value)


def whole_number(value, name):
    """VALUE as an int, or TypeError naming it."""
    if isinstance(value, (bool, np.bool_)) or not isinstance(value, numbers.Integral):
        raise TypeError(f"{name} must be an integer (it is {type(value).__name__}).")
    return int(value)


def single_scalar(value, name):
    """VALUE rounded to single precision, as the core reads it (beyond its
    range it becomes infinite, which the core's rules then judge)."""
    with np.errstate(over="ignore"):
        return np.float32(real_scalar(value, name))
