"""A short tour of _quintrel: rounding modes, clamp and wrap, an out-of-range error and a
scalar map, for integer, float->integer and floating-target conversions."""

import numpy as np

import _quintrel


def show(label, arr, **kwargs):
    """Converts arr with cast_array and prints the input, the result or the error text."""
    try:
        result = _quintrel.cast_array(arr, **kwargs)
        outcome = f"{result.tolist()} ({result.dtype})"
    except ValueError as error:
        outcome = f"ValueError: {error}"
    print(f"  {label:<34} {outcome}")


def rounding_modes():
    src = np.array([-2.5, -1.5, -0.5, 0.5, 1.5, 2.5, 2.7], dtype=np.float64)
    print(f"float64 {src.tolist()} -> int32, one line per rounding mode")
    for mode in ("nearest-even", "nearest-away", "towards-zero", "towards-positive", "towards-negative"):
        show(mode, src, target_dtype="int32", rounding_mode=mode)


def out_of_range_modes():
    ints = np.array([-300, -129, -128, 127, 128, 1000], dtype=np.int16)
    print(f"\nint16 {ints.tolist()} -> int8")
    for mode in ("clamp", "wrap"):
        show(f"out_of_range_mode={mode!r}", ints, target_dtype="int8",
             rounding_mode="nearest-even", out_of_range_mode=mode)
    show("no out_of_range_mode", ints, target_dtype="int8", rounding_mode="nearest-even")

    floats = np.array([-1.5, 255.25, 255.5, 300.0, 1e10], dtype=np.float32)
    print(f"\nfloat32 {floats.tolist()} -> uint8, nearest-even")
    for mode in ("clamp", "wrap"):
        show(f"out_of_range_mode={mode!r}", floats, target_dtype="uint8",
             rounding_mode="nearest-even", out_of_range_mode=mode)
    show("no out_of_range_mode", floats, target_dtype="uint8", rounding_mode="nearest-even")


def scalar_map():
    src = np.array([np.nan, -0.0, 1.5, 2.5, np.inf], dtype=np.float64)
    print(f"\nfloat64 {src.tolist()} -> int16, nearest-even")
    show("no scalar map", src, target_dtype="int16", rounding_mode="nearest-even")
    show("NaN -> -1, inf -> 32767, 0 -> 7", src, target_dtype="int16",
         rounding_mode="nearest-even",
         scalar_map_entries={float("nan"): -1, float("inf"): 32767, 0.0: 7})
    show("as a list of pairs", src, target_dtype="int16", rounding_mode="nearest-even",
         scalar_map_entries=[(float("nan"), -1), (float("inf"), 32767)])


def floating_targets():
    big = np.array([2**53 + 1, -(2**53 + 1)], dtype=np.int64)
    print(f"\nint64 {big.tolist()} -> float64, rounded from the exact integer")
    for mode in ("nearest-even", "towards-positive", "towards-negative"):
        show(mode, big, target_dtype="float64", rounding_mode=mode)

    wide = np.array([1e39, 3.4028235e38, 1 + 2**-24, 1e-50], dtype=np.float64)
    print(f"\nfloat64 {wide.tolist()} -> float32")
    show("towards-zero", wide, target_dtype="float32", rounding_mode="towards-zero")
    show("nearest-away, clamp", wide, target_dtype="float32", rounding_mode="nearest-away",
         out_of_range_mode="clamp")
    show("nearest-even, no out_of_range_mode", wide, target_dtype="float32",
         rounding_mode="nearest-even")


def into_existing_array():
    src = np.array([[1, -2, 70000], [65535, 3, -1]], dtype=np.int32)
    out = np.zeros(src.shape, dtype=np.uint16)
    returned = _quintrel.cast_array_into(src, out, rounding_mode="nearest-even",
                                         out_of_range_mode="clamp")
    print(f"\ncast_array_into int32 {src.tolist()} -> uint16, clamp")
    print(f"  returned {returned!r}, out = {out.tolist()}")
    try:
        _quintrel.cast_array_into(src, np.zeros(3, dtype=np.uint16), rounding_mode="nearest-even")
    except ValueError as error:
        print(f"  into an array of another shape: ValueError: {error}")


def main():
    print(f"_quintrel exports {_quintrel.__all__}\n")
    rounding_modes()
    out_of_range_modes()
    scalar_map()
    floating_targets()
    into_existing_array()


if __name__ == "__main__":
    main()
