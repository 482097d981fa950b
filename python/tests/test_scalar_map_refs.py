"""The parse keeps no reference to the caller's objects, whichever way it ends."""
import collections.abc
import gc
import sys

import numpy as np
import pytest

import _quintrel
from scalar_map_support import IS_PYPY

pytestmark = pytest.mark.skipif(IS_PYPY, reason="PyPy has no meaningful reference counts")


def fresh_float(text):
    return float(text)  # a new object, unlike a literal shared with the code object


def fresh_int(text):
    return int(text)  # beyond the cached small ints


class ListItems(collections.abc.Mapping):
    """Returns the very list it holds as its items."""

    def __init__(self, items):
        self.items_list = items

    def __getitem__(self, key):
        raise KeyError(key)

    def __iter__(self):
        return iter(())

    def __len__(self):
        return len(self.items_list)

    def items(self):
        return self.items_list


class Entries:
    """An iterator that, unlike a list iterator, keeps its list once exhausted."""

    def __init__(self, items):
        self.items = items
        self.position = 0

    def __iter__(self):
        return self

    def __next__(self):
        if self.position == len(self.items):
            raise StopIteration
        self.position += 1
        return self.items[self.position - 1]


class RaisingSecond:
    def __init__(self, first):
        self.first = first

    def __len__(self):
        return 2

    def __getitem__(self, index):
        if index == 0:
            return self.first
        raise LookupError("second")


class NoText:
    def __repr__(self):
        raise RuntimeError("no repr")

    def __str__(self):
        raise RuntimeError("no str")


class StrOnly:
    def __repr__(self):
        raise RuntimeError("no repr")

    def __str__(self):
        return "text"


def case_success_list():
    key, value = fresh_float("1.5"), fresh_int("1000")
    entry = (key, value)
    container = [entry]
    return container, [key, value, entry, container], None


def case_success_dict():
    key, value = fresh_float("2.5"), fresh_int("2000")
    container = {key: value}
    return container, [key, value, container], None


def case_success_mapping():
    key, value = fresh_float("3.5"), fresh_int("3000")
    entry = (key, value)
    items = [entry]
    container = ListItems(items)
    return container, [key, value, entry, items, container], None


def case_success_generator():
    key, value = fresh_float("4.5"), fresh_int("4000")
    entry = [key, value]
    items = [entry]
    container = Entries(items)
    return container, [key, value, entry, items, container], None


def case_bad_source():
    key, value = "".join(["n", "o"]), fresh_int("1000")
    entry = (key, value)
    container = [(fresh_float("1.5"), fresh_int("1001")), entry]
    return container, [key, value, entry, container], TypeError


def case_bad_target():
    key, value = fresh_float("1.5"), fresh_int("100000")
    entry = [key, value]
    container = [entry]
    return container, [key, value, entry, container], TypeError


def case_bad_target_in_mapping():
    key, value = fresh_float("1.5"), fresh_int("100000")
    entry = (key, value)
    items = [entry]
    container = ListItems(items)
    return container, [key, value, entry, items, container], TypeError


def case_bad_target_in_dict():
    # An exact dict of plain numbers, read in place up to the failing value.
    good_key, good_value = fresh_float("0.5"), fresh_int("1000")
    key, value = fresh_float("1.5"), fresh_int("100000")
    container = {good_key: good_value, key: value}
    return container, [good_key, good_value, key, value, container], TypeError


def case_dict_read_again_through_items():
    # Read in place up to the str value, then through the items list from the start.
    key, value = fresh_float("1.5"), fresh_int("1000")
    other_key, other_value = fresh_float("2.5"), "".join(["n", "o"])
    container = {key: value, other_key: other_value}
    return container, [key, value, other_key, other_value, container], TypeError


def case_bad_item_in_mapping():
    key, value = fresh_float("1.5"), fresh_int("1000")
    entry = [key, value]
    items = [entry]
    container = ListItems(items)
    return container, [key, value, entry, items, container], TypeError


def case_bad_length():
    key = fresh_float("1.5")
    entry = (key, fresh_int("1000"), fresh_int("1001"))
    container = [entry]
    return container, [key, entry, container], ValueError


def case_subscript_raises():
    first = fresh_float("1.5")
    entry = RaisingSecond(first)
    container = [entry]
    return container, [first, entry, container], LookupError


def case_str_only():
    value = StrOnly()
    entry = (fresh_float("1.5"), value)
    container = [entry]
    return container, [value, entry, container], TypeError


def case_no_text():
    value = NoText()
    entry = (value, fresh_int("1000"))
    container = [entry]
    return container, [value, entry, container], BaseException


def case_not_iterable():
    container = fresh_int("123456")
    return container, [container], TypeError


CASES = [case_success_list, case_success_dict, case_success_mapping, case_success_generator, case_bad_source,
         case_bad_target, case_bad_target_in_mapping, case_bad_target_in_dict, case_dict_read_again_through_items,
         case_bad_item_in_mapping, case_bad_length, case_subscript_raises, case_str_only, case_no_text,
         case_not_iterable]


@pytest.mark.parametrize("make_case", CASES, ids=[c.__name__[5:] for c in CASES])
def test_reference_counts_are_unchanged(make_case, capfd):
    arr = np.array([1.5, 2.5, 3.5, 4.5, 0.0], dtype="float64")
    container, watched, error = make_case()
    before = [sys.getrefcount(o) for o in watched]
    plain = _quintrel.cast_array(arr, target_dtype="int16", rounding_mode="nearest-even")
    failure = None
    try:
        out = _quintrel.cast_array(arr, target_dtype="int16", rounding_mode="nearest-even",
                                   scalar_map_entries=container)
    except BaseException as exc:  # noqa: BLE001 - includes the panic exception
        failure = type(exc)
    else:
        assert out.tolist() != plain.tolist()  # the map was read and applied
    gc.collect()
    capfd.readouterr()
    if error is None:
        assert failure is None
    else:
        assert failure is not None and issubclass(failure, error)
    assert [sys.getrefcount(o) for o in watched] == before
