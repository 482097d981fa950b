"""An exact model of conversion to float16, float32 and float64, written with Python integers and
none of the floating operations under test.

A value is held as its sign and an integer n times a power of two (every integer and every finite
binary float is exactly such a value); it is rounded to the target's significand by integer shifts
under each of the five rounding modes, with subnormals and overflow as IEEE 754 has them, and the
result is given as the target's bit pattern. A NaN result whose payload the conversion may choose is
a `Nan` of a sign, matched by any NaN pattern of that sign."""
import math
import struct
from dataclasses import dataclass

import numpy as np

from driver_support import out_of_range_text


class Format:
    """One binary interchange format; the derived fields are kept, as the model reads them for
    every element."""

    def __init__(self, name, precision, exponent_bits):
        self.name = name
        self.precision = precision  # significand bits, the implicit leading one included
        self.exponent_bits = exponent_bits
        self.width = precision + exponent_bits
        self.bias = (1 << (exponent_bits - 1)) - 1
        self.emin, self.emax = 1 - self.bias, self.bias
        self.sign_bit = 1 << (self.width - 1)
        self.inf_bits = ((1 << exponent_bits) - 1) << (precision - 1)
        self.quiet_bit = 1 << (precision - 2)
        self.uint = np.dtype(f"uint{self.width}")
        self.largest = float((2**precision - 1) * 2**(self.emax - precision + 1))  # largest finite value


FORMATS = {"float16": Format("float16", 11, 5), "float32": Format("float32", 24, 8),
           "float64": Format("float64", 53, 11)}


@dataclass(frozen=True)
class Nan:
    """Some NaN of this sign: the payload is the conversion's to choose."""
    negative: bool


class ModelError(Exception):
    pass


def exact(x):
    """(negative, n, k) with |x| = n * 2**k, for a Python int or a finite Python float."""
    if isinstance(x, int):
        return x < 0, abs(x), 0
    negative = math.copysign(1.0, x) < 0
    num, den = abs(x).as_integer_ratio()
    return negative, num, 1 - den.bit_length()


def _rounds_up(mode, negative, m, rem, half):
    """Whether the magnitude m (with the discarded part rem, half being half a unit) goes up."""
    if rem == 0:
        return False
    if mode == "nearest-even":
        return rem > half or (rem == half and m & 1 == 1)
    if mode == "nearest-away":
        return rem >= half
    if mode == "towards-zero":
        return False
    if mode == "towards-positive":
        return not negative
    if mode == "towards-negative":
        return negative
    raise ValueError(mode)


def round_bits(fmt, negative, n, k, mode):
    """The bit pattern of the value (-1)**negative * n * 2**k rounded to fmt under mode. A value
    beyond the format becomes the infinity or the largest finite value, as the mode directs."""
    sign = fmt.sign_bit if negative else 0
    if n == 0:
        return sign
    top = n.bit_length() - 1 + k  # exponent of the leading bit
    q = max(top, fmt.emin) - (fmt.precision - 1)  # exponent of the last significand place
    shift = q - k
    if shift <= 0:
        m, rem, half = n << -shift, 0, 0
    else:
        m = n >> shift
        rem, half = n - (m << shift), 1 << (shift - 1)
    if _rounds_up(mode, negative, m, rem, half):
        m += 1
    if m >> fmt.precision:  # the carry made the significand one bit longer; it is even
        m >>= 1
        q += 1
    if q + fmt.precision - 1 > fmt.emax:
        towards_zero = mode == "towards-zero" or mode == ("towards-positive" if negative else "towards-negative")
        return sign | (fmt.inf_bits - 1 if towards_zero else fmt.inf_bits)
    if m >> (fmt.precision - 1):
        biased = q + fmt.precision - 1 + fmt.bias
        return sign | (biased << (fmt.precision - 1)) | (m - (1 << (fmt.precision - 1)))
    return sign | m  # subnormal: q is the least exponent, the biased exponent 0


def float64_bits(value):
    return struct.unpack("<Q", struct.pack("<d", value))[0]


def float64_from_bits(bits):
    return struct.unpack("<d", struct.pack("<Q", bits))[0]


def bits_of(scalar):
    """The bit pattern of a NumPy float scalar."""
    return int(np.asarray(scalar).view(FORMATS[np.asarray(scalar).dtype.name].uint))


def python_value(scalar):
    """A NumPy scalar as a Python int or float (float16 and float32 widen exactly)."""
    return scalar.item() if isinstance(scalar, np.generic) else scalar


def parsed_target(value, dst):
    """The bits that a Python number given as a scalar-map target stands for in dst: rounded
    once to nearest, ties to even; a NaN quieted, its sign and the top payload bits kept (float64
    takes the double as it is)."""
    fmt = FORMATS[dst]
    value = float(value)
    if math.isnan(value):
        raw = float64_bits(value)
        if dst == "float64":
            return raw
        negative = raw >> 63
        top = (raw & ((1 << 52) - 1)) >> (53 - fmt.precision)
        return (fmt.sign_bit if negative else 0) | fmt.inf_bits | fmt.quiet_bit | top
    if math.isinf(value):
        return (fmt.sign_bit if value < 0 else 0) | fmt.inf_bits
    return round_bits(fmt, *exact(value), "nearest-even")


def entry_matches(x, source):
    """The scalar-map rule: integers by value; floats by IEEE equality (so the two zeros are
    equal), and a NaN element matches a NaN source."""
    if isinstance(x, float) and math.isnan(x):
        return isinstance(source, float) and math.isnan(source)
    return x == source


def convert(x, src, dst, mode, out_of_range, entries=()):
    """The stored bits (or a Nan) for the element x of type src, a NumPy scalar, converted to dst.
    entries: (source as a Python value of src, target bits in dst), in the caller's order.
    A failing element raises ModelError with the error's text."""
    fmt = FORMATS[dst]
    value = python_value(x)
    for source, target_bits in entries:
        if entry_matches(value, source):
            return target_bits
    if isinstance(value, float):
        negative = math.copysign(1.0, value) < 0
        if math.isnan(value):
            # Only a conversion to the same type keeps the element's own pattern.
            return bits_of(x) if src == dst else Nan(negative)
        if math.isinf(value):
            return (fmt.sign_bit if negative else 0) | fmt.inf_bits
    bits = round_bits(fmt, *exact(value), mode)
    if isinstance(value, float) and bits & ~fmt.sign_bit == fmt.inf_bits and out_of_range != "clamp":
        raise ModelError(out_of_range_text(value, -fmt.largest, fmt.largest))
    return bits


def mismatches(result, expected, limit=8):
    """The first few (index, got, expected) where the array `result` differs from the expected
    bits or Nans; empty when all agree."""
    fmt = FORMATS[result.dtype.name]
    got = np.ascontiguousarray(result).reshape(-1).view(fmt.uint)
    if len(got) != len(expected):
        return [("length", len(got), len(expected))]
    any_nan = np.array([isinstance(e, Nan) for e in expected], dtype=bool)
    wanted = np.array([(fmt.sign_bit if e.negative else 0) if isinstance(e, Nan) else e for e in expected],
                      dtype=fmt.uint).reshape(-1)
    sign, inf = fmt.uint.type(fmt.sign_bit), fmt.uint.type(fmt.inf_bits)
    got_nan = ((got & inf) == inf) & ((got & ~(sign | inf)) != 0)
    good = (got == wanted) | (any_nan & got_nan & ((got & sign) == wanted))
    return [(int(i), hex(int(got[i])), expected[i] if isinstance(expected[i], Nan) else hex(expected[i]))
            for i in np.flatnonzero(~good)[:limit]]
