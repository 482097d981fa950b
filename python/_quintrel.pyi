"""Exact, rule-driven conversion of NumPy arrays between numeric element types."""
from typing import AbstractSet, Any, Iterator, Literal, Optional, Protocol, Sequence, Tuple, Union

import numpy as np

__all__ = ["cast_array", "cast_array_into"]

DTypeName = Literal[
    "int8", "int16", "int32", "int64", "uint8", "uint16", "uint32", "uint64", "float16", "float32", "float64"
]
RoundingMode = Literal["nearest-even", "towards-zero", "towards-positive", "towards-negative", "nearest-away"]
OutOfRangeMode = Literal["clamp", "wrap"]
# A source or target value of the scalar map: a Python number or a NumPy integer or floating scalar.
Scalar = Union[int, float, np.integer[Any], np.floating[Any]]

# A mapping as the module reads it: its length and its items, with keys and values as Scalar. It
# is a protocol rather than Mapping[Scalar, Scalar] because a mapping's key type is invariant: as a
# protocol it takes a dict declared as dict[float, int] or dict[np.float32, np.int8], and it gives
# a dict literal that mixes NumPy and Python scalars ({1.5: np.uint8(2), float("nan"): 0}) the
# type dict[Scalar, Scalar] rather than the join of its entries, which is object.
class ScalarMapping(Protocol):
    def __iter__(self) -> Iterator[Scalar]: ...
    def __len__(self) -> int: ...
    def keys(self) -> AbstractSet[Scalar]: ...
    def items(self) -> AbstractSet[Tuple[Scalar, Scalar]]: ...

# The pairs, each a tuple or a list (the module checks that a pair has two elements), as a
# sequence, an iterator (a generator, zip) or a set (dict.items()). Not Iterable: a dict is an
# iterable of its keys, and that reading of a dict literal would take the place of the mapping's.
ScalarPairs = Union[Sequence[Sequence[Scalar]], Iterator[Sequence[Scalar]], AbstractSet[Sequence[Scalar]]]
ScalarMapEntries = Union[ScalarMapping, ScalarPairs]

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
