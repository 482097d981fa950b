"""Integers beyond 2^53 as scalar-map keys of a float32 source and values of a float32 target:
each is rounded once, from its exact value, to the nearest float32, ties to even. Their binary64
is itself rounded, and rounding that again lands on the wrong side of a float32 halfway point
wherever the first rounding reaches the halfway point itself. The expected float32 is found by
exact distances to the candidates, as Fractions, never through the module's own road."""
import enum
import math
from fractions import Fraction

import numpy as np
import pytest
from hypothesis import given, settings, strategies as st

from scalar_map_support import cast, raised, target_message

F32_MAX = int(np.finfo(np.float32).max)  # (2^24 - 1) * 2^104
OVERFLOW_HALFWAY = 2**128 - 2**103  # halfway from F32_MAX to 2^128: at or past it, the infinity


def exact_value(f):
    """A float32 as a Fraction, an infinity as 2^128 with its sign (the value it stands for when
    the rounding overflows)."""
    if np.isinf(f):
        return Fraction(int(math.copysign(2**128, f)))
    return Fraction(float(f))


def bits(f):
    return int(np.array(f, dtype=np.float32).view(np.uint32))


def through_binary64(x):
    """Two roundings: x to binary64 (Python's float, exact rounding), then to float32."""
    with np.errstate(over="ignore"):
        return np.float32(float(x))


def step_down(f):
    with np.errstate(over="ignore"):
        return np.nextafter(f, np.float32(-np.inf))


def step_up(f):
    with np.errstate(over="ignore"):
        return np.nextafter(f, np.float32(np.inf))


def is_odd(f):
    return bits(f) & 1


def nearest_float32(x):
    """The float32 nearest to the integer x, ties to the even significand. A first guess through
    binary64 is at most one float32 step off; of it and its two neighbours, the nearest by exact
    distance wins, and of two equally near, the even one (the infinity counts as the even
    2^128, so that the halfway point past F32_MAX overflows)."""
    guess = through_binary64(x)
    around = {step_down(guess), guess, step_up(guess)}
    return min(around, key=lambda f: (abs(exact_value(f) - x), is_odd(f)))


def halfway_points():
    """Halfway points between float32 neighbours m * 2^k and (m + 1) * 2^k, for even and odd m,
    where binary64 is no longer exact, and the largest ones below the overflow."""
    for k in (31, 36, 40, 41, 64, 80, 103):
        for m in (2**23, 2**23 + 1, 2**24 - 2, 2**24 - 1, 0xABCDEF):
            if k == 103 and m == 2**24 - 1:
                continue  # (2^24 - 1) * 2^103 + 2^102 would lie past the overflow halfway point
            yield m * 2**k + 2**(k - 1)


def table():
    """Integers at, beside and one step of binary64 away from float32 halfway points, both signs,
    near the overflow, at the ends of int64 and uint64, and at the powers of two where the
    exact reading changes its width."""
    cases = [2**60 + 2**36 + 1]
    for h in halfway_points():
        # One binary64 step of h: the distance binary64 rounds to h from, on either side.
        step = 2**max(0, h.bit_length() - 53)
        cases += [h, h - 1, h + 1, h - step // 2, h + step // 2, h - step, h + step]
    cases += [OVERFLOW_HALFWAY - 1, OVERFLOW_HALFWAY, OVERFLOW_HALFWAY + 1, F32_MAX, F32_MAX + 1, 2**128 - 1, 2**128,
              2**128 + 1, 2**200 + 1]
    cases += [2**53, 2**53 + 1, 2**53 + 3, 2**63 - 1, 2**63, 2**63 + 1, 2**64 - 1, 2**64, 2**64 + 1,
              2**64 + 2**40 + 1, 2**65 - 1, 2**65 + 2**41 + 1, 2**127 - 1, 2**127 + 2**103 + 1]
    return sorted({s * x for x in cases for s in (1, -1)}, key=lambda x: (abs(x), x))


TABLE = table()


def test_the_table_holds_integers_that_binary64_rounds_to_the_wrong_float32():
    # Without these, the tests below could not tell one rounding from two.
    wrong = [x for x in TABLE if bits(through_binary64(x)) != bits(nearest_float32(x))]
    assert len(wrong) >= 40
    assert {x > 0 for x in wrong} == {True, False}
    assert any(abs(x) > 2**64 for x in wrong) and any(abs(x) < 2**64 for x in wrong)
    assert OVERFLOW_HALFWAY - 1 in wrong
    # The integer that first showed it: 2^60 + 2^37, not the 2^60 of two roundings.
    assert bits(nearest_float32(2**60 + 2**36 + 1)) == 0x5d800001


def test_integer_values_are_rounded_once():
    # All the table in one call: element i takes the table's i-th integer.
    elements = list(range(len(TABLE)))
    out = cast(elements, "int16", "float32", list(zip(elements, TABLE)))
    got = [bits(v) for v in out]
    assert got == [bits(nearest_float32(x)) for x in TABLE]


@pytest.mark.parametrize("x", TABLE, ids=hex)
def test_integer_keys_match_their_nearest_float32_alone(x):
    nearest = nearest_float32(x)
    neighbours = [step_down(nearest), step_up(nearest)]
    elements = [nearest] + [f for f in neighbours if f != nearest]
    # float32 -> int8 under clamp writes -128 or 127 for every element the key misses.
    assert cast(elements, "float32", "int8", [(x, 9)]) == [9] + [127 if f > 0 else -128 for f in elements[1:]]


def numpy_scalars():
    """The 64-bit NumPy integer scalars of the table (np.int64 and np.longlong are two types, as
    are np.uint64 and np.ulonglong), with the ends of both ranges."""
    signed = [x for x in TABLE if -2**63 <= x < 2**63] + [-2**63, -2**63 + 1]
    unsigned = [x for x in TABLE if 0 <= x < 2**64]
    return ([t(x) for t in (np.int64, np.longlong) for x in signed]
            + [t(x) for t in (np.uint64, np.ulonglong) for x in unsigned])


NUMPY_SCALARS = numpy_scalars()


def test_numpy_integer_scalars_are_rounded_once():
    assert {type(v) for v in NUMPY_SCALARS} == {np.int64, np.longlong, np.uint64, np.ulonglong}
    wanted = [bits(nearest_float32(int(v))) for v in NUMPY_SCALARS]
    assert any(w != bits(through_binary64(int(v))) for v, w in zip(NUMPY_SCALARS, wanted))
    elements = list(range(len(NUMPY_SCALARS)))
    out = cast(elements, "int16", "float32", list(zip(elements, NUMPY_SCALARS)))
    assert [bits(v) for v in out] == wanted
    for v in NUMPY_SCALARS:
        nearest = nearest_float32(int(v))
        below = step_down(nearest)
        assert cast([below, nearest], "float32", "int8", [(v, 9)]) == [127 if below > 0 else -128, 9]


class Big(int):
    """An int subclass whose arithmetic is not int's: its value is read as stored."""

    def __abs__(self):
        raise AssertionError("__abs__ called")

    def __rshift__(self, other):
        raise AssertionError("__rshift__ called")

    def __and__(self, other):
        raise AssertionError("__and__ called")


class Label(enum.IntEnum):
    FAR = 2**60 + 2**36 + 1
    FARTHER = 2**100 + 2**76 + 1


class OwnFloat(int):
    def __float__(self):
        return 2.5


@pytest.mark.parametrize("value, expected", [
    (Big(2**60 + 2**36 + 1), 2**60 + 2**36 + 1),
    (Big(-(2**100 + 2**76 + 1)), -(2**100 + 2**76 + 1)),
    (Big(OVERFLOW_HALFWAY - 1), OVERFLOW_HALFWAY - 1),
    (Label.FAR, 2**60 + 2**36 + 1),
    (Label.FARTHER, 2**100 + 2**76 + 1),
], ids=["subclass", "subclass-negative-wide", "subclass-below-overflow", "intenum", "intenum-wide"])
def test_int_subclasses_round_their_stored_value_once(value, expected):
    nearest = nearest_float32(expected)
    assert bits(nearest) != bits(through_binary64(expected))
    assert [bits(v) for v in cast([1], "int8", "float32", [(1, value)])] == [bits(nearest)]
    assert cast([nearest], "float32", "int8", [(value, 9)]) == [9]


def test_an_int_subclass_with_its_own_float_keeps_it():
    # Its __float__ is what it converts by, large or not.
    for value in (OwnFloat(2**60 + 2**36 + 1), OwnFloat(3)):
        assert cast([1, 2], "int8", "float32", [(1, value)]) == [2.5, 2.0]
        assert cast([2.5, 3.0], "float32", "int8", [(value, 9)]) == [9, 3]


class Int64WithFloat(np.int64):
    def __float__(self):
        return 2.5


def test_a_numpy_scalar_subclass_with_its_own_float_keeps_it():
    assert cast([1, 2], "int8", "float32", [(1, Int64WithFloat(2**60 + 2**36 + 1))]) == [2.5, 2.0]


# 2^1024 - 2^970 is halfway from the largest binary64 to 2^1024: binary64 overflows from it on.
@pytest.mark.parametrize("value", [2**1024 - 2**970, -(2**1024 - 2**970), 2**1024, 10**400],
                         ids=["binary64-overflow-halfway", "negative", "2**1024", "10**400"])
def test_ints_beyond_binary64_still_fail(value):
    exc = raised(lambda: cast([1], "int8", "float32", [(1, value)]))
    assert type(exc) is TypeError and str(exc) == target_message(str(value), "float32")
    assert exc.__cause__ is None and exc.__context__ is None


def test_ints_just_inside_binary64_are_infinities():
    below = 2**1024 - 2**970 - 1
    assert cast([1, 2], "int8", "float32", [(1, below), (2, -below)]) == [math.inf, -math.inf]
    assert cast([math.inf, -math.inf, 1.0], "float32", "int8", [(below, 1), (-below, 2)]) == [1, 2, 1]


@pytest.mark.parametrize("dtype", ["float16", "float64"])
def test_other_float_targets_round_large_integers_once(dtype):
    # float64: Python's own float(), correctly rounded; float16: every integer from 65520 on is
    # past its overflow halfway point, so each of these is an infinity.
    values = [x for x in TABLE if abs(x) < 2**1024]
    elements = list(range(len(values)))
    out = cast(elements, "int16", dtype, list(zip(elements, values)))
    if dtype == "float64":
        assert out == [float(x) for x in values]
    else:
        assert out == [math.copysign(math.inf, x) for x in values]


@st.composite
def near_halfway_points(draw):
    """Integers a few units of some power of two (from 1 to beyond a binary64 step) from a float32
    halfway point, of any width up to the overflow, both signs."""
    k = draw(st.integers(30, 104))
    m = draw(st.integers(2**23, 2**24 - 1))
    x = (2 * m + 1) * 2**(k - 1) + draw(st.integers(-4, 4)) * 2**draw(st.integers(0, k - 2))
    return -x if draw(st.booleans()) else x


BIG_INTS = (near_halfway_points() | st.integers(-2**130, 2**130)
            | st.integers(2**53, 2**64).flatmap(lambda x: st.sampled_from([x, -x])))


@settings(max_examples=400, deadline=None)
@given(st.lists(BIG_INTS, min_size=1, max_size=8))
def test_random_large_integers_round_once(xs):
    nearest = [nearest_float32(x) for x in xs]
    elements = list(range(len(xs)))
    out = cast(elements, "int8", "float32", list(zip(elements, xs)))
    assert [bits(v) for v in out] == [bits(f) for f in nearest]
    # As keys: the first integer's float32, and the neighbour binary64 would have gone to, if other.
    wrong = through_binary64(xs[0])
    elements = [nearest[0]] + ([wrong] if bits(wrong) != bits(nearest[0]) else [])
    assert cast(elements, "float32", "int8", [(xs[0], 9)]) == [9] + [127 if wrong > 0 else -128] * (len(elements) - 1)
