import platform
import sys

import numpy as np
import pytest

import _quintrel

IS_PYPY = platform.python_implementation() == "PyPy"


def _asan_loaded():
    # The sanitizer build runs with AddressSanitizer preloaded into the interpreter.
    try:
        with open("/proc/self/maps") as maps:
            return "libasan" in maps.read()
    except OSError:
        return False


ASAN_LOADED = _asan_loaded()
HAS_REFCOUNT = hasattr(sys, "getrefcount") and not IS_PYPY

requires_refcount = pytest.mark.skipif(not HAS_REFCOUNT, reason="reference counts are only meaningful on CPython")

# The eleven dtype names, in the order of the module's pair table.
DTYPES = ["int8", "int16", "int32", "int64", "uint8", "uint16", "uint32", "uint64", "float16", "float32", "float64"]
FLOATS = {"float16", "float32", "float64"}

ROUNDING_MODES = ["nearest-even", "towards-zero", "towards-positive", "towards-negative", "nearest-away"]


def family(src, dst):
    return ("F" if src in FLOATS else "I") + ("F" if dst in FLOATS else "I")


def family_available(src, dst):
    """Whether the drivers of the pair's family are built into the module yet."""
    try:
        _quintrel.cast_array(np.zeros(1, dtype=src), target_dtype=dst, rounding_mode="nearest-even")
    except NotImplementedError:
        return False
    return True


def require_family(src, dst):
    if not family_available(src, dst):
        pytest.skip(f"drivers for {src} -> {dst} are not built yet")


@pytest.fixture
def q():
    return _quintrel
