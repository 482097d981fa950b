import importlib.util
import platform
import sys

import pytest

IS_PYPY = platform.python_implementation() == "PyPy"


def _asan_loaded():
    # The sanitizer build runs with AddressSanitizer preloaded into the interpreter: GCC's runtime
    # or Clang's, by the compiler the build was made with.
    try:
        with open("/proc/self/maps") as maps:
            mapped = maps.read()
            return "libasan" in mapped or "libclang_rt.asan" in mapped
    except OSError:
        return False


ASAN_LOADED = _asan_loaded()
HAS_REFCOUNT = hasattr(sys, "getrefcount") and not IS_PYPY

requires_refcount = pytest.mark.skipif(not HAS_REFCOUNT, reason="reference counts are only meaningful on CPython")


# Dask is installed in one environment only, where scripts/test.sh runs the tests that need it
# with `-m dask` (none selected fails that step). Elsewhere they are deselected, and the
# summary line counts them.
HAS_DASK = importlib.util.find_spec("dask") is not None


def pytest_configure(config):
    config.addinivalue_line("markers", "dask: needs Dask, which only the Dask environment of scripts/test.sh has")


def pytest_collection_modifyitems(config, items):
    if HAS_DASK:
        return
    needing = [item for item in items if item.get_closest_marker("dask")]
    if needing:
        config.hook.pytest_deselected(items=needing)
        items[:] = [item for item in items if not item.get_closest_marker("dask")]
