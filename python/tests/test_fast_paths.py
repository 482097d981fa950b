"""The vector fast paths seen through the module. A run without a failing element converts to
the same values on every path; a failing run shows which path took it by what it wrote first:
whole blocks at the vector levels, every element before the failure on the element path. The
level is the processor's, lowered by TESSALINE_LEVEL as the engine lowers it."""
import numpy as np
import pytest

from call_support import cast_into
from driver_support import non_finite_text, out_of_range_text
from level_support import LEVELS, block, blocks_before, engine_level

LEVEL = engine_level()
# Every level above the portable one, the lowest of the list, has vector kernels.
VECTOR = LEVEL != LEVELS[0]
SENTINEL = {"uint8": 77, "int32": -77}
INT32_MIN, INT32_MAX = -2147483648.0, 2147483647.0
F32_MAX = 3.4028234663852886e38
NAN_TEXT = non_finite_text(float("nan"))


def filled(dst, n):
    return np.full(n, SENTINEL[dst], dtype=dst)


def written(out, dst):
    """How many leading elements differ from the sentinel."""
    untouched = np.flatnonzero(out == SENTINEL[dst])
    return int(untouched[0]) if untouched.size else out.size


def run_with_nan(src, n, at):
    arr = (np.arange(n) % 50 * 5 + 0.25).astype(src)
    arr[at] = np.nan
    return arr


def convert_expecting(arr, out, rounding, out_of_range, text, entries=None):
    with pytest.raises(ValueError) as err:
        cast_into(arr, out, rounding, out_of_range, entries)
    assert str(err.value) == text


# What a failing NaN run writes when the fast path takes it: the whole blocks before the NaN's, in
# the level's block size of the pair's kernel (its traits.hpp; one element at the portable level,
# whose element loop writes everything before the NaN). So float32 -> uint8 with a NaN at 12 loses
# a block of 16 at x86-64-v3 and the second block of 8 at avx.
FAST_BLOCK = {("float32", "uint8"): "kU8BlockF32", ("float64", "uint8"): "kU8BlockF64",
              ("float64", "int32"): "kI32BlockF64"}
NAN_AT = {("float32", "uint8"): 12, ("float64", "uint8"): 13, ("float64", "int32"): 13}


@pytest.mark.parametrize("src,dst", sorted(FAST_BLOCK))
@pytest.mark.parametrize("rounding", ["nearest-even", "towards-zero", "towards-positive", "towards-negative"])
def test_clamp_runs_take_this_machines_kernel(src, dst, rounding):
    at = NAN_AT[(src, dst)]
    arr = run_with_nan(src, 32, at)
    out = filled(dst, 32)
    convert_expecting(arr, out, rounding, "clamp", NAN_TEXT)
    count = blocks_before(at, block(LEVEL, FAST_BLOCK[(src, dst)]))
    assert written(out, dst) == count
    np.testing.assert_array_equal(out[:count], reference_clamp(arr[:count], dst, rounding))


@pytest.mark.parametrize("rounding,out_of_range,entries", [
    ("nearest-away", "clamp", None),
    ("nearest-away", None, None),
    ("nearest-even", "wrap", None),
    ("towards-zero", "wrap", None),
    ("nearest-even", "clamp", [(-1.0, 7)]),
    ("nearest-even", None, [(-1.0, 7)]),
])
@pytest.mark.parametrize("src,dst", sorted(FAST_BLOCK))
def test_other_options_never_take_a_fast_path(src, dst, rounding, out_of_range, entries):
    at = NAN_AT[(src, dst)]
    arr = run_with_nan(src, 32, at)
    out = filled(dst, 32)
    convert_expecting(arr, out, rounding, out_of_range, NAN_TEXT, entries)
    assert written(out, dst) == at  # the element path writes everything before the NaN


@pytest.mark.parametrize("src", ["float32", "float64"])
def test_checked_uint8_has_no_fast_path(src):
    arr = run_with_nan(src, 32, 13)
    out = filled("uint8", 32)
    convert_expecting(arr, out, "nearest-even", None, NAN_TEXT)
    assert written(out, "uint8") == 13


# float64 -> int32 with no out-of-range mode: the vector kernel tests a block for NaN first,
# names the element itself rather than its rounded value, and writes whole blocks.
CHECKED_CASES = [
    # values, rounding, (text, writes) with AVX, (text, writes) without
    ([2147483647.6], "nearest-even", (out_of_range_text(2147483647.6, INT32_MIN, INT32_MAX), 0),
     (out_of_range_text(2147483648.0, INT32_MIN, INT32_MAX), 0)),
    ([1, 3e9, float("nan"), 2], "nearest-even", (NAN_TEXT, 0), (out_of_range_text(3e9, INT32_MIN, INT32_MAX), 1)),
    ([0, 0, 0, 0, 5, 3e9], "nearest-even", (out_of_range_text(3e9, INT32_MIN, INT32_MAX), 5),
     (out_of_range_text(3e9, INT32_MIN, INT32_MAX), 5)),
    ([1, 2, 3, 4, 5, 6, -2147483648.6, 8], "towards-negative",
     (out_of_range_text(-2147483648.6, INT32_MIN, INT32_MAX), 4),
     (out_of_range_text(-2147483649.0, INT32_MIN, INT32_MAX), 6)),
]


@pytest.mark.parametrize("values,rounding,with_avx,without_avx", CHECKED_CASES)
def test_checked_int32_reports_by_level(values, rounding, with_avx, without_avx):
    arr = np.array(values, dtype="float64")
    out = filled("int32", arr.size)
    text, writes = with_avx if VECTOR else without_avx
    convert_expecting(arr, out, rounding, None, text)
    assert written(out, "int32") == writes
    assert out[:writes].tolist() == [int(v) for v in values[:writes]]


def test_checked_int32_stores_what_rounds_inside():
    arr = np.array([2147483647.6, -2147483648.9, 0.5, -0.5], dtype="float64")
    out = filled("int32", 4)
    cast_into(arr, out, "towards-zero", None)
    assert out.tolist() == [2147483647, -2147483648, 0, 0]


def reference_clamp(arr, dst, rounding):
    rounded = {"nearest-even": np.rint, "towards-zero": np.trunc, "towards-positive": np.ceil,
               "towards-negative": np.floor}[rounding](arr)
    info = np.iinfo(dst)
    return np.clip(rounded, info.min, info.max).astype(dst)


@pytest.mark.parametrize("src,dst", sorted(FAST_BLOCK))
@pytest.mark.parametrize("rounding", ["nearest-even", "towards-zero", "towards-positive", "towards-negative"])
@pytest.mark.parametrize("n", [0, 1, 15, 16, 17, 33, 1000])
def test_clamp_results_match_numpy_rounding_and_clip(src, dst, rounding, n):
    rng = np.random.default_rng(n)
    info = np.iinfo(dst)
    arr = rng.uniform(float(info.min) - 10, float(info.max) + 10, size=n).astype(src)
    specials = np.array([0.5, 1.5, 2.5, -0.5, -0.0, np.inf, -np.inf, 254.5, 255.5, info.min - 0.5, info.max + 0.5],
                        dtype=src)
    arr[: min(n, specials.size)] = specials[: min(n, specials.size)]
    # an offset start: the kernels take runs at any address
    buf = np.empty(n * arr.itemsize + 1, dtype=np.uint8)
    shifted = buf[1:].view(src)
    shifted[:] = arr
    out = np.empty(n, dtype=dst)
    cast_into(shifted, out, rounding, "clamp")
    np.testing.assert_array_equal(out, reference_clamp(arr, dst, rounding))




def test_float64_to_float32_writes_everything_then_reports():
    arr = np.array([1e39, 1.0, np.nan, -1e39])
    for out_of_range in (None, "wrap"):
        out = np.full(4, 7.0, dtype="float32")
        convert_expecting(arr, out, "nearest-even", out_of_range, out_of_range_text(1e39, -F32_MAX, F32_MAX))
        if VECTOR:
            assert out[0] == np.inf and out[1] == 1.0 and np.isnan(out[2]) and out[3] == -np.inf
        else:
            assert out.tolist() == [7.0] * 4
    out = np.full(4, 7.0, dtype="float32")
    cast_into(arr, out, "nearest-even", "clamp")
    assert out[0] == np.inf and out[1] == 1.0 and np.isnan(out[2]) and out[3] == -np.inf


@pytest.mark.parametrize("rounding,entries", [("towards-positive", None), ("nearest-away", None),
                                              ("nearest-even", [(2.0, 2.0)])])
def test_float64_to_float32_other_options_stop_at_the_overflow(rounding, entries):
    arr = np.array([1.0, 1e39, 3.0, -1e39])
    out = np.full(4, 7.0, dtype="float32")
    convert_expecting(arr, out, rounding, None, out_of_range_text(1e39, -F32_MAX, F32_MAX), entries)
    assert out.tolist() == [1.0, 7.0, 7.0, 7.0]


def test_float64_to_float32_matches_numpy():
    rng = np.random.default_rng(5)
    arr = np.concatenate([rng.standard_normal(997) * 1e30, [np.inf, -np.inf, np.nan, 3.4028235e38, 1e-50, -0.0]])
    out = np.empty(arr.size, dtype="float32")
    cast_into(arr, out, "nearest-even", None)
    np.testing.assert_array_equal(out, arr.astype("float32"))
