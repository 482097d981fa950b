"""A short tour of _quintrel: rounding modes, clamp and wrap, an out-of-range error and a
scalar map, for integer, float->integer and floating-target conversions; then two conversions of
the size users bring, a float32 image to uint8 and a uint16 label raster remapped by a dict, each
timed beside NumPy's own road in the same run and checked against it. Exits non-zero when a
result differs from NumPy's."""

import statistics
import sys
import time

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


def note(text):
    """Prints what a line above means, where its text alone does not say."""
    print(f"    ({text})")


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
    note("wrap keeps the value modulo 256: -300 + 512 is 212, which int8 holds as 212 - 256 = -44")
    show("no out_of_range_mode", ints, target_dtype="int8", rounding_mode="nearest-even")
    note("the call stops at the first element out of range and names it; it returns no array")

    floats = np.array([-1.5, 255.25, 255.5, 300.0, 1e10], dtype=np.float32)
    print(f"\nfloat32 {floats.tolist()} -> uint8, nearest-even")
    for mode in ("clamp", "wrap"):
        show(f"out_of_range_mode={mode!r}", floats, target_dtype="uint8",
             rounding_mode="nearest-even", out_of_range_mode=mode)
    note("wrap works on the rounded value: -1.5 rounds to -2, which is 254 modulo 256, and 255.5 "
         "rounds to 256, which is 0")
    show("no out_of_range_mode", floats, target_dtype="uint8", rounding_mode="nearest-even")
    note("'Value -2', not -1.5: nearest-even rounds -1.5 to -2 first, and the range check then "
         "names the rounded value")


def scalar_map():
    src = np.array([np.nan, -0.0, 1.5, 2.5, np.inf], dtype=np.float64)
    print(f"\nfloat64 {src.tolist()} -> int16, nearest-even")
    show("no scalar map", src, target_dtype="int16", rounding_mode="nearest-even")
    note("NaN has no integer value under any mode; only the scalar map can give it one")
    show("NaN -> -1, inf -> 32767, 0 -> 7", src, target_dtype="int16",
         rounding_mode="nearest-even",
         scalar_map_entries={float("nan"): -1, float("inf"): 32767, 0.0: 7})
    note("the key 0.0 also matches -0.0")
    show("as a list of pairs", src, target_dtype="int16", rounding_mode="nearest-even",
         scalar_map_entries=[(float("nan"), -1), (float("inf"), 32767)])


def floating_targets():
    big = np.array([2**53 + 1, -(2**53 + 1)], dtype=np.int64)
    print(f"\nint64 {big.tolist()} -> float64, rounded from the exact integer")
    for mode in ("nearest-even", "towards-positive", "towards-negative"):
        show(mode, big, target_dtype="float64", rounding_mode=mode)
    note("2**53 + 1 lies halfway between the float64 values 2**53 and 2**53 + 2; each mode picks "
         "one of them")

    wide = np.array([1e39, 3.4028235e38, 1 + 2**-24, 1e-50], dtype=np.float64)
    print(f"\nfloat64 {wide.tolist()} -> float32")
    show("towards-zero", wide, target_dtype="float32", rounding_mode="towards-zero")
    note("towards-zero rounds 1e39 down to float32's largest finite value, 3.4028234663852886e+38 "
         "once widened to float64 by tolist(): that is its correct rounding, so no error")
    show("nearest-away, clamp", wide, target_dtype="float32", rounding_mode="nearest-away",
         out_of_range_mode="clamp")
    note("1 + 2**-24 lies halfway between the float32 values 1 and 1 + 2**-23: towards-zero gives 1.0, "
         "nearest-away the one farther from zero; 1e-50 rounds to 0.0 under both, an underflow being "
         "no error; and clamp stores the inf that nearest-away rounds 1e39 to")
    show("nearest-even, no out_of_range_mode", wide, target_dtype="float32",
         rounding_mode="nearest-even")
    note("numbers in error texts are written without an exponent, in the shortest digits that read "
         "back to the same float64: 1e39 is a 1 and 39 zeros, and the limits are float32's largest "
         "finite value, whose exact digits are 340282346638528859811704183484516925440")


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


REPEAT = 5


def median_ms(road):
    """The result of `road()` and the median of REPEAT timed runs, in milliseconds."""
    times = []
    for _ in range(REPEAT):
        start = time.perf_counter()
        result = road()
        times.append(time.perf_counter() - start)
    return result, 1e3 * statistics.median(times)


def compare(title, ours, theirs, road):
    """Times our call and NumPy's road (`theirs`, described by `road`), prints both times and
    whether the results agree; True when they do."""
    print(f"\n{title}; median of {REPEAT} runs")
    ours_result, ours_ms = median_ms(ours)
    numpy_result, numpy_ms = median_ms(theirs)
    same = ours_result.dtype == numpy_result.dtype and np.array_equal(ours_result, numpy_result)
    print(f"  {'_quintrel.cast_array':<38} {ours_ms:6.1f} ms")
    print(f"  {road:<38} {numpy_ms:6.1f} ms, {numpy_ms / ours_ms:.1f} times as long")
    print(f"  results equal: {same}" + ("" if same else "  <- the demo fails"))
    return same


def image_to_uint8(rng):
    """A float32 image with NaNs, infinities and values outside 0..255, to uint8 under clamp with
    NaN -> 0, against nan_to_num, rint, clip and astype."""
    image = rng.normal(128.0, 80.0, size=(2000, 3000)).astype(np.float32)
    flat = image.reshape(-1)
    flat[rng.choice(flat.size, flat.size // 100, replace=False)] = np.nan
    flat[rng.choice(flat.size, 1000, replace=False)] = np.inf
    flat[rng.choice(flat.size, 1000, replace=False)] = -np.inf
    outside = np.count_nonzero((image < 0) | (image > 255))
    nans = np.count_nonzero(np.isnan(image))
    title = (f"A {image.shape[1]} x {image.shape[0]} float32 image to uint8 ({nans:,} NaNs, {outside:,} values "
             f"outside 0..255), clamp, NaN -> 0, nearest-even")

    def ours():
        return _quintrel.cast_array(image, target_dtype="uint8", rounding_mode="nearest-even",
                                    out_of_range_mode="clamp", scalar_map_entries={float("nan"): 0})

    def numpy_road():
        return np.clip(np.rint(np.nan_to_num(image, nan=0.0)), 0, 255).astype(np.uint8)

    return compare(title, ours, numpy_road, "NumPy: nan_to_num, rint, clip, astype")


def labels_remapped(rng):
    """A uint16 label raster of 300 classes merged into 12 groups by a dict, to uint8, against
    np.take with a lookup table of the 65,536 codes."""
    codes = rng.choice(np.arange(256, 65536), 300, replace=False).astype(np.uint16)
    groups = rng.integers(0, 12, size=codes.size)
    remap = {int(code): int(group) for code, group in zip(codes, groups)}
    labels = codes[rng.integers(0, codes.size, size=(3000, 4000))]
    title = (f"A {labels.shape[1]} x {labels.shape[0]} uint16 label raster, {len(remap)} classes merged into 12 "
             f"groups by a dict, to uint8")

    def ours():
        return _quintrel.cast_array(labels, target_dtype="uint8", rounding_mode="nearest-even",
                                    scalar_map_entries=remap)

    def numpy_road():
        lut = np.zeros(65536, dtype=np.uint8)
        lut[codes] = groups
        return np.take(lut, labels)

    same = compare(title, ours, numpy_road, "NumPy: lookup table, take")
    # Every code here is above 255, so a class the dict leaves out cannot pass as itself.
    missing = int(codes[0])
    try:
        _quintrel.cast_array(labels, target_dtype="uint8", rounding_mode="nearest-even",
                             scalar_map_entries={k: v for k, v in remap.items() if k != missing})
        print(f"  with class {missing} missing from the dict: no error  <- the demo fails")
        same = False
    except ValueError as error:
        print(f"  with class {missing} missing from the dict: ValueError: {error}")
    note("where the lookup table gives whatever its unset entry holds, the module refuses a code "
         "that the dict does not map and uint8 cannot hold")
    return same


def main():
    print(f"_quintrel exports {_quintrel.__all__}\n")
    rounding_modes()
    out_of_range_modes()
    scalar_map()
    floating_targets()
    into_existing_array()
    rng = np.random.default_rng(37)
    agree = [image_to_uint8(rng), labels_remapped(rng)]
    return 0 if all(agree) else 1


if __name__ == "__main__":
    sys.exit(main())
