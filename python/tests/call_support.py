"""What every test file shares about calling the module: the pairs it must convert (a fixed
table, never read from the module itself), the two calls, and the capture of what a call raised."""
import pytest

import _quintrel

NE = "nearest-even"

# The eleven dtype names, in the order of the module's pair table.
DTYPES = ["int8", "int16", "int32", "int64", "uint8", "uint16", "uint32", "uint64", "float16", "float32", "float64"]
FLOATS = {"float16", "float32", "float64"}
ROUNDING_MODES = ["nearest-even", "towards-zero", "towards-positive", "towards-negative", "nearest-away"]

# The families whose pairs the module converts. Every pair of another family must answer
# NotImplementedError; a family joins this table when its drivers are built, and only then.
SERVED_FAMILIES = {"II", "FI"}


def family(src, dst):
    return ("F" if src in FLOATS else "I") + ("F" if dst in FLOATS else "I")


def served(src, dst):
    return family(src, dst) in SERVED_FAMILIES


def not_served_yet(src, dst):
    """A mark for a test of a pair the module does not convert yet: the test must fail with the
    module's NotImplementedError, and once the pair converts it must pass (a strict xfail)."""
    return pytest.mark.xfail(not served(src, dst), raises=NotImplementedError, strict=True,
                             reason=f"the {family(src, dst)} pairs are not served yet")


def pair_param(src, dst):
    """(src, dst) as a test parameter, marked by not_served_yet."""
    return pytest.param(src, dst, marks=not_served_yet(src, dst), id=f"{src}->{dst}")


def cast(arr, dst, rounding=NE, out_of_range=None, entries=None):
    return _quintrel.cast_array(arr, target_dtype=dst, rounding_mode=rounding, out_of_range_mode=out_of_range,
                                scalar_map_entries=entries)


def cast_into(arr, out, rounding=NE, out_of_range=None, entries=None):
    return _quintrel.cast_array_into(arr, out, rounding_mode=rounding, out_of_range_mode=out_of_range,
                                     scalar_map_entries=entries)


def raised(call):
    """Runs `call` outside any except block and returns the BaseException it raised, so that its
    __context__ shows only what the module attached."""
    try:
        call()
    except BaseException as exc:  # noqa: BLE001 - the panic exception is a BaseException
        return exc
    raise AssertionError("expected the call to raise")


def error_of(call):
    """(type, text) of what `call` raised."""
    exc = raised(call)
    return type(exc), str(exc)
