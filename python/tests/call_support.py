"""What every test file shares about calling the module: the pairs it must convert (a fixed
table, never read from the module itself), the two calls, and the capture of what a call raised."""

import _quintrel

NE = "nearest-even"

# The eleven dtype names, in the order of the module's pair table.
DTYPES = ["int8", "int16", "int32", "int64", "uint8", "uint16", "uint32", "uint64", "float16", "float32", "float64"]
FLOATS = {"float16", "float32", "float64"}
ROUNDING_MODES = ["nearest-even", "towards-zero", "towards-positive", "towards-negative", "nearest-away"]


def family(src, dst):
    return ("F" if src in FLOATS else "I") + ("F" if dst in FLOATS else "I")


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


class Hook:
    """A scalar-map value that runs `action` when the driver converts it, so a test can change
    the arrays while the map is read."""

    def __init__(self, value, action):
        self.value, self.action = value, action

    def __index__(self):
        self.action()
        return self.value

    def __float__(self):
        self.action()
        return float(self.value)
