"""The shapes of scalar_map_entries: absent, mappings, iterables of pairs, and every way each
of them can be malformed."""
import collections.abc
import math
import os
import subprocess
import sys

import numpy as np
import pytest

import _quintrel
from scalar_map_support import (ENTRIES_ERROR, IS_PYPY, LENGTH_ERROR, PAIR_ERROR, cast, is_unraisable_context,
                                raised, source_message, target_message)

# int8 -> uint8 under clamp: each element tells whether a map entry took it.
ELEMENTS = [-5, 0, 1, 3, 5, 7, 100, 127]
PLAIN = [0, 0, 1, 3, 5, 7, 100, 127]


def exhausted_generator():
    gen = (pair for pair in [(1, 50)])
    list(gen)
    return gen


@pytest.mark.parametrize("entries", [None, {}, [], (), iter([]), exhausted_generator(), "", b""],
                         ids=["none", "dict", "list", "tuple", "iterator", "generator", "str", "bytes"])
def test_absent_and_empty_maps_give_the_plain_conversion(entries):
    assert cast(ELEMENTS, "int8", "uint8", entries) == PLAIN


def test_explicit_none_is_the_absent_map():
    out = _quintrel.cast_array(np.array(ELEMENTS, dtype="int8"), target_dtype="uint8", rounding_mode="nearest-even",
                               out_of_range_mode="clamp", scalar_map_entries=None)
    assert out.tolist() == PLAIN


@pytest.mark.parametrize("entries, expected", [
    ({3: 40, 1: 20}, [0, 0, 20, 40, 5, 7, 100, 127]),
    ({-5: 9}, [9, 0, 1, 3, 5, 7, 100, 127]),
    ([(1, 2), [3, 4], {0: 5, 1: 6}], [0, 0, 2, 4, 6, 7, 100, 127]),
    ([(1, 2), (1, 3)], [0, 0, 2, 3, 5, 7, 100, 127]),
    ([(7, 8), (7, 9), (7, 10)], [0, 0, 1, 3, 5, 8, 100, 127]),
    (np.array([[1, 11], [100, 12]]), [0, 0, 11, 3, 5, 7, 12, 127]),
    ([b"\x03\x04"], [0, 0, 1, 4, 5, 7, 100, 127]),
    (((True, False),), [0, 0, 0, 3, 5, 7, 100, 127]),
    ((pair for pair in [(5, 55), (127, 1)]), [0, 0, 1, 3, 55, 7, 100, 1]),
    (collections.OrderedDict([(100, 1), (0, 200)]), [0, 200, 1, 3, 5, 7, 1, 127]),
    (collections.ChainMap({1: 9}), [0, 0, 9, 3, 5, 7, 100, 127]),
], ids=["dict", "negative-key", "tuple-list-dict", "duplicates", "triplicate", "ndarray-rows",
        "bytes-in-list", "bools", "generator", "ordered-dict", "chain-map"])
def test_well_formed_maps_substitute_first_match(entries, expected):
    assert cast(ELEMENTS, "int8", "uint8", entries) == expected


def test_bytes_argument_is_one_entry_of_its_two_byte_values():
    # b"\x01\x02" iterates to the ints 1 and 2, which have no length.
    exc = raised(lambda: cast(ELEMENTS, "int8", "uint8", [b"\x01\x02", 5]))
    assert type(exc) is ValueError and str(exc) == PAIR_ERROR


class ItemsMapping(collections.abc.Mapping):
    """A mapping whose items come from a list we choose, in that order."""

    def __init__(self, items, length=None):
        self._items = items
        self._length = len(items) if length is None else length
        self.items_calls = 0

    def __getitem__(self, key):
        return dict(self._items)[key]

    def __iter__(self):
        return iter([k for k, _ in self._items])

    def __len__(self):
        return self._length

    def items(self):
        self.items_calls += 1
        return self._items


def test_dict_order_decides_between_keys_that_meet_in_the_source_type():
    # 1.0 and 1.0001 are different keys but the same float16: the first in the dict wins.
    elements = [1.0, 2.0]
    assert cast(elements, "float16", "int8", {1.0: 4, 1.0001: 5}) == [4, 2]
    assert cast(elements, "float16", "int8", {1.0001: 5, 1.0: 4}) == [5, 2]


def test_mapping_items_keep_their_order():
    assert cast([1.0], "float16", "int8", ItemsMapping([(1.0, 4), (1.0001, 5)])) == [4]
    assert cast([1.0], "float16", "int8", ItemsMapping([(1.0001, 5), (1.0, 4)])) == [5]


def test_nan_sources_stay_in_the_map_and_the_first_one_wins():
    nan_a, nan_b = float("nan"), float("nan")
    elements = [math.nan, 1.0, -math.nan]
    assert cast(elements, "float64", "int8", [(nan_a, 7), (nan_b, 8)]) == [7, 1, 7]
    # Whether two NaN objects are two dict keys is the interpreter's business; the first item is
    # the one that counts.
    for mapping in ({nan_a: 7, nan_b: 8}, {nan_b: 8, nan_a: 7}):
        first = next(iter(mapping.values()))
        assert cast(elements, "float64", "int8", mapping) == [first, 1, first]


def test_negative_zero_source_matches_both_zeros():
    assert cast([0.0, -0.0, 1.0], "float64", "int8", [(-0.0, 3)]) == [3, 3, 1]


def test_mapping_length_is_not_trusted():
    for length in (2**62, 0, 1, 100):
        mapping = ItemsMapping([(1, 10), (3, 30)], length=length)
        assert cast(ELEMENTS, "int8", "uint8", mapping) == [0, 0, 10, 30, 5, 7, 100, 127]


@pytest.mark.parametrize("items, error, message", [
    ([[1, 2]], TypeError, "'list' object cannot be converted to 'PyTuple'"),
    ([(1, 2), 5], TypeError, "'int' object cannot be converted to 'PyTuple'"),
    ([(1, 2, 3)], ValueError, "expected tuple of length 2, but got tuple of length 3"),
    ([(1,)], ValueError, "expected tuple of length 2, but got tuple of length 1"),
    ([()], ValueError, "expected tuple of length 2, but got tuple of length 0"),
    ([(1, 2), (1000, 2)], TypeError, source_message("1000", "int8")),
    ([(1, 300)], TypeError, target_message("300", "uint8")),
    ([(1000, 300)], TypeError, source_message("1000", "int8")),
], ids=["list-item", "int-item", "3-tuple", "1-tuple", "0-tuple", "bad-key", "bad-value", "both-bad"])
def test_malformed_mapping_items(items, error, message):
    exc = raised(lambda: cast(ELEMENTS, "int8", "uint8", ItemsMapping(items)))
    assert type(exc) is error
    assert str(exc) == message


def test_item_type_is_named_by_its_qualified_name():
    class Item(list):
        pass

    exc = raised(lambda: cast(ELEMENTS, "int8", "uint8", ItemsMapping([Item([1, 2])])))
    assert type(exc) is TypeError
    assert str(exc) == f"'{Item.__qualname__}' object cannot be converted to 'PyTuple'"


def test_tuple_subclass_items_are_pairs():
    class Pair(tuple):
        def __getitem__(self, index):  # the stored elements are read, not the subscript
            raise AssertionError("subscripted")

    assert cast(ELEMENTS, "int8", "uint8", ItemsMapping([Pair((3, 33))])) == [0, 0, 1, 33, 5, 7, 100, 127]


def test_tuple_subclass_items_are_read_by_their_stored_elements():
    class Long(tuple):  # claims a third element
        def __len__(self):
            return 3

    class Short(tuple):  # claims a pair and iterates as another one
        def __len__(self):
            return 2

        def __iter__(self):
            return iter((1, 99))

    assert cast(ELEMENTS, "int8", "uint8", ItemsMapping([Long((3, 33))])) == [0, 0, 1, 33, 5, 7, 100, 127]
    exc = raised(lambda: cast(ELEMENTS, "int8", "uint8", ItemsMapping([Short((3, 33, 0))])))
    assert type(exc) is ValueError and str(exc) == "expected tuple of length 2, but got tuple of length 3"
    got = cast(ELEMENTS, "int8", "uint8", ItemsMapping([Short((3, 33))]))
    assert got == [0, 0, 1, 33, 5, 7, 100, 127]


class FailingLength(ItemsMapping):
    def __len__(self):
        raise RuntimeError("no length")


class FailingItems(ItemsMapping):
    def items(self):
        raise KeyError("items")


class DictWithFailingLength(dict):
    def __len__(self):
        raise RuntimeError("no length")


def test_mapping_length_failure_is_replaced_without_chaining():
    # PyPy itself calls a dict subclass's __len__ while it hands the object to the module, so its
    # RuntimeError is raised before the module runs and cannot be replaced there.
    mappings = [FailingLength([(1, 2)])] + ([] if IS_PYPY else [DictWithFailingLength({1: 2})])
    for mapping in mappings:
        exc = raised(lambda: cast(ELEMENTS, "int8", "uint8", mapping))
        assert type(exc) is TypeError and str(exc) == LENGTH_ERROR
        assert exc.__cause__ is None and exc.__context__ is None
    # items is never listed once the length has failed.
    mapping = FailingLength([(1, 2)])
    raised(lambda: cast(ELEMENTS, "int8", "uint8", mapping))
    assert mapping.items_calls == 0


def test_mapping_items_failure_passes_unchanged():
    exc = raised(lambda: cast(ELEMENTS, "int8", "uint8", FailingItems([(1, 2)])))
    assert type(exc) is KeyError and exc.args == ("items",)


def test_dict_subclass_is_read_through_its_items():
    class Reversed(dict):
        def items(self):
            return list(reversed(list(super().items())))

    # 1.0001 and 1.0 are the same float16: the overridden order decides.
    assert cast([1.0], "float16", "int8", Reversed({1.0: 4, 1.0001: 5})) == [5]


def test_registered_mapping_counts_as_a_mapping():
    class Registered:
        def __len__(self):
            return 1

        def items(self):
            return [(5, 77)]

        def __iter__(self):
            raise AssertionError("read as an iterable")

    collections.abc.Mapping.register(Registered)
    assert cast(ELEMENTS, "int8", "uint8", Registered()) == [0, 0, 1, 3, 77, 7, 100, 127]


# The iterable form -------------------------------------------------------------------------------

@pytest.mark.parametrize("entries, error, message", [
    (5, TypeError, ENTRIES_ERROR),
    (1.5, TypeError, ENTRIES_ERROR),
    (object(), TypeError, ENTRIES_ERROR),
    ("ab", ValueError, PAIR_ERROR),
    ([(1, 2, 3)], ValueError, PAIR_ERROR),
    ([5], ValueError, PAIR_ERROR),
    ([(1, 2), (3,)], ValueError, PAIR_ERROR),
    ([None], ValueError, PAIR_ERROR),
    (["ab"], TypeError, source_message("'a'", "int8")),
    ([(1000, 0)], TypeError, source_message("1000", "int8")),
    ([(-129, 0)], TypeError, source_message("-129", "int8")),
    ([(0, 300)], TypeError, target_message("300", "uint8")),
    ([(0, -1)], TypeError, target_message("-1", "uint8")),
    ({0: 300}, TypeError, target_message("300", "uint8")),
    ({1000: 0}, TypeError, source_message("1000", "int8")),
    ([(None, 1)], TypeError, source_message("None", "int8")),
    ([(1, None)], TypeError, target_message("None", "uint8")),
    ([(1, "x")], TypeError, target_message("'x'", "uint8")),
    ([(1, b"x")], TypeError, target_message("b'x'", "uint8")),
    ([(1, "it's")], TypeError, target_message('"it\'s"', "uint8")),
], ids=["int", "float", "object", "str-arg", "3-tuple", "int-entry", "short-later", "none-entry", "str-entry",
        "source-over", "source-under", "target-over", "target-negative", "dict-target", "dict-source",
        "none-source", "none-target", "str-target", "bytes-target", "apostrophe"])
def test_malformed_iterables(entries, error, message):
    exc = raised(lambda: cast(ELEMENTS, "int8", "uint8", entries))
    assert type(exc) is error
    assert str(exc) == message


def python_error_of(operation):
    try:
        operation()
    except Exception as exc:  # noqa: BLE001
        return exc
    raise AssertionError("expected the operation to raise")


@pytest.mark.parametrize("entry", [{1, 2}, frozenset({3, 4}), {1: 10, 2: 20}],
                         ids=["set", "frozenset", "dict-without-0"])
def test_subscript_errors_of_an_entry_pass_unchanged(entry):
    expected = python_error_of(lambda: entry[0])
    exc = raised(lambda: cast(ELEMENTS, "int8", "uint8", [entry]))
    assert type(exc) is type(expected)
    assert exc.args == expected.args


class Entry:
    """An entry of length 2 whose subscripts are recorded."""

    def __init__(self, first, second_error=None):
        self.first = first
        self.second_error = second_error
        self.fetched = []

    def __len__(self):
        return 2

    def __getitem__(self, index):
        self.fetched.append(index)
        assert type(index) is int
        if index == 0:
            return self.first
        if self.second_error is not None:
            raise self.second_error
        return 6


def test_element_one_is_fetched_only_after_element_zero_converts():
    bad = Entry(1000, second_error=LookupError("never"))
    exc = raised(lambda: cast(ELEMENTS, "int8", "uint8", [bad]))
    assert type(exc) is TypeError and str(exc) == source_message("1000", "int8")
    assert bad.fetched == [0]

    failing = Entry(1, second_error=LookupError("second"))
    exc = raised(lambda: cast(ELEMENTS, "int8", "uint8", [failing]))
    assert type(exc) is LookupError and exc.args == ("second",)
    assert failing.fetched == [0, 1]

    good = Entry(3)
    assert cast(ELEMENTS, "int8", "uint8", [good]) == [0, 0, 1, 6, 5, 7, 100, 127]
    assert good.fetched == [0, 1]


class BadLength:
    def __len__(self):
        raise RuntimeError("no length")

    def __getitem__(self, index):
        raise AssertionError("subscripted")


def test_entry_length_failure_is_replaced_without_chaining():
    exc = raised(lambda: cast(ELEMENTS, "int8", "uint8", [BadLength()]))
    assert type(exc) is ValueError and str(exc) == PAIR_ERROR
    assert exc.__cause__ is None and exc.__context__ is None


def test_iterator_failure_to_start_is_replaced_without_chaining():
    class NoIter:
        def __iter__(self):
            raise RuntimeError("no iterator")

    exc = raised(lambda: cast(ELEMENTS, "int8", "uint8", NoIter()))
    assert type(exc) is TypeError and str(exc) == ENTRIES_ERROR
    assert exc.__cause__ is None and exc.__context__ is None


def test_iterator_errors_pass_unchanged_and_end_the_parse():
    error = RuntimeError("stop here")

    def entries():
        yield (1, 2)
        raise error

    exc = raised(lambda: cast(ELEMENTS, "int8", "uint8", entries()))
    assert exc is error


@pytest.mark.parametrize("bad_entry", [(1000, 0), (0, 300), (1, 2, 3), {5, 6}],
                         ids=["source", "target", "length", "subscript"])
def test_generator_is_consumed_up_to_the_failing_entry(bad_entry):
    gen = (entry for entry in [(1, 2), bad_entry, (3, 4), (5, 6)])
    raised(lambda: cast(ELEMENTS, "int8", "uint8", gen))
    assert next(gen) == (3, 4)


def test_generator_is_consumed_to_its_end_on_success():
    gen = iter([(1, 2), (3, 4)])
    assert cast(ELEMENTS, "int8", "uint8", gen) == [0, 0, 2, 4, 5, 7, 100, 127]
    assert next(gen, "end") == "end"


def test_map_errors_come_before_the_output_is_touched():
    out = np.full(3, 99, dtype="uint8")
    with pytest.raises(TypeError):
        _quintrel.cast_array_into(np.array([1, 2, 3], dtype="int8"), out, rounding_mode="nearest-even",
                                  out_of_range_mode="clamp", scalar_map_entries=[(1, 2), (0, 300)])
    assert out.tolist() == [99, 99, 99]


def test_cast_array_into_reads_the_map_too():
    out = np.zeros(3, dtype="uint8")
    result = _quintrel.cast_array_into(np.array([1, 2, -3], dtype="int8"), out, rounding_mode="nearest-even",
                                       out_of_range_mode="clamp", scalar_map_entries={2: 20, -3: 30})
    assert result is None
    assert out.tolist() == [1, 20, 30]


# The mapping test ------------------------------------------------------------------------------

@pytest.fixture
def unraisable(monkeypatch):
    seen = []
    monkeypatch.setattr(sys, "unraisablehook", lambda report: seen.append((report.exc_type, report.object)))
    return seen


class ClassRaises:
    """isinstance against Mapping reads __class__, which raises here."""

    @property
    def __class__(self):
        raise RuntimeError("no class")

    def __iter__(self):
        return iter([(1, 10), (3, 30)])


def test_a_raising_mapping_test_is_reported_and_the_object_iterated(unraisable):
    entries = ClassRaises()
    assert cast(ELEMENTS, "int8", "uint8", entries) == [0, 0, 10, 30, 5, 7, 100, 127]
    assert len(unraisable) == 1
    kind, context = unraisable[0]
    assert kind is RuntimeError
    assert is_unraisable_context(context, entries)


def test_dicts_are_mappings_without_any_python_code(unraisable):
    class SneakyDict(dict):
        @property
        def __class__(self):
            raise RuntimeError("no class")

    assert cast(ELEMENTS, "int8", "uint8", SneakyDict({1: 10})) == [0, 0, 10, 3, 5, 7, 100, 127]
    assert unraisable == []


MAPPING_LOOKUP_SCRIPT = r"""
import collections.abc, sys
import numpy as np
import _quintrel

class Items(collections.abc.Mapping):
    def __getitem__(self, key): return 10
    def __iter__(self): return iter([1])
    def __len__(self): return 1

def call():
    try:
        return _quintrel.cast_array(np.array([1, 2], dtype="int8"), target_dtype="uint8",
                                    rounding_mode="nearest-even", scalar_map_entries=Items()).tolist()
    except ValueError as exc:
        return str(exc)

seen = []
KINDS = ("TypeError", "AttributeError", "ImportError")
sys.unraisablehook = lambda report: seen.append(
    next(c.__name__ for c in report.exc_type.__mro__ if c.__name__ in KINDS))
saved = collections.abc.Mapping
BROKEN
print(call(), seen)
RESTORE
print(call(), seen)
collections.abc.Mapping = 5
print(call(), seen)
"""


@pytest.mark.parametrize("broken, restore, error", [
    ("collections.abc.Mapping = 5", "collections.abc.Mapping = saved", "TypeError"),
    ("del collections.abc.Mapping", "collections.abc.Mapping = saved", "AttributeError"),
    ("saved_module = sys.modules['collections.abc']; sys.modules['collections.abc'] = None",
     "sys.modules['collections.abc'] = saved_module", "ImportError"),
], ids=["not-a-type", "missing", "import-fails"])
def test_a_failed_mapping_lookup_is_tried_again_and_a_good_one_kept(broken, restore, error):
    # A fresh process, so that no earlier test has cached the type yet.
    script = MAPPING_LOOKUP_SCRIPT.replace("BROKEN", broken).replace("RESTORE", restore)
    env = dict(os.environ, PYTHONPATH=os.pathsep.join(p for p in sys.path if p))
    run = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True, env=env, timeout=120)
    assert run.returncode == 0, run.stderr
    lines = run.stdout.splitlines()
    assert lines == [
        f"{PAIR_ERROR} ['{error}']",  # read as an iterable: its key 1 has no length
        f"[10, 2] ['{error}']",
        f"[10, 2] ['{error}']",
    ]


def test_items_list_changed_while_values_convert():
    # items() may hand back a list that the mapping keeps; the parse must cope with it shrinking
    # under its feet, and keep the item it is reading alive.
    shared = []

    class Clearing:
        def __index__(self):
            shared.clear()
            return 1

    shared.extend([(Clearing(), 10), (3, 30), (5, 50)])
    got = cast(ELEMENTS, "int8", "uint8", ItemsMapping(shared))
    if IS_PYPY:  # PyPy lists the items into a list of its own
        assert got == [0, 0, 10, 30, 50, 7, 100, 127]
    else:  # CPython hands back the mapping's list itself, which has lost its other items
        assert got == [0, 0, 10, 3, 5, 7, 100, 127]
