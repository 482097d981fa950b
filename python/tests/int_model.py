"""An exact model of conversion to the eight integer types, in Python integers and
fractions.Fraction: a float is rounded exactly under each of the five rounding modes, compared
with the target's exact range, clamped or wrapped to its true residue; a failing element raises
ModelError with the error text (or texts, where the module may write either)."""
import math
from fractions import Fraction

import numpy as np

from driver_support import non_finite_text, out_of_range_text


class ModelError(Exception):
    def __init__(self, *messages):
        super().__init__(messages[0])
        self.messages = messages


def bounds(name):
    info = np.iinfo(name)
    return int(info.min), int(info.max), info.bits


def round_exact(x, mode):
    q = Fraction(x)
    if mode == "nearest-even":
        return round(q)
    if mode == "towards-zero":
        return math.trunc(q)
    if mode == "towards-positive":
        return math.ceil(q)
    if mode == "towards-negative":
        return math.floor(q)
    return int(math.copysign(math.floor(abs(q) + Fraction(1, 2)), q))


def int_to_int(x, src, dst, out_of_range):
    """The converted value of the Python int x, or ModelError carrying the exact message."""
    smin, smax, _ = bounds(src)
    dmin, dmax, bits = bounds(dst)
    lo, hi = max(smin, dmin), min(smax, dmax)
    if lo <= x <= hi:
        return x
    if out_of_range == "clamp":
        return min(max(x, dmin), dmax)
    if out_of_range == "wrap":
        r = x % (1 << bits)
        return r - (1 << bits) if dmin < 0 and r > dmax else r
    raise ModelError(out_of_range_text(x, lo, hi))


def float_to_int(x, src, dst, rounding, out_of_range):
    """The stored integer, or ModelError with the accepted message(s). The rounded value is an
    exact Python int, compared with the target's exact limits; wrap takes its true residue."""
    info = np.iinfo(dst)
    dmin, dmax = int(info.min), int(info.max)
    if np.isnan(x):
        raise ModelError(non_finite_text(float("nan")))
    r = float(x) if np.isinf(x) else round_exact(float(x), rounding)
    below, above = r < dmin, r > dmax
    if out_of_range == "clamp":
        return dmin if below else dmax if above else r
    if out_of_range is None:
        if below or above:
            messages = [out_of_range_text(float(r), dmin, dmax)]
            if (src, dst) == ("float64", "int32") and rounding != "nearest-away":
                # The vector range check names the element itself rather than its rounded value.
                messages.append(out_of_range_text(float(x), dmin, dmax))
            raise ModelError(*messages)
        return r
    if math.isinf(r):
        raise ModelError(non_finite_text(r))
    return (r - dmin) % (dmax - dmin + 1) + dmin
