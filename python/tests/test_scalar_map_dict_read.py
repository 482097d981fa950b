"""A dict as the scalar map: an exact dict whose keys and values are all exact ints and floats is
read in place, any other dict through its items list, from the start. Either way the result, or
the error and its text, is that of the same pairs read through a mapping's items (a dict subclass,
which always takes the items list) and as a list of pairs."""
import enum
import gc
import math

import numpy as np
import pytest
from hypothesis import given, settings, strategies as st

import call_support
from call_support import Hook
from scalar_map_support import IS_PYPY, cast, source_message, target_message

# Pairs whose keys and values fail in different ways: integers out of range, floats where an
# integer is due, ints beyond binary64, and float targets that take anything numeric.
PAIRS = [("int16", "int8", "clamp"), ("uint64", "int64", "wrap"), ("float32", "uint8", "clamp"),
         ("float64", "float32", None), ("int8", "float16", None), ("float16", "float64", None)]
INT_RANGES = {"int8": (-128, 127), "int16": (-2**15, 2**15 - 1), "uint8": (0, 255), "int64": (-2**63, 2**63 - 1),
              "uint64": (0, 2**64 - 1)}


class ItemsRoad(dict):
    """A dict the module reads through its items list, as it reads any dict subclass."""


class Colour(enum.IntEnum):
    RED = 3


class Whole(int):
    pass


class Real(float):
    pass


def others():
    """Objects that are no exact int or float; each one met sends the read to the items list."""
    return st.sampled_from([True, False, Colour.RED, Whole(5), Real(0.5), np.int64(7), np.uint8(2), np.float64(1.5),
                            np.float32(np.nan), "1", None, b"2", (1, 2)])


def fitting(dtype):
    """Plain numbers that convert to dtype (floats near each other, to meet in float16)."""
    if dtype in INT_RANGES:
        lo, hi = INT_RANGES[dtype]
        return st.integers(lo, hi) | st.sampled_from([lo, hi, 0, -1 if lo < 0 else 1])
    return (st.floats(-70000.0, 70000.0) | st.sampled_from([math.nan, -math.nan, math.inf, -math.inf, 0.0, -0.0,
                                                            1.0, 1.0001, 2**60 + 2**36 + 1, 2**60 + 2**37])
            | st.integers(-2**70, 2**70))


def misfit(dtype):
    """Plain numbers that do not convert to dtype."""
    if dtype in INT_RANGES:
        lo, hi = INT_RANGES[dtype]
        return st.sampled_from([lo - 1, hi + 1, 10**30, 0.5, 1.0, math.nan, -math.inf])
    return st.sampled_from([10**400, -10**400, 2**1024])


def outcome(entries, elements, src, dst, out_of_range):
    """The call's result as bytes, or the type and text of what it raised."""
    try:
        return call_support.cast(elements, dst, out_of_range=out_of_range, entries=entries).tobytes()
    except Exception as exc:  # noqa: BLE001 - every failure is compared
        return type(exc), str(exc)


def elements_of(keys, src, extra):
    """Some of the keys that are values of src, and more: elements the map hits and misses."""
    with np.errstate(over="ignore", invalid="ignore"):
        if src in INT_RANGES:
            lo, hi = INT_RANGES[src]
            fit = [k for k in keys if type(k) is int and lo <= k <= hi]
        else:
            fit = [k for k in keys if type(k) is float or (type(k) is int and abs(k) < 2**1000)]
        return np.array(fit + extra, dtype=object).astype(src) if fit or extra else np.array([], dtype=src)


def assert_roads_agree(pairs, src, dst, out_of_range, extra):
    d = dict(pairs)
    elements = elements_of(list(d), src, extra)
    in_place = outcome(d, elements, src, dst, out_of_range)
    assert outcome(ItemsRoad(d), elements, src, dst, out_of_range) == in_place
    assert outcome(list(d.items()), elements, src, dst, out_of_range) == in_place
    return in_place


@settings(max_examples=400, deadline=None)
@given(st.data())
def test_a_dict_reads_as_its_items_do(data):
    src, dst, out_of_range = data.draw(st.sampled_from(PAIRS), label="pair")
    pairs = data.draw(st.lists(st.tuples(fitting(src), fitting(dst)), max_size=12), label="pairs")
    # At most one value that does not convert, and at most one object that is no plain number,
    # each at any place: first, in the middle, last.
    if data.draw(st.booleans(), label="misfit") and pairs:
        i = data.draw(st.integers(0, len(pairs) - 1), label="misfit at")
        side = data.draw(st.sampled_from([0, 1]), label="misfit side")
        bad = data.draw(misfit(src if side == 0 else dst), label="misfit value")
        pairs[i] = (bad, pairs[i][1]) if side == 0 else (pairs[i][0], bad)
    if data.draw(st.booleans(), label="other"):
        i = data.draw(st.integers(0, len(pairs)), label="other at")
        other = data.draw(others(), label="other object")
        as_key = data.draw(st.booleans(), label="other as key")
        pairs.insert(i, (other, data.draw(fitting(dst))) if as_key else (data.draw(fitting(src)), other))
    extra = data.draw(st.lists(fitting(src), max_size=4), label="extra elements")
    assert_roads_agree(pairs, src, dst, out_of_range, extra)


# int16 -> int8 under clamp.
ELEMENTS = [1, 2, 3, 1000]


@pytest.mark.parametrize("at", [0, 2, 4], ids=["early", "middle", "last"])
@pytest.mark.parametrize("other", [True, Colour.RED, Whole(3), np.int16(3), np.float64(3.0), "3", None],
                         ids=["bool", "intenum", "int-subclass", "np.int16", "np.float64", "str", "None"])
@pytest.mark.parametrize("side", ["key", "value"])
def test_another_object_anywhere_sends_the_dict_to_its_items(at, other, side):
    pairs = [(5, 10), (2, 20), (4, 30), (1000, 40)]
    pairs.insert(at, (other, 50) if side == "key" else (3, other))
    d = dict(pairs)
    assert any(x is other for x in [*d, *d.values()])
    got = outcome(d, np.array(ELEMENTS, dtype="int16"), "int16", "int8", "clamp")
    assert got == outcome(ItemsRoad(d), np.array(ELEMENTS, dtype="int16"), "int16", "int8", "clamp")
    assert got == outcome(list(d.items()), np.array(ELEMENTS, dtype="int16"), "int16", "int8", "clamp")


@pytest.mark.parametrize("pairs, message", [
    ([(40000, 1), (1, 2), ("x", 3)], source_message("40000", "int16")),
    ([(1, 2), (2, 300), ("x", 3)], target_message("300", "int8")),
    ([(1, 2), ("x", 3), (2, 300)], source_message("'x'", "int16")),
    ([(1, 2), (2.0, 3)], source_message("2.0", "int16")),
    ([(1, 2), (3, 4), (5, 0.5)], target_message("0.5", "int8")),
    ([(1, 2), (3, 4), (5, 6), (7, -129)], target_message("-129", "int8")),
], ids=["source-before-other", "target-before-other", "other-before-target", "float-source", "float-target", "last"])
def test_the_first_value_that_does_not_convert_is_reported(pairs, message):
    d = dict(pairs)
    for entries in (d, ItemsRoad(d), list(d.items())):
        got = outcome(entries, np.array(ELEMENTS, dtype="int16"), "int16", "int8", "clamp")
        assert got == (TypeError, message)


def test_dict_order_is_the_order_of_first_matches():
    # Keys distinct in Python that meet in the source type: the first in the dict wins.
    for src, first, second in [("float16", 1.0, 1.0001), ("float32", 2**60 + 2**37, 2**60 + 2**36 + 1),
                               ("float64", 0.0, -0.0)]:
        for a, b in [(first, second), (second, first)]:
            d = {a: 4, b: 5}
            assert len(d) == 2 or (a == b and len(d) == 1)
            expected = 4 if len(d) == 2 else 5
            got = assert_roads_agree(list(d.items()), src, "int8", "clamp", [first])
            assert np.frombuffer(got, dtype="int8").tolist()[-1] == expected


def test_nan_keys_the_first_one_wins():
    nan_a, nan_b = float("nan"), float("nan")
    for d in ({nan_a: 7, nan_b: 8, 1.0: 9}, {nan_b: 8, nan_a: 7}, {1.0: 9, -math.nan: 6, nan_a: 7}):
        first_nan = next(v for k, v in d.items() if k != k)
        got = assert_roads_agree(list(d.items()), "float64", "int8", "clamp", [math.nan, -math.nan, 1.0])
        assert np.frombuffer(got, dtype="int8").tolist()[-3:-1] == [first_nan, first_nan]


@pytest.mark.parametrize("at", [0, 2, 4], ids=["early", "middle", "last"])
@pytest.mark.parametrize("side", ["key", "value"])
def test_an_object_with_index_and_float_is_converted_once(at, side):
    calls = []
    hook = Hook(3, lambda: calls.append(1))
    pairs = [(1, 10), (2, 20), (5, 30), (6, 40)]
    pairs.insert(at, (hook, 50) if side == "key" else (3, hook))
    for entries in (dict(pairs), list(pairs)):
        calls.clear()
        want = [10, 20, 50 if side == "key" else 3, 127]
        assert cast(ELEMENTS, "int16", "int8", entries, out_of_range="clamp") == want
        assert calls == [1]


@pytest.mark.parametrize("side", ["key", "value"])
def test_a_dict_changed_while_an_object_in_it_converts_reads_as_it_was(side):
    # The object's conversion empties the dict and fills it anew: read in place from there on,
    # the dict would give other entries than its items list, taken before anything converted.
    def make():
        d = {1: 10, 2: 20}
        hook = Hook(3, lambda: (d.clear(), d.update({1000: 98, 2: 99, 7: 97})))
        d.update({hook: 50} if side == "key" else {3: hook})
        d[1000] = 40
        return d

    want = [10, 20, 50 if side == "key" else 3, 40]
    assert cast(ELEMENTS, "int16", "int8", make()) == want
    assert cast(ELEMENTS, "int16", "int8", list(make().items())) == want


def test_a_dict_subclass_with_plain_numbers_is_read_through_its_items():
    class Reordered(dict):
        def items(self):
            return sorted(super().items(), reverse=True)

    # 1.0001 and 1.0 are one float16: the items list's order decides, not the dict's.
    assert cast([1.0], "float16", "int8", Reordered({1.0: 4, 1.0001: 5})) == [5]
    assert cast([1.0], "float16", "int8", {1.0: 4, 1.0001: 5}) == [4]


def collections_during(call):
    """How many times the collector ran during `call`: tuples made by the thousand set it off."""
    runs = []

    def note(phase, info):
        if phase == "start":
            runs.append(info["generation"])

    gc.collect()
    gc.callbacks.append(note)
    try:
        call()
    finally:
        gc.callbacks.remove(note)
    return len(runs)


@pytest.mark.skipif(IS_PYPY, reason="the collector's callbacks and thresholds are CPython's")
def test_an_exact_dict_of_plain_numbers_makes_no_tuple_per_item():
    assert gc.isenabled()
    d = {i: i % 100 for i in range(20000)}
    arr = np.array([5], dtype="int16")

    def call(entries):
        assert call_support.cast(arr, "int8", out_of_range="clamp", entries=entries).tolist() == [5]

    assert collections_during(lambda: call(d)) == 0
    # The items list of 20,000 tuples sets the collector off, again and again: a dict subclass's,
    # and that of an exact dict with one value that is no plain number.
    assert collections_during(lambda: call(ItemsRoad(d))) > 5
    assert collections_during(lambda: call({**d, 19999: True})) > 5
