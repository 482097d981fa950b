import gc
import sys

import numpy as np
import pytest

import _quintrel
from _quintrel import cast_array, cast_array_into

from call_support import raised
from conftest import ASAN_LOADED, IS_PYPY, requires_refcount

A = np.zeros(3, dtype=np.float64)
B = np.zeros(3, dtype=np.int8)
NE = "nearest-even"


class Text(str):
    pass


class SubArray(np.ndarray):
    pass


def fail_quietly(call):
    # No traceback is kept, so no frame holds the arguments after the call.
    try:
        call()
    except (TypeError, ValueError, NotImplementedError):
        return
    raise AssertionError("the call did not fail")


MATCHING_CASES = [
    # No argument at all: only the positional parameter is reported.
    (lambda: cast_array(), "cast_array() missing 1 required positional argument: 'arr'"),
    (lambda: cast_array(A), "cast_array() missing 2 required keyword arguments: 'target_dtype' and 'rounding_mode'"),
    (lambda: cast_array(A, target_dtype="int8"), "cast_array() missing 1 required keyword argument: 'rounding_mode'"),
    (lambda: cast_array(A, rounding_mode=NE), "cast_array() missing 1 required keyword argument: 'target_dtype'"),
    (lambda: cast_array(A, "int8"), "cast_array() takes 1 positional arguments but 2 were given"),
    (lambda: cast_array(A, "int8", NE, rounding_mode=NE), "cast_array() takes 1 positional arguments but 3 were given"),
    (lambda: cast_array_into(A, B, NE), "cast_array_into() takes 2 positional arguments but 3 were given"),
    (lambda: cast_array(A, arr=A, target_dtype="int8", rounding_mode=NE),
     "cast_array() got multiple values for argument 'arr'"),
    (lambda: cast_array_into(A, B, out=B, rounding_mode=NE), "cast_array_into() got multiple values for argument 'out'"),
    (lambda: cast_array(A, target_dtype="int8", rounding_mode=NE, out=B),
     "cast_array() got an unexpected keyword argument 'out'"),
    (lambda: cast_array(A, Target_dtype="int8", rounding_mode=NE),
     "cast_array() got an unexpected keyword argument 'Target_dtype'"),
    # The first offending keyword ends the matching, before anything is reported missing.
    (lambda: cast_array(bogus=1, arr=A), "cast_array() got an unexpected keyword argument 'bogus'"),
    (lambda: cast_array(**{"\udc80": 1}), "cast_array() got an unexpected keyword argument '\udc80'"),
    (lambda: cast_array_into(), "cast_array_into() missing 2 required positional arguments: 'arr' and 'out'"),
    (lambda: cast_array_into(A, rounding_mode=NE), "cast_array_into() missing 1 required positional argument: 'out'"),
    (lambda: cast_array_into(A, B), "cast_array_into() missing 1 required keyword argument: 'rounding_mode'"),
    # Positional parameters missing win over keyword-only ones.
    (lambda: cast_array_into(out=B), "cast_array_into() missing 1 required positional argument: 'arr'"),
    # Too many positionals win over everything else.
    (lambda: cast_array_into(A, B, NE, bogus=1), "cast_array_into() takes 2 positional arguments but 3 were given"),
]


@pytest.mark.parametrize("call, message", MATCHING_CASES)
def test_argument_matching_errors(call, message):
    error = raised(call)
    assert type(error) is TypeError
    assert str(error) == message


CONVERSION_CASES = [
    # Arguments are converted in signature order: the arr error wins over a bad mode.
    (lambda: cast_array([1, 2], target_dtype="int8", rounding_mode="bogus"), TypeError,
     "argument 'arr': 'list' object cannot be converted to 'PyUntypedArray'"),
    (lambda: cast_array_into([1], [2], rounding_mode=NE), TypeError,
     "argument 'arr': 'list' object cannot be converted to 'PyUntypedArray'"),
    (lambda: cast_array_into(A, [2], rounding_mode=NE), TypeError,
     "argument 'out': 'list' object cannot be converted to 'PyUntypedArray'"),
    (lambda: cast_array(3.0, target_dtype="int8", rounding_mode=NE), TypeError,
     "argument 'arr': 'float' object cannot be converted to 'PyUntypedArray'"),
    (lambda: cast_array(A, target_dtype=b"int8", rounding_mode="bogus"), TypeError,
     "argument 'target_dtype': 'bytes' object cannot be converted to 'PyString'"),
    (lambda: cast_array(A, target_dtype=None, rounding_mode=NE), TypeError,
     "argument 'target_dtype': 'NoneType' object cannot be converted to 'PyString'"),
    (lambda: cast_array(A, target_dtype="int8", rounding_mode=None), TypeError,
     "argument 'rounding_mode': 'NoneType' object cannot be converted to 'PyString'"),
    (lambda: cast_array_into(A, B, rounding_mode=None), TypeError,
     "argument 'rounding_mode': 'NoneType' object cannot be converted to 'PyString'"),
    (lambda: cast_array(A, target_dtype="int8", rounding_mode="Nearest-Even", out_of_range_mode=1), ValueError,
     "Unknown rounding mode: Nearest-Even"),
    (lambda: cast_array(A, target_dtype="int8", rounding_mode="", out_of_range_mode="clamp"), ValueError,
     "Unknown rounding mode: "),
    (lambda: cast_array(A, target_dtype="int8", rounding_mode=NE, out_of_range_mode=1), TypeError,
     "argument 'out_of_range_mode': 'int' object cannot be converted to 'PyString'"),
    (lambda: cast_array_into(A, B, rounding_mode=NE, out_of_range_mode=b"clamp"), TypeError,
     "argument 'out_of_range_mode': 'bytes' object cannot be converted to 'PyString'"),
    (lambda: cast_array(A, target_dtype="int8", rounding_mode=NE, out_of_range_mode=""), ValueError,
     "Unknown out_of_range mode: "),
    (lambda: cast_array(A, target_dtype="int8", rounding_mode=NE, out_of_range_mode="clamp "), ValueError,
     "Unknown out_of_range mode: clamp "),
    (lambda: cast_array_into(A, B, rounding_mode=NE, out_of_range_mode="Wrap"), ValueError,
     "Unknown out_of_range mode: Wrap"),
    # The text of target_dtype is not judged here but by the dispatch, after the modes.
    (lambda: cast_array(A, target_dtype="float", rounding_mode="bogus"), ValueError, "Unknown rounding mode: bogus"),
    # str subclasses are str: their text is read like any other.
    (lambda: cast_array(A, target_dtype=Text("int8"), rounding_mode=Text("Nearest-Even")), ValueError,
     "Unknown rounding mode: Nearest-Even"),
    (lambda: cast_array(A, target_dtype=Text("int9"), rounding_mode=Text(NE), out_of_range_mode=Text("clamp")),
     TypeError, "Unsupported target dtype: int9"),
    (lambda: cast_array_into(A, B, rounding_mode=Text(NE), out_of_range_mode=Text("sat")), ValueError,
     "Unknown out_of_range mode: sat"),
    # ndarray subclasses are arrays: the call gets as far as the dtype check.
    (lambda: cast_array(np.zeros(2, bool).view(SubArray), target_dtype="int8", rounding_mode=NE), TypeError,
     "Unsupported numpy dtype: bool"),
    (lambda: cast_array_into(A, np.zeros(3, bool).view(SubArray), rounding_mode=NE), TypeError,
     "Unsupported numpy dtype: bool"),
    # arr given by keyword is accepted like a positional one.
    (lambda: cast_array(arr=np.zeros(2, bool), target_dtype="int8", rounding_mode=NE), TypeError,
     "Unsupported numpy dtype: bool"),
    (lambda: cast_array_into(rounding_mode=NE, out=np.zeros(3, bool), arr=A), TypeError,
     "Unsupported numpy dtype: bool"),
]


@pytest.mark.parametrize("call, kind, message", CONVERSION_CASES)
def test_argument_conversion_errors(call, kind, message):
    error = raised(call)
    assert type(error) is kind
    assert str(error) == message


def test_prefixed_error_is_a_fresh_error_without_chaining():
    error = raised(lambda: cast_array([1], target_dtype="int8", rounding_mode=NE))
    assert type(error) is TypeError
    assert error.args == ("argument 'arr': 'list' object cannot be converted to 'PyUntypedArray'",)
    assert error.__cause__ is None
    assert error.__context__ is None


@pytest.mark.parametrize("keyword", ["target_dtype", "rounding_mode", "out_of_range_mode"])
def test_lone_surrogate_gives_the_interpreters_encoding_error(keyword):
    arguments = {"target_dtype": "int8", "rounding_mode": NE, keyword: "near\udc80"}
    error = raised(lambda: cast_array(A, **arguments))
    assert type(error) is UnicodeEncodeError
    assert not str(error).startswith("argument")
    assert error.object == "near\udc80"
    assert (error.start, error.end) == (4, 5)


def test_none_for_optional_arguments_is_the_same_as_leaving_them_out():
    # Both reach the dtype check, which reports the same way.
    for extra in ({}, {"out_of_range_mode": None}, {"scalar_map_entries": None},
                  {"out_of_range_mode": None, "scalar_map_entries": None}):
        error = raised(lambda: cast_array(np.zeros(1, bool), target_dtype="int8", rounding_mode=NE, **extra))
        assert (type(error), str(error)) == (TypeError, "Unsupported numpy dtype: bool")


@requires_refcount
def test_failing_calls_leave_every_argument_reference_count_unchanged():
    arr = np.arange(4, dtype=np.float64)
    out = np.zeros(4, dtype=np.int8)
    # Built at run time: a literal would be an interned constant shared with the rest of the
    # process, whose reference count other code may change meanwhile.
    mode, dtype, rng = "".join(["nearest-", "even"]), "".join(["in", "t8"]), "".join(["cla", "mp"])
    entries = [[1.0, 2]]
    bad = ["list"]
    objects = [arr, out, mode, dtype, rng, entries, bad]
    calls = [
        lambda: cast_array(bad, target_dtype=dtype, rounding_mode=mode),
        lambda: cast_array(arr, target_dtype=bad, rounding_mode=mode, scalar_map_entries=entries),
        lambda: cast_array(arr, target_dtype=dtype, rounding_mode=bad),
        lambda: cast_array(arr, target_dtype=dtype, rounding_mode="x" + mode, out_of_range_mode=rng),
        lambda: cast_array(arr, target_dtype=dtype, rounding_mode=mode, out_of_range_mode=bad),
        lambda: cast_array(arr, target_dtype="x" + dtype, rounding_mode=mode),
        lambda: cast_array_into(arr, out.reshape(2, 2), rounding_mode=mode, out_of_range_mode=rng),
        lambda: cast_array_into(arr, bad, rounding_mode=mode),
        lambda: cast_array_into(arr, out, mode),
        lambda: cast_array(arr, dtype, rounding_mode=mode),
        lambda: cast_array(arr, target_dtype=dtype, rounding_mode=mode, bogus=bad),
    ]
    for call in calls:
        gc.collect()
        before = [sys.getrefcount(o) for o in objects]
        for _ in range(3):
            fail_quietly(call)
        gc.collect()
        assert [sys.getrefcount(o) for o in objects] == before


def resident_bytes():
    with open("/proc/self/statm") as statm:
        return int(statm.read().split()[1]) * 4096


@pytest.mark.skipif(not sys.platform.startswith("linux"), reason="reads /proc/self/statm")
@pytest.mark.skipif(ASAN_LOADED, reason="AddressSanitizer holds freed memory back, so the resident size grows anyway")
def test_many_failing_calls_do_not_grow_the_process():
    arr = np.arange(4, dtype=np.float64)
    out = np.zeros(4, dtype=np.int8)
    calls = [
        lambda: cast_array([1], target_dtype="int8", rounding_mode=NE),
        lambda: cast_array(arr, target_dtype="int8", rounding_mode=None),
        lambda: cast_array(arr, target_dtype="int8", rounding_mode="bogus"),
        lambda: cast_array(arr, target_dtype="bogus", rounding_mode=NE),
        lambda: cast_array(np.zeros(2, bool), target_dtype="int8", rounding_mode=NE),
        lambda: cast_array_into(arr, out.reshape(2, 2), rounding_mode=NE),
        lambda: cast_array(arr, target_dtype="int8", rounding_mode=NE, bogus=1),
        lambda: cast_array(arr.T[::2], target_dtype="int8", rounding_mode=NE),
    ]

    def run(count):
        for i in range(count):
            try:
                calls[i % len(calls)]()
            except (TypeError, ValueError, NotImplementedError):
                pass
        gc.collect()

    # PyPy's heap and JIT grow in occasional steps long after a warm-up, so there the test looks
    # for rounds without growth: a per-call leak would grow every round by about the same.
    rounds = 5 if IS_PYPY else 1
    run(200000 if IS_PYPY else 20000)
    growths = []
    for _ in range(rounds):
        before = resident_bytes()
        run(100000)
        growths.append(resident_bytes() - before)
    # A leak of even one small object per call would be several MiB a round.
    grown = min(growths)
    assert grown < 2 * 1024 * 1024, growths
