"""Which Python objects each element type takes as a scalar-map value, and which value each of
them stands for. A source value is observed by the array element it substitutes, a target
value by what it writes."""
import enum
import math
from decimal import Decimal
from fractions import Fraction

import numpy as np
import pytest

import _quintrel
from scalar_map_support import cast, raised, source_message, target_message

INT_RANGES = {
    "int8": (-128, 127),
    "int16": (-32768, 32767),
    "int32": (-2**31, 2**31 - 1),
    "int64": (-2**63, 2**63 - 1),
    "uint8": (0, 255),
    "uint16": (0, 65535),
    "uint32": (0, 2**32 - 1),
    "uint64": (0, 2**64 - 1),
}
INT_TYPES = list(INT_RANGES)
SIGNED_TYPES = [t for t in INT_TYPES if t.startswith("int")]
UNSIGNED_TYPES = [t for t in INT_TYPES if t.startswith("uint")]
FLOAT_TYPES = ["float16", "float32", "float64"]


def partner(dtype):
    """A target for `dtype` as a source, converted under clamp: int8, or uint8 for int8."""
    return "uint8" if dtype == "int8" else "int8"


def bounds_and_beyond():
    for dtype, (lo, hi) in INT_RANGES.items():
        yield dtype, lo, hi


@pytest.mark.parametrize("dtype, lo, hi", list(bounds_and_beyond()))
def test_integer_bounds_convert_as_sources(dtype, lo, hi):
    assert cast([lo, 1, hi], dtype, partner(dtype), [(lo, 7), (hi, 9)]) == [7, 1, 9]


@pytest.mark.parametrize("dtype, lo, hi", list(bounds_and_beyond()))
def test_integer_bounds_convert_as_targets(dtype, lo, hi):
    assert cast([1, 2, 3], "int8", dtype, [(1, lo), (3, hi)]) == [lo, 2, hi]


@pytest.mark.parametrize("dtype, value", [(t, v) for t, (lo, hi) in INT_RANGES.items() for v in (lo - 1, hi + 1)])
def test_one_past_each_integer_bound_fails(dtype, value):
    exc = raised(lambda: cast([1], dtype, partner(dtype), [(value, 1)]))
    assert type(exc) is TypeError and str(exc) == source_message(str(value), dtype)
    # The overflow is dropped, not chained.
    assert exc.__cause__ is None and exc.__context__ is None

    exc = raised(lambda: cast([1], "int8", dtype, {1: value}))
    assert type(exc) is TypeError and str(exc) == target_message(str(value), dtype)
    assert exc.__cause__ is None and exc.__context__ is None


@pytest.mark.parametrize("dtype", SIGNED_TYPES)
def test_minus_one_is_a_value_for_signed_types(dtype):
    # -1 is also the failure sentinel of the interpreter's conversion.
    assert cast([-1, 1], dtype, partner(dtype), [(-1, 5)]) == [5, 1]
    assert cast([1, 2], "int8", dtype, [(1, -1)]) == [-1, 2]


@pytest.mark.parametrize("dtype", UNSIGNED_TYPES)
def test_minus_one_fails_for_unsigned_types(dtype):
    exc = raised(lambda: cast([1], dtype, partner(dtype), [(-1, 5)]))
    assert str(exc) == source_message("-1", dtype)


def test_uint64_all_ones_is_a_value():
    # All 64 bits set is the sentinel of the unsigned conversion.
    assert cast([2**64 - 1, 1], "uint64", "int64", [(2**64 - 1, 5)], out_of_range="wrap") == [5, 1]


class Colour(enum.IntEnum):
    RED = 3


@pytest.mark.parametrize("dtype", INT_TYPES)
def test_bools_and_int_subclasses_are_integers(dtype):
    assert cast([0, 1, 3], dtype, partner(dtype), [(True, 7), (False, 8), (Colour.RED, 9)]) == [8, 7, 9]
    assert cast([1, 2, 3], "int8", dtype, [(1, True), (2, False), (3, Colour.RED)]) == [1, 0, 3]


@pytest.mark.parametrize("dtype", FLOAT_TYPES)
def test_bools_are_one_and_zero_for_float_sources(dtype):
    assert cast([0.0, 1.0, 2.0], dtype, "int8", [(True, 7), (False, 8)]) == [8, 7, 2]


class Index:
    """Not an int, but has __index__."""

    def __init__(self, value):
        self.value = value

    def __index__(self):
        return self.value

    def __repr__(self):
        return f"Index({self.value})"


class Floaty:
    """Not a number, but has __float__."""

    def __init__(self, value):
        self.value = value

    def __float__(self):
        return self.value

    def __repr__(self):
        return f"Floaty({self.value})"


@pytest.mark.parametrize("value, expected", [
    (np.uint64(2**64 - 1), 2**64 - 1),
    (np.int8(3), 3),
    (np.uint8(200), 200),
    (Index(2**63), 2**63),
    (Index(0), 0),
], ids=["np.uint64-max", "np.int8", "np.uint8", "index-2**63", "index-0"])
def test_uint64_takes_objects_with_index(value, expected):
    assert cast([expected, 1], "uint64", "int64", [(value, 5)], out_of_range="wrap") == [5, 1]
    assert cast([1, 2], "int8", "uint64", [(1, value)]) == [expected, 2]


@pytest.mark.parametrize("value", [1.0, np.float64(1.0), Floaty(1.0), "1", None, Index(-1), Index(2**64)],
                         ids=["float", "np.float64", "__float__", "str", "None", "index-negative", "index-2**64"])
def test_uint64_refuses_objects_without_a_fitting_index(value):
    exc = raised(lambda: cast([1], "uint64", "int64", [(value, 5)]))
    assert type(exc) is TypeError and str(exc) == source_message(repr(value), "uint64")
    exc = raised(lambda: cast([1], "int8", "uint64", [(1, value)]))
    assert type(exc) is TypeError and str(exc) == target_message(repr(value), "uint64")


# Numbers that are no integers, whole or not: an integer element takes only what has __index__,
# on every interpreter (a fallback to __int__ would read 1.9 as 1 and map an element the caller
# never named).
NOT_INDEXES = [1.9, 1.0, np.float64(7.9), np.float64(7.0), np.float32(1.9), np.float16(2.0),
               Decimal("2"), Decimal("2.5"), Fraction(3, 2), Fraction(4, 2)]


@pytest.mark.parametrize("dtype", INT_TYPES)
@pytest.mark.parametrize("value", NOT_INDEXES, ids=repr)
def test_numbers_without_index_are_no_integers(dtype, value):
    # The elements hold the value's truncation too, so a value read by truncating would map one.
    elements = [1, 2, 7]
    exc = raised(lambda: cast(elements, dtype, partner(dtype), [(value, 5)]))
    assert type(exc) is TypeError and str(exc) == source_message(repr(value), dtype)
    exc = raised(lambda: cast(elements, "int8", dtype, [(2, value)]))
    assert type(exc) is TypeError and str(exc) == target_message(repr(value), dtype)


@pytest.mark.parametrize("dtype", INT_TYPES)
def test_objects_with_index_are_integers(dtype):
    keys = [(np.int16(2), 7), (True, 8), (Index(3), 9), (np.uint8(0), 6)]
    assert cast([0, 1, 2, 3, 4], dtype, partner(dtype), keys) == [6, 8, 7, 9, 4]
    values = [(1, np.int16(2)), (2, True), (3, Index(4))]
    assert cast([1, 2, 3, 5], "int8", dtype, values) == [2, 1, 4, 5]


class RaisingIndex:
    def __index__(self):
        raise ArithmeticError("no index today")

    def __repr__(self):
        return "RaisingIndex()"


@pytest.mark.parametrize("dtype", INT_TYPES)
def test_a_failing_index_gives_way_to_the_value_error(dtype):
    exc = raised(lambda: cast([1], dtype, partner(dtype), [(RaisingIndex(), 5)]))
    assert type(exc) is TypeError and str(exc) == source_message("RaisingIndex()", dtype)


@pytest.mark.parametrize("dtype", INT_TYPES + FLOAT_TYPES)
def test_none_and_text_fail_for_every_source_type(dtype):
    target = partner(dtype) if dtype in INT_RANGES else "int8"
    for value in (None, "1", b"1"):
        exc = raised(lambda: cast([1], dtype, target, [(value, 5)]))
        assert type(exc) is TypeError and str(exc) == source_message(repr(value), dtype)


# Floating sources ------------------------------------------------------------------------------

@pytest.mark.parametrize("dtype", FLOAT_TYPES)
def test_special_float_sources(dtype):
    inf = math.inf
    elements = [-1.0, inf, -inf, math.nan, 2.0]
    entries = [(-1.0, 1), (inf, 2), (-inf, 3), (math.nan, 4), (Floaty(2.0), 5)]
    assert cast(elements, dtype, "int8", entries) == [1, 2, 3, 4, 5]


@pytest.mark.parametrize("dtype", FLOAT_TYPES)
def test_ints_beyond_binary64_fail_for_float_sources(dtype):
    exc = raised(lambda: cast([1.0], dtype, "int8", [(10**400, 5)]))
    assert type(exc) is TypeError and str(exc) == source_message(str(10**400), dtype)
    # A float of nearly that size is a value (an infinity below float64).
    assert cast([rounded_like_the_module(1e300, dtype), 1.0], dtype, "int8", [(1e300, 5)]) == [5, 1]


def rounded_like_the_module(value, dtype):
    """The element a Python float stands for: the binary64 value rounded once to nearest, ties to
    even, which NumPy's own conversions of a float64 do (float16 included)."""
    with np.errstate(over="ignore"):
        return np.dtype(dtype).type(np.float64(value))


FLOAT_SOURCE_CASES = [
    ("float32", 0.1), ("float32", 1e300), ("float32", -1e300), ("float32", 3.4028235677973366e38),
    ("float32", float(np.nextafter(3.4028235677973366e38, 0))), ("float32", 1e-50), ("float32", -1e-50),
    ("float32", 1 + 2**-24), ("float32", 1 + 2**-24 + 2**-60),
    ("float16", 65519.0), ("float16", 65520.0), ("float16", 65519.999), ("float16", 1e5), ("float16", -1e5),
    ("float16", 2.0**-25), ("float16", float(np.nextafter(2.0**-25, 1))), ("float16", 2.0**-25 + 2.0**-48),
    ("float16", 1 + 2**-11 + 2**-40), ("float16", 1 + 2**-11 + 2**-30), ("float16", 0.1), ("float16", 1e-300),
    ("float64", 0.1), ("float64", 5e-324),
]


@pytest.mark.parametrize("dtype, value", FLOAT_SOURCE_CASES)
def test_float_sources_round_once(dtype, value):
    expected = rounded_like_the_module(value, dtype)
    with np.errstate(over="ignore"):
        through_binary32 = np.dtype(dtype).type(np.float32(value))
    elements = [expected, through_binary32]
    mapped = cast(elements, dtype, "int8", [(value, 99)])
    assert mapped[0] == 99
    if through_binary32 != expected and not (math.isnan(expected) and math.isnan(through_binary32)):
        # The element that two roundings would give is not matched.
        assert mapped[1] != 99


def test_float16_rounds_once():
    # 1 + 2**-11 + 2**-40 lies just above the binary16 midpoint 1 + 2**-11, so it rounds up; by way
    # of binary32 it would land on the midpoint first and go to the even 1.0.
    assert cast([1.0, 1.0009765625], "float16", "int8", [(1 + 2**-11 + 2**-40, 9)]) == [1, 9]
    # Just below 65520 stays finite: 65504, not the infinity that binary32's 65520 would give.
    assert cast([65504.0, 1.0], "float16", "int8", [(65519.999, 9)]) == [9, 1]


@pytest.mark.parametrize("dtype", ["float16", "float32"])
def test_large_sources_become_infinities_with_their_sign(dtype):
    assert cast([math.inf, -math.inf, 1.0], dtype, "int8", [(1e300, 1), (-1e300, 2)]) == [1, 2, 1]


# Floating targets (reached through integer-to-float pairs) -------------------------------------



@pytest.mark.parametrize("dtype", FLOAT_TYPES)
def test_float_targets_round_once(dtype):
    values = [0.1, 1e300, -1e300, 1 + 2**-11 + 2**-40, 65519.999, -0.0, 2.0**-25, True, Floaty(2.5), -1.0]
    entries = [(i + 1, v) for i, v in enumerate(values)]
    got = cast(list(range(1, len(values) + 1)), "int8", dtype, entries)
    for value, out in zip(values, got):
        want = rounded_like_the_module(float(value), dtype)
        assert np.array([out], dtype=dtype).tobytes() == np.array([want], dtype=dtype).tobytes()


@pytest.mark.parametrize("dtype", FLOAT_TYPES)
def test_nan_targets_are_quiet_nans_with_their_sign(dtype):
    out = cast([1, 2], "int8", dtype, [(1, math.nan), (2, -math.nan)])
    assert math.isnan(out[0]) and math.isnan(out[1])
    assert math.copysign(1.0, out[0]) == 1.0 and math.copysign(1.0, out[1]) == -1.0


@pytest.mark.parametrize("dtype", FLOAT_TYPES)
def test_float_targets_refuse_what_the_interpreter_refuses(dtype):
    with pytest.raises(TypeError) as info:  # anything else, NotImplementedError too, goes through
        cast([1], "int8", dtype, [(1, 10**400)])
    assert type(info.value) is TypeError and str(info.value) == target_message(str(10**400), dtype)
