import numpy as np
import pytest

from _quintrel import cast_array, cast_array_into

from call_support import DTYPES, NE, ROUNDING_MODES, error_of, family


UNSUPPORTED = [np.bool_, np.complex64, np.longdouble, object, "datetime64[ns]", "U3", "timedelta64[s]", "S4"]


@pytest.mark.parametrize("dtype", UNSUPPORTED, ids=str)
def test_unsupported_source_dtype_is_named_by_numpy(dtype):
    arr = np.zeros(2, dtype=dtype)
    expected = (TypeError, f"Unsupported numpy dtype: {arr.dtype.name}")
    assert error_of(lambda: cast_array(arr, target_dtype="int8", rounding_mode=NE)) == expected
    # The source is reported before an unsupported target.
    assert error_of(lambda: cast_array(arr, target_dtype="Float32", rounding_mode=NE)) == expected
    assert error_of(lambda: cast_array_into(arr, np.zeros(2, np.int8), rounding_mode=NE)) == expected
    # An unsupported output is reported as such, before the shape.
    assert error_of(lambda: cast_array_into(np.zeros(3, np.int8), arr, rounding_mode=NE)) == expected


def test_dtype_names_as_numpy_gives_them():
    names = {np.dtype(d).name for d in [np.bool_, np.complex64, object, "datetime64[ns]", "U3"]}
    assert names == {"bool", "complex64", "object", "datetime64[ns]", "str96"}
    if np.dtype(np.longdouble).itemsize == 16:
        assert error_of(lambda: cast_array(np.zeros(1, np.longdouble), target_dtype="int8", rounding_mode=NE)) == (
            TypeError, "Unsupported numpy dtype: float128")


@pytest.mark.parametrize("target", ["float", "Float32", "uint", "f8", "<i4", "int8 ", " int8", "", "INT8", "int"])
def test_unsupported_target_dtype(target):
    assert error_of(lambda: cast_array(np.zeros(2, np.int16), target_dtype=target, rounding_mode=NE)) == (
        TypeError, f"Unsupported target dtype: {target}")


class OddDtype:
    def __init__(self, name):
        self.name = name


class ArrayWithOddDtype(np.ndarray):
    odd = None

    @property
    def dtype(self):
        if isinstance(self.odd, Exception):
            raise self.odd
        return self.odd


@pytest.mark.parametrize("odd, kind, message", [
    (OddDtype(b"int8"), TypeError, "'bytes' object cannot be converted to 'PyString'"),
    (OddDtype(8), TypeError, "'int' object cannot be converted to 'PyString'"),
    (OddDtype("Int8"), TypeError, "Unsupported numpy dtype: Int8"),
    (KeyError("no dtype here"), KeyError, "'no dtype here'"),
    (object(), AttributeError, None),
])
def test_the_dtype_is_read_through_ordinary_attributes(odd, kind, message):
    arr = np.zeros(2, np.int8).view(ArrayWithOddDtype)
    arr.odd = odd
    got_kind, got_message = error_of(lambda: cast_array(arr, target_dtype="int8", rounding_mode=NE))
    assert got_kind is kind
    if message is not None:
        assert got_message == message


class Plain(np.ndarray):
    pass


# Descriptors whose type number is another than the key's own (longlong, ulonglong), or that are
# not NumPy's singleton for their type (metadata, byte order): the name decides, on the road of
# a plain ndarray as on that of a subclass, which reads the dtype attribute.
DESCRIPTORS = [np.dtype(np.longlong), np.dtype(np.ulonglong), np.dtype(np.intc), np.dtype(np.int_),
               np.dtype("i4", metadata={"unit": "m"}), np.dtype("<f2"), np.dtype(">i4"), np.dtype(">f8")]


@pytest.mark.parametrize("descr", DESCRIPTORS, ids=str)
@pytest.mark.parametrize("array_type", [np.ndarray, Plain], ids=["ndarray", "subclass"])
def test_dtype_key_is_the_dtype_name_on_every_road(descr, array_type):
    assert descr.name in DTYPES
    values = np.arange(5)
    arr = values.astype(descr).view(array_type)
    refused = (TypeError, f"'{array_type.__name__}' object cannot be converted to 'PyArray<T, D>'")
    # As the source: the key names the driver, whose input access takes only the native order.
    if descr.isnative:
        result = cast_array(arr, target_dtype="int16", rounding_mode=NE)
        assert type(result) is np.ndarray and result.dtype == np.int16 and result.tolist() == values.tolist()
    else:
        assert error_of(lambda: cast_array(arr, target_dtype="int16", rounding_mode=NE)) == refused
    # As the output.
    out = np.zeros(5, descr).view(array_type)
    if descr.isnative:
        assert cast_array_into(values.astype(np.int16), out, rounding_mode=NE) is None
        assert out.tolist() == values.tolist()
    else:
        assert error_of(lambda: cast_array_into(values.astype(np.int16), out, rounding_mode=NE)) == refused


SHAPES = [
    ((6,), (2, 3), "[6]", "[2, 3]"),
    ((), (1,), "[]", "[1]"),
    ((1,), (), "[1]", "[]"),
    ((0, 3), (3, 0), "[0, 3]", "[3, 0]"),
    ((2, 3), (3, 2), "[2, 3]", "[3, 2]"),
    ((2, 1, 4), (2, 4), "[2, 1, 4]", "[2, 4]"),
]


@pytest.mark.parametrize("in_shape, out_shape, in_text, out_text", SHAPES)
def test_shape_mismatch(in_shape, out_shape, in_text, out_text):
    arr, out = np.zeros(in_shape, np.float64), np.zeros(out_shape, np.int8)
    assert error_of(lambda: cast_array_into(arr, out, rounding_mode=NE)) == (
        ValueError, f"Shape mismatch: input shape {in_text} != output shape {out_text}")


def test_shape_is_checked_before_layout_and_byte_order():
    arr = np.zeros((3, 2), ">f8").T
    assert error_of(lambda: cast_array_into(arr, np.zeros((3, 2), np.int8), rounding_mode=NE)) == (
        ValueError, "Shape mismatch: input shape [2, 3] != output shape [3, 2]")


PAIRS = [(s, d) for s in DTYPES for d in DTYPES]
VALUES = [0, 1, 2, 7, 100]


def expected_values(dst):
    return np.array(VALUES, dtype=dst)


@pytest.mark.parametrize("src, dst", PAIRS)
def test_every_pair_reaches_its_own_driver(src, dst):
    arr = np.array(VALUES, dtype=src)
    result = cast_array(arr, target_dtype=dst, rounding_mode=NE)
    assert result.dtype == np.dtype(dst) and result.shape == arr.shape
    np.testing.assert_array_equal(result, expected_values(dst))
    out = np.zeros(len(VALUES), dtype=dst)
    assert cast_array_into(arr, out, rounding_mode=NE) is None
    np.testing.assert_array_equal(out, expected_values(dst))
    # An output of another element type with the same dtype name layout is refused by the
    # driver of this very pair: it checks D, so no other pair's driver ran.
    swapped = np.zeros(len(VALUES), dtype=np.dtype(dst).newbyteorder())
    if swapped.dtype.itemsize > 1:
        assert error_of(lambda: cast_array_into(arr, swapped, rounding_mode=NE)) == (
            TypeError, "'ndarray' object cannot be converted to 'PyArray<T, D>'")


@pytest.mark.parametrize("src, dst", [(s, d) for s, d in PAIRS if family(s, d) == "II"])
def test_integer_pairs_ignore_the_rounding_mode(src, dst):
    info = np.iinfo(src)
    arr = np.array([info.min, -1 if info.min else 0, 0, 1, info.max], dtype=src)
    results = [cast_array(arr, target_dtype=dst, rounding_mode=m, out_of_range_mode="wrap") for m in ROUNDING_MODES]
    for r in results[1:]:
        np.testing.assert_array_equal(r, results[0])
    # Wrapping is the two's-complement reinterpretation of the low bits, which NumPy's astype does.
    np.testing.assert_array_equal(results[0], arr.astype(dst))


def test_modes_reach_float_to_integer_drivers():
    arr = np.array([2.5, -2.5, 300.0, -300.0])
    by_mode = {
        "nearest-even": [2, -2], "towards-zero": [2, -2], "towards-positive": [3, -2],
        "towards-negative": [2, -3], "nearest-away": [3, -3],
    }
    for mode, expected in by_mode.items():
        clamped = cast_array(arr, target_dtype="int8", rounding_mode=mode, out_of_range_mode="clamp")
        assert clamped.tolist() == expected + [127, -128]
        out = np.zeros(4, np.int8)
        cast_array_into(arr, out, rounding_mode=mode, out_of_range_mode="wrap")
        assert out.tolist() == expected + [300 - 256, -300 + 256]


def test_out_of_range_mode_reaches_integer_engine_drivers():
    arr = np.array([300, -300, 5], np.int16)
    assert cast_array(arr, target_dtype="int8", rounding_mode=NE, out_of_range_mode="clamp").tolist() == [127, -128, 5]
    assert cast_array(arr, target_dtype="int8", rounding_mode=NE, out_of_range_mode="wrap").tolist() == [44, -44, 5]
    assert error_of(lambda: cast_array(arr, target_dtype="int8", rounding_mode=NE)) == (
        ValueError, "Value 300 out of range [-128, 127]. Set out_of_range='clamp' or out_of_range='wrap' to handle this.")


@pytest.mark.parametrize("values, message", [
    ([1.0, np.nan], "Cannot cast NaN to integer type without scalar_map"),
    ([-np.nan], "Cannot cast NaN to integer type without scalar_map"),
    ([1.0, 300.0, np.nan],
     "Value 300 out of range [-128, 127]. Set out_of_range='clamp' or out_of_range='wrap' to handle this."),
    ([-np.inf], "Value -inf out of range [-128, 127]. Set out_of_range='clamp' or out_of_range='wrap' to handle this."),
])
def test_engine_errors_become_value_errors(values, message):
    arr = np.array(values, np.float64)
    assert error_of(lambda: cast_array(arr, target_dtype="int8", rounding_mode=NE)) == (ValueError, message)
    out = np.zeros(len(values), np.int8)
    assert error_of(lambda: cast_array_into(arr, out, rounding_mode=NE)) == (ValueError, message)


def test_nan_error_is_not_chained():
    with pytest.raises(ValueError) as info:
        cast_array(np.array([np.nan]), target_dtype="int8", rounding_mode=NE)
    assert info.value.args == ("Cannot cast NaN to integer type without scalar_map",)
    assert info.value.__cause__ is None and info.value.__context__ is None


class Text(str):
    pass


def test_target_dtype_given_as_str_subclass_reaches_the_driver_as_the_key():
    result = cast_array(np.array([1.5]), target_dtype=Text("int8"), rounding_mode=Text(NE))
    assert result.dtype == np.int8 and result.tolist() == [2]
    # The scalar map's messages name the dtype key the dispatch matched.
    assert error_of(lambda: cast_array(np.array([1.5]), target_dtype=Text("int8"), rounding_mode=NE,
                                       scalar_map_entries={1.5: "x"})) == (
        TypeError, "scalar_map target value 'x': expected a value convertible to target dtype int8")
