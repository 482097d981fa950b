"""Time of cast_array_into with a scalar map, beside np.copyto(casting="unsafe") on the same arrays
in the same run, and beside the same call without a map on data that needs none. For the
commonest map, NaN -> 0 for an image, also beside NumPy's own road to the same result
(nan_to_num, rint, clip, astype into the preallocated array). Float sources have a NaN every 1000
elements; the maps' other entries hit where the data holds their sources. Prints the median time
of several runs and the ratios ours / copyto (below 1 is faster).

Run: PYTHONPATH=<build>/python python3 bench/bench_maps.py [--n 10000000] [--repeat 9]"""
import argparse
import statistics
import time

import numpy as np

import _quintrel

NAN = float("nan")
# Maps of 1, 4, 5 and 16 entries (5 and 16 are beyond the block loops' short maps). The integer
# maps' sources and targets are in every integer type's range from uint8 on.
FLOAT_MAPS = {
    1: {NAN: 0},
    4: {NAN: 0, 1.5: 7, -3.0: 9, 250.25: 3},
    5: {NAN: 0, 1.5: 7, -3.0: 9, 250.25: 3, 17.0: 1},
    16: {NAN: 0, **{float(k) + 0.5: k for k in range(15)}},
}
INT_MAPS = {
    1: {7: 1},
    4: {7: 1, 8: 2, 200: 255, 0: 3},
    5: {7: 1, 8: 2, 200: 255, 0: 3, 42: 24},
    16: {k: 255 - k for k in range(16)},
}

CASES = [
    # (source, target, out_of_range, map sizes)
    ("float32", "uint8", "clamp", (1, 4, 5, 16)),
    ("int32", "uint8", "clamp", (1, 4, 5, 16)),
    ("float64", "int16", "clamp", (1, 4)),
    ("float64", "float32", None, (1, 4)),
    ("uint16", "float32", None, (1, 4)),
    ("uint8", "uint8", None, (1, 4, 16)),
    ("float16", "float16", None, (1, 4)),
]


def source_array(dtype, n, rng):
    dtype = np.dtype(dtype)
    if dtype.kind == "f":
        arr = rng.uniform(-20.0, 300.0, size=n).astype(dtype)
        arr[::1000] = np.nan
        return arr
    info = np.iinfo(dtype)
    return rng.integers(max(info.min, -100), min(info.max, 400), size=n, endpoint=True, dtype=dtype)


def median_seconds(call, repeat):
    call()  # warm the caches and the page mappings of the output
    times = []
    for _ in range(repeat):
        start = time.perf_counter()
        call()
        times.append(time.perf_counter() - start)
    return statistics.median(times)


def numpy_nan_to_zero(arr, out):
    """NumPy's road to NaN -> 0, nearest-even, clamp into out's integer type."""
    info = np.iinfo(out.dtype)
    np.copyto(out, np.clip(np.rint(np.nan_to_num(arr, nan=0.0)), info.min, info.max), casting="unsafe")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--n", type=int, default=10_000_000)
    parser.add_argument("--repeat", type=int, default=9)
    args = parser.parse_args()
    rng = np.random.default_rng(1)
    print(f"numpy {np.__version__}, n = {args.n}, median of {args.repeat} runs")
    header = f"{'case':38} {'ours':>9} {'copyto':>9} {'ratio':>6}   {'no map':>9} {'ratio':>6}"
    print(header)
    print("-" * len(header))
    for src, dst, out_of_range, sizes in CASES:
        arr = source_array(src, args.n, rng)
        clean = np.nan_to_num(arr) if arr.dtype.kind == "f" else arr
        out = np.empty(args.n, dtype=dst)
        maps = FLOAT_MAPS if arr.dtype.kind == "f" else INT_MAPS
        for size in sizes:
            entries = maps[size]
            ours = median_seconds(lambda: _quintrel.cast_array_into(arr, out, rounding_mode="nearest-even", out_of_range_mode=out_of_range,
                                                                    scalar_map_entries=entries), args.repeat)
            with np.errstate(invalid="ignore", over="ignore"):
                base = median_seconds(lambda: np.copyto(out, arr, casting="unsafe"), args.repeat)
            plain = median_seconds(lambda: _quintrel.cast_array_into(clean, out, rounding_mode="nearest-even",
                                                                     out_of_range_mode=out_of_range),
                                   args.repeat)
            label = f"{src}->{dst} {out_of_range or 'none'}, {size}-entry map"
            print(f"{label:38} {ours * 1e3:7.2f}ms {base * 1e3:7.2f}ms {ours / base:6.2f}   "
                  f"{plain * 1e3:7.2f}ms {plain / base:6.2f}")
        if arr.dtype.kind == "f" and out.dtype.kind in "iu":
            numpy_road = median_seconds(lambda: numpy_nan_to_zero(arr, out), args.repeat)
            print(f"{'  NumPy nan_to_num + rint + clip':38} {numpy_road * 1e3:7.2f}ms")


if __name__ == "__main__":
    main()
