"""The panic exception is made at the first panic of a process; each test runs in a child of its
own so that its panic is that first one. The panic never ends the process: it is raised as the
BaseException PanicException after its diagnostic on standard error, also where a failed C-API
call left an exception pending, which the interpreter's unraisable report shows first."""
import pytest

from conftest import ASAN_LOADED, IS_PYPY
from fresh_process import run_fresh

# The child prints what a call raised as one line: type name|is an Exception|message.
RAISED = """
    def raised(call):
        try:
            call()
        except BaseException as exc:
            return exc
        raise AssertionError("expected the call to raise")

    def line(exc):
        return f"{type(exc).__name__}|{isinstance(exc, Exception)}|{exc}"
"""

ENCODE_PANIC = "could not encode a scalar_map value's text"

# The text of a value's repr holds a lone surrogate, so writing it takes the lenient road, whose
# UTF-8 copy needs 192 MiB more than the address-space cap leaves: the encoding fails with a
# MemoryError pending, and the call panics over it.
PENDING_AT_FIRST_PANIC = RAISED + """
    import resource
    import numpy as np
    import _quintrel

    def address_space_in_use():
        with open("/proc/self/status") as status:
            for line_ in status:
                if line_.startswith("VmSize:"):
                    return int(line_.split()[1]) * 1024

    text = "\\ud800" * 2**26

    class SurrogateRepr:
        def __repr__(self):
            return text

    class NoText:
        def __repr__(self):
            raise RuntimeError("no repr")

    arr = np.array([1, 2], np.int8)
    call = lambda entries: _quintrel.cast_array(arr, target_dtype="uint8", rounding_mode="nearest-even",
                                                scalar_map_entries=entries)
    print(call(None).tolist(), flush=True)  # loads what a call needs before the cap; no panic
    soft, hard = resource.getrlimit(resource.RLIMIT_AS)
    resource.setrlimit(resource.RLIMIT_AS, (address_space_in_use() + 64 * 2**20, hard))
    try:
        first = raised(lambda: call([(SurrogateRepr(), 1)]))
    finally:
        resource.setrlimit(resource.RLIMIT_AS, (soft, hard))
    print(line(first), flush=True)
    # The process goes on: an ordinary call, and a second panic of the same type.
    print(call([(1, 7)]).tolist())
    second = raised(lambda: call([(NoText(), 1)]))
    print(line(second), type(second) is type(first))
"""


@pytest.mark.skipif(ASAN_LOADED,
                    reason="AddressSanitizer reserves its shadow memory up front: no address-space cap fits")
@pytest.mark.skipif(IS_PYPY, reason="PyPy's C-API layer dies itself once memory runs out")
def test_first_panic_with_an_exception_pending_raises_the_panic_exception():
    done = run_fresh(PENDING_AT_FIRST_PANIC)
    assert done.returncode == 0, done.stderr
    assert done.stdout.splitlines() == [
        "[1, 2]",
        f"PanicException|False|{ENCODE_PANIC}",
        "[7, 2]",
        "PanicException|False|a scalar_map value that does not convert has neither a working repr nor a working str "
        "True",
    ]
    # The pending MemoryError is reported before the panic's diagnostic, and nothing else is.
    diagnostic = f"_quintrel panicked: {ENCODE_PANIC}\n"
    assert diagnostic in done.stderr
    reported, _ = done.stderr.split(diagnostic)
    assert reported.rstrip().splitlines()[-1].startswith("MemoryError")
    assert "could not create the panic exception type" not in done.stderr


# Versions whose major is no number, and majors too large for any integer the parse keeps: each
# is refused at the first array test, which a later call with NumPy's own version tries again.
CRAFTED_VERSIONS = ["99999999999999999999.0", "4294967296.0", "18446744073709551616", "", "v2.0", "-2.0", " 2.0"]

CRAFTED_VERSION = RAISED + """
    import sys
    import numpy as np
    import _quintrel

    real = np.__version__
    call = lambda: _quintrel.cast_array(np.array([1.5, 2.5]), target_dtype="int8", rounding_mode="nearest-even")
    for version in sys.argv[1:]:
        np.__version__ = version
        print(line(raised(call)), flush=True)
    np.__version__ = real
    print(call().tolist())
"""


def test_crafted_numpy_version_is_refused_at_the_first_array_test():
    done = run_fresh(CRAFTED_VERSION, *CRAFTED_VERSIONS)
    assert done.returncode == 0, done.stderr
    messages = [f"could not load NumPy's C API: unreadable numpy.__version__: {v}" for v in CRAFTED_VERSIONS]
    assert done.stdout.splitlines() == [f"PanicException|False|{m}" for m in messages] + ["[2, 2]"]
    assert [line for line in done.stderr.splitlines() if line.startswith("_quintrel")] == [
        f"_quintrel panicked: {m}" for m in messages]


# Another module's entry under the registry's name in sys.modules, which takes itself out of
# sys.modules while its capsule is read, so that only the lookup's own reference keeps it alive.
LEAVING_REGISTRY = RAISED + """
    import sys, types
    import numpy as np
    import _quintrel

    NAME = "_array_borrow_registry"

    class Leaving(types.ModuleType):
        def __getattr__(self, attribute):
            del sys.modules[NAME]
            return 5

    sys.modules[NAME] = Leaving(NAME)
    call = lambda: _quintrel.cast_array(np.array([1.5, 2.5]), target_dtype="int8", rounding_mode="nearest-even")
    print(line(raised(call)), NAME in sys.modules)
    print(call().tolist(), type(sys.modules[NAME]._API).__name__)
"""


def test_registry_entry_that_leaves_sys_modules_while_it_is_read():
    done = run_fresh(LEAVING_REGISTRY)
    assert done.returncode == 0, done.stderr
    assert done.stdout.splitlines() == [
        "PanicException|False|the array borrow registry cannot be set up: sys.modules holds no valid registry "
        "capsule False",
        "[2, 2] PyCapsule",  # the next call publishes a registry of its own
    ]
