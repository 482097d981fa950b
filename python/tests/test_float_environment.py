"""The module's results do not depend on the caller's floating-point state: the SSE rounding
direction and the flush-to-zero and denormals-are-zero bits that a caller (or a library it
loaded) may have set, and the x87 precision control.
The engine and the scalar map's value conversions run under the default state, and the caller's
state is back when the call returns, whether it succeeded or failed. The expected values are
NumPy's, computed under the default state."""
import contextlib
from fractions import Fraction
import ctypes
import ctypes.util

import numpy as np
import pytest

from call_support import cast, cast_into, error_of

LIBM = ctypes.CDLL(ctypes.util.find_library("m"))
FENV = ctypes.c_uint32 * 8  # x86-64 glibc fenv_t: the x87 environment, then MXCSR
MXCSR_WORD = 7
X87_CONTROL_WORD = 0  # its low 16 bits
CONTROL = ~0x3F & 0xFFFF  # MXCSR less its sticky exception flags
X87_PRECISION = 0x0300
X87_53_BITS = 0x0200

# (MXCSR bits to set, x87 precision field)
STATES = {
    "towards-zero": (0x6000, None),
    "downward": (0x2000, None),
    "upward": (0x4000, None),
    "flush-to-zero, denormals-are-zero": (0x8040, None),
    "x87 53-bit precision": (0, X87_53_BITS),
}


def mxcsr():
    env = FENV()
    assert LIBM.fegetenv(env) == 0
    return env[MXCSR_WORD]


def x87_control():
    env = FENV()
    assert LIBM.fegetenv(env) == 0
    return env[X87_CONTROL_WORD] & 0xFFFF


@contextlib.contextmanager
def caller_state(state):
    bits, precision = state
    saved = FENV()
    assert LIBM.fegetenv(saved) == 0
    changed = FENV(*saved)
    changed[MXCSR_WORD] |= bits
    if precision is not None:
        changed[X87_CONTROL_WORD] = (changed[X87_CONTROL_WORD] & ~X87_PRECISION) | precision
    assert LIBM.fesetenv(changed) == 0
    assert mxcsr() & bits == bits
    if precision is not None:
        assert x87_control() & X87_PRECISION == precision
    try:
        yield (mxcsr() & CONTROL, x87_control())
    finally:
        LIBM.fesetenv(saved)


F32_SUBNORMALS = np.array([1e-40, -3e-42, 1.2e-38], dtype=np.float32)
F64_VALUES = np.array([0.1, 1 / 3, -2 / 3, 1e-40, -7e-46, 6e-8, 65519.99], dtype=np.float64)
I64_VALUES = np.array([2**53 + 1, -(2**53 + 1), 2**63 - 1, 16777217], dtype=np.int64)

# (name, source array, target dtype, scalar map, expected), the expected made here, under the
# default state, under nearest-even.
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


def current_state():
    return (mxcsr() & CONTROL, x87_control())


@pytest.mark.parametrize("state", STATES.values(), ids=STATES.keys())
@pytest.mark.parametrize("name, arr, dst, entries, expected", CASES, ids=[case[0] for case in CASES])
def test_results_do_not_depend_on_the_callers_state(state, name, arr, dst, entries, expected):
    out = np.zeros(arr.shape, dst)
    with caller_state(state) as held:
        result = cast(arr, dst, entries=entries)
        assert current_state() == held, "the caller's state is back"
        assert cast_into(arr, out, entries=entries) is None
        assert current_state() == held
    assert result.tobytes() == expected.tobytes(), name
    assert out.tobytes() == expected.tobytes(), name


def truncated_f32(x):
    """The float32 nearest x towards zero, decided on exact values."""
    nearest = np.float32(x)
    if abs(Fraction(float(nearest))) > abs(Fraction(x)):
        nearest = np.nextafter(nearest, np.float32(0))
    return nearest


# The cases a caller's state used to change, under the modes that showed it; each expected value
# is worked out exactly (Fraction) or is the default state's own result.
MODE_CASES = [
    # The nearest float32 of 2^62 + 2^38 - 1 is 2^62; the tie rule never enters.
    ("int64 -> float32 nearest-away", np.array([2**62 + 2**38 - 1], np.int64), "float32", "nearest-away", None,
     np.array([4611686018427387904.0], np.float32)),
    ("int64 -> float32 towards-positive", np.array([2**62 + 1], np.int64), "float32", "towards-positive", None,
     np.array([4611686568183201792.0], np.float32)),
    ("float64 -> int8 towards-negative", np.array([-5e-324, 5e-324], np.float64), "int8", "towards-negative", None,
     np.array([-1, 0], np.int8)),
    ("float64 -> int16 nearest-even", np.array([0.5, 1.5, 2.5, 3.5]), "int16", "nearest-even", "clamp",
     np.array([0, 2, 2, 4], np.int16)),
    ("float32 -> int16 towards-positive", np.array([1e-40, -1e-40], np.float32), "int16", "towards-positive", None,
     np.array([1, 0], np.int16)),
    ("float64 -> float32 towards-zero", np.array([1e-40, 1 / 3, -2 / 3]), "float32", "towards-zero", None,
     np.array([truncated_f32(1e-40), truncated_f32(1 / 3), truncated_f32(-2 / 3)], np.float32)),
]


@pytest.mark.parametrize("state", STATES.values(), ids=STATES.keys())
@pytest.mark.parametrize("name, arr, dst, rounding, out_of_range, expected", MODE_CASES,
                         ids=[case[0] for case in MODE_CASES])
def test_directed_modes_do_not_depend_on_the_callers_state(state, name, arr, dst, rounding, out_of_range, expected):
    with caller_state(state) as held:
        result = cast(arr, dst, rounding=rounding, out_of_range=out_of_range)
        assert current_state() == held
    assert result.tobytes() == expected.tobytes(), (name, result)


@pytest.mark.parametrize("state", STATES.values(), ids=STATES.keys())
def test_the_callers_state_is_back_after_a_failing_call(state):
    with caller_state(state) as held:
        failures = [
            error_of(lambda: cast(np.array([np.nan]), "int8")),
            error_of(lambda: cast_into(np.array([300.0]), np.zeros(1, np.uint8))),
            error_of(lambda: cast(np.array([1.0]), "int8", entries=[(0.5, "bad target")])),
        ]
        assert current_state() == held
    assert [kind for kind, _ in failures] == [ValueError, ValueError, TypeError]
