import platform
import sys

import pytest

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
