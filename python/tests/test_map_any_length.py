"""Scalar maps of any length, against NumPy's own roads: a 16-bit source's whole lookup table built
by NumPy over its 65,536 values (np.take), and a wider source's keys looked up by np.searchsorted.
Maps past the engine's stack-held indexes (thousands of keys, all 65,536 values, a million
entries with duplicates), runs long and short, and a failing element among hits."""
import numpy as np
import pytest

from call_support import NE, cast, cast_into, error_of

RNG = np.random.default_rng(20261217)


def halfword_values(dtype):
    """Every value of a 16-bit type, in the order of its bits."""
    return np.arange(65536, dtype=np.uint32).astype(np.uint16).view(dtype)


def numpy_table(src, dst, entries):
    """NumPy's whole function of a 16-bit source under nearest-even and clamp: every value
    converted, then the entries laid over it, the first matching entry winning; a NaN key takes
    every NaN, a zero key both zeros."""
    every = halfword_values(src)
    info = np.iinfo(dst)
    with np.errstate(invalid="ignore"):
        wide = np.nan_to_num(np.rint(every.astype(np.float64)), nan=0.0)
    table = np.clip(wide, info.min, info.max).astype(dst)
    keys = np.array([key for key, _ in entries], dtype=src)
    values = np.array([value for _, value in entries], dtype=dst)
    bits, first = np.unique(keys.view(np.uint16), return_index=True)
    table[bits] = values[first]
    if keys.dtype.kind == "f":
        zeros, nans = np.flatnonzero(keys == 0), np.flatnonzero(np.isnan(keys))
        if len(zeros):
            table[[0x0000, 0x8000]] = values[zeros[0]]
        if len(nans):
            table[np.isnan(every)] = values[nans[0]]
    return table


@pytest.mark.parametrize("src,dst", [("uint16", "uint8"), ("int16", "int32"), ("float16", "uint8"),
                                     ("uint16", "uint16")])
@pytest.mark.parametrize("keys", [1000, 4096, 65536])
def test_a_halfword_map_of_any_length_is_numpys_table(src, dst, keys):
    info = np.iinfo(dst)
    sources = RNG.permutation(halfword_values(src))[:keys]
    if src == "float16":
        sources = sources[~np.isnan(sources)]
        entries = [(float(s), int(v)) for s, v in zip(sources, RNG.integers(info.min, info.max, len(sources)))]
        entries[:0] = [(float("nan"), 7), (-0.0, 9), (0.0, 3)]  # the NaN and -0 win; +0 never does
    else:
        entries = [(int(s), int(v)) for s, v in zip(sources, RNG.integers(info.min, info.max, keys))]
    table = numpy_table(src, dst, entries)
    for n in (1, 100, 300_000):
        arr = RNG.integers(0, 65536, n).astype(np.uint16).view(src)
        want = np.take(table, arr.view(np.uint16))
        got = cast(arr, dst, NE, "clamp", dict(entries) if src != "float16" else entries)
        assert np.array_equal(got, want), (n, np.flatnonzero(got != want)[:5])
        out = np.zeros(n, dst)
        cast_into(arr, out, NE, "clamp", entries)
        assert np.array_equal(out, want)


def test_a_full_label_table_given_as_a_dict():
    lut = RNG.integers(0, 256, 65536).astype(np.uint8)
    labels = RNG.integers(0, 65536, 1_000_000).astype(np.uint16)
    mapping = {int(k): int(v) for k, v in enumerate(lut)}
    assert np.array_equal(cast(labels, "uint8", NE, None, mapping), np.take(lut, labels))


def first_wins(keys, values):
    """The keys once each with the value of their first entry, sorted."""
    unique, first = np.unique(keys, return_index=True)
    return unique, values[first]


@pytest.mark.parametrize("src,dst", [("int64", "int32"), ("uint32", "uint8"), ("float64", "float32"),
                                     ("float32", "int64")])
@pytest.mark.parametrize("keys", [2000, 100_000])
def test_a_wide_map_of_any_length_is_numpys_lookup(src, dst, keys):
    kind = np.dtype(src).kind
    if kind == "f":
        pool = np.unique(RNG.normal(0, 1e4, 3 * keys).astype(src))
    else:
        pool = np.unique(RNG.integers(0, np.iinfo(src).max // 2, 3 * keys, dtype=src))
    key_array = RNG.permutation(pool)[:keys]
    target_info = np.finfo(dst) if np.dtype(dst).kind == "f" else np.iinfo(dst)
    value_array = RNG.integers(0, min(int(target_info.max), 2**20), keys).astype(dst)
    # Duplicates of a tenth of the keys later, with other values: they never win.
    dup_keys = key_array[: keys // 10]
    all_keys = np.concatenate([key_array, dup_keys])
    all_values = np.concatenate([value_array, (value_array[: keys // 10] + 1).astype(dst)])
    entries = list(zip(all_keys.tolist(), all_values.tolist()))
    unique, winners = first_wins(all_keys, all_values)
    for n in (20, 200_000):
        misses = RNG.integers(0, 1000, n).astype(src)  # the keys are far from these, except by chance
        arr = np.where(RNG.random(n) < 0.5, RNG.choice(key_array, n), misses).astype(src)
        at = np.clip(np.searchsorted(unique, arr), 0, len(unique) - 1)
        hit = unique[at] == arr
        base = cast(arr, dst, NE, "clamp")
        want = np.where(hit, winners[at], base)
        got = cast(arr, dst, NE, "clamp", entries)
        assert np.array_equal(got, want)


def test_a_million_entries_with_duplicates():
    keys = RNG.integers(0, 2**40, 400_000)
    all_keys = np.concatenate([keys, keys[::-1], keys[:200_000]])
    all_values = np.arange(len(all_keys), dtype=np.int64)
    unique, winners = first_wins(all_keys, all_values)
    arr = RNG.choice(all_keys, 100_000)
    arr[::3] += 2**41  # no key is this large
    at = np.clip(np.searchsorted(unique, arr), 0, len(unique) - 1)
    want = np.where(unique[at] == arr, winners[at], arr)
    got = cast(arr, "int64", NE, None, list(zip(all_keys.tolist(), all_values.tolist())))
    assert np.array_equal(got, want)


@pytest.mark.parametrize("src,keys", [("int16", 3000), ("int32", 5000), ("float16", 3000)])
def test_the_first_failing_element_among_hits_is_reported(src, keys):
    """Into uint8 without an out-of-range mode: the first element that no key takes and uint8
    cannot hold fails with the element rule's own text, everything before it written and
    nothing after."""
    n = 50_000
    key_array = RNG.choice(np.arange(300, 30_000, dtype=np.int64), keys, replace=False).astype(src)
    entries = [(float(k) if src == "float16" else int(k), int(i % 256)) for i, k in enumerate(key_array)]
    arr = RNG.choice(key_array, n)
    arr[::7] = RNG.integers(0, 256, len(arr[::7])).astype(src)  # in range, no key
    fail_at = 31_337
    arr[fail_at] = -5 if src != "float16" else np.float16(-5.5)
    out = np.full(n, 77, np.uint8)
    got = error_of(lambda: cast_into(arr, out, NE, None, entries))
    assert got == error_of(lambda: cast(arr[fail_at:fail_at + 1], "uint8", NE, None))
    before = cast(arr[:fail_at], "uint8", NE, None, entries)
    assert np.array_equal(out[:fail_at], before)
    assert (out[fail_at:] == 77).all()
