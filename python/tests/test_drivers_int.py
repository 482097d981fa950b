"""Integer-to-integer conversions through both entry points, against a model in Python ints:
every one of the 64 pairs under every rounding mode and out-of-range setting, the exact error
texts, the writes made before a failure, and the scalar map."""

import numpy as np
import pytest

from call_support import ROUNDING_MODES, cast, cast_into
from driver_support import INTEGER_TYPES, OUT_OF_RANGE
from int_model import ModelError, bounds, int_to_int as model

PAIRS = [(s, d) for s in INTEGER_TYPES for d in INTEGER_TYPES]
SENTINEL = 77
PREFIX = 16  # elements converted before the failing one: a whole number of blocks at any width


def interesting_values(src, dst):
    smin, smax, _ = bounds(src)
    dmin, dmax, _ = bounds(dst)
    candidates = [smin, smin + 1, smax - 1, smax, -1, 0, 1, 5, dmin - 1, dmin, dmax, dmax + 1,
                  -129, -128, 127, 128, 255, 256, 300, -300, 32767, 32768, 40000, 65535, 65536,
                  2**31 - 1, 2**31, 2**32 - 1, 2**32, 2**53 + 1, -(2**53) - 1, 2**63 - 1]
    rng = np.random.default_rng(len(src) * 31 + len(dst))
    candidates += [int(v) for v in rng.integers(smin, smax, size=8, endpoint=True, dtype=src)]
    seen = []
    for v in candidates:
        if smin <= v <= smax and v not in seen:
            seen.append(v)
    return seen


def split(values, src, dst, out_of_range):
    converted, failing = [], []
    for x in values:
        try:
            converted.append((x, model(x, src, dst, out_of_range)))
        except ModelError as error:
            failing.append((x, str(error)))
    return converted, failing



@pytest.mark.parametrize("out_of_range", OUT_OF_RANGE)
@pytest.mark.parametrize("src,dst", PAIRS)
def test_pair_matches_model(src, dst, out_of_range):
    converted, failing = split(interesting_values(src, dst), src, dst, out_of_range)
    arr = np.array([x for x, _ in converted], dtype=src)
    expected = [y for _, y in converted]
    prefix_in = [converted[i % len(converted)][0] for i in range(PREFIX)]
    prefix_out = [model(x, src, dst, out_of_range) for x in prefix_in]
    for rounding in ROUNDING_MODES:
        result = cast(arr, dst, rounding, out_of_range)
        assert result.dtype.name == dst and result.shape == arr.shape
        assert result.tolist() == expected
        out = np.full(arr.shape, SENTINEL, dtype=dst)
        assert cast_into(arr, out, rounding, out_of_range) is None
        assert out.tolist() == expected

        for x, message in failing:
            bad = np.array(prefix_in + [x] + prefix_in[:3], dtype=src)
            with pytest.raises(ValueError) as alloc_error:
                cast(bad, dst, rounding, out_of_range)
            assert str(alloc_error.value) == message
            out = np.full(bad.shape, SENTINEL, dtype=dst)
            with pytest.raises(ValueError) as into_error:
                cast_into(bad, out, rounding, out_of_range)
            assert str(into_error.value) == message
            assert out.tolist() == prefix_out + [SENTINEL] * 4
            assert bad.tolist() == prefix_in + [x] + prefix_in[:3]  # the input is never written


@pytest.mark.parametrize("src,dst", PAIRS)
def test_scalar_map_wins_over_every_rule(src, dst):
    values = interesting_values(src, dst)
    dmin, dmax, _ = bounds(dst)
    _, failing = split(values, src, dst, None)
    first, second = values[0], values[1]
    # Duplicates keep the first target; targets are never looked up again (no chaining).
    entries = [(x, dmax if i % 2 else dmin) for i, (x, _) in enumerate(failing)]
    entries += [(first, second if dmin <= second <= dmax else 0), (second, dmin), (first, dmax)]
    mapping = {}
    for source, target in entries:
        mapping.setdefault(source, target)
    arr = np.array(values, dtype=src)
    for out_of_range in OUT_OF_RANGE:
        expected = [mapping[x] if x in mapping else model(x, src, dst, out_of_range) for x in values]
        assert cast(arr, dst, "towards-zero", out_of_range, entries).tolist() == expected
        out = np.full(arr.shape, SENTINEL, dtype=dst)
        assert cast_into(arr, out, "nearest-away", out_of_range, entries) is None
        assert out.tolist() == expected


DIRECT_PAIRS = [(s, d) for s, d in PAIRS if np.can_cast(s, d, casting="safe")]


def test_direct_pairs_are_the_lossless_ones():
    # NumPy's safe casting names the pairs that lose no value. Those, and only those, convert
    # both ends of the source range without an out-of-range mode; every other pair refuses one.
    assert len(DIRECT_PAIRS) == 26
    never_out_of_range = []
    for src, dst in PAIRS:
        lo, hi, _ = bounds(src)
        arr = np.array([lo, hi], dtype=src)
        try:
            result = cast(arr, dst, "nearest-even", None)
        except ValueError:
            continue
        assert result.tolist() == [lo, hi]
        never_out_of_range.append((src, dst))
    assert never_out_of_range == DIRECT_PAIRS


@pytest.mark.parametrize("src,dst", DIRECT_PAIRS)
def test_direct_pair_agrees_with_numpy_widening(src, dst):
    # NumPy's own safe cast is an independent oracle for the exact widening, at lengths around
    # the block size of the vectorised loop.
    info = np.iinfo(src)
    rng = np.random.default_rng(7)
    for n in [1, 31, 32, 33, 64, 95, 1000]:
        arr = rng.integers(info.min, info.max, size=n, endpoint=True, dtype=src)
        arr[0] = info.min
        arr[-1] = info.max
        result = cast(arr, dst, "towards-positive", "wrap")
        np.testing.assert_array_equal(result, arr.astype(dst))
        out = np.zeros(n, dtype=dst)
        cast_into(arr, out, "nearest-even", None)
        np.testing.assert_array_equal(out, arr.astype(dst))


@pytest.mark.parametrize("entries", [None, {}, [], ()])
def test_identity_without_map_is_a_byte_copy(entries):
    arr = np.arange(-50, 50, dtype=np.int16) * 311
    assert cast(arr, "int16", "nearest-even", None, entries).tobytes() == arr.tobytes()
    identity_entry = cast(arr, "int16", "nearest-even", None, [(7, 7)])
    assert identity_entry.tobytes() == arr.tobytes()


@pytest.mark.parametrize("src,dst,values,entries,expected", [
    ("uint8", "int16", [0, 1, 0, 255], {0: -1}, [-1, 1, -1, 255]),
    ("int8", "int32", [5, -5, 5], [(5, 1000)], [1000, -5, 1000]),
    ("int8", "int64", [1, 1, 2], [(1, 10), (1, 20)], [10, 10, 2]),
    ("int32", "int32", [1, 2, 3], [(1, 2), (2, 3)], [2, 3, 3]),
    ("uint32", "int64", [2**32 - 1, 9], {123: 4}, [2**32 - 1, 9]),
    ("int8", "uint8", [-1, 3], [(-1, 7)], [7, 3]),
])
def test_map_examples(src, dst, values, entries, expected):
    arr = np.array(values, dtype=src)
    assert cast(arr, dst, "nearest-even", None, entries).tolist() == expected
    out = np.zeros(len(values), dtype=dst)
    cast_into(arr, out, "nearest-even", None, entries)
    assert out.tolist() == expected


def test_out_is_arr_for_an_identity_pair():
    arr = np.array([4, -3, 9, 4], dtype=np.int32)
    assert cast_into(arr, arr, "nearest-even", None) is None
    assert arr.tolist() == [4, -3, 9, 4]
    cast_into(arr, arr, "nearest-even", None, {4: 40, 9: -9})
    assert arr.tolist() == [40, -3, -9, 40]
