"""The module's results do not depend on the caller's SSE state: the rounding direction and the
flush-to-zero and denormals-are-zero bits that a caller (or a library it loaded) may have set.
The engine and the scalar map's value conversions run under the default state, and the caller's
state is back when the call returns, whether it succeeded or failed. The expected values are
NumPy's, computed under the default state."""
import contextlib
import ctypes
import ctypes.util

import numpy as np
import pytest

from call_support import cast, cast_into, error_of

LIBM = ctypes.CDLL(ctypes.util.find_library("m"))
FENV = ctypes.c_uint32 * 8  # x86-64 glibc fenv_t: the x87 environment, then MXCSR
MXCSR_WORD = 7
CONTROL = ~0x3F & 0xFFFF  # MXCSR less its sticky exception flags

STATES = {
    "towards-zero": 0x6000,
    "downward": 0x2000,
    "upward": 0x4000,
    "flush-to-zero, denormals-are-zero": 0x8040,
}


def mxcsr():
    env = FENV()
    assert LIBM.fegetenv(env) == 0
    return env[MXCSR_WORD]


@contextlib.contextmanager
def caller_state(bits):
    saved = FENV()
    assert LIBM.fegetenv(saved) == 0
    changed = FENV(*saved)
    changed[MXCSR_WORD] |= bits
    assert LIBM.fesetenv(changed) == 0
    assert mxcsr() & bits == bits
    try:
        yield mxcsr() & CONTROL
    finally:
        LIBM.fesetenv(saved)


F32_SUBNORMALS = np.array([1e-40, -3e-42, 1.2e-38], dtype=np.float32)
F64_VALUES = np.array([0.1, 1 / 3, -2 / 3, 1e-40, -7e-46, 6e-8, 65519.99], dtype=np.float64)
I64_VALUES = np.array([2**53 + 1, -(2**53 + 1), 2**63 - 1, 16777217], dtype=np.int64)

# (name, source array, target dtype, scalar map, expected), the expected made here, under the
# default state.
CASES = [
    ("float64 -> float32", F64_VALUES, "float32", None, F64_VALUES.astype(np.float32)),
    ("float64 -> float16", F64_VALUES, "float16", None, F64_VALUES.astype(np.float16)),
    ("float32 subnormals -> float64", F32_SUBNORMALS, "float64", None, F32_SUBNORMALS.astype(np.float64)),
    ("int64 -> float64", I64_VALUES, "float64", None, I64_VALUES.astype(np.float64)),
    ("int64 -> float32", I64_VALUES, "float32", None, I64_VALUES.astype(np.float32)),
    ("map targets -> float32", np.array([1, 2, 3], np.int8), "float32", {1: 0.1, 2: 1e-40},
     np.array([0.1, 1e-40, 3], np.float32)),
    ("map targets -> float16", np.array([1, 2, 3], np.int8), "float16", {1: 0.1, 2: 6e-8},
     np.array([0.1, 6e-8, 3], np.float16)),
    ("map source of float32", np.array([0.1, 1e-40, 2.0], np.float32), "int8", [(0.1, 7), (1e-40, 9)],
     np.array([7, 9, 2], np.int8)),
]


@pytest.mark.parametrize("bits", STATES.values(), ids=STATES.keys())
@pytest.mark.parametrize("name, arr, dst, entries, expected", CASES, ids=[case[0] for case in CASES])
def test_results_do_not_depend_on_the_callers_state(bits, name, arr, dst, entries, expected):
    out = np.zeros(arr.shape, dst)
    with caller_state(bits) as state:
        result = cast(arr, dst, entries=entries)
        assert mxcsr() & CONTROL == state, "the caller's state is back"
        assert cast_into(arr, out, entries=entries) is None
        assert mxcsr() & CONTROL == state
    assert result.tobytes() == expected.tobytes(), name
    assert out.tobytes() == expected.tobytes(), name


@pytest.mark.parametrize("bits", STATES.values(), ids=STATES.keys())
def test_the_callers_state_is_back_after_a_failing_call(bits):
    with caller_state(bits) as state:
        failures = [
            error_of(lambda: cast(np.array([np.nan]), "int8")),
            error_of(lambda: cast_into(np.array([300.0]), np.zeros(1, np.uint8))),
            error_of(lambda: cast(np.array([1.0]), "int8", entries=[(0.5, "bad target")])),
        ]
        assert mxcsr() & CONTROL == state
    assert [kind for kind, _ in failures] == [ValueError, ValueError, TypeError]
