"""Exact, rule-driven conversion of NumPy arrays between numeric element types."""
from typing import Any, Iterable, Literal, Mapping, Optional, Sequence, TypeVar, Union

import numpy as np

__all__ = ["cast_array", "cast_array_into"]

DTypeName = Literal[
    "int8", "int16", "int32", "int64", "uint8", "uint16", "uint32", "uint64", "float16", "float32", "float64"
]
RoundingMode = Literal["nearest-even", "towards-zero", "towards-positive", "towards-negative", "nearest-away"]
OutOfRangeMode = Literal["clamp", "wrap"]
# A source or target value of the scalar map: a Python number or a NumPy integer or floating scalar.
Scalar = Union[int, float, np.integer[Any], np.floating[Any]]
# A mapping's key type is invariant, so Mapping[Scalar, ...] would take only a dict declared with
# that very union; a key type of its own lets dict[float, int] or dict[np.float32, np.int8] in.
_Key = TypeVar("_Key", bound=Scalar)
# A mapping from source values to target values, or an iterable of (source, target) pairs, each
# a tuple or a list (the module checks that a pair has two elements).
ScalarMapEntries = Union[Mapping[_Key, Scalar], Iterable[Sequence[Scalar]]]

def cast_array(
    arr: np.ndarray,
    *,
    target_dtype: DTypeName,
    rounding_mode: RoundingMode,
    out_of_range_mode: Optional[OutOfRangeMode] = None,
    scalar_map_entries: Optional[ScalarMapEntries[_Key]] = None,
) -> np.ndarray: ...
def cast_array_into(
    arr: np.ndarray,
    out: np.ndarray,
    *,
    rounding_mode: RoundingMode,
    out_of_range_mode: Optional[OutOfRangeMode] = None,
    scalar_map_entries: Optional[ScalarMapEntries[_Key]] = None,
) -> None: ...
