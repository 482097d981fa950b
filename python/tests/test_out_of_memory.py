"""Running out of memory inside a call raises MemoryError and leaves the process working. Each
case runs in a child process whose address space is capped a little above what it already uses,
so that a buffer the module builds for the call cannot be had."""
import os
import subprocess
import sys
import textwrap

import pytest

import _quintrel
from conftest import ASAN_LOADED, IS_PYPY

HARNESS = textwrap.dedent("""
    import resource, sys
    import numpy as np
    import _quintrel

    def address_space_in_use():
        with open("/proc/self/status") as status:
            for line in status:
                if line.startswith("VmSize:"):
                    return int(line.split()[1]) * 1024

    soft, hard = resource.getrlimit(resource.RLIMIT_AS)

    out_before_cap = np.full(64, -1, dtype=np.int32)
    raised = []

    def capped(call):
        resource.setrlimit(resource.RLIMIT_AS, (address_space_in_use() + 60 * 2**20, hard))
        try:
            call()
        except MemoryError as error:
            raised.append(str(error))
            return "MemoryError"
        finally:
            resource.setrlimit(resource.RLIMIT_AS, (soft, hard))
        return "no error"

    arr = np.array([1, 2, 3], dtype=np.int64)
    huge_text = "x" * (256 * 2**20)  # made before the cap; copying it is what fails

    # Made before the cap: millions of the same pair, so that reading them makes no new object
    # and only the module's own map grows, past the cap.
    many_pairs = [(1, 2)] * (8 * 2**20)

    # Made before the cap too: four million distinct keys, whose index (sized to the map, some
    # 140 MiB) is what the cap leaves no room for, after the module's own map (32 MiB) has fit.
    long_map = list(zip(range(4_000_000), range(4_000_000))) if sys.argv[1].startswith("long map") else []
    small = np.arange(64, dtype=np.int32)

    CASES = {
        "long map's index": lambda: _quintrel.cast_array(small, target_dtype="int32", rounding_mode="nearest-even",
                                                         scalar_map_entries=long_map),
        "long map's index, into": lambda: _quintrel.cast_array_into(small, out_before_cap, rounding_mode="nearest-even",
                                                                    scalar_map_entries=long_map),
        "scalar map": lambda: _quintrel.cast_array(arr, target_dtype="int8", rounding_mode="nearest-even",
                                                   scalar_map_entries=many_pairs),
        "scalar map, into": lambda: _quintrel.cast_array_into(arr, np.zeros(3, np.int8), rounding_mode="nearest-even",
                                                              scalar_map_entries=many_pairs),
        "target dtype message": lambda: _quintrel.cast_array(arr, target_dtype=huge_text,
                                                             rounding_mode="nearest-even"),
        "rounding mode message": lambda: _quintrel.cast_array(arr, target_dtype="int8", rounding_mode=huge_text),
    }
    print(capped(CASES[sys.argv[1]]))
    # Nothing was written before the MemoryError, and it came from the index's own allocation.
    assert (out_before_cap == -1).all()
    if long_map:
        import re
        assert len(raised) == 1 and re.fullmatch(r"cannot allocate [0-9]+ bytes for the scalar map's lookup table",
                                                 raised[0]), raised
    # The process goes on working.
    print(_quintrel.cast_array(arr, target_dtype="int8", rounding_mode="nearest-even").tolist())
""")


# Each object PyPy's C-API layer hands the module needs memory of its own, and the layer ends the
# process when it has none: it cannot keep reading the map with the address space exhausted.
pypy_cannot = pytest.mark.skipif(IS_PYPY, reason="PyPy's C-API layer dies itself once memory runs out")


@pytest.mark.skipif(ASAN_LOADED, reason="AddressSanitizer reserves its shadow memory up front: no address-space cap fits")
@pytest.mark.parametrize("case", [pytest.param("scalar map", marks=pypy_cannot),
                                  pytest.param("long map's index", marks=pypy_cannot),
                                  pytest.param("long map's index, into", marks=pypy_cannot),
                                  pytest.param("scalar map, into", marks=pypy_cannot),
                                  "target dtype message", "rounding mode message"])
def test_memory_running_out_inside_a_call_raises_memory_error(case):
    done = subprocess.run([sys.executable, "-c", HARNESS, case], capture_output=True, text=True, timeout=120,
                          env={**os.environ, "PYTHONPATH": os.path.dirname(_quintrel.__file__)})
    assert done.returncode == 0, done.stderr
    assert done.stdout.split("\n") == ["MemoryError", "[1, 2, 3]", ""]
