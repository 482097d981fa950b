"""Shared helpers of the scalar-map tests: one call of the module with a map, and the texts of
the two value errors, written out here so that each test states the message it expects."""
import sys

import numpy as np

import _quintrel

IS_PYPY = sys.implementation.name == "pypy"


def cast(values, src, dst, entries=None, *, rounding="nearest-even", out_of_range="clamp"):
    """Converts `values` (a list, as `src`) to `dst` with `entries` as the scalar map; returns a
    Python list of the result."""
    arr = np.array(values, dtype=src)
    kwargs = {}
    if entries is not None:
        kwargs["scalar_map_entries"] = entries
    out = _quintrel.cast_array(arr, target_dtype=dst, rounding_mode=rounding,
                               out_of_range_mode=out_of_range, **kwargs)
    assert out.dtype == np.dtype(dst)
    return out.tolist()


def source_message(text, dtype):
    return f"scalar_map source value {text}: expected a value convertible to source dtype {dtype}"


def target_message(text, dtype):
    return f"scalar_map target value {text}: expected a value convertible to target dtype {dtype}"


ENTRIES_ERROR = "scalar_map_entries must be a dict or an iterable of (source, target) pairs"
PAIR_ERROR = "Each scalar_map entry must be a (source, target) pair"
LENGTH_ERROR = "Failed to get length of scalar_map dict."


def is_unraisable_context(reported, obj):
    """PyPy's unraisable hook is told the context only as text, never the object itself."""
    return reported is obj or (IS_PYPY and reported is None)


def raised(call):
    """Runs `call` outside any except block and returns the BaseException it raised, so that its
    __context__ shows only what the module attached."""
    try:
        call()
    except BaseException as exc:  # noqa: BLE001 - the panic exception is a BaseException
        return exc
    raise AssertionError("expected the call to raise")
