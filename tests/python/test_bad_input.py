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
