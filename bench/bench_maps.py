"""Time of cast_array_into with a scalar map, beside np.copyto(casting="unsafe") on the same arrays
in the same run. Prints the median time of several runs and the ratios ours / copyto (below 1 is
faster). Three tables:

short  Maps of 1, 4, 5 and 16 entries on the commonest pairs, also beside the same call without a
       map on data that needs none, and, for NaN -> 0 into an integer image, beside NumPy's own
       road (nan_to_num, rint, clip, astype into the preallocated array). Float sources have a
       NaN every 1000 elements; the maps' other entries hit where the data holds their sources.
long   Maps of 5, 16, 64 and 256 keys under nearest-even and clamp, on "sparse" data (1% of the
       elements hit a key, the others miss every key) and "dense" data (every element hits),
       beside copyto and, for 8- and 16-bit sources, NumPy's lookup-table road: every source
       value's result precomputed into a table of 256 or 65,536 entries, then
       np.take(lut, arr.view(unsigned), out=out). The table's build is timed on its own and shown
       both apart ("lut") and added to the take ("lut+build"); the road's result is checked
       against ours. A summary of the ratios, sparse / dense by map size, follows.
small  Calls of 1, 10 and 100 elements with a map of 16 or 256 keys: microseconds per call, ours
       only, the map given as a dict each call (its parse included, as a caller pays it).
huge   Maps past the indexes on the stack: 1,000, 4,096 and 65,536 keys on 16-bit sources, 2,000,
       65,536 and 10^6 on 32- and 64-bit ones, sparse and dense, given as a dict. Beside the whole
       call: the same call on one element (the map's read and the structure's build), the
       conversion alone (the call less that), copyto, and NumPy's road: for 16-bit sources the
       lookup table's build and np.take, for wider ones np.searchsorted on the sorted keys (their
       sort apart) with np.take and np.where. Ratios are the conversion's to copyto's.

A call that takes over 0.2 s is timed three times, its warm-up call among them.

--clock cpu times each call by the thread's CPU time instead of the wall clock: on a machine
whose cores are all busy, a call's wall time includes the slices other processes take of its
core, its CPU time does not (what they take of the shared caches stays in both).

Run: PYTHONPATH=<build>/python python3 bench/bench_maps.py [--n 10000000] [--repeat 9]
     [--table short|long|small|huge|all] [--pairs uint16->uint16,float32->uint8] [--clock wall|cpu]
--pairs limits the short table to its cases of those pairs and runs the long and small tables on
exactly those pairs, which may be any of the 121 (int8->uint8, say, beside uint8->uint8)."""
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

# The pairs of the long-map table: every source width and family, 8-bit sources to 64-bit ones.
LONG_PAIRS = [("uint8", "uint8"), ("int8", "float16"), ("uint8", "float32"), ("int16", "uint8"),
              ("uint16", "uint16"), ("float16", "float16"), ("int32", "int32"), ("float32", "uint8"),
              ("float64", "float32"), ("uint64", "float64"), ("float64", "int64")]
KEY_COUNTS = (5, 16, 64, 256)
DENSITIES = ("sparse", "dense")
SPARSE_HITS = 0.01
SMALL_LENGTHS = (1, 10, 100)
SMALL_KEYS = (16, 256)
SMALL_CALLS = 400
SLOW_CALL = 0.2  # seconds


def source_array(dtype, n, rng):
    dtype = np.dtype(dtype)
    if dtype.kind == "f":
        arr = rng.uniform(-20.0, 300.0, size=n).astype(dtype)
        arr[::1000] = np.nan
        return arr
    info = np.iinfo(dtype)
    return rng.integers(max(info.min, -100), min(info.max, 400), size=n, endpoint=True, dtype=dtype)


clock = time.perf_counter


def median_seconds(call, repeat):
    start = clock()
    call()  # warm the caches and the page mappings of the output
    first = clock() - start
    slow = first > SLOW_CALL
    times = [first] if slow else []
    while len(times) < (min(repeat, 3) if slow else repeat):
        start = clock()
        call()
        times.append(clock() - start)
    return statistics.median(times)


def numpy_nan_to_zero(arr, out):
    """NumPy's road to NaN -> 0, nearest-even, clamp into out's integer type."""
    info = np.iinfo(out.dtype)
    np.copyto(out, np.clip(np.rint(np.nan_to_num(arr, nan=0.0)), info.min, info.max), casting="unsafe")


def copyto_seconds(arr, out, repeat):
    with np.errstate(invalid="ignore", over="ignore"):
        return median_seconds(lambda: np.copyto(out, arr, casting="unsafe"), repeat)


def short_table(args, rng):
    print("short maps")
    header = f"{'case':38} {'ours':>9} {'copyto':>9} {'ratio':>6}   {'no map':>9} {'ratio':>6}"
    print(header)
    print("-" * len(header))
    for src, dst, out_of_range, sizes in CASES:
        if not selected(args, src, dst):
            continue
        arr = source_array(src, args.n, rng)
        clean = np.nan_to_num(arr) if arr.dtype.kind == "f" else arr
        out = np.empty(args.n, dtype=dst)
        maps = FLOAT_MAPS if arr.dtype.kind == "f" else INT_MAPS
        for size in sizes:
            entries = maps[size]
            ours = median_seconds(lambda: _quintrel.cast_array_into(arr, out, rounding_mode="nearest-even", out_of_range_mode=out_of_range,
                                                                    scalar_map_entries=entries), args.repeat)
            base = copyto_seconds(arr, out, args.repeat)
            plain = median_seconds(lambda: _quintrel.cast_array_into(clean, out, rounding_mode="nearest-even",
                                                                     out_of_range_mode=out_of_range),
                                   args.repeat)
            label = f"{src}->{dst} {out_of_range or 'none'}, {size}-entry map"
            print(f"{label:38} {ours * 1e3:7.2f}ms {base * 1e3:7.2f}ms {ours / base:6.2f}   "
                  f"{plain * 1e3:7.2f}ms {plain / base:6.2f}")
        if arr.dtype.kind == "f" and out.dtype.kind in "iu":
            numpy_road = median_seconds(lambda: numpy_nan_to_zero(arr, out), args.repeat)
            print(f"{'  NumPy nan_to_num + rint + clip':38} {numpy_road * 1e3:7.2f}ms")


# Long maps. Keys are spread evenly over the data's span, so that misses fall between them at
# every map size: float keys are j + 0.5 in [0.5, 255.5] (data in [-20, 300]), integer keys of
# 8-bit sources cover the whole type, those of wider ones [1, 768) (data in [0, 768)).
def long_keys(src, k):
    dtype = np.dtype(src)
    if dtype.kind == "f":
        return [(256 // k) * j + 0.5 for j in range(k)]
    if dtype.itemsize == 1:
        return [int(np.iinfo(dtype).min) + (256 // k) * j for j in range(k)]
    return [1 + (768 // k) * j for j in range(k)]


def long_targets(dst, k):
    """Distinct targets, exact in dst (float16 included)."""
    dtype = np.dtype(dst)
    if dtype.kind == "f":
        return [0.25 * j - 3.0 for j in range(k)]
    if dtype.itemsize == 1:
        return [int(np.iinfo(dtype).min) + (37 * j + 11) % 256 for j in range(k)]
    return [1000 + 37 * j for j in range(k)]


def misses(src, keys, n, rng):
    """n elements of src, none equal to a key."""
    dtype = np.dtype(src)
    if dtype.kind == "f":
        arr = rng.uniform(-20.0, 300.0, size=n).astype(dtype)
        # Every key is some j + 0.5; float16 holds j + 0.75 exactly below 512.
        arr[arr - np.floor(arr) == 0.5] += dtype.type(0.25)
        return arr
    if dtype.itemsize == 1:
        info = np.iinfo(dtype)
        arr = rng.integers(info.min, info.max, size=n, endpoint=True, dtype=dtype)
        span = range(int(info.min), int(info.max) + 1)
    else:
        arr = rng.integers(0, 768, size=n, dtype=dtype)
        span = range(768)
    hit = np.isin(arr, keys, kind="table")
    arr[hit] = next(v for v in span if v not in set(keys))
    return arr


def long_data(src, keys, density, n, rng):
    table = np.array(keys, dtype=src)
    if density == "dense":
        return table[rng.integers(0, len(keys), size=n)]
    arr = misses(src, keys, n, rng)
    hits = np.flatnonzero(rng.random(n) < SPARSE_HITS)
    arr[hits] = table[rng.integers(0, len(keys), size=len(hits))]
    return arr


def unsigned_of(dtype):
    return np.dtype(f"uint{np.dtype(dtype).itemsize * 8}")


def numpy_lut(src, dst, entries):
    """NumPy's road: every source value converted (clamp, nearest-even), then the map written over
    it, the first entry winning."""
    unsigned = unsigned_of(src)
    every = np.arange(2 ** (8 * unsigned.itemsize), dtype=np.uint64).astype(unsigned).view(src)
    if src == dst:
        lut = every.copy()
    elif np.dtype(dst).kind == "f":
        lut = every.astype(dst)
    else:
        info = np.iinfo(dst)
        wide = np.rint(every.astype(np.float64)) if every.dtype.kind == "f" else every.astype(np.int64)
        lut = np.clip(wide, info.min, info.max).astype(dst)
    keys = np.array(list(entries), dtype=src)
    values = np.array(list(entries.values()), dtype=dst)
    lut[keys.view(unsigned)[::-1]] = values[::-1]
    if keys.dtype.kind == "f":
        # A zero key takes both zeros, a NaN key every NaN: the first of each wins.
        zeros, nans = np.flatnonzero(keys == 0), np.flatnonzero(np.isnan(keys))
        if len(zeros):
            lut[np.array([0, 1 << (8 * unsigned.itemsize - 1)], dtype=np.uint64).astype(unsigned)] = values[zeros[0]]
        if len(nans):
            lut[np.isnan(every)] = values[nans[0]]
    return lut


def ratio_text(r):
    if r is None:
        return "-"
    return f"{r:.2f}" if r < 10 else f"{r:.1f}" if r < 100 else f"{r:.0f}"


def long_table(args, rng):
    print(f"long maps: nearest-even, clamp; sparse = {SPARSE_HITS:.0%} of the elements hit a key")
    header = (f"{'pair':17} {'keys':>4} {'data':>6} {'ours':>10} {'copyto':>9} {'ratio':>6}   "
              f"{'lut':>9} {'ratio':>6} {'build':>8} {'lut+build':>9}")
    print(header)
    print("-" * len(header))
    summary = {}
    pairs = long_pairs(args)
    for src, dst in pairs:
        out = np.empty(args.n, dtype=dst)
        has_lut = np.dtype(src).itemsize <= 2
        for k in KEY_COUNTS:
            keys = long_keys(src, k)
            entries = dict(zip(keys, long_targets(dst, k)))
            for density in DENSITIES:
                if density == "sparse" and np.dtype(src).itemsize == 1 and k == 256:
                    continue  # every value of the type is a key: nothing can miss
                arr = long_data(src, keys, density, args.n, rng)
                base = copyto_seconds(arr, out, args.repeat)
                ours = median_seconds(lambda: _quintrel.cast_array_into(
                    arr, out, rounding_mode="nearest-even", out_of_range_mode="clamp", scalar_map_entries=entries),
                    args.repeat)
                line = (f"{src + '->' + dst:17} {k:4} {density:>6} {ours * 1e3:8.2f}ms {base * 1e3:7.2f}ms "
                        f"{ours / base:6.2f}")
                summary[(src, dst, k, density)] = (ours / base, None, None)
                if has_lut:
                    ours_bits = out.view(unsigned_of(dst)).copy()
                    build = median_seconds(lambda: numpy_lut(src, dst, entries), args.repeat)
                    lut = numpy_lut(src, dst, entries)
                    index = arr.view(unsigned_of(src))
                    take = median_seconds(lambda: np.take(lut, index, out=out), args.repeat)
                    same = np.array_equal(out.view(unsigned_of(dst)), ours_bits)
                    line += (f"   {take * 1e3:7.2f}ms {take / base:6.2f} {build * 1e3:6.2f}ms "
                             f"{(take + build) / base:9.2f}" + ("" if same else "  RESULTS DIFFER"))
                    summary[(src, dst, k, density)] = (ours / base, take / base, (take + build) / base)
                print(line, flush=True)
    print_summary(summary, pairs)


def print_summary(summary, pairs):
    for column, title in ((0, "ours / copyto"), (1, "NumPy lut (take only) / copyto"),
                          (2, "NumPy lut (build + take) / copyto")):
        rows = [(src, dst) for src, dst in pairs if column == 0 or np.dtype(src).itemsize <= 2]
        if not rows:
            continue
        print()
        print(f"summary, {title}: sparse / dense")
        header = f"{'pair':17}" + "".join(f" {str(k) + ' keys':>15}" for k in KEY_COUNTS)
        print(header)
        print("-" * len(header))
        for src, dst in rows:
            cells = []
            for k in KEY_COUNTS:
                got = [summary.get((src, dst, k, d)) for d in DENSITIES]
                cells.append(" / ".join(ratio_text(g[column] if g else None) for g in got))
            print(f"{src + '->' + dst:17}" + "".join(f" {c:>15}" for c in cells))


def small_table(args, rng):
    print(f"small calls with a long map: microseconds per call (median of {args.repeat} runs of {SMALL_CALLS} calls)")
    header = f"{'pair':17} {'keys':>4}" + "".join(f" {'n=' + str(n):>9}" for n in SMALL_LENGTHS)
    print(header)
    print("-" * len(header))
    for src, dst in long_pairs(args):
        for k in SMALL_KEYS:
            keys = long_keys(src, k)
            entries = dict(zip(keys, long_targets(dst, k)))
            # Half the elements hit a key, the others miss every key (where some value is no key).
            full = np.dtype(src).itemsize == 1 and k == 256
            mixed = long_data(src, keys, "dense" if full else "sparse", max(SMALL_LENGTHS), rng)
            mixed[::2] = np.array(keys, dtype=src)[rng.integers(0, k, size=len(mixed[::2]))]
            cells = []
            for n in SMALL_LENGTHS:
                arr, out = mixed[:n].copy(), np.empty(n, dtype=dst)

                def calls():
                    for _ in range(SMALL_CALLS):
                        _quintrel.cast_array_into(arr, out, rounding_mode="nearest-even", out_of_range_mode="clamp",
                                                  scalar_map_entries=entries)
                cells.append(median_seconds(calls, args.repeat) / SMALL_CALLS * 1e6)
            print(f"{src + '->' + dst:17} {k:4}" + "".join(f" {c:7.2f}us" for c in cells), flush=True)


HUGE_PAIRS = [("int16", "uint8"), ("uint16", "uint16"), ("float16", "float16"), ("uint16", "float32"),
              ("int32", "int32"), ("float32", "uint8"), ("float64", "float32"), ("uint64", "float64"),
              ("float64", "int64")]


def huge_key_counts(src):
    return (1000, 4096, 65536) if np.dtype(src).itemsize == 2 else (2000, 65536, 1_000_000)


def huge_keys(src, k, rng):
    """k distinct keys of src spread over its values, and values of src that are no key."""
    dtype = np.dtype(src)
    if dtype.itemsize == 2:
        every = np.arange(65536, dtype=np.uint32).astype(np.uint16).view(dtype)
        if dtype.kind == "f":
            every = every[np.isfinite(every)]
        keys = rng.permutation(every)[:k]
        rest = np.setdiff1d(every, keys)
        return keys, rest if len(rest) else None
    if dtype.kind == "f":
        keys = rng.permutation(np.arange(k, dtype=np.float64) * 1.5 + 0.25).astype(dtype)
        return keys, -rng.uniform(1, 1e6, 4096).astype(dtype)  # no key is negative
    keys = rng.choice(2**31, size=k, replace=False).astype(dtype)
    return keys, (rng.integers(2**31, 2**32, 4096)).astype(dtype)


def huge_table(args, rng):
    print(f"maps past the stack's indexes: nearest-even, clamp, given as a dict; sparse = {SPARSE_HITS:.0%} hit")
    header = (f"{'pair':17} {'keys':>7} {'data':>6} {'call':>9} {'1 elem':>9} {'conv':>9} {'copyto':>8} "
              f"{'ratio':>6}   {'numpy':>9} {'build':>8} {'ratio':>6}")
    print(header)
    print("-" * len(header))
    for src, dst in long_pairs(args) if args.pairs else HUGE_PAIRS:
        out = np.empty(args.n, dtype=dst)
        info = np.finfo(dst) if np.dtype(dst).kind == "f" else np.iinfo(dst)
        for k in huge_key_counts(src):
            keys, misses_pool = huge_keys(src, k, rng)
            targets = rng.integers(0, min(int(info.max), 2**16), len(keys)).astype(dst)
            entries = dict(zip(keys.tolist(), targets.tolist()))
            for density in DENSITIES:
                if density == "dense":
                    arr = keys[rng.integers(0, len(keys), args.n)]
                elif misses_pool is None:
                    continue  # every value is a key: nothing can miss
                else:
                    arr = misses_pool[rng.integers(0, len(misses_pool), args.n)]
                    hits = np.flatnonzero(rng.random(args.n) < SPARSE_HITS)
                    arr[hits] = keys[rng.integers(0, len(keys), len(hits))]

                def call(a, o):
                    return lambda: _quintrel.cast_array_into(a, o, rounding_mode="nearest-even", out_of_range_mode="clamp",
                                                             scalar_map_entries=entries)
                base = copyto_seconds(arr, out, args.repeat)
                one = median_seconds(call(arr[:1], out[:1]), args.repeat)
                whole = median_seconds(call(arr, out), args.repeat)
                ours = out.copy()
                if np.dtype(src).itemsize == 2:
                    build = median_seconds(lambda: numpy_lut(src, dst, entries), args.repeat)
                    lut = numpy_lut(src, dst, entries)
                    index = arr.view(unsigned_of(src))
                    road = median_seconds(lambda: np.take(lut, index, out=out), args.repeat)
                else:
                    order = np.argsort(keys, kind="stable")
                    build = median_seconds(lambda: np.argsort(keys, kind="stable"), args.repeat)
                    sorted_keys, sorted_targets = keys[order], targets[order]
                    converted = np.empty(args.n, dtype=dst)

                    def numpy_road():
                        at = np.minimum(np.searchsorted(sorted_keys, arr), len(sorted_keys) - 1)
                        with np.errstate(invalid="ignore", over="ignore"):
                            np.copyto(converted, np.clip(np.rint(arr), info.min, info.max) if np.dtype(dst).kind in "iu"
                                      and np.dtype(src).kind == "f" else arr, casting="unsafe")
                        np.copyto(out, np.where(sorted_keys[at] == arr, np.take(sorted_targets, at), converted))
                    road = median_seconds(numpy_road, args.repeat)
                same = np.array_equal(out.view(unsigned_of(dst)), ours.view(unsigned_of(dst)))
                conv = max(whole - one, 0.0)
                print(f"{src + '->' + dst:17} {k:7} {density:>6} {whole * 1e3:7.2f}ms {one * 1e3:7.2f}ms "
                      f"{conv * 1e3:7.2f}ms {base * 1e3:6.2f}ms {conv / base:6.2f}   {road * 1e3:7.2f}ms "
                      f"{build * 1e3:6.2f}ms {(road + build) / base:6.2f}" + ("" if same else "  RESULTS DIFFER"),
                      flush=True)


def selected(args, src, dst):
    return not args.pairs or f"{src}->{dst}" in args.pairs.split(",")


def long_pairs(args):
    """The pairs of the long and small tables: those named by --pairs, in their order (any of the 121),
    else LONG_PAIRS."""
    if not args.pairs:
        return LONG_PAIRS
    return [tuple(pair.split("->")) for pair in args.pairs.split(",")]


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--n", type=int, default=10_000_000)
    parser.add_argument("--repeat", type=int, default=9)
    parser.add_argument("--table", choices=["short", "long", "small", "huge", "all"], default="all")
    parser.add_argument("--pairs", default="", help="comma-separated SRC->DST pairs; all when empty")
    parser.add_argument("--clock", choices=["wall", "cpu"], default="wall")
    args = parser.parse_args()
    global clock
    clock = time.thread_time if args.clock == "cpu" else time.perf_counter
    rng = np.random.default_rng(1)
    print(f"numpy {np.__version__}, n = {args.n}, median of {args.repeat} runs, {args.clock} clock")
    tables = {"short": short_table, "long": long_table, "small": small_table, "huge": huge_table}
    for name, table in tables.items():
        if args.table in (name, "all"):
            print()
            table(args, rng)


if __name__ == "__main__":
    main()
