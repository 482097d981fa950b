"""How a value that does not convert is shown in its TypeError, and the one case that ends the
call with the module's panic exception instead."""
import sys

import numpy as np
import pytest

import _quintrel
from scalar_map_support import IS_PYPY, cast, is_unraisable_context, raised, source_message, target_message


class ReprRaises:
    def __repr__(self):
        raise RuntimeError("no repr")

    def __str__(self):
        return "shown by str"


class BothRaise:
    def __repr__(self):
        raise RuntimeError("no repr")

    def __str__(self):
        raise RuntimeError("no str")


class ReprOnlyRaises:
    # The default str of an object is its repr, so this one has no text either.
    def __repr__(self):
        raise RuntimeError("no repr")


class Shown:
    def __init__(self, text):
        self.text = text

    def __repr__(self):
        return self.text


class LoudStr(str):
    def __str__(self):
        raise RuntimeError("no str of the text")


class NamelessMeta(type):
    @property
    def __name__(cls):
        return 5


class NamelessStr(str, metaclass=NamelessMeta):
    def __str__(self):
        raise RuntimeError("no str of the text")


@pytest.fixture
def unraisable(monkeypatch):
    seen = []
    monkeypatch.setattr(sys, "unraisablehook", lambda report: seen.append((report.exc_type, report.object)))
    return seen


@pytest.mark.parametrize("value, text", [
    (ReprRaises(), "shown by str"),
    (Shown("line one\nline two"), "line one\nline two"),
    (Shown("x" * 1_000_000), "x" * 1_000_000),
    (Shown("caf\u00e9 \U0001f600"), "caf\u00e9 \U0001f600"),
    (Shown("a\ud800b"), "a\ufffd\ufffd\ufffdb"),
    (Shown("\udfff"), "\ufffd\ufffd\ufffd"),
    (Shown("{} {0}"), "{} {0}"),
    (Shown(""), ""),
], ids=["str-after-repr", "multiline", "million", "non-ascii", "lone-high-surrogate", "lone-low-surrogate",
        "braces", "empty"])
def test_value_text_is_written_whole(value, text):
    exc = raised(lambda: cast([1], "int8", "uint8", [(value, 1)]))
    assert type(exc) is TypeError and str(exc) == source_message(text, "int8")
    assert exc.__cause__ is None and exc.__context__ is None
    exc = raised(lambda: cast([1], "int8", "uint8", {1: value}))
    assert type(exc) is TypeError and str(exc) == target_message(text, "uint8")
    assert exc.__cause__ is None and exc.__context__ is None


@pytest.mark.parametrize("text_type, placeholder", [
    (LoudStr, "<unprintable LoudStr object>"),
    pytest.param(NamelessStr, "<unprintable object>", id="nameless",
                 marks=pytest.mark.skipif(IS_PYPY, reason="PyPy's C API layer aborts on a str type without a str name")),
], ids=["named", "nameless"])
def test_text_whose_str_raises_is_reported_and_replaced(unraisable, text_type, placeholder):
    text = text_type("hidden")
    exc = raised(lambda: cast([1], "int8", "uint8", [(Shown(text), 1)]))
    assert type(exc) is TypeError and str(exc) == source_message(placeholder, "int8")
    assert [kind for kind, _ in unraisable] == [RuntimeError]
    assert is_unraisable_context(unraisable[0][1], text)


def test_dtype_names_are_quoted_as_received():
    with pytest.raises(TypeError) as info:  # anything else, NotImplementedError too, goes through
        _quintrel.cast_array(np.array([1], dtype="uint16"), target_dtype="float32", rounding_mode="nearest-even",
                             scalar_map_entries={70000: 1.0})
    assert str(info.value) == source_message("70000", "uint16")


def panic_type():
    exc = raised(lambda: cast([1], "int8", "uint8", [(BothRaise(), 1)]))
    return type(exc)


@pytest.mark.parametrize("value", [BothRaise(), ReprOnlyRaises()], ids=["both", "default-str"])
@pytest.mark.parametrize("side", ["source", "target"])
def test_no_text_at_all_ends_the_call_with_the_panic_exception(capfd, value, side):
    out = np.full(3, 42, dtype="uint8")
    entries = [(1, 2), (value, 1)] if side == "source" else [(1, 2), (2, value)]
    exc = raised(lambda: _quintrel.cast_array_into(np.array([1, 2, 3], dtype="int8"), out,
                                                   rounding_mode="nearest-even", out_of_range_mode="clamp",
                                                   scalar_map_entries=entries))
    assert isinstance(exc, BaseException) and not isinstance(exc, Exception)
    assert type(exc).__name__ == "PanicException"
    assert out.tolist() == [42, 42, 42]
    assert capfd.readouterr().err != ""


def test_our_panic_raised_by_python_code_is_not_taken_for_a_conversion_failure(capfd):
    panic = panic_type()

    class IndexPanics:
        def __index__(self):
            raise panic("raised inside __index__")

    class ReprPanics:
        def __repr__(self):
            raise panic("raised inside __repr__")

        def __str__(self):
            raise AssertionError("str must not be tried after our panic")

    for entries, src, dst in ([(IndexPanics(), 1)], "uint64", "int64"), ([(1, IndexPanics())], "int8", "uint64"), \
                             ([(ReprPanics(), 1)], "int8", "uint8"), ([(1, ReprPanics())], "int8", "uint8"):
        exc = raised(lambda: cast([1], src, dst, entries))
        assert type(exc) is panic, entries
    capfd.readouterr()


def test_source_is_reported_when_both_values_are_bad():
    exc = raised(lambda: cast([1], "int8", "uint8", [("bad source", "bad target")]))
    assert str(exc) == source_message("'bad source'", "int8")
    exc = raised(lambda: cast([1], "int8", "uint8", {"bad source": "bad target"}))
    assert str(exc) == source_message("'bad source'", "int8")
