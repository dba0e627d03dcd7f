import numpy as np
import pytest

import imrestore

pywt = pytest.importorskip("pywt")


@pytest.mark.filterwarnings("ignore:Level value:UserWarning")
@pytest.mark.parametrize("wavelet", ["db1", "db2", "db4", "db7", "db10"])
@pytest.mark.parametrize("level", [1, 3, None])
def test_wavedec2_is_pywavelets_periodization(wavelet, level):
    x = np.random.default_rng(3).standard_normal((64, 128))
    ours = imrestore.wavedec2(x, wavelet, level)
    theirs = pywt.wavedec2(x, wavelet, mode="periodization", level=level)
    assert len(ours) == len(theirs)
    np.testing.assert_allclose(ours[0], theirs[0], atol=1e-13)
    for mine, peer in zip(ours[1:], theirs[1:]):
        for a, b in zip(mine, peer):
            np.testing.assert_allclose(a, b, atol=1e-13)
    np.testing.assert_allclose(imrestore.waverec2(theirs, wavelet), x, atol=1e-12)


def test_named_filters_are_pywavelets_scaling_filters():
    for n in range(1, 11):
        np.testing.assert_array_equal(imrestore.daubechies(f"db{n}"), pywt.Wavelet(f"db{n}").rec_lo)
    with pytest.raises(ValueError, match="Unknown wavelet 'sym4'"):
        imrestore.daubechies("sym4")


def test_layout_orders_and_classes_give_the_same_bits():
    x = np.random.default_rng(4).standard_normal((32, 16))
    y, level = imrestore.dwt2_periodic(x, "db3")
    assert level == 4
    same, _ = imrestore.dwt2_periodic(np.asfortranarray(x), imrestore.daubechies("db3"), 4)
    assert same.tobytes() == y.tobytes()
    assert np.array_equal(imrestore.idwt2_periodic(y, "db3", level), imrestore.idwt2_periodic(same, "db3", 4))
    np.testing.assert_allclose(imrestore.idwt2_periodic(y, "db3", level), x, atol=1e-12)
    # integer images on the [0, 1] scale, as img_as_float gives them
    u8 = (np.arange(64, dtype=np.uint8).reshape(8, 8) * 3)
    np.testing.assert_array_equal(imrestore.dwt2_periodic(u8, "db1", 2)[0],
                                  imrestore.dwt2_periodic(u8 / 255.0, "db1", 2)[0])


@pytest.mark.parametrize("call, error, words", [
    (lambda: imrestore.dwt2_periodic(np.ones((12, 8)), "db2", 3), ValueError,
     r"The matrix row dimension must be of size m\*2\^\(L\)"),
    (lambda: imrestore.dwt2_periodic(np.ones((8, 12)), "db2", 3), ValueError,
     r"The matrix column dimension must be of size n\*2\^\(L\)"),
    (lambda: imrestore.dwt2_periodic(np.ones((3, 5)), "db2"), ValueError, "Maximum number of levels is zero"),
    (lambda: imrestore.dwt2_periodic(np.ones((8, 8)), "db2", -1), ValueError, "must be a non-negative integer"),
    (lambda: imrestore.dwt2_periodic(np.ones((8, 8)), "db2", 1.5), TypeError, "level must be an integer"),
    (lambda: imrestore.dwt2_periodic(np.ones((8, 8)), [], 1), ValueError, "non-empty"),
    (lambda: imrestore.idwt2_periodic(np.ones((8, 8)), [1.0, 2.0, 3.0], 1), ValueError,
     r"even length of at least 2 to be inverted \(it has 3 taps\)"),
    (lambda: imrestore.dwt2_periodic(np.ones((2, 2, 2)), "db1"), ValueError, "Expected 2 axes"),
    (lambda: imrestore.dwt2_periodic(np.ones((4, 4)) * 1j, "db1"), TypeError, "must be real"),
    (lambda: imrestore.dwt2_periodic(np.array([["a"]]), "db1"), TypeError, "numeric array"),
    (lambda: imrestore.wavedec2(np.ones((12, 16)), "db1", 3), ValueError, r"row count \(12\)"),
    (lambda: imrestore.waverec2([np.ones((2, 2)), (np.ones((2, 2)), np.ones((2, 2)))], "db1"), ValueError,
     r"must be a tuple \(cH, cV, cD\)"),
    (lambda: imrestore.waverec2([np.ones((2, 2)), (np.ones((2, 2)),) * 2 + (np.ones((3, 2)),)], "db1"),
     ValueError, "must be 2 by 2"),
])
def test_refused_calls_say_why(call, error, words):
    with pytest.raises(error, match=words):
        call()
