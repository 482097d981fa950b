"""What the float-target tests share: the sentinel that shows an untouched output element, the
scalar-map entries as the model reads them, and the model's split of a run into the elements that
convert and those that fail."""
import math

import numpy as np

from driver_support import FLOAT_TYPES, INTEGER_TYPES
from float_model import FORMATS, ModelError, convert, parsed_target, python_value

PAIRS = [(s, d) for s in INTEGER_TYPES + FLOAT_TYPES for d in FLOAT_TYPES]


def sentinel_bits(dst):
    fmt = FORMATS[dst]
    return fmt.inf_bits | fmt.quiet_bit | 0x15  # a NaN that no element of these tests converts to


def filled(shape, dst):
    return np.full(shape, sentinel_bits(dst), dtype=FORMATS[dst].uint).view(dst)


def infinity_bits(dst, negative):
    fmt = FORMATS[dst]
    return fmt.inf_bits | (fmt.sign_bit if negative else 0)


def is_nan(x):
    return isinstance(python_value(x), float) and math.isnan(python_value(x))


def parse_entries(entries, src, dst):
    """The entries as the model reads them: the source as its value in src, the target's bits."""
    parsed = []
    for source, target in entries:
        if np.dtype(src).kind in "iu":
            parsed.append((int(source), parsed_target(target, dst)))
        else:
            parsed.append((python_value(np.array(source).astype(src)[()]), parsed_target(target, dst)))
    return parsed


def model_elements(values):
    """The elements as the model takes them: Python numbers, which it reads fastest, except the
    NaNs, whose own patterns only the NumPy scalar keeps."""
    return [x if x == x else values[i] for i, x in enumerate(values.tolist())]


def split(values, src, dst, mode, out_of_range, entries=()):
    """Expected bits per index of the converting values, and (index, text) of the failing ones."""
    expected, failing = {}, []
    for i, x in enumerate(model_elements(values)):
        try:
            expected[i] = convert(x, src, dst, mode, out_of_range, entries)
        except ModelError as error:
            failing.append((i, str(error)))
    return expected, failing


def may_write_all_before_failing(src, dst, mode, entries):
    # float64 -> float32 under nearest-even with no map may run the vector conversion, which
    # stores every element before it looks for the first overflow.
    return (src, dst) == ("float64", "float32") and mode == "nearest-even" and not entries
