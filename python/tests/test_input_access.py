import ctypes
import sys

import numpy as np
import pytest

from _quintrel import cast_array, cast_array_into

from call_support import NE, error_of
from conftest import IS_PYPY, requires_refcount

ROW_MAJOR = "Input array must be row-major (C-contiguous)"
TYPED = "'{}' object cannot be converted to 'PyArray<T, D>'"

# Pairs whose drivers go through the input access, one or two of each family.
PAIRS = [("float64", "int32"), ("int32", "int8"), ("float32", "uint8"), ("int16", "float32"),
                   ("float16", "float64")]


@pytest.fixture(params=PAIRS, ids=lambda p: f"{p[0]}->{p[1]}")
def pair(request):
    return request.param


def both_variants(arr, dst, **modes):
    """The error or result of cast_array and of cast_array_into for one input."""
    modes.setdefault("rounding_mode", NE)
    yield lambda: cast_array(arr, target_dtype=dst, **modes)
    out = np.zeros(arr.shape, dtype=dst)
    yield lambda: cast_array_into(arr, out, **modes)


class Sub(np.ndarray):
    pass


def layouts(src):
    base = np.arange(12, dtype=src).reshape(3, 4)
    swapped = base.astype(np.dtype(src).newbyteorder())
    return [
        ("transposed", base.T, ValueError, ROW_MAJOR),
        ("transposed, byte-swapped", swapped.T, ValueError, ROW_MAJOR),
        ("step 2", base.ravel()[::2], ValueError, ROW_MAJOR),
        ("step 2, byte-swapped", swapped.ravel()[::2], ValueError, ROW_MAJOR),
        ("Fortran order", np.asfortranarray(base), ValueError, ROW_MAJOR),
        ("byte-swapped", swapped, TypeError, TYPED.format("ndarray")),
        ("byte-swapped subclass", swapped.view(Sub), TypeError, TYPED.format("Sub")),
    ]


def test_input_layout_and_byte_order_errors(pair):
    src, dst = pair
    for name, arr, kind, message in layouts(src):
        if np.dtype(src).itemsize == 1 and "byte-swapped" in name and kind is TypeError:
            continue  # one-byte types have no byte order
        for call in both_variants(arr, dst):
            assert error_of(call) == (kind, message), name


def test_input_is_checked_before_the_scalar_map(pair):
    src, dst = pair
    arr = np.arange(12, dtype=src).reshape(3, 4).T
    for call in both_variants(arr, dst, scalar_map_entries=5):
        assert error_of(call) == (ValueError, ROW_MAJOR)


ACCEPTED_SHAPES = [(), (0,), (0, 3), (3, 0, 2), (5,), (2, 3)]


@pytest.mark.parametrize("shape", ACCEPTED_SHAPES, ids=str)
def test_zero_dimensional_and_empty_inputs(pair, shape):
    src, dst = pair
    arr = (np.arange(int(np.prod(shape))) % 7).astype(src).reshape(shape)
    result = cast_array(arr, target_dtype=dst, rounding_mode=NE)
    assert result.shape == shape and result.dtype == np.dtype(dst)
    np.testing.assert_array_equal(result, arr.astype(dst))
    out = np.zeros(shape, dst)
    assert cast_array_into(arr, out, rounding_mode=NE) is None
    np.testing.assert_array_equal(out, arr.astype(dst))


def test_zero_length_slice_is_accepted(pair):
    src, dst = pair
    arr = np.arange(10, dtype=src)[::3][5:]
    assert arr.size == 0
    assert cast_array(arr, target_dtype=dst, rounding_mode=NE).shape == (0,)


def test_read_only_input_is_accepted(pair):
    src, dst = pair
    arr = np.arange(6, dtype=src)
    arr.flags.writeable = False
    np.testing.assert_array_equal(cast_array(arr, target_dtype=dst, rounding_mode=NE), arr.astype(dst))


@pytest.mark.parametrize("offset", [1, 3])
def test_unaligned_input_is_read_like_an_aligned_one(pair, offset):
    src, dst = pair
    values = (np.arange(9) * 3 % 11).astype(src)
    buffer = np.zeros(values.nbytes + offset, np.uint8)
    arr = buffer[offset:offset + values.nbytes].view(src)
    arr[...] = values
    if arr.dtype.itemsize > 1:
        assert not arr.flags.aligned
    assert arr.flags.c_contiguous
    np.testing.assert_array_equal(cast_array(arr, target_dtype=dst, rounding_mode=NE), values.astype(dst))


def test_contiguous_flag_is_numpys_own(pair):
    # Strides of axes of extent 1 do not matter to NumPy's flag; the input is read as a plain run.
    src, dst = pair
    base = np.arange(4, dtype=src)
    arr = np.lib.stride_tricks.as_strided(base, shape=(1, 4), strides=(12345, base.itemsize))
    assert arr.flags.c_contiguous
    np.testing.assert_array_equal(cast_array(arr, target_dtype=dst, rounding_mode=NE), base.reshape(1, 4).astype(dst))


def test_input_may_be_its_own_output():
    arr = np.arange(-3, 3, dtype=np.int32)
    assert cast_array_into(arr, arr, rounding_mode=NE) is None
    assert arr.tolist() == list(range(-3, 3))


@requires_refcount
def test_input_reference_count_is_unchanged(pair):
    src, dst = pair
    good = np.arange(6, dtype=src)
    bad = np.arange(6, dtype=src)[::2]
    swapped = good.astype(np.dtype(src).newbyteorder())
    out = np.zeros(6, dst)
    for arr in (good, bad, swapped):
        before = sys.getrefcount(arr), sys.getrefcount(out)
        for _ in range(3):
            try:
                cast_array(arr, target_dtype=dst, rounding_mode=NE)
            except (TypeError, ValueError):
                pass
            try:
                cast_array_into(arr, out[: arr.size], rounding_mode=NE)
            except (TypeError, ValueError):
                pass
        assert (sys.getrefcount(arr), sys.getrefcount(out)) == before


# The borrow registry, reached the way another extension module would: through its capsule.

ACQUIRE = ctypes.PYFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.py_object, ctypes.POINTER(ctypes.c_uint64))
RELEASE = ctypes.PYFUNCTYPE(None, ctypes.c_void_p, ctypes.c_uint64)


class RegistryApi(ctypes.Structure):
    _fields_ = [("version", ctypes.c_uint64), ("state", ctypes.c_void_p), ("acquire_shared", ACQUIRE),
                ("release_shared", RELEASE), ("acquire_exclusive", ACQUIRE), ("release_exclusive", RELEASE)]


@pytest.fixture
def registry():
    if IS_PYPY:
        pytest.skip("ctypes cannot hand PyPy's C-API objects to the capsule's functions")
    cast_array(np.zeros(1), target_dtype="int32", rounding_mode=NE)  # the registry exists from the first input
    capsule = sys.modules["_array_borrow_registry"]._API
    get_pointer = ctypes.pythonapi.PyCapsule_GetPointer
    get_pointer.restype, get_pointer.argtypes = ctypes.c_void_p, [ctypes.py_object, ctypes.c_char_p]
    api = RegistryApi.from_address(get_pointer(capsule, b"_array_borrow_registry._API"))
    assert api.version >= 1
    return api


class Exclusive:
    def __init__(self, api, arr):
        self.api, self.arr, self.token = api, arr, ctypes.c_uint64()

    def __enter__(self):
        self.result = self.api.acquire_exclusive(self.api.state, self.arr, ctypes.byref(self.token))
        return self.result

    def __exit__(self, *exc):
        if self.result == 0:
            self.api.release_exclusive(self.api.state, self.token.value)


def test_exclusively_held_input_ends_the_call_with_the_panic_exception(registry, capfd):
    arr = np.arange(8, dtype=np.float64)
    with Exclusive(registry, arr) as granted:
        assert granted == 0
        capfd.readouterr()
        with pytest.raises(BaseException) as info:
            cast_array(arr, target_dtype="int32", rounding_mode=NE)
        assert not isinstance(info.value, Exception)
        message = str(info.value)
        assert "exclusive" in message
        assert message in capfd.readouterr().err
        # A view of the same memory conflicts as well; memory of the same buffer outside the
        # exclusive range does not.
        with pytest.raises(BaseException):
            cast_array(arr.reshape(2, 4)[1], target_dtype="int32", rounding_mode=NE)
    # Released: the same input converts again.
    assert cast_array(arr, target_dtype="int32", rounding_mode=NE).tolist() == list(range(8))

    with Exclusive(registry, arr[:4]) as granted:
        assert granted == 0
        assert cast_array(arr[4:], target_dtype="int32", rounding_mode=NE).tolist() == [4, 5, 6, 7]
        with pytest.raises(BaseException):
            cast_array(arr[3:], target_dtype="int32", rounding_mode=NE)


def test_the_input_access_is_held_during_the_call_and_released_after(registry):
    arr = np.array([1.0, 2.0, 3.0])
    seen = []

    class Probe:
        # Runs inside the call, while the scalar map is read.
        def __float__(self):
            with Exclusive(registry, arr) as result:
                seen.append(result)
            return 9.0

    cast_array(arr, target_dtype="int32", rounding_mode=NE, scalar_map_entries=[(Probe(), 0)])
    assert seen == [1]  # refused: the call's shared access was registered
    with Exclusive(registry, arr) as result:
        assert result == 0  # given back when the call returned
    # A failing call gives it back too.
    with pytest.raises(ValueError):
        cast_array(np.array([np.nan]), target_dtype="int32", rounding_mode=NE)
    with pytest.raises(ValueError):
        cast_array(arr, target_dtype="int32", rounding_mode=NE, scalar_map_entries=[(1.0,)])
    with Exclusive(registry, arr) as result:
        assert result == 0


def refused(call):
    """Whether the call ended with the panic exception of a refused registration."""
    try:
        call()
    except Exception:
        raise
    except BaseException as exc:  # noqa: BLE001 - the panic exception is a BaseException
        assert "exclusive" in str(exc)
        return True
    return False


def test_extents_of_negative_strides(registry):
    buf = np.arange(12, dtype=np.float64)
    convert = lambda part: lambda: cast_array(part, target_dtype="int32", rounding_mode=NE)  # noqa: E731
    with Exclusive(registry, buf[4:8][::-1]) as granted:  # elements 7 down to 4
        assert granted == 0
        assert not refused(convert(buf[0:4])) and not refused(convert(buf[8:12]))
        assert refused(convert(buf[3:5])) and refused(convert(buf[7:9]))
    with Exclusive(registry, buf.reshape(3, 4)[::-1, ::-2]) as granted:  # rows 2..0, columns 3 and 1
        assert granted == 0
        assert refused(convert(buf[0:1])) is False  # element 0 lies before the lowest address touched
        assert refused(convert(buf[1:2])) and refused(convert(buf[11:12]))


@pytest.mark.parametrize("stride", [2**62, -(2**62), 2**63 - 1, -(2**63)], ids=str)
def test_strides_past_the_address_space_cover_all_of_it(registry, stride):
    # Another module may register any array; an extent its strides cannot fit in the address
    # space is taken as all memory of the same data, never wrapped around into some other range.
    buf = np.arange(16, dtype=np.float64)
    view = np.lib.stride_tricks.as_strided(buf[8:], shape=(3,), strides=(stride,))
    first = view[:1]  # its own first element, a plain run of the same data
    assert first.flags.c_contiguous and first.base is view
    with Exclusive(registry, view) as granted:
        assert granted == 0
        assert refused(lambda: cast_array(first, target_dtype="int32", rounding_mode=NE))
        # Memory of other data is not touched by it.
        assert cast_array(np.arange(4.0), target_dtype="int32", rounding_mode=NE).tolist() == [0, 1, 2, 3]
    assert cast_array(first, target_dtype="int32", rounding_mode=NE).tolist() == [8]
