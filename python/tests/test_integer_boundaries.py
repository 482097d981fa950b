"""At the edges of the integer types a result is the exact integer or an error: no silent
saturation without an out-of-range mode, the true residue under wrap, and error texts that name
the real numbers."""
import numpy as np
import pytest

import _quintrel

HINT = ". Set out_of_range='clamp' or out_of_range='wrap' to handle this."


def cast(arr, dst, out_of_range=None, rounding="nearest-even"):
    return _quintrel.cast_array(arr, target_dtype=dst, rounding_mode=rounding, out_of_range_mode=out_of_range)


@pytest.mark.parametrize("arr,dst,text", [
    (np.array([2147483648.0], np.float32), "int32", "Value 2147483648 out of range [-2147483648, 2147483647]"),
    (np.array([np.inf], np.float16), "int32", "Value inf out of range [-2147483648, 2147483647]"),
    (np.array([np.inf], np.float16), "uint16", "Value inf out of range [0, 65535]"),
    (np.array([-np.inf], np.float16), "int64",
     "Value -inf out of range [-9223372036854775808, 9223372036854775807]"),
    (np.array([32768.0], np.float16), "int16", "Value 32768 out of range [-32768, 32767]"),
    (np.array([2.0**64], np.float32), "uint64", "Value 18446744073709552000 out of range [0, 18446744073709551615]"),
    (np.array([2.0**63], np.float64), "int64",
     "Value 9223372036854776000 out of range [-9223372036854775808, 9223372036854775807]"),
    (np.array([2**64 - 1], np.uint64), "int64", "Value 18446744073709551615 out of range [0, 9223372036854775807]"),
    (np.array([-(2**63)], np.int64), "uint64", "Value -9223372036854775808 out of range [0, 9223372036854775807]"),
    (np.array([2**53 + 1], np.int64), "int32", "Value 9007199254740993 out of range [-2147483648, 2147483647]"),
])
def test_a_value_outside_the_target_fails_with_the_real_numbers(arr, dst, text):
    with pytest.raises(ValueError) as error:
        cast(arr, dst)
    assert str(error.value) == text + HINT
    out = np.full(arr.shape, 7, dtype=dst)
    with pytest.raises(ValueError):
        _quintrel.cast_array_into(arr, out, rounding_mode="nearest-even")
    assert out.tolist() == [7]


@pytest.mark.parametrize("arr,dst,expected", [
    (np.array([-2.0], np.float32), "uint32", 4294967294),
    (np.array([1e300]), "int8", 0),
    (np.array([-1e300]), "uint64", 0),
    (np.array([2147483648.0], np.float32), "int32", -2147483648),
    (np.array([2.0**63 + 2048]), "int64", -(2**63) + 2048),
    (np.array([-(2.0**64) - 4096]), "uint64", 2**64 - 4096),
    (np.array([np.finfo(np.float32).max], np.float32), "uint16", 0),
    (np.array([65504.0], np.float16), "int8", -32),
    (np.array([-65504.0], np.float16), "uint64", 2**64 - 65504),
])
def test_wrap_stores_the_true_residue(arr, dst, expected):
    assert cast(arr, dst, "wrap").tolist() == [expected]


@pytest.mark.parametrize("src", ["float16", "float32", "float64"])
def test_clamp_still_stores_the_nearest_limit(src):
    arr = np.array([np.inf, -np.inf, 65504.0, -65504.0], dtype=src)
    assert cast(arr, "int16", "clamp").tolist() == [32767, -32768, 32767, -32768]
    assert cast(arr, "uint64", "clamp").tolist() == [2**64 - 1, 0, 65504, 0]
    with pytest.raises(ValueError, match="^Cannot cast inf to integer type without scalar_map$"):
        cast(arr, "int64", "wrap")


def test_the_last_values_inside_the_range_are_stored_exactly():
    cases = [
        (np.array([2147483520.0, -2147483648.0], np.float32), "int32", [2147483520, -2147483648]),
        (np.array([2.0**63 - 1024, -(2.0**63)]), "int64", [2**63 - 1024, -(2**63)]),
        (np.array([2.0**64 - 2048]), "uint64", [2**64 - 2048]),
        (np.array([32752.0], np.float16), "int16", [32752]),
    ]
    for arr, dst, expected in cases:
        assert cast(arr, dst).tolist() == expected
