"""What the drivers do with the arrays themselves: shapes, the checks on `out` and their order,
the new array of cast_array, unaligned and overlapping memory, arrays changed by the caller's
scalar-map code, and the references they hold."""
import os
import re
import sys
import warnings

import numpy as np
import pytest

import _quintrel
from call_support import Hook, cast, cast_into
from conftest import ASAN_LOADED

IS_PYPY = sys.implementation.name == "pypy"
NUMPY_2 = int(np.__version__.split(".")[0]) >= 2
LAYOUT_ERROR = "Output array must be row-major (C-contiguous) and writeable"
INPUT_LAYOUT_ERROR = "Input array must be row-major (C-contiguous)"
TYPED_ARRAY_ERROR = "'{}' object cannot be converted to 'PyArray<T, D>'"
ENTRIES_ERROR = "scalar_map_entries must be a dict or an iterable of (source, target) pairs"

needs_refcounts = pytest.mark.skipif(IS_PYPY, reason="PyPy has no meaningful reference counts")


class MyArray(np.ndarray):
    pass


def outcome(call):
    """The text of the exception `call` raised (with its type), or None."""
    try:
        call()
    except (ValueError, TypeError) as error:
        return type(error).__name__, str(error)
    return None


# --- shapes -----------------------------------------------------------------------------------

@pytest.mark.parametrize("src,dst,value,entries,expected", [
    ("int16", "int8", 100, None, 100),
    ("uint8", "int64", 200, {200: -5}, -5),
    ("float64", "uint16", 2.5, None, 2),
    ("float32", "int8", float("nan"), {float("nan"): 9}, 9),
])
def test_zero_dimensional_arrays(src, dst, value, entries, expected):
    arr = np.array(value, dtype=src)
    result = cast(arr, dst, entries=entries)
    assert result.shape == () and result.dtype.name == dst and result.item() == expected
    out = np.array(0, dtype=dst)
    assert cast_into(arr, out, entries=entries) is None
    assert out.item() == expected


def test_zero_dimensional_failure():
    with pytest.raises(ValueError, match=r"^Value 300 out of range \[-128, 127\]\."):
        cast(np.array(300, dtype=np.int16), "int8")
    out = np.array(4, dtype=np.int8)
    with pytest.raises(ValueError, match=r"^Value 300 out of range"):
        cast_into(np.array(300, dtype=np.int16), out)
    assert out.item() == 4


@pytest.mark.parametrize("shape", [(0,), (3, 0), (3, 0, 2), (0, 0)])
@pytest.mark.parametrize("src,dst", [("int32", "int32"), ("int64", "uint8"), ("float16", "int64")])
def test_extent_zero(shape, src, dst):
    arr = np.zeros(shape, dtype=src)
    result = cast(arr, dst)
    assert result.shape == shape and result.dtype.name == dst
    assert cast(arr, dst, entries={1: 2}).shape == shape
    out = np.zeros(shape, dtype=dst)
    out.flags.writeable = False
    assert cast_into(arr, out) is None  # read-only, but nothing is written
    assert cast_into(arr, np.zeros(shape[::-1], dtype=dst).T) is None
    # The scalar map is read first all the same.
    with pytest.raises(TypeError, match=f"^{re.escape(ENTRIES_ERROR)}$"):
        cast(arr, dst, entries=5)
    with pytest.raises(TypeError, match="^scalar_map_entries must be"):
        cast_into(arr, out, entries=5)


def test_extent_zero_with_byte_swapped_out_still_fails_the_dtype_check():
    out = np.zeros((2, 0), dtype=">i4")
    with pytest.raises(TypeError) as error:
        cast_into(np.zeros((2, 0), dtype=np.int16), out)
    assert str(error.value) == TYPED_ARRAY_ERROR.format("ndarray")


@pytest.mark.skipif(not NUMPY_2, reason="NumPy before 2 allows only 32 dimensions")
@pytest.mark.parametrize("ndim", [33, 40, 64])
def test_many_dimensions_convert_like_any_other(ndim):
    shape = (1,) * (ndim - 2) + (2, 3)
    arr = np.arange(-3, 3, dtype=np.int64).reshape(shape)
    result = cast(arr, "int8")
    assert result.shape == shape and result.ravel().tolist() == [-3, -2, -1, 0, 1, 2]
    out = np.zeros(shape, dtype=np.uint8)
    cast_into(arr.astype(np.float32), out, out_of_range="clamp")
    assert out.ravel().tolist() == [0, 0, 0, 0, 1, 2]
    empty_shape = (1,) * (ndim - 1) + (0,)
    assert cast(np.zeros(empty_shape, dtype=np.float64), "int32").shape == empty_shape


# --- checks on `out` --------------------------------------------------------------------------

def rejected_outs():
    base = np.arange(24, dtype=np.int32).reshape(4, 6)
    read_only = np.zeros((4, 6), dtype=np.int32)
    read_only.flags.writeable = False
    records = np.zeros((4, 6), dtype=[("a", "<i4"), ("b", "u1")])
    return {
        "read-only": read_only,
        "transposed": np.zeros((6, 4), dtype=np.int32).T,
        "every second": np.zeros((4, 12), dtype=np.int32)[:, ::2],
        "reversed": base.copy()[::-1],
        "fortran": np.asfortranarray(base.copy()),
        "broadcast": np.broadcast_to(np.zeros(6, dtype=np.int32), (4, 6)),
        "structured field": records["a"],
    }


@pytest.mark.parametrize("kind", list(rejected_outs()))
@pytest.mark.parametrize("src", ["int16", "float64"])
def test_out_of_bad_layout_is_rejected_untouched(kind, src):
    out = rejected_outs()[kind]
    before = out.copy()
    arr = np.ones((4, 6), dtype=src)
    with pytest.raises(ValueError) as error:
        cast_into(arr, out)
    assert str(error.value) == LAYOUT_ERROR
    np.testing.assert_array_equal(out, before)
    # A bad map is reported instead, before `out` is looked at.
    with pytest.raises(TypeError, match="^scalar_map_entries must be"):
        cast_into(arr, out, entries=3.5)


def test_irregular_strides_on_axes_of_extent_one_are_accepted():
    raw = np.zeros(64, dtype=np.int32)
    out = np.lib.stride_tricks.as_strided(raw, shape=(1, 2, 1, 3), strides=(1000, 12, 4 * 17, 4))
    assert out.flags.c_contiguous
    cast_into(np.array([1, 2, 3, 4, 5, 6], dtype=np.uint8).reshape(1, 2, 1, 3), out)
    assert raw[:6].tolist() == [1, 2, 3, 4, 5, 6]


@pytest.mark.parametrize("make_out,name", [
    (lambda: np.zeros(3, dtype=">i4"), "ndarray"),
    (lambda: np.zeros(3, dtype=">u8").view(MyArray), "MyArray"),
])
def test_byte_swapped_out_is_rejected_after_the_map(make_out, name):
    out = make_out()
    arr = np.array([1.0, 2.0, 3.0]) if out.dtype.itemsize == 4 else np.array([1, 2, 3], dtype=np.int8)
    with pytest.raises(TypeError) as error:
        cast_into(arr, out)
    assert str(error.value) == TYPED_ARRAY_ERROR.format(name)
    assert not out.any()
    with pytest.raises(ValueError, match="^Each scalar_map entry must be a"):
        cast_into(arr, out, entries=[(1,)])


def test_input_layout_is_reported_before_a_bad_map():
    arr = np.zeros((3, 4), dtype=np.int32).T
    with pytest.raises(ValueError) as error:
        cast(arr, "int8", entries=5)
    assert str(error.value) == INPUT_LAYOUT_ERROR


def test_subclass_input_and_output():
    arr = np.array([1, -2, 300], dtype=np.int32).view(MyArray)
    out = np.zeros(3, dtype=np.int8).view(MyArray)
    cast_into(arr, out, out_of_range="wrap")
    assert type(out) is MyArray and out.tolist() == [1, -2, 44]
    result = cast(arr, "int16")
    assert type(result) is np.ndarray and result.tolist() == [1, -2, 300]


# --- the new array of cast_array --------------------------------------------------------------

@pytest.mark.parametrize("src,dst", [("int32", "int32"), ("uint64", "uint64"), ("int8", "int64"),
                                     ("int64", "int16"), ("float32", "uint32")])
@pytest.mark.parametrize("subclass", [False, True])
def test_result_is_a_fresh_plain_array(src, dst, subclass):
    arr = np.arange(12, dtype=src).reshape(3, 4)
    if subclass:
        arr = arr.view(MyArray)
    result = cast(arr, dst)
    assert type(result) is np.ndarray
    assert result.base is None and result.flags.owndata
    assert result.flags.c_contiguous and result.flags.writeable
    assert result is not arr and not np.shares_memory(result, arr)
    assert result.dtype == np.dtype(dst) and result.dtype.isnative and result.shape == (3, 4)
    assert result.tolist() == np.asarray(arr).tolist()


# --- unaligned memory -------------------------------------------------------------------------

def unaligned(dtype, values):
    dtype = np.dtype(dtype)
    raw = np.zeros(len(values) * dtype.itemsize + 1, dtype=np.uint8)
    view = raw[1:].view(dtype)
    view[...] = values
    assert not view.flags.aligned or dtype.itemsize == 1
    return view


@pytest.mark.parametrize("src,dst,out_of_range", [
    ("int32", "int32", None), ("uint16", "int64", None), ("int64", "int32", "wrap"),
    ("int32", "uint8", "clamp"), ("float64", "int32", None), ("float64", "int32", "clamp"),
    ("float32", "uint8", "clamp"), ("float16", "uint64", "clamp"), ("float64", "int16", "wrap"),
])
def test_unaligned_input_and_output(src, dst, out_of_range):
    values = list(range(-40 if np.dtype(src).kind != "u" else 0, 60, 3))
    aligned = np.array(values, dtype=src)
    expected = cast(aligned, dst, out_of_range=out_of_range).tolist()
    arr = unaligned(src, values)
    assert cast(arr, dst, out_of_range=out_of_range).tolist() == expected
    out = unaligned(dst, [0] * len(values))
    cast_into(arr, out, out_of_range=out_of_range)
    assert out.tolist() == expected
    out[...] = 0
    cast_into(arr, out, entries={values[1]: 5}, out_of_range=out_of_range)
    assert out.tolist() == expected[:1] + [5] + expected[2:]


# --- overlapping input and output -------------------------------------------------------------

def assert_as_if_separate(arr, out, entries=None, **modes):
    """cast_array_into over shared memory gives what copies of the two arrays give: the same
    outcome and the same bytes in `out`, partial writes of a failure included."""
    assert np.shares_memory(arr, out)
    arr_copy, out_copy = arr.copy(), out.copy()
    expected = outcome(lambda: cast_into(arr_copy, out_copy, entries=entries, **modes))
    assert outcome(lambda: cast_into(arr, out, entries=entries, **modes)) == expected
    assert out.tobytes() == out_copy.tobytes()
    return expected


def test_float64_buffer_viewed_as_int64_converts_in_place():
    arr = np.array([1.5, -2.5, 3e18, -0.0, 7.25])
    expected = cast(arr, "int64").tolist()
    assert_as_if_separate(arr, arr.view(np.int64))


@pytest.mark.parametrize("entries", [None, {5: 50}])
@pytest.mark.parametrize("shift", [1, -1, 3])
def test_identity_view_shifted_by_elements(entries, shift):
    buf = np.arange(40, dtype=np.int8)
    if shift > 0:
        arr, out = buf[:-shift], buf[shift:]
    else:
        arr, out = buf[-shift:], buf[:shift]
    assert_as_if_separate(arr, out, entries)


@pytest.mark.parametrize("entries", [None, {3: 100}])
def test_int8_to_uint8_shifted_by_one(entries):
    buf = np.arange(-20, 20, dtype=np.int8)
    assert_as_if_separate(buf[:-1], buf.view(np.uint8)[1:], entries, out_of_range="wrap")


@pytest.mark.parametrize("out_start", [0, 8, 16, 31])
def test_int16_to_int8_over_overlapping_halves(out_start):
    raw = (np.arange(64, dtype=np.uint8) * 37).astype(np.uint8)
    arr = raw[:32].view(np.int16)
    out = raw[out_start:out_start + 16].view(np.int8)
    assert_as_if_separate(arr, out, out_of_range="wrap")
    assert_as_if_separate(arr, out, out_of_range="clamp")


def test_failing_conversion_over_overlap_writes_what_separate_arrays_get():
    raw = np.zeros(64, dtype=np.uint8)
    arr = raw[:40].view(np.int16)
    arr[...] = list(range(19)) + [300]
    out = raw[10:30].view(np.int8)
    result = assert_as_if_separate(arr, out)
    assert result == ("ValueError", "Value 300 out of range [-128, 127]. "
                                    "Set out_of_range='clamp' or out_of_range='wrap' to handle this.")


@pytest.mark.parametrize("src,dst,offset", [("int16", "int32", 2), ("uint8", "int64", 3), ("int32", "int64", 0),
                                            ("int32", "int64", 4)])
@pytest.mark.parametrize("entries", [None, {1: -1}])
def test_widening_into_overlapping_memory(src, dst, offset, entries):
    raw = np.zeros(400, dtype=np.uint8)
    n = 40
    arr = raw[:n * np.dtype(src).itemsize].view(src)
    arr[...] = np.arange(n) - 20 if np.dtype(src).kind == "i" else np.arange(n)
    out = raw[offset:offset + n * np.dtype(dst).itemsize].view(dst)
    assert_as_if_separate(arr, out, entries)


@pytest.mark.parametrize("src,dst,out_of_range", [("float64", "uint8", "clamp"), ("float64", "int32", None),
                                                  ("float64", "int32", "clamp"), ("float32", "int16", "wrap")])
def test_float_to_int_over_overlapping_memory(src, dst, out_of_range):
    arr = (np.arange(48, dtype=src) * 7.5 - 60).astype(src)
    out = arr.view(np.uint8)[5:5 + 48 * np.dtype(dst).itemsize].view(dst)
    assert_as_if_separate(arr, out, out_of_range=out_of_range)
    arr2 = (np.arange(48, dtype=src) * 7.5 - 60).astype(src)
    arr2[20] = np.nan
    out2 = arr2.view(np.uint8)[:48 * np.dtype(dst).itemsize].view(dst)
    assert assert_as_if_separate(arr2, out2, out_of_range=out_of_range)[1].startswith("Cannot cast NaN")


# --- arrays changed while the scalar map is read ----------------------------------------------

def test_input_grown_by_the_map_is_read_where_it_now_lives():
    arr = np.arange(1, 5, dtype=np.int32)
    grow = Hook(2, lambda: arr.resize((100000,), refcheck=False))
    out = np.full(4, 9, dtype=np.int64)
    cast_into(arr, out, entries=[(grow, 20)])
    assert out.tolist() == [1, 20, 3, 4]
    arr2 = np.arange(1, 5, dtype=np.int32)
    grow2 = Hook(2, lambda: arr2.resize((100000,), refcheck=False))
    result = cast(arr2, "int16", entries=[(grow2, 20)])
    assert result.shape == (100000,) and result[:5].tolist() == [1, 20, 3, 4, 0] and not result[4:].any()


def test_input_shrunk_by_the_map_converts_only_what_it_holds():
    arr = np.arange(1, 9, dtype=np.float64)
    shrink = Hook(3.0, lambda: arr.resize((2,), refcheck=False))
    out = np.full(8, -1, dtype=np.int8)
    cast_into(arr, out, entries={shrink: 30})
    assert out.tolist() == [1, 2, -1, -1, -1, -1, -1, -1]


def test_output_resized_by_the_map_is_checked_as_it_now_is():
    arr = np.arange(1, 9, dtype=np.int16)
    out = np.zeros(8, dtype=np.int8)
    shrink = Hook(1, lambda: out.resize((3,), refcheck=False))
    cast_into(arr, out, entries=[(shrink, 10)])
    assert out.tolist() == [10, 2, 3]


def test_input_made_strided_by_the_map_is_refused():
    buf = np.arange(8, dtype=np.int32)
    arr = buf[:4]

    def restride():
        with warnings.catch_warnings():
            warnings.simplefilter("ignore")
            arr.strides = (8,)

    out = np.full(4, 5, dtype=np.int8)
    with pytest.raises(ValueError) as error:
        cast_into(arr, out, entries=[(Hook(1, restride), 2)])
    assert str(error.value) == INPUT_LAYOUT_ERROR and out.tolist() == [5] * 4


def test_input_retyped_by_the_map_is_refused():
    arr = np.arange(4, dtype=np.int32)

    def retype():
        with warnings.catch_warnings():
            warnings.simplefilter("ignore")
            arr.dtype = np.int8

    with pytest.raises(TypeError) as error:
        cast(arr, "int64", entries=[(Hook(1, retype), 2)])
    assert str(error.value) == TYPED_ARRAY_ERROR.format("ndarray")


# --- memory and references --------------------------------------------------------------------

def huge_input():
    # C-contiguous by its strides but far larger than its memory: only never reading it is safe.
    return np.lib.stride_tricks.as_strided(np.zeros(1, dtype=np.uint8), shape=(2**45,), strides=(1,))


def asan_aborts_on_huge_allocations():
    # AddressSanitizer's allocator ends the process on an impossible size unless told to
    # return NULL as malloc does.
    return ASAN_LOADED and "allocator_may_return_null=1" not in os.environ.get("ASAN_OPTIONS", "")


@pytest.mark.skipif(asan_aborts_on_huge_allocations(), reason="needs ASAN_OPTIONS=allocator_may_return_null=1")
def test_new_array_that_cannot_be_had_raises_numpys_memory_error():
    arr = huge_input()
    before = None if IS_PYPY else sys.getrefcount(arr)
    with pytest.raises(MemoryError):
        cast(arr, "int64")
    with pytest.raises(MemoryError):
        cast(arr, "int64", entries={1: 2})
    if not IS_PYPY:
        assert sys.getrefcount(arr) == before


def ref_paths():
    base = np.arange(6, dtype=np.int16)
    readonly = np.zeros(6, dtype=np.int8)
    readonly.flags.writeable = False
    return [
        ("success", base, np.zeros(6, dtype=np.int8), [(1, 2)]),
        ("direct", base, np.zeros(6, dtype=np.int32), [(1, 2)]),
        ("map error", base, np.zeros(6, dtype=np.int8), [(1, 2, 3)]),
        ("map value error", base, np.zeros(6, dtype=np.int8), [(1, "x")]),
        ("out dtype", base, np.zeros(6, dtype=">i4"), [(1, 2)]),
        ("out layout", base, readonly, [(1, 2)]),
        ("empty", np.zeros((2, 0), dtype=np.int16), np.zeros((2, 0), dtype=np.int8), [(1, 2)]),
        ("cast error", np.array([1, 2, 300], dtype=np.int16), np.zeros(3, dtype=np.int8), [(1, 2)]),
        ("overlap", base, base.view(np.int8)[1:7], [(1, 2)]),
        ("input layout", np.zeros((3, 2), dtype=np.int16).T, np.zeros((2, 3), dtype=np.int8), [(1, 2)]),
    ]


@needs_refcounts
@pytest.mark.parametrize("path", range(len(ref_paths())), ids=[p[0] for p in ref_paths()])
def test_references_are_given_back_on_every_path(path):
    _, arr, out, entries = ref_paths()[path]
    counts = [sys.getrefcount(arr), sys.getrefcount(out), sys.getrefcount(entries)]
    for _ in range(3):
        try:
            cast_into(arr, out, entries=entries)
        except (ValueError, TypeError):
            pass
        try:
            result = cast(arr, out.dtype.name, entries=entries)
            assert sys.getrefcount(result) == 2
            del result
        except (ValueError, TypeError):
            pass
    assert [sys.getrefcount(arr), sys.getrefcount(out), sys.getrefcount(entries)] == counts
