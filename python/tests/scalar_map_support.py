"""Shared helpers of the scalar-map tests: one call of the module with a map (over the shared
call helpers), and the texts of the two value errors, written out here so that each test
states the message it expects."""
import sys

import numpy as np

import call_support
from call_support import raised  # noqa: F401 - shared with the scalar-map tests

IS_PYPY = sys.implementation.name == "pypy"


def cast(values, src, dst, entries=None, *, rounding="nearest-even", out_of_range="clamp"):
    """Converts `values` (a list, as `src`) to `dst` with `entries` as the scalar map; returns a
    Python list of the result."""
    out = call_support.cast(np.array(values, dtype=src), dst, rounding, out_of_range, entries)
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
