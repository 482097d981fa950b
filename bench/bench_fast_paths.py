"""Time of cast_array_into on the conversions the vector fast paths serve, and on their
neighbours, beside NumPy's unchecked np.copyto(out, x, casting="unsafe") and OpenCV's
saturating conversion (cv2.add(x, 0, dst=out, dtype=...), single thread, which rounds half to
even and clamps) where OpenCV has the pair. Every call writes into a preallocated array. Prints
the median time of several runs and the ratios ours / copyto and ours / OpenCV (below 1 is
faster).

OpenCV (opencv-python-headless) is a benchmark dependency only; without it the OpenCV columns
are left empty and the script says so.

Run: PYTHONPATH=<build>/python python3 bench/bench_fast_paths.py [--n 10000000] [--repeat 9]"""
import argparse
import statistics
import time

import numpy as np

import _quintrel

try:
    import cv2
except ImportError:  # a benchmark dependency only
    cv2 = None

CASES = [
    # (source, target, out_of_range, rounding, label, served by a fast path)
    ("float32", "uint8", "clamp", "nearest-even", "float32->uint8 clamp", True),
    ("float64", "uint8", "clamp", "nearest-even", "float64->uint8 clamp", True),
    ("float64", "int32", "clamp", "nearest-even", "float64->int32 clamp", True),
    ("float64", "int32", None, "nearest-even", "float64->int32 checked", True),
    ("float64", "float32", None, "nearest-even", "float64->float32 nearest", True),
    ("float32", "int16", "clamp", "nearest-even", "float32->int16 clamp", False),
    ("float64", "int64", "clamp", "nearest-even", "float64->int64 clamp", False),
    ("float32", "uint8", "clamp", "towards-zero", "float32->uint8 clamp trunc", True),
]

CV_DEPTHS = {} if cv2 is None else {
    "uint8": cv2.CV_8U, "int8": cv2.CV_8S, "uint16": cv2.CV_16U, "int16": cv2.CV_16S, "int32": cv2.CV_32S,
    "float32": cv2.CV_32F, "float64": cv2.CV_64F,
}
if hasattr(cv2, "CV_64S"):  # OpenCV 5 has 64-bit integers
    CV_DEPTHS["int64"] = cv2.CV_64S


def median_seconds(calls, repeat):
    """The median time of each call, the calls taken in turn in every round so that a change in
    the machine's load falls on all of them alike."""
    for call in calls:
        call()  # warm the caches and the page mappings of the output
    times = [[] for _ in calls]
    for _ in range(repeat):
        for call, spent in zip(calls, times):
            start = time.perf_counter()
            call()
            spent.append(time.perf_counter() - start)
    return [statistics.median(spent) for spent in times]


def opencv_call(arr, out):
    """The OpenCV conversion into `out`, or None when OpenCV lacks the pair or would not write
    into `out` itself."""
    depth = CV_DEPTHS.get(out.dtype.name)
    if cv2 is None or depth is None or arr.dtype.name not in CV_DEPTHS:
        return None
    src, dst = arr.reshape(-1, 1), out.reshape(-1, 1)
    try:
        result = cv2.add(src, 0, dst=dst, dtype=depth)
    except cv2.error:
        return None
    if not np.shares_memory(result, out):
        return None
    return lambda: cv2.add(src, 0, dst=dst, dtype=depth)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--n", type=int, default=10_000_000)
    parser.add_argument("--repeat", type=int, default=9)
    args = parser.parse_args()
    rng = np.random.default_rng(1)
    if cv2 is None:
        print("OpenCV is not installed (pip install opencv-python-headless): its columns stay empty")
        opencv = "absent"
    else:
        cv2.setNumThreads(1)
        opencv = f"OpenCV {cv2.__version__}, 1 thread"
    print(f"numpy {np.__version__}, {opencv}, n = {args.n}, median of {args.repeat} runs, into a preallocated array")
    header = (f"{'case':28} {'fast':>4} {'ours':>9} {'copyto':>9} {'ratio':>6} {'opencv':>9} {'ratio':>6}")
    print(header)
    print("-" * len(header))
    for src, dst, out_of_range, rounding, label, fast in CASES:
        arr = rng.uniform(-20.0, 300.0, size=args.n).astype(src)
        out = np.empty(args.n, dtype=dst)

        def ours():
            _quintrel.cast_array_into(arr, out, rounding_mode=rounding, out_of_range_mode=out_of_range)

        def copyto():
            with np.errstate(all="ignore"):
                np.copyto(out, arr, casting="unsafe")

        try:
            ours()
        except NotImplementedError:
            print(f"{label:28} {'yes' if fast else 'no':>4}   not served by this build of the module")
            continue
        call = opencv_call(arr, out)
        t_ours, t_copyto, *t_cv = median_seconds([ours, copyto] + ([call] if call else []), args.repeat)
        t_cv = t_cv[0] if t_cv else None

        def ms(t):
            return f"{t * 1e3:7.2f}ms"

        cv_cols = f"{ms(t_cv):>9} {t_ours / t_cv:6.2f}" if t_cv else f"{'-':>9} {'-':>6}"
        print(f"{label:28} {'yes' if fast else 'no':>4} {ms(t_ours):>9} {ms(t_copyto):>9} {t_ours / t_copyto:6.2f} {cv_cols}")


if __name__ == "__main__":
    main()
