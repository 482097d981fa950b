"""Integer-to-float and float-to-float conversions through both entry points, against the exact
model of float_model (and NumPy's astype for nearest-even): every one of the 33 pairs under every
rounding mode and out-of-range setting, bit patterns compared exactly, the failing narrowings with
their texts and what cast_array_into wrote before the failure, the scalar map's NaN, zero and
infinity rules, and the arrays the drivers accept or refuse."""
import math
import re
import sys

import numpy as np
import pytest

from call_support import ROUNDING_MODES, Hook, cast, cast_into
from driver_support import OUT_OF_RANGE, out_of_range_text
from float_model import FORMATS, ModelError, bits_of, convert, float64_bits, float64_from_bits, mismatches, python_value
from float_target_support import (PAIRS, filled, infinity_bits, is_nan, may_write_all_before_failing, parse_entries,
                                  sentinel_bits, split)
from float_target_values import float16_grid, float_from_bits, seed, values_for

IS_PYPY = sys.implementation.name == "pypy"
needs_refcounts = pytest.mark.skipif(IS_PYPY, reason="PyPy has no meaningful reference counts")

NARROWING = [("float32", "float16"), ("float64", "float16"), ("float64", "float32")]
PREFIX = 16  # elements before a failing one: whole vector blocks at every width
LAYOUT_ERROR = "Output array must be row-major (C-contiguous) and writeable"
TYPED_ARRAY_ERROR = "'{}' object cannot be converted to 'PyArray<T, D>'"
ENTRIES_ERROR = "scalar_map_entries must be a dict or an iterable of (source, target) pairs"

# Scalar-map targets whose every bit must arrive: quiet NaNs with payloads of either sign (the top
# payload bits survive in every target type, the low ones only in float64) and a signalling NaN.
NAN_TARGET = float64_from_bits(0x7FF8000000000000 | (0x2AB << 42) | 0x12345)
NEGATIVE_NAN_TARGET = float64_from_bits(0xFFF8000000000000 | (0x355 << 42) | 0x777)
SIGNALLING_TARGET = float64_from_bits(0x7FF0000000000001)


class MyArray(np.ndarray):
    pass


def check_failures(values, src, dst, mode, out_of_range, expected, failing, entries=None):
    """Each failing value after PREFIX converting ones and before three more: both functions
    raise its text, and cast_array_into has written exactly the elements before it."""
    plain = [i for i in expected if not is_nan(values[i])]
    prefix = [plain[j * 7 % len(plain)] for j in range(PREFIX)]
    tail = plain[-3:]
    parsed = parse_entries(entries or [], src, dst)
    for i, text in failing:
        bad = values[prefix + [i] + tail]
        with pytest.raises(ValueError) as alloc_error:
            cast(bad, dst, mode, out_of_range, entries)
        assert str(alloc_error.value) == text
        out = filled(bad.shape, dst)
        with pytest.raises(ValueError) as into_error:
            cast_into(bad, out, mode, out_of_range, entries)
        assert str(into_error.value) == text
        written = [expected[j] for j in prefix]
        outcomes = [written + [sentinel_bits(dst)] * 4]
        if may_write_all_before_failing(src, dst, mode, parsed):
            outcomes.append(written + [infinity_bits(dst, values[i] < 0)] + [expected[j] for j in tail])
        assert any(mismatches(out, o) == [] for o in outcomes), (mode, values[i], mismatches(out, outcomes[0]))


# --- values the issue names, with the mended results -------------------------------------------

FAILS = "fails"
STATED = [
    # (source, target, element, results for nearest-even, towards-zero, towards-positive,
    #  towards-negative, nearest-away)
    ("int64", "float32", 2**63 - 1, [2**63, 9223371487098961920, 2**63, 9223371487098961920, 2**63]),
    ("int64", "float32", 2**53 + 1, [2**53, 2**53, 9007200328482816, 2**53, 2**53]),
    ("int64", "float32", 2**53 + 2**29 - 1, [2**53, 2**53, 2**53 + 2**30, 2**53, 2**53]),
    ("int64", "float32", 2**53 + 2**29, [2**53, 2**53, 2**53 + 2**30, 2**53, 2**53 + 2**30]),
    ("int64", "float64", 2**53 + 1, [2**53, 2**53, 2**53 + 2, 2**53, 2**53 + 2]),
    ("int64", "float64", -(2**53 + 1), [-2**53, -2**53, -2**53, -2**53 - 2, -2**53 - 2]),
    ("int64", "float64", 2**63 - 1, [2**63, 9223372036854774784, 2**63, 9223372036854774784, 2**63]),
    ("int64", "float64", -2**63, [-2**63] * 5),
    ("uint64", "float64", 2**64 - 1, [2**64, 18446744073709549568, 2**64, 18446744073709549568, 2**64]),
    ("uint64", "float64", 2**63 + 1025, [2**63 + 2048, 2**63, 2**63 + 2048, 2**63, 2**63 + 2048]),
    ("uint64", "float64", 2**63, [2**63] * 5),
    ("int32", "float32", 2**24 + 1, [2**24, 2**24, 2**24 + 2, 2**24, 2**24 + 2]),
    ("int16", "float16", 2**11 + 1, [2048, 2048, 2050, 2048, 2050]),
    ("uint16", "float16", 65535, [math.inf, 65504, math.inf, 65504, math.inf]),
    ("uint16", "float16", 65519, [65504, 65504, math.inf, 65504, 65504]),
    ("int32", "float16", -10**5, [-math.inf, -65504, -65504, -math.inf, -math.inf]),
    ("uint32", "float64", 2**32 - 1, [4294967295] * 5),
    ("int8", "float32", -128, [-128] * 5),
    ("float64", "float16", 1 + 2**-11 + 2**-30, [1.0009765625, 1.0, 1.0009765625, 1.0, 1.0009765625]),
    ("float64", "float16", 65520 - 2**-10, [65504, 65504, FAILS, 65504, 65504]),
    ("float64", "float16", 65520.0, [FAILS, 65504, FAILS, 65504, FAILS]),
    ("float64", "float16", 1e5, [FAILS, 65504, FAILS, 65504, FAILS]),
    ("float32", "float16", 65520 - 2**-8, [65504, 65504, FAILS, 65504, 65504]),
    ("float32", "float16", -70000.0, [FAILS, -65504, -65504, FAILS, FAILS]),
    ("float64", "float32", 1e39, [FAILS, 3.4028234663852886e38, FAILS, 3.4028234663852886e38, FAILS]),
    ("float64", "float32", 3.4028235e38, [3.4028234663852886e38, 3.4028234663852886e38, FAILS,
                                          3.4028234663852886e38, 3.4028234663852886e38]),
    ("float64", "float32", 1 + 2**-24, [1.0, 1.0, 1.0000001192092896, 1.0, 1.0000001192092896]),
    ("float64", "float16", 2049.0, [2048, 2048, 2050, 2048, 2050]),
    ("float64", "float32", -1e-50, [-0.0, -0.0, -0.0, -2.0**-149, -0.0]),
]


# --- the model itself, against NumPy ----------------------------------------------------------

@pytest.mark.parametrize("src,dst", PAIRS)
def test_model_agrees_with_numpy_astype_under_nearest_even(src, dst):
    values = values_for(src, dst)
    with np.errstate(over="ignore", invalid="ignore"):
        reference = values.astype(dst)
    expected = [convert(x, src, dst, "nearest-even", "clamp") for x in values]
    assert mismatches(reference, expected) == []


@pytest.mark.parametrize("src,dst,x,results", STATED, ids=[f"{s}-{d}-{x}" for s, d, x, _ in STATED])
def test_model_gives_the_stated_results(src, dst, x, results):
    element = np.array(x, dtype=src)[()]
    for mode, want in zip(ROUNDING_MODES, results):
        if want == FAILS:
            with pytest.raises(ModelError):
                convert(element, src, dst, mode, None)
            assert convert(element, src, dst, mode, "clamp") == infinity_bits(dst, x < 0)
        else:
            assert convert(element, src, dst, mode, None) == bits_of(np.array(float(want), dtype=dst)), mode


# --- every pair, every mode, every out-of-range setting ---------------------------------------

@pytest.mark.parametrize("out_of_range", OUT_OF_RANGE)
@pytest.mark.parametrize("src,dst", PAIRS)
def test_pair_matches_model(src, dst, out_of_range):
    values = values_for(src, dst)
    for mode in ROUNDING_MODES:
        expected, failing = split(values, src, dst, mode, out_of_range)
        arr = values[list(expected)]
        wanted = list(expected.values())
        result = cast(arr, dst, mode, out_of_range)
        assert result.dtype == np.dtype(dst) and result.shape == arr.shape
        assert mismatches(result, wanted) == [], mode
        out = filled(arr.shape, dst)
        assert cast_into(arr, out, mode, out_of_range) is None
        assert mismatches(out, wanted) == [], mode
        if np.dtype(src).kind in "iu" or (src, dst) not in NARROWING or out_of_range == "clamp":
            assert not failing
        check_failures(values, src, dst, mode, out_of_range, expected, failing)


@pytest.mark.parametrize("src,dst", NARROWING)
@pytest.mark.parametrize("mode", ROUNDING_MODES)
def test_failures_with_a_map_take_the_element_path(src, dst, mode):
    values = values_for(src, dst)
    entries = [(0.375, 0.5)]  # matches nothing here, yet no vector conversion may run
    parsed = parse_entries(entries, src, dst)
    assert not any(python_value(x) == 0.375 for x in values)
    expected, failing = split(values, src, dst, mode, None, parsed)
    assert failing or mode == "towards-zero"
    check_failures(values, src, dst, mode, None, expected, failing, entries)


def float16_exhaustive_values(src):
    if src in ("int16", "uint16"):
        return np.arange(1 << 16, dtype=np.uint32).astype(np.uint16).view(src)
    if src == "float16":
        return np.arange(1 << 16, dtype=np.uint32).astype(np.uint16).view(np.float16)
    return float16_grid(src)


@pytest.mark.parametrize("src,dst", [("int16", "float16"), ("uint16", "float16"), ("float16", "float16"),
                                     ("float16", "float32"), ("float16", "float64"), ("float32", "float16"),
                                     ("float64", "float16")])
def test_float16_exhaustively(src, dst):
    """Every float16 pattern (or every 16-bit integer), and for the narrowings every float16
    midpoint with neighbours, in one call per function and mode."""
    values = float16_exhaustive_values(src)
    widening = np.dtype(src).kind == "f" and FORMATS[dst].precision >= FORMATS[src].precision
    # A widening (float16 to itself included) is exact, so one mode's bits serve for all five.
    modes = ROUNDING_MODES[:1] if widening else ROUNDING_MODES
    models = {}
    for mode in modes:
        expected, failing = split(values, src, dst, mode, None)
        clamped = dict(expected)
        for i, _ in failing:
            clamped[i] = convert(values[i], src, dst, mode, "clamp")
        models[mode] = (expected, [clamped[i] for i in range(len(values))])
    for mode in ROUNDING_MODES:
        expected, clamped = models.get(mode, models[modes[0]])
        result = cast(values, dst, mode, "clamp")
        assert mismatches(result, clamped) == [], mode
        if mode == "nearest-even":
            with np.errstate(over="ignore"):
                assert mismatches(values.astype(dst), clamped) == []
        arr = values[list(expected)]
        out = filled(arr.shape, dst)
        cast_into(arr, out, mode, "wrap" if mode == "towards-zero" else None)
        assert mismatches(out, list(expected.values())) == [], mode


# --- the stated results through the module ----------------------------------------------------

@pytest.mark.parametrize("src,dst,x,results", STATED, ids=[f"{s}-{d}-{x}" for s, d, x, _ in STATED])
def test_stated_results(src, dst, x, results):
    arr = np.array([x], dtype=src)
    limit = float(np.finfo(dst).max)
    for mode, want in zip(ROUNDING_MODES, results):
        if want == FAILS:
            text = out_of_range_text(float(arr[0]), -limit, limit)
            for out_of_range in (None, "wrap"):
                with pytest.raises(ValueError) as error:
                    cast(arr, dst, mode, out_of_range)
                assert str(error.value) == text
            got = cast(arr, dst, mode, "clamp")
            assert bits_of(got[0]) == infinity_bits(dst, x < 0)
            continue
        expected = bits_of(np.array(float(want), dtype=dst))
        for out_of_range in OUT_OF_RANGE:
            assert bits_of(cast(arr, dst, mode, out_of_range)[0]) == expected, (mode, out_of_range)
            out = filled(1, dst)
            cast_into(arr, out, mode, out_of_range)
            assert bits_of(out[0]) == expected


@pytest.mark.parametrize("src,dst,x,text", [
    ("float64", "float32", 1e39,
     "Value 1000000000000000000000000000000000000000 out of range [-340282346638528860000000000000000000000, "
     "340282346638528860000000000000000000000]. Set out_of_range='clamp' or out_of_range='wrap' to handle this."),
    ("float64", "float16", 100000.0,
     "Value 100000 out of range [-65504, 65504]. Set out_of_range='clamp' or out_of_range='wrap' to handle this."),
    ("float32", "float16", -70000.5,
     "Value -70000.5 out of range [-65504, 65504]. Set out_of_range='clamp' or out_of_range='wrap' to handle this."),
    ("float32", "float16", 3.4028234663852886e38,
     "Value 340282346638528860000000000000000000000 out of range [-65504, 65504]. "
     "Set out_of_range='clamp' or out_of_range='wrap' to handle this."),
])
def test_failure_texts(src, dst, x, text):
    arr = np.array([1.0, x, 2.0], dtype=src)
    for mode in ("nearest-even", "nearest-away"):
        with pytest.raises(ValueError) as error:
            cast(arr, dst, mode, None)
        assert str(error.value) == text


def test_float16_map_target_is_rounded_once():
    # 65519.999 lies below the float16 overflow threshold 65520 (its float32 image does not).
    result = cast(np.array([1, 2], dtype=np.int8), "float16", "nearest-even", None, [(1, 65519.999)])
    assert result.view(np.uint16).tolist() == [0x7BFF, 0x4000]


# --- mode strings, checked where no mode is read ------------------------------------------------

@pytest.mark.parametrize("src,dst", PAIRS)
def test_mode_strings_are_checked_even_where_unused(src, dst):
    arr = np.array([1, 2], dtype=src)
    out = filled(2, dst)
    for call in (lambda: cast(arr, dst, "nearest-even", "saturate"),
                 lambda: cast_into(arr, out, "nearest-even", "Clamp")):
        with pytest.raises(ValueError, match=r"^Unknown out_of_range mode: (saturate|Clamp)$"):
            call()
    with pytest.raises(ValueError) as error:
        cast(arr, dst, "nearest_even", None)
    assert str(error.value) == "Unknown rounding mode: nearest_even"
    assert mismatches(out, [sentinel_bits(dst)] * 2) == []


# --- the scalar map ----------------------------------------------------------------------------

def map_cases(src, dst):
    """(elements, entries as the caller gives them) for the pair."""
    if np.dtype(src).kind in "iu":
        info = np.iinfo(src)
        lo, hi = int(info.min), int(info.max)
        elements = [1, 2, 3, 4, 5, 6, 7, 8, 9, hi, lo]
        entries = [(2, NAN_TARGET), (3, -0.0), (4, math.inf), (5, -math.inf), (2, 9.0), (6, NEGATIVE_NAN_TARGET),
                   (7, 0.5), (hi, 0.25), (9, 2049.0)]
        if dst == "float64":
            entries.append((8, SIGNALLING_TARGET))
        cases = [(elements, entries)]
        if info.bits == 64:
            # Integers are compared, not their float images: 2**53 and 2**53 + 1 are apart.
            cases.append(([2**53, 2**53 + 1, 2**53 + 2], [(2**53 + 1, 0.75)]))
        return [(np.array(e, dtype=src), m) for e, m in cases]
    big = float(np.finfo(src).max)  # fails unmapped in a narrowing
    payload = float_from_bits(0x7E01 if src == "float16" else 0x7FC12345 if src == "float32" else 0x7FF8000000000123,
                              src)
    first = np.concatenate([np.array([np.nan, -np.nan, 0.0, -0.0, np.inf, -np.inf, 1.5, 2.5, big, 3.0], dtype=src),
                            payload.reshape(1)])
    first_entries = [(math.nan, -0.0), (-0.0, NAN_TARGET), (math.inf, -math.inf), (1.5, 2.0), (1.5, 3.0),
                     (math.nan, 5.0), (big, 4.0), (3.0, SIGNALLING_TARGET if dst == "float64" else NEGATIVE_NAN_TARGET)]
    second = np.array([-0.0, 0.0, -np.inf, np.inf, np.nan, -np.nan, 1.0], dtype=src)
    second_entries = [(0.0, -math.inf), (-math.inf, NEGATIVE_NAN_TARGET), (2.0, 1.0)]
    only_nan = values_for(src, dst)
    only_nan = only_nan[[i for i, x in enumerate(only_nan) if is_nan(x) or abs(x) <= 60000]]
    return [(first, first_entries), (second, second_entries), (only_nan, [(math.nan, 1.0)])]


@pytest.mark.parametrize("src,dst", PAIRS)
def test_scalar_map(src, dst):
    for elements, entries in map_cases(src, dst):
        parsed = parse_entries(entries, src, dst)
        for mode in ROUNDING_MODES:
            expected = [convert(x, src, dst, mode, None, parsed) for x in elements]
            result = cast(elements, dst, mode, None, entries)
            assert mismatches(result, expected) == [], (mode, entries)
            out = filled(elements.shape, dst)
            cast_into(elements, out, mode, None, entries)
            assert mismatches(out, expected) == [], (mode, entries)


@pytest.mark.parametrize("src,dst", [("int32", "float64"), ("int8", "float16"), ("uint64", "float32"),
                                     ("float32", "float32"), ("float64", "float64"), ("float16", "float16"),
                                     ("float64", "float32")])
def test_map_hit_stores_the_targets_bits(src, dst):
    fmt = FORMATS[dst]
    arr = np.array([1, 2, 3, 4], dtype=src)
    entries = [(1, NAN_TARGET), (2, NEGATIVE_NAN_TARGET), (3, -0.0), (4, -math.inf)]
    got = cast(arr, dst, "towards-zero", None, entries).view(fmt.uint).tolist()
    shift = 53 - fmt.precision
    if dst == "float64":
        assert got[:2] == [float64_bits(NAN_TARGET), float64_bits(NEGATIVE_NAN_TARGET)]
    else:
        # The map holds the quieted NaN with the top payload bits, as the target type stores it.
        assert got[:2] == [fmt.inf_bits | ((float64_bits(NAN_TARGET) >> shift) & (fmt.quiet_bit * 2 - 1)),
                           fmt.sign_bit | fmt.inf_bits | ((float64_bits(NEGATIVE_NAN_TARGET) >> shift)
                                                          & (fmt.quiet_bit * 2 - 1))]
    assert got[2:] == [fmt.sign_bit, fmt.sign_bit | fmt.inf_bits]


# --- shapes and lengths --------------------------------------------------------------------------

def one_element(src):
    return 2049 if np.dtype(src).itemsize > 1 and np.dtype(src).kind in "iu" else 101 if np.dtype(src).kind in "iu" \
        else 2049.0


@pytest.mark.parametrize("src,dst", PAIRS)
def test_zero_dimensional(src, dst):
    arr = np.array(one_element(src), dtype=src)
    for mode in ROUNDING_MODES:
        expected = convert(arr[()], src, dst, mode, None)
        result = cast(arr, dst, mode, None)
        assert result.shape == () and result.dtype == np.dtype(dst)
        assert mismatches(result, [expected]) == []
        out = filled((), dst)
        assert cast_into(arr, out, mode, None) is None
        assert mismatches(out, [expected]) == []
    entries = [(one_element(src), -0.5)]
    assert mismatches(cast(arr, dst, "towards-zero", None, entries), [bits_of(np.array(-0.5, dtype=dst))]) == []
    if (src, dst) in NARROWING:
        big = np.array(np.finfo(src).max, dtype=src)
        out = filled((), dst)
        with pytest.raises(ValueError, match="^Value .* out of range"):
            cast_into(big, out, "towards-positive", None)
        assert mismatches(out, [sentinel_bits(dst)]) == []
        with pytest.raises(ValueError, match="^Value .* out of range"):
            cast(big, dst, "nearest-even", "wrap")


@pytest.mark.parametrize("shape", [(0,), (3, 0), (0, 2, 0)])
@pytest.mark.parametrize("src,dst", PAIRS)
def test_extent_zero(src, dst, shape):
    arr = np.zeros(shape, dtype=src)
    for entries in (None, [(1, 2.0)]):
        result = cast(arr, dst, "towards-positive", None, entries)
        assert result.shape == shape and result.dtype == np.dtype(dst)
    read_only = np.zeros(shape, dtype=dst)
    read_only.flags.writeable = False
    assert cast_into(arr, read_only, "nearest-even", None) is None  # nothing to write, so no layout test
    assert cast_into(arr, np.zeros(shape[::-1], dtype=dst).T, "nearest-even", "clamp") is None
    with pytest.raises(TypeError, match=f"^{re.escape(ENTRIES_ERROR)}$"):
        cast(arr, dst, "nearest-even", None, 5)
    with pytest.raises(TypeError, match="^scalar_map_entries must be"):
        cast_into(arr, read_only, "nearest-even", None, 5)
    # The element type of `out` is still checked.
    swapped = np.zeros(shape, dtype=np.dtype(dst).newbyteorder())
    with pytest.raises(TypeError) as error:
        cast_into(arr, swapped, "nearest-even", None)
    assert str(error.value) == TYPED_ARRAY_ERROR.format("ndarray")


@pytest.mark.parametrize("n", [1, 7, 8, 9, 16, 17, 33])
@pytest.mark.parametrize("src,dst", PAIRS)
def test_lengths_and_block_tails(src, dst, n):
    values = values_for(src, dst)
    rng = np.random.default_rng(seed(src, dst) + n)
    arr = values[rng.integers(0, len(values), size=n)]
    entries = [(python_value(arr[n // 2]) if not is_nan(arr[n // 2]) else math.nan, 0.5)]
    for map_entries in (None, entries):
        parsed = parse_entries(map_entries or [], src, dst)
        for mode in ROUNDING_MODES:
            expected = [convert(x, src, dst, mode, "clamp", parsed) for x in arr]
            assert mismatches(cast(arr, dst, mode, "clamp", map_entries), expected) == [], mode
            # Written into the middle of a larger buffer: nothing beyond the n elements is touched.
            buffer = filled(n + 4, dst)
            assert cast_into(arr, buffer[2:2 + n], mode, "clamp", map_entries) is None
            assert mismatches(buffer, [sentinel_bits(dst)] * 2 + expected + [sentinel_bits(dst)] * 2) == [], mode


@pytest.mark.parametrize("n", [1, 7, 9, 17])
@pytest.mark.parametrize("src,dst", NARROWING)
def test_failure_at_the_end_of_a_block_tail(src, dst, n):
    arr = np.linspace(-3, 3, n).astype(src)
    arr[-1] = np.finfo(src).max
    text = out_of_range_text(float(arr[-1]), -float(np.finfo(dst).max), float(np.finfo(dst).max))
    for mode in ("nearest-even", "towards-positive"):
        expected = [convert(x, src, dst, mode, None) for x in arr[:-1]]
        out = filled(n, dst)
        with pytest.raises(ValueError) as error:
            cast_into(arr, out, mode, None)
        assert str(error.value) == text
        outcomes = [expected + [sentinel_bits(dst)]]
        if may_write_all_before_failing(src, dst, mode, []):
            outcomes.append(expected + [infinity_bits(dst, False)])
        assert any(mismatches(out, o) == [] for o in outcomes), mode


# --- arrays the drivers accept and refuse ---------------------------------------------------------

@pytest.mark.parametrize("src,dst", PAIRS)
def test_subclasses(src, dst):
    arr = np.array([[1, 2, 3], [4, 5, 100]], dtype=src).view(MyArray)
    expected = [convert(x, src, dst, "towards-negative", None) for x in np.asarray(arr).ravel()]
    result = cast(arr, dst, "towards-negative", None)
    assert type(result) is np.ndarray and result.shape == (2, 3) and result.flags.owndata
    assert not np.shares_memory(result, arr)
    assert mismatches(result, expected) == []
    out = filled((2, 3), dst).view(MyArray)
    assert cast_into(arr, out, "towards-negative", None) is None
    assert type(out) is MyArray and mismatches(np.asarray(out), expected) == []


def rejected_outs(dst):
    read_only = filled((4, 6), dst)
    read_only.flags.writeable = False
    swapped = filled((4, 6), dst).astype(np.dtype(dst).newbyteorder())
    return {
        "read-only": (read_only, ValueError, LAYOUT_ERROR),
        "transposed": (filled((6, 4), dst).T, ValueError, LAYOUT_ERROR),
        "every second": (filled((4, 12), dst)[:, ::2], ValueError, LAYOUT_ERROR),
        "fortran": (np.asfortranarray(filled((4, 6), dst)), ValueError, LAYOUT_ERROR),
        "byte-swapped": (swapped, TypeError, TYPED_ARRAY_ERROR.format("ndarray")),
        "byte-swapped subclass": (swapped.view(MyArray), TypeError, TYPED_ARRAY_ERROR.format("MyArray")),
    }


@pytest.mark.parametrize("kind", list(rejected_outs("float32")))
@pytest.mark.parametrize("src,dst", PAIRS)
def test_rejected_out_is_left_untouched(src, dst, kind):
    out, error_type, text = rejected_outs(dst)[kind]
    before = out.copy()
    arr = np.ones((4, 6), dtype=src)
    with pytest.raises(error_type) as error:
        cast_into(arr, out, "nearest-even", None)
    assert str(error.value) == text
    assert np.asarray(out).tobytes() == np.asarray(before).tobytes()
    # A bad map is reported first.
    with pytest.raises(TypeError, match="^scalar_map_entries must be"):
        cast_into(arr, out, "nearest-even", None, 2.5)


def unaligned(dtype, values):
    dtype = np.dtype(dtype)
    raw = np.zeros(len(values) * dtype.itemsize + 1, dtype=np.uint8)
    view = raw[1:].view(dtype)
    view[...] = values
    assert not view.flags.aligned
    return view


@pytest.mark.parametrize("src,dst", [("int32", "float32"), ("int16", "float64"), ("uint64", "float16"),
                                     ("int64", "float64"), ("float64", "float32"), ("float16", "float32"),
                                     ("float32", "float32"), ("float64", "float16"), ("float16", "float16")])
def test_unaligned_input_and_output(src, dst):
    values = np.linspace(-2000, 3000, 37) if np.dtype(src).kind != "u" else np.linspace(0, 5000, 37)
    aligned = values.astype(src)
    arr = unaligned(src, aligned)
    for mode, entries in (("nearest-even", None), ("towards-positive", None),
                          ("nearest-even", [(python_value(aligned[3]), 0.5)])):
        expected = cast(aligned, dst, mode, None, entries).tobytes()
        assert cast(arr, dst, mode, None, entries).tobytes() == expected
        out = unaligned(dst, np.zeros(len(values)))
        cast_into(arr, out, mode, None, entries)
        assert out.tobytes() == expected


def outcome(call):
    try:
        call()
    except ValueError as error:
        return str(error)
    return None


@pytest.mark.parametrize("src,dst,offset", [("int32", "float32", 0), ("int16", "float64", 3), ("float64", "float32", 0),
                                            ("float64", "float32", 5), ("float32", "float32", 4),
                                            ("float64", "float64", 0), ("float16", "float64", 2),
                                            ("float32", "float16", 1), ("uint8", "float16", 1)])
@pytest.mark.parametrize("entries", [None, [(3, 0.5)]])
def test_overlapping_input_and_output_convert_as_if_apart(src, dst, offset, entries):
    n = 40
    raw = np.zeros(n * 16, dtype=np.uint8)
    arr = raw[:n * np.dtype(src).itemsize].view(src)
    arr[...] = np.arange(n) * 3 - (40 if np.dtype(src).kind != "u" else 0)
    if np.dtype(src).kind == "f":
        arr[7] = np.finfo(src).max  # fails in the narrowings
    start = offset * np.dtype(dst).itemsize
    out = raw[start:start + n * np.dtype(dst).itemsize].view(dst)
    assert np.shares_memory(arr, out)
    arr_copy, out_copy = arr.copy(), out.copy()
    for mode in ("nearest-even", "towards-zero"):
        arr_copy[...], out_copy[...] = arr, out  # the call before may have changed both
        expected = outcome(lambda: cast_into(arr_copy, out_copy, mode, None, entries))
        assert outcome(lambda: cast_into(arr, out, mode, None, entries)) == expected
        assert out.tobytes() == out_copy.tobytes()


@pytest.mark.parametrize("src,dst", [("int32", "float32"), ("int16", "float64"), ("float64", "float32"),
                                     ("float32", "float32"), ("float16", "float16")])
def test_input_is_taken_after_the_map_is_read(src, dst):
    arr = np.arange(1, 5, dtype=src)
    grow = Hook(2, lambda: arr.resize((50000,), refcheck=False))
    out = filled(4, dst)
    cast_into(arr, out, "nearest-even", None, [(grow, 20.0)])
    assert out.astype(np.float64).tolist() == [1.0, 20.0, 3.0, 4.0]
    arr2 = np.arange(1, 9, dtype=src)
    shrink = Hook(3, lambda: arr2.resize((2,), refcheck=False))
    out2 = filled(8, dst)
    cast_into(arr2, out2, "nearest-even", None, [(shrink, 30.0)])
    assert mismatches(out2, [bits_of(np.array(v, dtype=dst)) for v in (1, 2)] + [sentinel_bits(dst)] * 6) == []


def ref_paths():
    readonly = np.zeros(6, dtype=np.float32)
    readonly.flags.writeable = False
    return [
        ("engine", np.arange(6, dtype=np.int32), np.zeros(6, dtype=np.float16), [(1, 2.0)]),
        ("direct", np.arange(6, dtype=np.int16), np.zeros(6, dtype=np.float64), [(1, math.nan)]),
        ("float16 copy", np.arange(6, dtype=np.float16), np.zeros(6, dtype=np.float16), [(1.0, 2.0)]),
        ("float copy", np.arange(6, dtype=np.float32), np.zeros(6, dtype=np.float32), [(math.nan, 2.0)]),
        ("narrowing", np.arange(6, dtype=np.float64), np.zeros(6, dtype=np.float32), [(1.0, 2.0)]),
        ("failure", np.array([1.0, 1e300]), np.zeros(2, dtype=np.float32), [(1.0, 2.0)]),
        ("failure, no map", np.array([1.0, 1e300]), np.zeros(2, dtype=np.float32), []),
        ("map error", np.arange(6, dtype=np.int64), np.zeros(6, dtype=np.float64), [(1, "x")]),
        ("map shape", np.arange(6, dtype=np.float64), np.zeros(6, dtype=np.float16), [(1.0,)]),
        ("out dtype", np.arange(6, dtype=np.uint8), np.zeros(6, dtype=">f4"), [(1, 2.0)]),
        ("out layout", np.arange(6, dtype=np.float16), readonly, [(1.0, 2.0)]),
        ("empty", np.zeros((2, 0), dtype=np.uint32), np.zeros((2, 0), dtype=np.float32), [(1, 2.0)]),
    ]


@needs_refcounts
@pytest.mark.parametrize("path", range(len(ref_paths())), ids=[p[0] for p in ref_paths()])
def test_references_are_given_back(path):
    _, arr, out, entries = ref_paths()[path]
    values = [v for entry in entries for v in entry]
    counts = [sys.getrefcount(o) for o in [arr, out, entries, *values]]
    for mode in ROUNDING_MODES:
        try:
            cast_into(arr, out, mode, None, entries)
        except (ValueError, TypeError):
            pass
        try:
            result = cast(arr, out.dtype.name, mode, None, entries)
            assert sys.getrefcount(result) == 2
            del result
        except (ValueError, TypeError):
            pass
    assert [sys.getrefcount(o) for o in [arr, out, entries, *values]] == counts
