"""What the driver tests share: the vocabularies and the conversion-failure texts, built
independently of the module, from Python's own repr."""
import math
from decimal import Decimal

OUT_OF_RANGE = [None, "clamp", "wrap"]
FLOAT_TYPES = ["float16", "float32", "float64"]
INTEGER_TYPES = ["int8", "int16", "int32", "int64", "uint8", "uint16", "uint32", "uint64"]


def number_text(value):
    """A binary64 value as the error texts write it: shortest round-trip digits, positional."""
    if math.isnan(value):
        return "NaN"
    if math.isinf(value):
        return "-inf" if value < 0 else "inf"
    if value == 0:
        return "-0" if math.copysign(1.0, value) < 0 else "0"
    return format(Decimal(repr(value)).normalize(), "f")


def out_of_range_text(value, lo, hi):
    return (f"Value {number_text(value)} out of range [{number_text(lo)}, {number_text(hi)}]. "
            "Set out_of_range='clamp' or out_of_range='wrap' to handle this.")


def non_finite_text(value):
    return f"Cannot cast {number_text(value)} to integer type without scalar_map"
