"""Exact, rule-driven conversion of NumPy arrays between numeric element types."""
from typing import Iterable, Literal, Mapping, Optional, Tuple, Union

import numpy as np

__all__ = ["cast_array", "cast_array_into"]

DTypeName = Literal[
    "int8", "int16", "int32", "int64", "uint8", "uint16", "uint32", "uint64", "float16", "float32", "float64"
]
RoundingMode = Literal["nearest-even", "towards-zero", "towards-positive", "towards-negative", "nearest-away"]
OutOfRangeMode = Literal["clamp", "wrap"]
Number = Union[int, float]
# A mapping from source values to target values, or an iterable of (source, target) pairs.
ScalarMapEntries = Union[Mapping[Number, Number], Iterable[Tuple[Number, Number]]]

def cast_array(
    arr: np.ndarray,
    *,
    target_dtype: DTypeName,
    rounding_mode: RoundingMode,
    out_of_range_mode: Optional[OutOfRangeMode] = None,
    scalar_map_entries: Optional[ScalarMapEntries] = None,
) -> np.ndarray: ...
def cast_array_into(
    arr: np.ndarray,
    out: np.ndarray,
    *,
    rounding_mode: RoundingMode,
    out_of_range_mode: Optional[OutOfRangeMode] = None,
    scalar_map_entries: Optional[ScalarMapEntries] = None,
) -> None: ...
