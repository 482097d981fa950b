"""Source values for the float-target tests: for each pair the values at every bound, at halves
and ties of the target's spacing, at ulp neighbours and around 2^24, 2^53, 2^63 and 2^64, NaN
patterns with payloads, and seeded random values; and the float16 grid with its midpoints."""
import functools
import math

import numpy as np

from float_model import FORMATS


def seed(*names):
    return sum(ord(c) * (i + 1) for i, c in enumerate("/".join(names)))


def unique_by_bits(arr):
    _, first = np.unique(arr.view(f"u{arr.dtype.itemsize}"), return_index=True)
    return arr[np.sort(first)]


def integer_values(src, dst):
    info = np.iinfo(src)
    lo, hi = int(info.min), int(info.max)
    p = FORMATS[dst].precision
    candidates = {0, 1, 2, 3, 7, 100, 127, 128, 255, 256, 2047, 65504, 65505, 65519, 65520, 65521, 65535,
                  65536, 100000, lo, lo + 1, hi, hi - 1, hi // 2, lo // 2}
    for e in range(p, 65):
        # Above 2**e the target's spacing is `ulp`: its halves are the ties of the nearest modes.
        base, ulp = 1 << e, 1 << (e - p + 1)
        half = ulp >> 1
        for v in (base - 1, base, base + 1, base + half - 1, base + half, base + half + 1, base + ulp - 1,
                  base + ulp, base + ulp + half, base + 2 * ulp - 1):
            candidates.update((v, -v))
    rng = np.random.default_rng(seed(src, dst))
    candidates.update(int(v) for v in rng.integers(lo, hi, size=60, dtype=src, endpoint=True))
    # Magnitudes spread evenly over the bit lengths, where uniform draws would all be huge.
    for bits in rng.integers(1, info.bits + 1, size=60):
        v = int(rng.integers(0, 1 << 62)) % (1 << int(bits))
        candidates.update((v, -v))
    return np.array(sorted(v for v in candidates if lo <= v <= hi), dtype=src)


def nan_patterns(src):
    return {
        "float16": [0x7E00, 0xFE00, 0x7E01, 0xFF3F, 0x7C01, 0xFD55],
        "float32": [0x7FC00000, 0xFFC00000, 0x7FC12345, 0xFFAAAAAA, 0x7F800001, 0x7FA00000],
        "float64": [0x7FF8000000000000, 0xFFF8000000000000, 0x7FF8000012345678, 0xFFFDEADBEEF00001,
                    0x7FF0000000000001, 0x7FF4000000000000],
    }[src]


FLOAT_SPECIALS = [
    0.0, -0.0, math.inf, -math.inf, 1.0, -1.0, 0.1, -0.1, 1 / 3, 2.5, -2.5, 2049.0, -2049.0, 2051.0,
    1 + 2.0**-24, -(1 + 2.0**-24), 1 + 3 * 2.0**-24, 1 + 2.0**-11, 1 + 3 * 2.0**-11, 1 + 2.0**-11 + 2.0**-30,
    1 + 2.0**-11 - 2.0**-30, 65504.0, 65505.0, 65519.0, 65519.99, 65520 - 2.0**-8, 65520 - 2.0**-9,
    65520 - 2.0**-10, 65520.0, -65520.0, 65536.0, 70000.0, -70000.0, 1e5, -1e5, 16777217.0, 1e39, -1e39,
    3.4028235e38, -3.4028235e38, 3.4028234663852886e38, 3.4028235677973366e38, -3.4028235677973366e38,
    float(np.nextafter(3.4028235677973366e38, 0)), 2.0**128, 1e300, -1e300, 1.7976931348623157e308, 5e-324,
    1e-50, -1e-50, 2.0**-24, -2.0**-24, 2.0**-25, -2.0**-25, 3 * 2.0**-26, 2.0**-25 + 2.0**-40, 2.0**-14,
    2.0**-14 - 2.0**-24, 2.0**-149, -2.0**-149, 2.0**-150, -2.0**-150, 3 * 2.0**-151, 2.0**-126,
    1.5 * 2.0**-126, 6e-8, 6.2e-5,
]


def float_from_bits(bits, dtype):
    fmt = FORMATS[dtype]
    return np.array(bits, dtype=fmt.uint).view(dtype)


def neighbours(values):
    """The next values up and down in the values' own type."""
    inf = np.array(np.inf, dtype=values.dtype)
    return np.nextafter(values, inf), np.nextafter(values, -inf)


def target_midpoints(src, dst, rng, count):
    """Midpoints between random neighbouring finite values of dst, of either sign, with the
    source values one step below and above each, as src (exact: src is the wider type)."""
    fmt = FORMATS[dst]
    bits = rng.integers(0, fmt.inf_bits - 1, size=count).astype(fmt.uint)
    low = float_from_bits(bits, dst).astype(np.float64)
    high = float_from_bits(bits + 1, dst).astype(np.float64)
    mids = ((low + high) / 2 * rng.choice([-1.0, 1.0], size=count)).astype(src)
    return np.concatenate([mids, *neighbours(mids), (low * rng.choice([-1.0, 1.0], size=count)).astype(src)])


def float_values(src, dst):
    rng = np.random.default_rng(seed(src, dst))
    with np.errstate(over="ignore", under="ignore"):
        specials = np.array(FLOAT_SPECIALS, dtype=np.float64).astype(src)
    sfmt = FORMATS[src]
    parts = [specials, float_from_bits(nan_patterns(src), src),
             float_from_bits(rng.integers(0, 1 << sfmt.width, size=60, dtype=np.uint64).astype(sfmt.uint), src)]
    if sfmt.width > FORMATS[dst].width:
        parts.append(target_midpoints(src, dst, rng, 40))
    # Values within and just beyond the target's range, spread over its exponents.
    scale = np.exp2(rng.uniform(FORMATS[dst].emin - 12, FORMATS[dst].emax + 2, size=60))
    with np.errstate(over="ignore"):
        parts.append((scale * rng.choice([-1.0, 1.0], size=60)).astype(src))
    return unique_by_bits(np.concatenate(parts))


@functools.lru_cache(maxsize=None)
def values_for(src, dst):
    """The pair's values, kept read-only: every test shares the one array."""
    values = integer_values(src, dst) if np.dtype(src).kind in "iu" else float_values(src, dst)
    values.flags.writeable = False
    return values


def float16_grid(src):
    """Every float16 pattern, and every midpoint between neighbouring finite float16 values of
    either sign (65520 above 65504 included), with a source value either side of one midpoint in
    eight, as src."""
    patterns = np.arange(1 << 16, dtype=np.uint32).astype(np.uint16)
    low = patterns[:0x7C00].view(np.float16).astype(np.float64)
    high = np.append(low[1:], 65536.0)
    mids = np.concatenate([(low + high) / 2, -(low + high) / 2]).astype(src)
    return np.concatenate([patterns.view(np.float16).astype(src), mids, *neighbours(mids[::8])])
