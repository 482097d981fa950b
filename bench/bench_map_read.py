"""Time of reading a long scalar map given as a dict, beside the same pairs given as a list of
tuples. Each call is cast_array on a one-element array whose element is the map's first source,
so the conversion itself finds its entry at once and the call's time is the map's read. Prints
the median time of several calls for each form and their ratio dict / list (below 1: the dict
is read faster).

The maps: 65,536 and 10^6 entries, int -> int (every uint16 value into uint16; distinct uint32
values into uint32) and float -> float (distinct float32 values into float32), keys and values
exact ints and floats, built once before any call is timed.

Run: PYTHONPATH=<build>/python python3 bench/bench_map_read.py [--repeat 9]"""
import argparse
import statistics
import sys
import time

import numpy as np

import _quintrel

SIZES = (65_536, 1_000_000)


def int_map(n, rng):
    if n <= 65_536:
        return "uint16", rng.permutation(65_536)[:n].tolist(), rng.integers(0, 65_536, size=n).tolist()
    keys = rng.choice(2**32, size=n, replace=False)
    return "uint32", keys.tolist(), rng.integers(0, 2**32, size=n).tolist()


def float_map(n, rng):
    # Quarter steps from -n/8 on: distinct, exact in float32, and Python floats once listed.
    keys = (np.arange(n, dtype=np.float64) * 0.25 - n / 8)[rng.permutation(n)]
    return "float32", keys.tolist(), rng.uniform(-1e6, 1e6, size=n).astype(np.float32).astype(np.float64).tolist()


def median_seconds(call, repeat):
    call()  # warm up
    times = []
    for _ in range(repeat):
        start = time.perf_counter()
        call()
        times.append(time.perf_counter() - start)
    return statistics.median(times)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--repeat", type=int, default=9)
    args = parser.parse_args()
    rng = np.random.default_rng(1)
    print(f"{sys.implementation.name} {sys.version.split()[0]}, numpy {np.__version__}, "
          f"median of {args.repeat} calls")
    header = f"{'case':48} {'dict':>10} {'list':>10} {'dict/list':>9}"
    print(header)
    print("-" * len(header))
    for kind, make in (("int->int", int_map), ("float->float", float_map)):
        for n in SIZES:
            dtype, keys, values = make(n, rng)
            as_dict = dict(zip(keys, values))
            assert len(as_dict) == n
            as_list = list(as_dict.items())
            arr = np.array(keys[:1], dtype=dtype)

            def call(entries):
                return _quintrel.cast_array(arr, target_dtype=dtype, rounding_mode="nearest-even",
                                            scalar_map_entries=entries)

            assert call(as_dict).tobytes() == call(as_list).tobytes() == np.array(values[:1], dtype).tobytes()
            by_dict = median_seconds(lambda: call(as_dict), args.repeat)
            by_list = median_seconds(lambda: call(as_list), args.repeat)
            label = f"{kind} {dtype}->{dtype}, {n:,} entries"
            print(f"{label:48} {by_dict * 1e3:8.2f}ms {by_list * 1e3:8.2f}ms {by_dict / by_list:9.2f}", flush=True)


if __name__ == "__main__":
    main()
