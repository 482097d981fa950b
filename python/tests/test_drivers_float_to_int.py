"""Float-to-integer conversions through both entry points, against a model: exact rounding with
fractions.Fraction, the target's exact range and the true residue under wrap in Python integers,
for every one of the 24 pairs under every rounding mode and out-of-range setting, with the exact
error texts and the writes made before a failure."""
import math

import numpy as np
import pytest

from call_support import ROUNDING_MODES, cast, cast_into
from driver_support import FLOAT_TYPES, INTEGER_TYPES, OUT_OF_RANGE
from int_model import ModelError, float_to_int as model

PAIRS = [(s, d) for s in FLOAT_TYPES for d in INTEGER_TYPES]
SENTINEL = 77
PREFIX = 16  # a whole number of vector blocks at every level, so the writes before a failure agree


def to_source(src, value):
    """A Python number rounded to nearest into S (float16 by way of float32)."""
    with np.errstate(all="ignore"):
        if src == "float16":
            return np.float16(np.float32(value))
        return np.dtype(src).type(value)


def interesting_values(src, dst):
    info = np.iinfo(dst)
    dmin, dmax = int(info.min), int(info.max)
    smax = float(np.finfo(src).max)
    candidates = [0.0, -0.0, 0.3, -0.3, 0.5, -0.5, 0.7, -0.7, 1.0, -1.0, 1.5, -1.5, 2.5, -2.5, 3.5,
                  0.49999997, 8388609.0, 2.0**52 + 1, 127.5, -128.5, 254.5, 255.5, 300.0, 200.0,
                  -129.0, -2.0, 70000.0, 32768.0, 32800.0, 2147483647.6, 2147483648.0, -2147483649.5,
                  2.0**63, 2.0**64, 1e300, smax, -smax, math.inf, -math.inf, math.nan]
    for bound in (dmin, dmax):
        candidates += [bound - 1.0, bound - 0.5, float(bound), bound + 0.5, bound + 1.0, 2.0 * bound]
    values, seen = [], set()
    for c in candidates:
        v = to_source(src, c)
        key = v.tobytes()
        if key not in seen:
            seen.add(key)
            values.append(v)
    return values



@pytest.mark.parametrize("out_of_range", OUT_OF_RANGE)
@pytest.mark.parametrize("src,dst", PAIRS)
def test_pair_matches_model(src, dst, out_of_range):
    values = interesting_values(src, dst)
    for rounding in ROUNDING_MODES:
        converted, failing = [], []
        for x in values:
            try:
                converted.append((x, model(x, src, dst, rounding, out_of_range)))
            except ModelError as error:
                failing.append((x, error.messages))
        arr = np.array([x for x, _ in converted], dtype=src)
        expected = [y for _, y in converted]
        result = cast(arr, dst, rounding, out_of_range)
        assert result.dtype.name == dst
        assert result.tolist() == expected, (rounding, arr, result, expected)
        out = np.full(arr.shape, SENTINEL, dtype=dst)
        assert cast_into(arr, out, rounding, out_of_range) is None
        assert out.tolist() == result.tolist()

        prefix_in = [converted[i % len(converted)][0] for i in range(PREFIX)]
        prefix_out = [converted[i % len(converted)][1] for i in range(PREFIX)]
        for x, messages in failing:
            bad = np.array(prefix_in + [x] + prefix_in[:3], dtype=src)
            with pytest.raises(ValueError) as alloc_error:
                cast(bad, dst, rounding, out_of_range)
            assert str(alloc_error.value) in messages
            out = np.full(bad.shape, SENTINEL, dtype=dst)
            with pytest.raises(ValueError) as into_error:
                cast_into(bad, out, rounding, out_of_range)
            assert str(into_error.value) in messages
            assert out.tolist() == prefix_out + [SENTINEL] * 4


@pytest.mark.parametrize("src,dst", PAIRS)
def test_scalar_map_catches_nan_zero_and_failing_values(src, dst):
    info = np.iinfo(dst)
    big = to_source(src, 1e300)  # out of range (or infinite) for every target
    arr = np.array([np.nan, -np.nan, -0.0, 0.0, big, 1.25, -big], dtype=src)
    entries = [(float("nan"), 3), (float("nan"), 4), (0.0, int(info.max)), (float(big), 9), (-0.0, 1)]
    expected_tail = model(to_source(src, 1.25), src, dst, "nearest-even", "clamp")
    for out_of_range in OUT_OF_RANGE:
        expected = [3, 3, int(info.max), int(info.max), 9, expected_tail,
                    model(to_source(src, -float(big)), src, dst, "nearest-even", "clamp")
                    if out_of_range == "clamp" else None]
        mapped = arr[:6]
        result = cast(mapped, dst, "nearest-even", out_of_range, entries)
        assert result.tolist() == expected[:6]
        out = np.full(6, SENTINEL, dtype=dst)
        cast_into(mapped, out, "nearest-even", out_of_range, entries)
        assert out.tolist() == expected[:6]
        if out_of_range == "clamp":
            assert cast(arr, dst, "nearest-even", "clamp", entries).tolist() == expected


@pytest.mark.parametrize("src", FLOAT_TYPES)
def test_nan_midway_writes_the_elements_before_it(src):
    arr = np.array([1.0, 2.0, np.nan, 4.0, 5.0], dtype=src)
    out = np.full(5, -9, dtype=np.int16)
    with pytest.raises(ValueError, match="^Cannot cast NaN to integer type without scalar_map$"):
        cast_into(arr, out, "nearest-even", "clamp")
    assert out.tolist() == [1, 2, -9, -9, -9]
    with pytest.raises(ValueError, match="^Cannot cast NaN to integer type without scalar_map$"):
        cast(arr, "int16", "nearest-even", None)
    assert np.isnan(arr[2]) and arr.tolist()[:2] == [1.0, 2.0]


@pytest.mark.parametrize("n", [1, 3, 4, 5, 15, 16, 17, 33, 257])
@pytest.mark.parametrize("src,dst,out_of_range", [
    ("float32", "uint8", "clamp"), ("float64", "uint8", "clamp"),
    ("float64", "int32", "clamp"), ("float64", "int32", None),
])
def test_vector_paths_agree_with_the_model_at_every_length(src, dst, out_of_range, n):
    rng = np.random.default_rng(n)
    info = np.iinfo(dst)
    arr = rng.uniform(-0.2 * float(info.max), 1.2 * float(info.max), size=n).astype(src)
    if out_of_range is None:
        arr = np.clip(arr, float(info.min), float(info.max) - 1.0).astype(src)
    arr[::3] = np.round(arr[::3]) + 0.5  # ties
    for rounding in ROUNDING_MODES:
        expected = [model(x, src, dst, rounding, out_of_range) for x in arr]
        assert cast(arr, dst, rounding, out_of_range).tolist() == expected


def long_run(src, dst, out_of_range, n, rng):
    """n values of S with fractions and ties, inside the target without an out-of-range mode,
    around and beyond its range (up to 2^40) with one."""
    info = np.iinfo(dst)
    lo, hi = max(float(info.min), -2.0**40), min(float(info.max), 2.0**40)
    if out_of_range is not None:
        lo, hi = lo - 0.5 * (hi - lo) - 300.0, hi + 0.5 * (hi - lo) + 300.0
    finite = float(np.finfo(src).max) / 2
    lo, hi = max(lo, -finite), min(hi, finite)
    with np.errstate(all="ignore"):
        arr = to_source(src, rng.uniform(lo, hi, size=n))
        arr[::3] = np.round(arr[::3]) + to_source(src, 0.5)  # ties
    arr = arr[np.isfinite(arr)]
    if out_of_range is None:  # rounded into S, an end value may have left the range
        wide = arr.astype(np.float64)
        arr = arr[(wide > float(info.min)) & (wide < float(info.max))]
    return arr


@pytest.mark.parametrize("out_of_range", OUT_OF_RANGE)
@pytest.mark.parametrize("src,dst", PAIRS)
def test_long_runs_match_the_model_and_stop_at_a_nan(src, dst, out_of_range):
    """Runs long enough for the instruction level's block loops: every element as the model
    says, and a NaN part-way through leaves the elements before it written and the rest alone."""
    rng = np.random.default_rng([PAIRS.index((src, dst)), OUT_OF_RANGE.index(out_of_range)])
    arr = long_run(src, dst, out_of_range, 1000, rng)
    for rounding in ("nearest-even", "towards-negative", "nearest-away"):
        expected = [model(x, src, dst, rounding, out_of_range) for x in arr]
        assert cast(arr, dst, rounding, out_of_range).tolist() == expected
    bad = arr.copy()
    bad[500] = np.nan
    out = np.full(bad.shape, SENTINEL, dtype=dst)
    with pytest.raises(ValueError, match="^Cannot cast NaN to integer type without scalar_map$"):
        cast_into(bad, out, "towards-zero", out_of_range)
    prefix = [model(x, src, dst, "towards-zero", out_of_range) for x in bad[:500]]
    vector_block = (src, dst) in {("float32", "uint8"), ("float64", "uint8"), ("float64", "int32")} and \
        (out_of_range == "clamp" or (out_of_range is None and dst == "int32"))
    if not vector_block:  # a fast path may leave the NaN's whole block unwritten
        assert out[:500].tolist() == prefix
    assert out[501:].tolist() == [SENTINEL] * (len(bad) - 501)
