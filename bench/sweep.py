"""The sweep: every pair (121) under every rounding mode and every out-of-range setting (none,
clamp, wrap), and every pair once more with a one-entry scalar map, on in-range data, each timed
beside np.copyto(casting="unsafe") on the same arrays in the same run. Prints every combination
whose ratio to copyto is over its limit, worst first (by ratio over limit): 1.5x copyto, 2x with a
map; a float source to a 64-bit integer target gets 2x, 2.5x with a map.

The mapped runs have a mapped element every 1000 elements: a NaN (mapped to 0) for a float
source, 7 (mapped to 1) for an integer one.

Run: PYTHONPATH=<build>/python python3 bench/sweep.py [--n 10000000] [--repeat 3] [--all]"""
import argparse
import time

import numpy as np

import _quintrel

DTYPES = ["int8", "int16", "int32", "int64", "uint8", "uint16", "uint32", "uint64", "float16", "float32", "float64"]
MODES = ["nearest-even", "nearest-away", "towards-zero", "towards-positive", "towards-negative"]
RANGES = [None, "clamp", "wrap"]


def limits(src, dst):
    wide_int_from_float = np.dtype(src).kind == "f" and dst in ("int64", "uint64")
    return (2.0, 2.5) if wide_int_from_float else (1.5, 2.0)


def bounds(dtype):
    dtype = np.dtype(dtype)
    if dtype.kind == "f":
        top = float(np.finfo(dtype).max)
        return -top, top
    info = np.iinfo(dtype)
    return int(info.min), int(info.max)


def source_array(src, dst, n, rng):
    """In-range data: inside both types' ranges, with fractions for a float source (kept small
    enough for float16 and for every integer target)."""
    lo_s, lo_d = bounds(src)[0], bounds(dst)[0]
    hi_s, hi_d = bounds(src)[1], bounds(dst)[1]
    lo, hi = max(lo_s, lo_d), min(hi_s, hi_d)
    if np.dtype(src).kind == "f":
        # Well inside an integer target's range, so that neither a rounding mode nor the
        # rounding to the source type (float16 has a spacing of 32 near 32768) leaves it.
        lo, hi = max(0.99 * lo, -60000.0), min(0.99 * hi, 60000.0)
        return rng.uniform(lo, hi, size=n).astype(src)
    return rng.integers(int(lo), int(hi), size=n, endpoint=True, dtype=src)


def with_mapped_elements(arr):
    mapped = arr.copy()
    if mapped.dtype.kind == "f":
        mapped[::1000] = np.nan
        return mapped, {float("nan"): 0}
    mapped[::1000] = 7
    return mapped, {7: 1}


def best_seconds(call, repeat):
    call()
    best = float("inf")
    for _ in range(repeat):
        start = time.perf_counter()
        call()
        best = min(best, time.perf_counter() - start)
    return best


def ratio(arr, out, repeat, **kwargs):
    with np.errstate(invalid="ignore", over="ignore"):
        base = best_seconds(lambda: np.copyto(out, arr, casting="unsafe"), repeat)
    try:
        ours = best_seconds(lambda: _quintrel.cast_array_into(arr, out, **kwargs), repeat)
    except ValueError as exc:  # in-range data should never fail: show it as the worst
        print(f"failed: {arr.dtype}->{out.dtype} {kwargs}: {exc}")
        return float("inf")
    return ours / base


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--n", type=int, default=10_000_000)
    parser.add_argument("--repeat", type=int, default=3)
    parser.add_argument("--all", action="store_true", help="print every combination, not only those over")
    args = parser.parse_args()
    rng = np.random.default_rng(7)
    rows = []
    for src in DTYPES:
        for dst in DTYPES:
            arr = source_array(src, dst, args.n, rng)
            out = np.empty(args.n, dtype=dst)
            limit, map_limit = limits(src, dst)
            for mode in MODES:
                for out_of_range in RANGES:
                    r = ratio(arr, out, args.repeat, rounding_mode=mode, out_of_range_mode=out_of_range)
                    rows.append((r / limit, r, limit, f"{src}->{dst} {mode} {out_of_range or 'none'}"))
            mapped, entries = with_mapped_elements(arr)
            r = ratio(mapped, out, args.repeat, rounding_mode="nearest-even", out_of_range_mode="clamp",
                      scalar_map_entries=entries)
            rows.append((r / map_limit, r, map_limit, f"{src}->{dst} nearest-even clamp, 1-entry map"))
    rows.sort(reverse=True)
    shown = rows if args.all else [row for row in rows if row[0] > 1.0]
    print(f"{len(rows)} combinations at n={args.n}; {sum(row[0] > 1.0 for row in rows)} over their limit")
    for _, r, limit, label in shown:
        print(f"{r:6.2f}x copyto (limit {limit}x)  {label}")


if __name__ == "__main__":
    main()
