"""Random runs of the 33 float-target pairs against the exact model: any source bit pattern, any
mode and out-of-range setting, and random scalar maps whose sources are often the run's own
elements and whose targets are exact values of the target type (so that only the conversion and
the lookup are under test, not the parsing of inexact Python floats)."""
import numpy as np
from hypothesis import given, settings, strategies as st

from call_support import ROUNDING_MODES, cast, cast_into
from driver_support import OUT_OF_RANGE
from float_model import FORMATS, convert, mismatches, python_value
from float_target_support import PAIRS, filled, may_write_all_before_failing, parse_entries, sentinel_bits, split
from float_target_values import values_for


def raw_elements(src, dst=None):
    """Integers of src, or bit patterns of a float type: anywhere in the type, or (given the
    pair) among the values at its bounds, ties and neighbours."""
    if src in FORMATS:
        anywhere = st.integers(0, (1 << FORMATS[src].width) - 1)
        pool = values_for(src, dst).view(FORMATS[src].uint) if dst else None
    else:
        info = np.iinfo(src)
        anywhere = st.integers(int(info.min), int(info.max))
        pool = values_for(src, dst) if dst else None
    return anywhere if pool is None else anywhere | st.sampled_from(pool.tolist())


def as_array(raw, src):
    if src in FORMATS:
        return np.array(raw, dtype=FORMATS[src].uint).view(src)
    return np.array(raw, dtype=src)


def as_python(raw, src):
    return python_value(as_array([raw], src)[0])


@settings(max_examples=300, deadline=None)
@given(st.data())
def test_random_runs_and_maps(data):
    src, dst = data.draw(st.sampled_from(PAIRS), label="pair")
    mode = data.draw(st.sampled_from(ROUNDING_MODES), label="mode")
    out_of_range = data.draw(st.sampled_from(OUT_OF_RANGE), label="out_of_range")
    raw = data.draw(st.lists(raw_elements(src, dst), max_size=40), label="elements")
    arr = as_array(raw, src)
    source = st.sampled_from(raw) | raw_elements(src) if raw else raw_elements(src)
    entries = [(as_python(s, src), as_python(t, dst))
               for s, t in data.draw(st.lists(st.tuples(source, raw_elements(dst)), max_size=4), label="map")]
    parsed = parse_entries(entries, src, dst)
    expected, failing = split(arr, src, dst, mode, out_of_range, parsed)
    out = filled(arr.shape, dst)
    if not failing:
        wanted = [expected[i] for i in range(len(arr))]
        assert mismatches(cast(arr, dst, mode, out_of_range, entries), wanted) == []
        assert cast_into(arr, out, mode, out_of_range, entries) is None
        assert mismatches(out, wanted) == []
        return
    first, text = failing[0]
    for call in (lambda: cast(arr, dst, mode, out_of_range, entries),
                 lambda: cast_into(arr, out, mode, out_of_range, entries)):
        try:
            call()
        except ValueError as error:
            assert str(error) == text
        else:
            raise AssertionError(f"expected {text!r}")
    outcomes = [[expected[i] for i in range(first)] + [sentinel_bits(dst)] * (len(arr) - first)]
    if may_write_all_before_failing(src, dst, mode, parsed):
        outcomes.append([convert(x, src, dst, mode, "clamp") for x in arr])
    assert any(mismatches(out, o) == [] for o in outcomes)
