"""Throughput of cast_array and cast_array_into beside NumPy's astype and copyto on the same
arrays in the same run. Prints, per case, the median time of several runs, the throughput in
elements per second, and the ratio to NumPy (ours / NumPy: below 1 is faster). Then the fixed
cost of one call: the time per call on 1-element arrays, with and without a one-entry scalar map,
where NumPy's per-call overhead is the yardstick.

Run: PYTHONPATH=<build>/python python3 bench/bench_cast.py [--n 10000000] [--repeat 9] [--calls 200000]"""
import argparse
import statistics
import time

import numpy as np

import _quintrel

CASES = [
    # (source, target, out_of_range, rounding, label)
    ("int32", "uint8", "clamp", "nearest-even", "int32->uint8 clamp"),
    ("int32", "uint8", "wrap", "nearest-even", "int32->uint8 wrap"),
    ("int64", "int32", None, "nearest-even", "int64->int32"),
    ("uint8", "int64", None, "nearest-even", "uint8->int64"),
    ("int32", "int32", None, "nearest-even", "int32->int32"),
    ("float64", "int32", "clamp", "nearest-even", "float64->int32 clamp"),
    ("float32", "uint8", "clamp", "nearest-even", "float32->uint8 clamp"),
    # Float to integer without a vector fast path: the level's block loops.
    ("float32", "uint8", "clamp", "nearest-away", "float32->uint8 clamp away"),
    ("float32", "uint8", "wrap", "nearest-even", "float32->uint8 wrap"),
    ("float64", "int32", "wrap", "nearest-even", "float64->int32 wrap"),
    ("float32", "int16", "clamp", "nearest-even", "float32->int16 clamp"),
    ("float16", "int16", "clamp", "nearest-even", "float16->int16 clamp"),
    ("float64", "int64", "clamp", "nearest-even", "float64->int64 clamp"),
    ("float64", "int64", None, "nearest-even", "float64->int64"),
    # Floating targets: exact direct pairs, and engine pairs under nearest-even and one directed mode.
    ("uint8", "float32", None, "nearest-even", "uint8->float32"),
    ("int32", "float64", None, "nearest-even", "int32->float64"),
    ("int32", "float32", None, "nearest-even", "int32->float32"),
    ("int64", "float64", None, "nearest-even", "int64->float64"),
    ("int64", "float64", None, "towards-zero", "int64->float64 zero"),
    ("float16", "float32", None, "nearest-even", "float16->float32"),
    ("float32", "float16", None, "nearest-even", "float32->float16"),
    ("float64", "float32", None, "nearest-even", "float64->float32"),
    ("float64", "float32", None, "towards-zero", "float64->float32 zero"),
    # The directed modes' block loops.
    ("float64", "float32", None, "towards-positive", "float64->float32 positive"),
    ("int32", "float32", None, "towards-positive", "int32->float32 positive"),
    ("uint64", "float32", None, "nearest-away", "uint64->float32 away"),
    # float64 -> float16: copyto is NumPy's own float64 -> float16 cast.
    ("float64", "float16", "clamp", "nearest-even", "float64->float16 clamp"),
    ("float64", "float16", "clamp", "towards-zero", "float64->float16 clamp zero"),
    ("float32", "float64", None, "nearest-even", "float32->float64"),
]

# One-element calls: (source, target, out_of_range, scalar map, label). The map has one entry
# that the element does not match, so the conversion reads it and still converts the element.
SMALL_CASES = [
    ("int32", "uint8", "clamp", None, "int32->uint8"),
    ("int32", "uint8", "clamp", {7: 1}, "int32->uint8 map"),
    ("float64", "int32", "clamp", None, "float64->int32"),
    ("float64", "int32", "clamp", {7.5: 1}, "float64->int32 map"),
    ("uint8", "int64", None, None, "uint8->int64"),
    ("uint8", "int64", None, {7: 1}, "uint8->int64 map"),
]


def source_array(dtype, n, rng):
    dtype = np.dtype(dtype)
    if dtype.kind == "f":
        return rng.uniform(-20.0, 300.0, size=n).astype(dtype)
    if dtype == np.int64:
        return rng.integers(-(2**31), 2**31, size=n, dtype=dtype)  # in range of int32: no error
    info = np.iinfo(dtype)
    return rng.integers(info.min, info.max, size=n, endpoint=True, dtype=dtype)


def median_seconds(call, repeat):
    call()  # warm the caches and the page mappings of the output
    times = []
    for _ in range(repeat):
        start = time.perf_counter()
        call()
        times.append(time.perf_counter() - start)
    return statistics.median(times)


def per_call_seconds(call, calls, repeat):
    """The median over `repeat` runs of the time per call, each run making `calls` calls."""
    for _ in range(calls // 10):
        call()
    times = []
    for _ in range(repeat):
        start = time.perf_counter()
        for _ in range(calls):
            call()
        times.append((time.perf_counter() - start) / calls)
    return statistics.median(times)


def four_times(arr, out, dst, rounding, out_of_range, entries, timer):
    """The times of cast_array, astype, cast_array_into and copyto on the same arrays."""
    return (
        timer(lambda: _quintrel.cast_array(arr, target_dtype=dst, rounding_mode=rounding,
                                           out_of_range_mode=out_of_range, scalar_map_entries=entries)),
        timer(lambda: arr.astype(dst)),
        timer(lambda: _quintrel.cast_array_into(arr, out, rounding_mode=rounding, out_of_range_mode=out_of_range,
                                                scalar_map_entries=entries)),
        timer(lambda: np.copyto(out, arr, casting="unsafe")),
    )


def print_header():
    header = (f"{'case':24} {'cast_array':>11} {'astype':>9} {'ratio':>6}   "
              f"{'cast_into':>10} {'copyto':>9} {'ratio':>6}")
    print(header)
    print("-" * len(header))


def print_row(label, times, shown):
    t_alloc, t_astype, t_into, t_copyto = times
    print(f"{label:24} {shown(t_alloc):>11} {shown(t_astype):>9} {t_alloc / t_astype:6.2f}   "
          f"{shown(t_into):>10} {shown(t_copyto):>9} {t_into / t_copyto:6.2f}")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--n", type=int, default=10_000_000)
    parser.add_argument("--repeat", type=int, default=9)
    parser.add_argument("--calls", type=int, default=200_000)
    args = parser.parse_args()
    rng = np.random.default_rng(1)
    print(f"numpy {np.__version__}, n = {args.n}, median of {args.repeat} runs")
    print_header()
    for src, dst, out_of_range, rounding, label in CASES:
        arr = source_array(src, args.n, rng)
        out = np.empty(args.n, dtype=dst)
        times = four_times(arr, out, dst, rounding, out_of_range, None,
                           lambda call: median_seconds(call, args.repeat))
        print_row(label, times, lambda t: f"{args.n / t / 1e9:6.2f}G/s")

    print(f"\none-element arrays, {args.calls} calls per run, median of {args.repeat} runs, time per call")
    print_header()
    for src, dst, out_of_range, entries, label in SMALL_CASES:
        arr = np.array([3], dtype=src)
        out = np.empty(1, dtype=dst)
        times = four_times(arr, out, dst, "nearest-even", out_of_range, entries,
                           lambda call: per_call_seconds(call, args.calls, args.repeat))
        print_row(label, times, lambda t: f"{t * 1e6:7.2f}us")


if __name__ == "__main__":
    main()
