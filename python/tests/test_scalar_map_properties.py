"""Random scalar maps against a small reference model: the first entry whose source equals an
element gives its target, every other element converts plainly, and a map with a value out of
its type's range reports the first such value, source before target."""
import math

import numpy as np
from hypothesis import given, settings, strategies as st

import _quintrel
from scalar_map_support import raised, source_message, target_message

FORMS = ["list", "tuple-of-lists", "dict", "generator"]


def as_form(pairs, form):
    if form == "list":
        return list(pairs)
    if form == "tuple-of-lists":
        return tuple([s, t] for s, t in pairs)
    if form == "dict":
        return dict(pairs)
    return (pair for pair in pairs)


def model_pairs(pairs, form):
    """The entries the parse should read, in order: a dict keeps each key's first position and
    its last value."""
    return list(dict(pairs).items()) if form == "dict" else list(pairs)


def model(elements, pairs, plain):
    out = []
    for x in elements:
        for source, target in pairs:
            if source == x:  # Python's == : -0.0 equals 0.0, a NaN equals nothing
                out.append(target)
                break
        else:
            out.append(plain(x))
    return out


def run(elements, src, dst, entries, **modes):
    return _quintrel.cast_array(np.array(elements, dtype=src), target_dtype=dst, rounding_mode="nearest-even",
                                scalar_map_entries=entries, **modes).tolist()


INT16 = st.integers(-2**15, 2**15 - 1)
INT8 = st.integers(-128, 127)


@settings(max_examples=300, deadline=None)
@given(elements=st.lists(INT16, max_size=20), extra=st.lists(st.tuples(INT16, INT8), max_size=6),
       reuse=st.lists(st.tuples(st.integers(0, 19), INT8), max_size=6), form=st.sampled_from(FORMS))
def test_int16_to_int8_with_clamp(elements, extra, reuse, form):
    # Sources drawn from the elements too, so that most maps hit something.
    pairs = [(elements[i], t) for i, t in reuse if i < len(elements)] + extra
    got = run(elements, "int16", "int8", as_form(pairs, form), out_of_range_mode="clamp")
    assert got == model(elements, model_pairs(pairs, form), lambda x: min(max(x, -128), 127))


FINITE = st.floats(-400.0, 400.0, allow_nan=False) | st.sampled_from([0.5, 1.5, 2.5, -0.5, -0.0, 0.0, 255.5])
UINT8 = st.integers(0, 255)


@settings(max_examples=300, deadline=None)
@given(elements=st.lists(FINITE, max_size=20),
       extra=st.lists(st.tuples(FINITE | st.just(math.nan), UINT8), max_size=6),
       reuse=st.lists(st.tuples(st.integers(0, 19), UINT8), max_size=6), form=st.sampled_from(FORMS))
def test_float64_to_uint8_nearest_even_with_clamp(elements, extra, reuse, form):
    pairs = [(elements[i], t) for i, t in reuse if i < len(elements)] + extra
    got = run(elements, "float64", "uint8", as_form(pairs, form), out_of_range_mode="clamp")
    # round() of a float is exact and breaks ties to even.
    assert got == model(elements, model_pairs(pairs, form), lambda x: min(max(round(x), 0), 255))


UINT64 = st.integers(0, 2**64 - 1) | st.sampled_from([0, 2**63 - 1, 2**63, 2**64 - 1])
INT64 = st.integers(-2**63, 2**63 - 1)


@settings(max_examples=300, deadline=None)
@given(elements=st.lists(UINT64, max_size=20), extra=st.lists(st.tuples(UINT64, INT64), max_size=6),
       reuse=st.lists(st.tuples(st.integers(0, 19), INT64), max_size=6), form=st.sampled_from(FORMS))
def test_uint64_to_int64_with_wrap(elements, extra, reuse, form):
    pairs = [(elements[i], t) for i, t in reuse if i < len(elements)] + extra
    got = run(elements, "uint64", "int64", as_form(pairs, form), out_of_range_mode="wrap")
    assert got == model(elements, model_pairs(pairs, form), lambda x: x - 2**64 if x >= 2**63 else x)


WIDE = st.integers(-40000, 40000)


@settings(max_examples=300, deadline=None)
@given(pairs=st.lists(st.tuples(WIDE, st.integers(-200, 200)), max_size=8), form=st.sampled_from(FORMS))
def test_first_value_out_of_range_is_reported(pairs, form):
    entries = model_pairs(pairs, form)
    expected = None
    for source, target in entries:
        if not -2**15 <= source < 2**15:
            expected = source_message(str(source), "int16")
            break
        if not -128 <= target < 128:
            expected = target_message(str(target), "int8")
            break
    elements = [s for s, _ in entries if -2**15 <= s < 2**15][:5]
    if expected is None:
        got = run(elements, "int16", "int8", as_form(pairs, form), out_of_range_mode="clamp")
        assert got == model(elements, entries, lambda x: min(max(x, -128), 127))
    else:
        exc = raised(lambda: run(elements, "int16", "int8", as_form(pairs, form), out_of_range_mode="clamp"))
        assert type(exc) is TypeError and str(exc) == expected
