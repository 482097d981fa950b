"""Long scalar maps (5 to 300 entries) against a small reference model, from every source type into
targets of every family. The model: the first entry whose source equals an element gives its
target, stored as given (a NaN target keeps its payload); a NaN element matches the first NaN
source whatever either payload; a zero source matches both zeros; every other element converts by
the exact models of float_model.py and int_model.py. A run with elements that fail (a NaN into
an integer type without a NaN source, a value out of range without an out-of-range mode) at
random places among hits and misses reports the first of them, every element before it written.

Runs of 0 to 5000 elements, on both sides of 1024 and 4096, and for 32-bit sources runs of
100,000 and 300,000 elements that mostly hit; maps whose sources most elements hit and maps whose
sources few or none hit; NaN sources of several payloads, both zeros, duplicated
sources with other targets. The bulk of each run comes from a generator seeded by hypothesis."""
import math

import numpy as np
import pytest
from hypothesis import given, settings, strategies as st

import float_model
import int_model
from call_support import FLOATS, ROUNDING_MODES, cast, cast_into, raised
from driver_support import OUT_OF_RANGE

# Targets of each family for every source: integers narrower, equal and wider, float16 and a
# wider float; direct pairs (converted by the driver) and engine pairs alike.
TARGETS = {
    "int8": ["uint8", "int64", "float16", "float64"],
    "uint8": ["int8", "uint8", "float16", "float32"],
    "int16": ["uint8", "int16", "float16", "float32"],
    "uint16": ["int16", "uint16", "uint64", "float16", "float32"],
    "float16": ["int8", "uint16", "int64", "float16", "float32"],
    "int32": ["uint8", "int32", "float16", "float64"],
    "uint32": ["int16", "uint32", "float32", "float64"],
    "float32": ["uint8", "int32", "uint64", "float16", "float32"],
    "int64": ["int8", "uint32", "int64", "float32", "float64"],
    "uint64": ["uint8", "int64", "float16", "float64"],
    "float64": ["int16", "int64", "uint64", "float16", "float32", "float64"],
}
# Pairs where an element can fail, for the test that always places failing elements.
FAILING_PAIRS = [("float16", "int8"), ("float32", "uint8"), ("float32", "int32"), ("float64", "int64"),
                 ("float64", "uint64"), ("int16", "uint8"), ("int32", "int16"), ("uint64", "int64"),
                 ("int64", "uint8"), ("float32", "float16"), ("float64", "float16"), ("float64", "float32")]

LENGTHS = st.one_of(st.integers(0, 40), st.sampled_from([1023, 1024, 1025, 2047, 2048, 4095, 4096, 4097, 8193, 12289]),
                    st.integers(41, 5000))
MAP_SIZES = st.one_of(st.sampled_from([5, 16, 17, 64, 65, 255, 256, 257, 300]), st.integers(5, 300))
HIT_RATES = st.sampled_from([0.0, 0.002, 0.02, 0.3, 0.8, 1.0])
PAYLOADS = st.lists(st.tuples(st.booleans(), st.integers(1, 2**10 - 1)), max_size=3)  # fit float16's 10 bits
ZERO_SOURCES = st.sampled_from([(), (0.0,), (-0.0,), (-0.0, 0.0)])
NAN_TARGETS = st.lists(st.tuples(st.booleans(), st.integers(1, 2**52 - 1)), max_size=3)

NAN_KEY = object()  # every NaN source is this one key of the model's dict
MISS = object()


def unsigned(dtype):
    return np.dtype(f"uint{np.dtype(dtype).itemsize * 8}")


def as_bits(values, dtype):
    with np.errstate(all="ignore"):
        return np.asarray(values).astype(dtype).view(unsigned(dtype))


def nan_bits(dtype, payloads):
    """NaN patterns of dtype with the payloads (10 bits each) at the top of the significand, so
    both quiet and signalling NaNs occur."""
    fmt = float_model.FORMATS[np.dtype(dtype).name]
    shift = fmt.precision - 11
    return [(fmt.sign_bit if negative else 0) | fmt.inf_bits | (m << shift) for negative, m in payloads]


def random_values(src, dst, count, rng):
    """count values of src as bit patterns: ordinary values with fractions and ties, values around
    the target's limits, and (for floats) arbitrary patterns, so NaNs, infinities, subnormals and
    huge values among them."""
    dtype = np.dtype(src)
    if dtype.kind == "f":
        fmt = float_model.FORMATS[src]
        if dst in FLOATS:
            top = min(float_model.FORMATS[dst].largest, fmt.largest)
            edges = [top, -top, top * (1 + 2.0**-11), fmt.largest, 2.0**-140]
        else:
            lo, hi, _ = int_model.bounds(dst)
            edges = [e + d for e in (lo, hi) for d in (-1.0, -0.5, 0.0, 0.5, 1.0)]
        parts = [as_bits(rng.uniform(-300.0, 300.0, count), src),
                 as_bits(np.round(rng.uniform(-300.0, 300.0, count)) + 0.5, src),
                 as_bits(rng.choice(edges, count), src),
                 rng.integers(0, 2**fmt.width, size=count, dtype=np.uint64).astype(fmt.uint)]
    else:
        smin, smax, _ = int_model.bounds(src)
        edges = [smin, smax, 0, -1 if smin < 0 else 1]
        if dst not in FLOATS:
            lo, hi, _ = int_model.bounds(dst)
            edges += [e for e in (lo - 1, lo, hi, hi + 1) if smin <= e <= smax]
        parts = [rng.integers(smin, smax, size=count, endpoint=True, dtype=dtype),
                 rng.integers(max(smin, -300), min(smax, 300), size=count, endpoint=True, dtype=dtype),
                 np.array(rng.choice(np.array(edges, dtype=object), count).tolist(), dtype=dtype)]
        parts = [p.view(unsigned(src)) for p in parts]
    which = rng.integers(0, len(parts), size=count)
    return np.choose(which, parts).astype(unsigned(src))


def random_targets(dst, count, rng, nan_targets):
    """count targets within dst (so every map parses): Python ints, or Python floats that dst
    holds, NaNs with payloads, zeros and infinities among them."""
    if dst not in FLOATS:
        lo, hi, _ = int_model.bounds(dst)
        pool = [lo, hi, 0] + [int(v) for v in rng.integers(lo, hi, size=count, endpoint=True, dtype=dst)]
    else:
        fmt = float_model.FORMATS[dst]
        patterns = rng.integers(0, 2**fmt.width, size=count, dtype=np.uint64).astype(fmt.uint)
        pool = [float(v) for v in patterns.view(dst)] + [0.0, -0.0, math.inf, -math.inf, fmt.largest]
        pool += [float_model.float64_from_bits((negative << 63) | 0x7FF0000000000000 | m) for negative, m in nan_targets]
    return [pool[i] for i in rng.integers(0, len(pool), size=count)]


def scalar_of(bits, src):
    return np.array(bits, dtype=unsigned(src)).view(src)[()]


def model_key(value):
    return NAN_KEY if isinstance(value, float) and math.isnan(value) else value  # -0.0 == 0.0 in a dict


def outcome(x, src, dst, rounding, out_of_range, first):
    """What the element x (a NumPy scalar of src) becomes: the stored integer, the stored bits or
    a float_model.Nan, or the tuple of accepted error texts."""
    value = x.item()
    mapped = first.get(model_key(value), MISS)
    if mapped is not MISS:
        return mapped
    try:
        if dst in FLOATS:
            return float_model.convert(x, src, dst, rounding, out_of_range)
        if src in FLOATS:
            return int_model.float_to_int(value, src, dst, rounding, out_of_range)
        return int_model.int_to_int(value, src, dst, out_of_range)
    except float_model.ModelError as error:
        return (str(error),)
    except int_model.ModelError as error:
        return error.messages


def fails(result):
    return isinstance(result, tuple)


class Case:
    """One call: the run, the map as a list of pairs (so duplicates stay), and what the model
    says of every element."""

    def __init__(self, src, dst, rounding, out_of_range, seed, n, map_size, hit_rate, shared, nan_sources,
                 zero_sources, nan_targets, duplicates, failures, nan_matches=True):
        self.drawn = dict(src=src, dst=dst, rounding=rounding, out_of_range=out_of_range, seed=seed, n=n,
                          map_size=map_size, hit_rate=hit_rate, shared=shared, nan_sources=nan_sources,
                          zero_sources=zero_sources, nan_targets=nan_targets, duplicates=duplicates,
                          failures=failures, nan_matches=nan_matches)
        rng = np.random.default_rng(seed)
        self.src, self.dst, self.rounding, self.out_of_range = src, dst, rounding, out_of_range
        floating = src in FLOATS
        pool = random_values(src, dst, 48, rng)
        specials = [as_bits([0.0, -0.0, math.inf, -math.inf], src)] if floating else []
        specials += [np.array(nan_bits(src, [(False, 1), (True, 2**9)]), dtype=unsigned(src))] if floating else []
        pool = np.concatenate([pool] + specials)
        # Sources: fresh values, values of the pool's first half (which the run then holds), NaNs
        # and zeros; the rest of the pool is left to the run alone.
        fresh = random_values(src, dst, map_size, rng)
        from_pool = rng.random(map_size) < shared
        sources = np.where(from_pool, pool[rng.integers(0, 24, size=map_size)], fresh)
        if floating and not nan_matches:  # no source a NaN, so that every NaN element fails into an integer type
            sources[np.isnan(sources.view(src))] = as_bits(1.0, src)
        extra = nan_bits(src, nan_sources) if floating else []
        extra += list(as_bits(list(zero_sources), src)) if floating else ([0] if zero_sources else [])
        sources = list(sources)
        for bits in extra:
            sources.insert(int(rng.integers(0, len(sources) + 1)), bits)
        for _ in range(duplicates):  # an earlier source again, later, with its own target
            at = int(rng.integers(0, len(sources)))
            sources.insert(int(rng.integers(at + 1, len(sources) + 1)), sources[at])
        targets = random_targets(dst, len(sources), rng, nan_targets)
        self.entries = [(scalar_of(s, src).item(), t) for s, t in zip(sources, targets)]
        first = {}
        for source, target in self.entries:
            first.setdefault(model_key(source), float_model.parsed_target(target, dst) if dst in FLOATS else target)

        candidates = np.concatenate([np.array(sources, dtype=unsigned(src)), pool])
        outcomes = [outcome(scalar_of(c, src), src, dst, rounding, out_of_range, first) for c in candidates]
        good = [i for i in range(len(sources), len(candidates)) if not fails(outcomes[i])]
        self.bad = [i for i in range(len(candidates)) if fails(outcomes[i])]
        hits = rng.random(n) < hit_rate
        index = np.where(hits | (not good), rng.integers(0, len(sources), size=n),
                         np.array(good or [0])[rng.integers(0, max(len(good), 1), size=n)])
        if self.bad and n:
            places = rng.choice(n, size=min(failures, n), replace=False)
            index[places] = np.array(self.bad)[rng.integers(0, len(self.bad), size=len(places))]
        self.arr = candidates[index].view(src)
        self.expected = [outcomes[i] for i in index]
        failing = [i for i, e in enumerate(self.expected) if fails(e)]
        self.first_failure = failing[0] if failing else None

    def __repr__(self):
        return f"Case(**{self.drawn!r})"

    def check_written(self, result, upto):
        wanted = self.expected[:upto]
        if self.dst in FLOATS:
            assert float_model.mismatches(result[:upto], wanted) == []
        else:
            got = result[:upto].tolist()
            assert [(i, g, w) for i, (g, w) in enumerate(zip(got, wanted)) if g != w][:8] == []

    def check(self):
        out = np.zeros(len(self.arr), dtype=self.dst)
        into = lambda: cast_into(self.arr, out, self.rounding, self.out_of_range, self.entries)  # noqa: E731
        alloc = lambda: cast(self.arr, self.dst, self.rounding, self.out_of_range, self.entries)  # noqa: E731
        if self.first_failure is None:
            assert into() is None
            self.check_written(out, len(out))
            self.check_written(alloc(), len(out))
            return
        messages = self.expected[self.first_failure]
        for call in (into, alloc):
            exc = raised(call)
            assert type(exc) is ValueError and str(exc) in messages, (self.first_failure, messages)
        self.check_written(out, self.first_failure)


def case_strategy(src, dst_choices, out_of_range_choices, failures, roundings=ROUNDING_MODES, nan_matches=True,
                  lengths=LENGTHS, map_sizes=MAP_SIZES, hit_rates=HIT_RATES):
    nan_sources = PAYLOADS if nan_matches else st.just([])
    return st.builds(
        Case, src=st.just(src), dst=st.sampled_from(dst_choices), rounding=st.sampled_from(roundings),
        out_of_range=st.sampled_from(out_of_range_choices), seed=st.integers(0, 2**32 - 1), n=lengths,
        map_size=map_sizes, hit_rate=hit_rates, shared=st.sampled_from([0.0, 0.3, 1.0]), nan_sources=nan_sources,
        zero_sources=ZERO_SOURCES, nan_targets=NAN_TARGETS, duplicates=st.integers(0, 6), failures=failures,
        nan_matches=st.just(nan_matches))


@pytest.mark.parametrize("src", list(TARGETS))
@settings(max_examples=20, deadline=None)
@given(data=st.data())
def test_long_map_matches_the_model(src, data):
    data.draw(case_strategy(src, TARGETS[src], OUT_OF_RANGE, st.sampled_from([0, 0, 1, 3]))).check()


@pytest.mark.parametrize("src,dst", FAILING_PAIRS)
@settings(max_examples=10, deadline=None)
@given(data=st.data())
def test_first_failing_element_among_hits_is_reported(src, dst, data):
    # Without an out-of-range mode every listed pair has failing values: into an integer type a
    # NaN (the map has no NaN source here) fails under clamp and wrap too, an infinity under wrap;
    # into a narrower float type a value beyond it fails unless rounded towards zero.
    to_int = src in FLOATS and dst not in FLOATS
    roundings = ROUNDING_MODES if dst not in FLOATS else [m for m in ROUNDING_MODES if m != "towards-zero"]
    strategy = case_strategy(src, [dst], OUT_OF_RANGE if to_int else [None], st.integers(1, 3), roundings,
                             nan_matches=False)
    # A map may by chance hold every failing value of the candidates; such a draw is rare.
    case = data.draw(strategy.filter(lambda c: len(c.arr) > 0 and c.bad))
    assert case.first_failure is not None
    case.check()


@pytest.mark.parametrize("src", ["int32", "uint32", "float32"])
@settings(max_examples=4, deadline=None)
@given(data=st.data())
def test_long_runs_of_hits_match_the_model(src, data):
    # Runs long enough for the perfect hash a 32-bit source's index builds for its hits (from
    # 65,536 elements and 1,024 per map entry), most elements hits, some failing among them.
    data.draw(case_strategy(src, TARGETS[src], OUT_OF_RANGE, st.sampled_from([0, 1, 3]),
                            lengths=st.sampled_from([100_000, 300_000]), map_sizes=st.sampled_from([17, 64, 200, 256]),
                            hit_rates=st.sampled_from([0.9, 1.0]))).check()
