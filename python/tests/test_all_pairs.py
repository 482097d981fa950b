"""Every one of the 121 (source, target) pairs, from a table written out here, through both entry
points on a small array: the result has the target's dtype and the values a conversion under
towards-positive with clamp gives, so a pair that is left unwired, or wired to another pair's
conversion, fails here."""
import math

import numpy as np
import pytest

from call_support import cast, cast_into

ALL_PAIRS = [
    ("int8", "int8"), ("int8", "int16"), ("int8", "int32"), ("int8", "int64"), ("int8", "uint8"), ("int8", "uint16"),
    ("int8", "uint32"), ("int8", "uint64"), ("int8", "float16"), ("int8", "float32"), ("int8", "float64"),
    ("int16", "int8"), ("int16", "int16"), ("int16", "int32"), ("int16", "int64"), ("int16", "uint8"),
    ("int16", "uint16"), ("int16", "uint32"), ("int16", "uint64"), ("int16", "float16"), ("int16", "float32"),
    ("int16", "float64"),
    ("int32", "int8"), ("int32", "int16"), ("int32", "int32"), ("int32", "int64"), ("int32", "uint8"),
    ("int32", "uint16"), ("int32", "uint32"), ("int32", "uint64"), ("int32", "float16"), ("int32", "float32"),
    ("int32", "float64"),
    ("int64", "int8"), ("int64", "int16"), ("int64", "int32"), ("int64", "int64"), ("int64", "uint8"),
    ("int64", "uint16"), ("int64", "uint32"), ("int64", "uint64"), ("int64", "float16"), ("int64", "float32"),
    ("int64", "float64"),
    ("uint8", "int8"), ("uint8", "int16"), ("uint8", "int32"), ("uint8", "int64"), ("uint8", "uint8"),
    ("uint8", "uint16"), ("uint8", "uint32"), ("uint8", "uint64"), ("uint8", "float16"), ("uint8", "float32"),
    ("uint8", "float64"),
    ("uint16", "int8"), ("uint16", "int16"), ("uint16", "int32"), ("uint16", "int64"), ("uint16", "uint8"),
    ("uint16", "uint16"), ("uint16", "uint32"), ("uint16", "uint64"), ("uint16", "float16"), ("uint16", "float32"),
    ("uint16", "float64"),
    ("uint32", "int8"), ("uint32", "int16"), ("uint32", "int32"), ("uint32", "int64"), ("uint32", "uint8"),
    ("uint32", "uint16"), ("uint32", "uint32"), ("uint32", "uint64"), ("uint32", "float16"), ("uint32", "float32"),
    ("uint32", "float64"),
    ("uint64", "int8"), ("uint64", "int16"), ("uint64", "int32"), ("uint64", "int64"), ("uint64", "uint8"),
    ("uint64", "uint16"), ("uint64", "uint32"), ("uint64", "uint64"), ("uint64", "float16"), ("uint64", "float32"),
    ("uint64", "float64"),
    ("float16", "int8"), ("float16", "int16"), ("float16", "int32"), ("float16", "int64"), ("float16", "uint8"),
    ("float16", "uint16"), ("float16", "uint32"), ("float16", "uint64"), ("float16", "float16"),
    ("float16", "float32"), ("float16", "float64"),
    ("float32", "int8"), ("float32", "int16"), ("float32", "int32"), ("float32", "int64"), ("float32", "uint8"),
    ("float32", "uint16"), ("float32", "uint32"), ("float32", "uint64"), ("float32", "float16"),
    ("float32", "float32"), ("float32", "float64"),
    ("float64", "int8"), ("float64", "int16"), ("float64", "int32"), ("float64", "int64"), ("float64", "uint8"),
    ("float64", "uint16"), ("float64", "uint32"), ("float64", "uint64"), ("float64", "float16"),
    ("float64", "float32"), ("float64", "float64"),
]

# Values every source type holds exactly; a negative one tells signed from unsigned targets, 200
# is beyond int8, and 2.5 shows the rounding mode reaching a float-to-integer conversion.
SOURCE_VALUES = {
    "signed": [-5, 0, 1, 7, 100, 127],
    "unsigned": [0, 1, 7, 100, 127, 200],
    "float": [-5.0, 0.0, 2.5, 7.0, 100.0, 200.0],
}
INTEGER_RANGES = {"int8": (-128, 127), "int16": (-32768, 32767), "int32": (-2**31, 2**31 - 1),
                  "int64": (-2**63, 2**63 - 1), "uint8": (0, 255), "uint16": (0, 65535), "uint32": (0, 2**32 - 1),
                  "uint64": (0, 2**64 - 1)}


def source_values(src):
    return SOURCE_VALUES["float" if src.startswith("float") else "unsigned" if src.startswith("u") else "signed"]


def expected_values(src, dst):
    """towards-positive, then clamp into an integer target; a float target holds each exactly."""
    if dst.startswith("float"):
        return [float(v) for v in source_values(src)]
    lo, hi = INTEGER_RANGES[dst]
    return [min(max(math.ceil(v), lo), hi) for v in source_values(src)]


def test_the_table_names_every_pair_once():
    names = list(INTEGER_RANGES) + ["float16", "float32", "float64"]
    assert sorted(ALL_PAIRS) == sorted((s, d) for s in names for d in names)


@pytest.mark.parametrize("src,dst", ALL_PAIRS, ids=[f"{s}-{d}" for s, d in ALL_PAIRS])
def test_every_pair_converts_through_both_functions(src, dst):
    arr = np.array(source_values(src), dtype=src)
    expected = expected_values(src, dst)
    result = cast(arr, dst, "towards-positive", "clamp")
    assert type(result) is np.ndarray and result.dtype == np.dtype(dst) and result.shape == arr.shape
    assert result.tolist() == expected
    out = np.full(arr.shape, 99, dtype=dst)
    assert cast_into(arr, out, "towards-positive", "clamp") is None
    assert out.tolist() == expected
