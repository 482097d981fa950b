"""What two workers gain on one large float64 -> uint8 conversion (clamp, nearest-even), beside one
call. A call holds the interpreter lock while it converts and runs at memory speed on one core, so:

- serial: one cast_array_into over the whole array; np.copyto, NumPy's own cast on one core, is
  the yardstick of memory speed;
- 2 threads: each converts half into its half of `out`; the lock makes them take turns;
- ProcessPoolExecutor(2), arrays in memory: each half is sent to a worker and its result sent
  back, which costs far more than the conversion;
- ProcessPoolExecutor(2), each worker with its own chunk: it reads its half from a .npy file,
  converts it and writes its result to a file, so only two file names cross between processes;
  timed beside one process doing both chunks in turn;
- Dask (when it is importable): the same array as chunks of whole rows, under the threaded and the
  processes scheduler.

Prints the median time of several runs and its ratio to the serial call (above 1 is faster), and
for the chunks from files the ratio of two processes to one.

Run: PYTHONPATH=<build>/python python3 bench/bench_parallel.py [--mb 256] [--repeat 5]"""
import argparse
import os
import statistics
import tempfile
import threading
import time
from concurrent.futures import ProcessPoolExecutor, ThreadPoolExecutor
from pathlib import Path

import numpy as np

import _quintrel

MODES = {"rounding_mode": "nearest-even", "out_of_range_mode": "clamp"}


def convert(block):
    return _quintrel.cast_array(block, target_dtype="uint8", **MODES)


def convert_file(source, target):
    """A worker's whole job on its own chunk: read it, convert it, write the result."""
    np.save(target, convert(np.load(source)))
    return target


def median_seconds(call, repeat):
    call()  # warm: page mappings of the output, worker start-up, imports in the workers
    times = []
    for _ in range(repeat):
        start = time.perf_counter()
        call()
        times.append(time.perf_counter() - start)
    return statistics.median(times)


def halves(array):
    middle = len(array) // 2
    return array[:middle], array[middle:]


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--mb", type=int, default=256, help="size of the float64 source in MB")
    parser.add_argument("--repeat", type=int, default=5)
    args = parser.parse_args()

    n = args.mb * 2**20 // 8
    rows = 64
    x = np.random.default_rng(1).uniform(-50.0, 300.0, size=n - n % rows).reshape(rows, -1)
    out = np.empty(x.shape, dtype=np.uint8)
    expected = np.clip(np.rint(x), 0, 255).astype(np.uint8)
    x_halves, out_halves = halves(x), halves(out)

    def serial():
        _quintrel.cast_array_into(x, out, **MODES)

    def numpy_copyto():
        np.copyto(out, x, casting="unsafe")

    def two_threads():
        workers = [threading.Thread(target=_quintrel.cast_array_into, args=(src, dst), kwargs=MODES)
                   for src, dst in zip(x_halves, out_halves)]
        for worker in workers:
            worker.start()
        for worker in workers:
            worker.join()

    results = []
    print(f"{x.nbytes / 2**20:.0f} MB float64 -> uint8, clamp, nearest-even; median of {args.repeat} runs; "
          f"{os.cpu_count()} cores")
    print(f"{'':52} {'time':>9} {'vs serial':>10}")

    def report(label, call, check=None):
        seconds = median_seconds(call, args.repeat)
        if check is not None:
            assert check(), label
        results.append(seconds)
        print(f"{label:52} {seconds * 1e3:7.0f} ms {results[0] / seconds:9.2f}x")

    def out_is_right():
        right = np.array_equal(out, expected)
        out.fill(0)
        return right

    report("serial: cast_array_into, one call", serial, out_is_right)
    # NumPy's cast neither rounds to nearest nor clamps: its time is the yardstick, not its values.
    report("np.copyto (NumPy's unchecked cast, one core)", numpy_copyto, lambda: out.fill(0) is None)
    report("2 threads, a half each", two_threads, out_is_right)

    with ProcessPoolExecutor(2) as pool:
        def processes_in_memory():
            for dst, result in zip(out_halves, pool.map(convert, x_halves)):
                dst[...] = result
        report("ProcessPoolExecutor(2), halves sent and returned", processes_in_memory, out_is_right)

        with tempfile.TemporaryDirectory() as scratch:
            sources = [str(Path(scratch, f"in{i}.npy")) for i in range(2)]
            targets = [str(Path(scratch, f"out{i}.npy")) for i in range(2)]
            for path, half in zip(sources, x_halves):
                np.save(path, half)

            def files_right():
                return np.array_equal(np.concatenate([np.load(t) for t in targets]), expected)

            report("one process, two chunks file -> file in turn",
                   lambda: [convert_file(s, t) for s, t in zip(sources, targets)], files_right)
            report("ProcessPoolExecutor(2), a chunk file -> file each",
                   lambda: list(pool.map(convert_file, sources, targets)), files_right)
            print(f"{'  file -> file: two processes over one':52} {results[-2] / results[-1]:19.2f}x")

    try:
        import dask.array as da
    except ImportError:
        print("Dask is not importable: its schedulers are not timed")
        return
    # Chunks of whole rows, so that every block is a C-contiguous view of x.
    y = da.from_array(x, chunks=(rows // 8, -1)).map_blocks(convert, dtype=np.uint8)
    for scheduler in ("threads", "processes"):
        result = {}

        def compute():
            result["y"] = y.compute(scheduler=scheduler, num_workers=2)
        report(f"Dask, scheduler={scheduler!r}, 2 workers", compute,
               lambda: np.array_equal(result.pop("y"), expected))


if __name__ == "__main__":
    main()
