"""Short scalar maps on runs long enough for the engine's block loops, against a small reference
model of the map rule: the first entry whose source equals an element gives its target (a NaN
element matches the first NaN source, -0.0 matches 0.0), every other element converts plainly,
and a run with an unmapped failing element fails. Maps of one to five entries, NaN, zero and
infinity sources, duplicates, and hits anywhere in a block."""
import math

import numpy as np
from hypothesis import given, settings, strategies as st

import _quintrel
import float_model
from call_support import raised

INF = math.inf
FLOAT_POOL = [0.5, 1.5, 2.5, -0.5, -1.5, 3.75, 7.0, 100.25, 255.5, 256.0, -0.0, 0.0, 300.0, -20.0, 1e6, INF, -INF,
              math.nan]
INT_POOL = [0, 1, -1, 7, 42, 100, 255, 256, -129, 1000, 2**31 - 1, -2**31]


class Fails(Exception):
    pass


def model(elements, pairs, plain):
    out = []
    for x in elements:
        for source, target in pairs:
            if float_model.entry_matches(x, source):
                out.append(target)
                break
        else:
            out.append(plain(x))
    return out


def to_int(lo, hi, out_of_range):
    def plain(x):
        if isinstance(x, float):
            if math.isnan(x):
                raise Fails
            if math.isinf(x):
                if out_of_range != "clamp":
                    raise Fails
                return lo if x < 0 else hi
            x = round(x)  # exact, ties to even
        if lo <= x <= hi:
            return x
        if out_of_range == "clamp":
            return min(max(x, lo), hi)
        if out_of_range == "wrap":
            return (x - lo) % (hi - lo + 1) + lo
        raise Fails
    return plain


def run_case(elements, src, dst, pairs, out_of_range, plain):
    arr = np.array(elements, dtype=src)
    call = lambda: _quintrel.cast_array(arr, target_dtype=dst, rounding_mode="nearest-even",  # noqa: E731
                                        out_of_range_mode=out_of_range, scalar_map_entries=pairs)
    # The model reads the elements as the array holds them.
    values = [x.item() for x in arr]
    try:
        expected = model(values, [(np.array(s, dtype=src).item(), t) for s, t in pairs], plain)
    except Fails:
        assert isinstance(raised(call), ValueError)
        return None
    return call(), expected


def runs(pool):
    """Elements from the pool, long enough for several blocks, with map sources at chosen places."""
    return st.tuples(st.lists(st.sampled_from(pool), min_size=0, max_size=260),
                     st.lists(st.tuples(st.integers(0, 259), st.integers(0, 4)), max_size=24))


def placed(elements, hits, sources):
    elements = list(elements)
    for at, k in hits:
        if at < len(elements) and sources:
            elements[at] = sources[k % len(sources)]
    return elements


UINT8 = st.integers(0, 255)
INT16 = st.integers(-2**15, 2**15 - 1)


@settings(max_examples=120, deadline=None)
@given(data=runs(FLOAT_POOL), pairs=st.lists(st.tuples(st.sampled_from(FLOAT_POOL), UINT8), min_size=1,
                                                      max_size=5),
       src=st.sampled_from(["float32", "float64", "float16"]), out_of_range=st.sampled_from(["clamp", None, "wrap"]))
def test_float_to_uint8(data, pairs, src, out_of_range):
    if src == "float16":
        pairs = [(s, t) for s, t in pairs if abs(s) != 1e6] or [(math.nan, 1)]  # beyond float16
    elements = placed(*data, [s for s, _ in pairs])
    if src == "float16":
        elements = [math.copysign(INF, x) if abs(x) == 1e6 else x for x in elements]  # what float16 makes of it
    got = run_case(elements, src, "uint8", pairs, out_of_range, to_int(0, 255, out_of_range))
    if got is not None:
        assert got[0].tolist() == got[1]


@settings(max_examples=120, deadline=None)
@given(data=runs(FLOAT_POOL), pairs=st.lists(st.tuples(st.sampled_from(FLOAT_POOL), INT16), min_size=1,
                                                      max_size=5),
       out_of_range=st.sampled_from(["clamp", None, "wrap"]))
def test_float64_to_int16(data, pairs, out_of_range):
    elements = placed(*data, [s for s, _ in pairs])
    got = run_case(elements, "float64", "int16", pairs, out_of_range, to_int(-2**15, 2**15 - 1, out_of_range))
    if got is not None:
        assert got[0].tolist() == got[1]


@settings(max_examples=120, deadline=None)
@given(data=runs(INT_POOL), pairs=st.lists(st.tuples(st.sampled_from(INT_POOL), UINT8), min_size=1, max_size=5),
       out_of_range=st.sampled_from(["clamp", None, "wrap"]))
def test_int32_to_uint8(data, pairs, out_of_range):
    elements = placed(*data, [s for s, _ in pairs])
    got = run_case(elements, "int32", "uint8", pairs, out_of_range, to_int(0, 255, out_of_range))
    if got is not None:
        assert got[0].tolist() == got[1]


# Float targets: NaN payloads, both zeros and infinities among the targets, compared as bits.
FLOAT_TARGETS = st.sampled_from([math.nan, -math.nan, 0.0, -0.0, INF, -INF, 2.5, 2.0**-140])
UINT16_POOL = [0, 1, 7, 255, 256, 1000, 65535]


@settings(max_examples=120, deadline=None)
@given(data=runs(FLOAT_POOL + [1e300, -1e300]),
       pairs=st.lists(st.tuples(st.sampled_from(FLOAT_POOL + [1e300]), FLOAT_TARGETS), min_size=1, max_size=5),
       out_of_range=st.sampled_from(["clamp", None]))
def test_float64_to_float32(data, pairs, out_of_range):
    elements = placed(*data, [s for s, _ in pairs])
    check_float_target(elements, "float64", "float32", pairs, out_of_range)


@settings(max_examples=80, deadline=None)
@given(data=runs(UINT16_POOL), pairs=st.lists(st.tuples(st.sampled_from(UINT16_POOL), FLOAT_TARGETS),
                                                       min_size=1, max_size=5))
def test_uint16_to_float32(data, pairs):
    elements = placed(*data, [s for s, _ in pairs])
    check_float_target(elements, "uint16", "float32", pairs, None)


def check_float_target(elements, src, dst, pairs, out_of_range):
    arr = np.array(elements, dtype=src)
    entries = [(np.array(s, dtype=src).item(), float_model.parsed_target(t, dst)) for s, t in pairs]
    call = lambda: _quintrel.cast_array(arr, target_dtype=dst, rounding_mode="nearest-even",  # noqa: E731
                                        out_of_range_mode=out_of_range, scalar_map_entries=pairs)
    try:
        expected = [float_model.convert(x, src, dst, "nearest-even", out_of_range, entries) for x in arr]
    except float_model.ModelError:
        assert isinstance(raised(call), ValueError)
        return
    assert float_model.mismatches(call(), expected) == []
