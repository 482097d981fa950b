"""The README as a user reads it: its Python examples run as written, every result they show in a
comment is what they give, and its two tables (`clamp` on a floating target, the error texts)
say what the module does."""
import ast
import re
from collections.abc import Mapping
from pathlib import Path

import numpy as np
import pytest

import _quintrel
from call_support import ROUNDING_MODES

README = Path(__file__).resolve().parents[2] / "README.md"
LINES = README.read_text().splitlines()


def python_blocks():
    """(README line of the first line, lines) of each ```python block; shell blocks are not run."""
    blocks, fence = [], None
    for number, line in enumerate(LINES, 1):
        if fence is None:
            if line == "```python":
                fence = number
        elif line == "```":
            blocks.append((fence + 1, LINES[fence:number - 1]))
            fence = None
    assert fence is None, f"README.md:{fence}: a python block that is never closed"
    return blocks


def block_params():
    return [pytest.param(first, body, id=f"README.md:{first}",
                         marks=[pytest.mark.dask] if any(line.startswith("import dask") for line in body) else [])
            for first, body in python_blocks()]


def result_comments(first, body, tree):
    """Each top-level statement directly followed by whole-line comments, with their text: the
    result the README shows for it (explaining comments stand above the code they explain)."""
    shown = {}
    for statement in tree.body:
        index = statement.end_lineno + 1 - first
        texts = []
        while index < len(body) and body[index].startswith("#"):
            texts.append(body[index][2:] if body[index].startswith("# ") else body[index][1:])
            index += 1
        if texts:
            shown[statement] = "\n".join(texts)
    return shown


# "# out is now array(...)": the repr of a name after the statement ran.
NAMED_RESULT = re.compile(r"(?P<name>[A-Za-z_][\w.]*) is (?:now )?(?P<shown>.+)", re.S)


@pytest.mark.parametrize("first, body", block_params())
def test_example_runs_and_shows_its_results(first, body):
    # Blank lines in front, so that line numbers in a traceback are the README's.
    source = "\n" * (first - 1) + "\n".join(body) + "\n"
    tree = ast.parse(source, "README.md")
    shown = result_comments(first, body, tree)
    namespace = {"__name__": "__main__"}
    checked = 0
    for statement in tree.body:
        expected = shown.get(statement)
        named = NAMED_RESULT.fullmatch(expected) if expected is not None else None
        if expected is None or named:
            exec(compile(ast.Module([statement], []), "README.md", "exec"), namespace)
            if named:
                assert repr(eval(named["name"], namespace)) == named["shown"], f"README.md:{statement.lineno}"
                checked += 1
            continue
        assert isinstance(statement, ast.Expr), f"README.md:{statement.lineno}: a result shown for no value"
        try:
            result = repr(eval(compile(ast.Expression(statement.value), "README.md", "eval"), namespace))
        except Exception as error:  # the README shows an error as "TypeName: text"
            result = f"{type(error).__name__}: {error}"
        assert result == expected, f"README.md:{statement.lineno}"
        checked += 1
    assert checked == len(shown)


def table_after(heading):
    """The body rows of the first table below a heading, as lists of cells."""
    start = LINES.index(heading)
    rows = []
    for line in LINES[start + 1:]:
        if line.startswith("|"):
            rows.append([cell.strip() for cell in line.strip().strip("|").split("|")])
        elif rows or line.startswith("#"):
            break
    assert len(rows) > 2, f"no table under {heading!r}"
    return rows[2:]


def clamp_table():
    table = {}
    for mode, above, below in table_after("## `clamp` on a floating target"):
        table[ast.literal_eval(mode.strip("`"))] = (above, below)
    assert sorted(table) == sorted(ROUNDING_MODES)
    return table


def value_of(cell, sign, dtype):
    largest = float(np.finfo(dtype).max)
    meaning = {f"{sign}infinity": float(f"{sign}inf"), f"{sign}largest finite value": float(f"{sign}{largest}")}
    assert cell in meaning, f"{cell!r}: neither {sign}infinity nor {sign}largest finite value"
    return meaning[cell]


OVERFLOWING = [("float64", 1e300, "float32"), ("float32", 1e6, "float16"), ("float64", 1e300, "float16")]


@pytest.mark.parametrize("src, magnitude, dst", OVERFLOWING)
@pytest.mark.parametrize("mode", ROUNDING_MODES)
def test_clamp_table_is_what_the_module_stores(mode, src, magnitude, dst):
    above, below = clamp_table()[mode]
    values = np.array([magnitude, -magnitude], dtype=src)
    expected = [value_of(above, "+", dst), value_of(below, "-", dst)]
    clamped = _quintrel.cast_array(values, target_dtype=dst, rounding_mode=mode, out_of_range_mode="clamp")
    assert clamped.tolist() == expected
    # As the README says below the table: a largest finite value needs no out_of_range_mode,
    # an infinity is the out-of-range error without "clamp".
    for other in (None, "wrap"):
        for value, stored in zip(values, expected):
            def call():
                return _quintrel.cast_array(np.array([value]), target_dtype=dst, rounding_mode=mode,
                                            out_of_range_mode=other)
            if np.isinf(stored):
                with pytest.raises(ValueError, match=r"^Value -?\d+ out of range \[-\d+, \d+\]\. Set out_of_range="):
                    call()
            else:
                assert call().tolist() == [stored]


NE = "nearest-even"


def cast(arr, **keywords):
    return _quintrel.cast_array(arr, **{"rounding_mode": NE, **keywords})


def into(arr, out, **keywords):
    return _quintrel.cast_array_into(arr, out, **{"rounding_mode": NE, **keywords})


class OwnMapping(Mapping):
    """A mapping of a caller's own, with items() and len() as given."""

    def __init__(self, items, length=None):
        self._items, self._length = items, length

    def __getitem__(self, key):
        raise KeyError(key)

    def __iter__(self):
        return iter(())

    def __len__(self):
        return self._length() if self._length else len(self._items)

    def items(self):
        return self._items


def no_length():
    raise RuntimeError("no length")


read_only = np.zeros(2, dtype=np.int8)
read_only.flags.writeable = False
FLOATS = np.array([1.5, 2.5])

# Each text of the README's table, with calls that give it: one for each cause the table names
# where they differ in kind.
TRIGGERS = {
    "Value {value} out of range [{min}, {max}]. Set out_of_range='clamp' or out_of_range='wrap' to handle this.": [
        lambda: cast(np.array([200], dtype=np.int16), target_dtype="int8"),
        lambda: cast(np.array([1e300]), target_dtype="float32", out_of_range_mode="wrap"),
    ],
    "Cannot cast {value} to integer type without scalar_map": [
        lambda: cast(np.array([np.nan]), target_dtype="int8", out_of_range_mode="clamp"),
        lambda: cast(np.array([np.inf]), target_dtype="int8", out_of_range_mode="wrap"),
    ],
    "Unknown rounding mode: {mode}": [lambda: cast(FLOATS, target_dtype="int8", rounding_mode="Nearest-even")],
    "Unknown out_of_range mode: {mode}": [lambda: cast(FLOATS, target_dtype="int8", out_of_range_mode="saturate")],
    "Input array must be row-major (C-contiguous)": [lambda: cast(np.zeros((2, 4))[:, :3], target_dtype="int8")],
    "Output array must be row-major (C-contiguous) and writeable": [
        lambda: into(FLOATS, np.zeros(4, dtype=np.int8)[::2]),
        lambda: into(FLOATS, read_only),
    ],
    "Shape mismatch: input shape {shape} != output shape {shape}": [
        lambda: into(np.zeros((2, 3)), np.zeros(6, dtype=np.int8)),
    ],
    "Unsupported numpy dtype: {dtype}": [
        lambda: cast(np.zeros(2, dtype=np.complex128), target_dtype="int8"),
        lambda: into(FLOATS, np.zeros(2, dtype=np.bool_)),
    ],
    "Unsupported target dtype: {dtype}": [lambda: cast(FLOATS, target_dtype="i1")],
    "'ndarray' object cannot be converted to 'PyArray<T, D>'": [
        lambda: cast(FLOATS.astype(">f8"), target_dtype="int8"),
        lambda: into(FLOATS, np.zeros(2, dtype=">i2")),
    ],
    "argument '{name}': '{type}' object cannot be converted to 'PyUntypedArray'": [
        lambda: cast([1.5, 2.5], target_dtype="int8"),
        lambda: into(FLOATS, memoryview(bytearray(2))),
    ],
    "argument '{name}': '{type}' object cannot be converted to 'PyString'": [
        lambda: cast(FLOATS, target_dtype=np.dtype("uint8")),
        lambda: cast(FLOATS, target_dtype="int8", out_of_range_mode=True),
    ],
    "{function}() takes {n} positional arguments but {m} were given": [
        lambda: _quintrel.cast_array_into(FLOATS, np.zeros(2, dtype=np.int8), NE),
    ],
    "{function}() missing {n} required {kind} argument: {names}": [
        lambda: _quintrel.cast_array(FLOATS, target_dtype="int8"),
        lambda: _quintrel.cast_array_into(FLOATS, rounding_mode=NE),
    ],
    "{function}() got an unexpected keyword argument '{keyword}'": [
        lambda: cast(FLOATS, target_dtype="int8", out_of_range="clamp"),
    ],
    "{function}() got multiple values for argument '{name}'": [lambda: cast(FLOATS, arr=FLOATS, target_dtype="int8")],
    "scalar_map_entries must be a dict or an iterable of (source, target) pairs": [
        lambda: cast(FLOATS, target_dtype="int8", scalar_map_entries=5),
    ],
    "Each scalar_map entry must be a (source, target) pair": [
        lambda: cast(FLOATS, target_dtype="int8", scalar_map_entries=[float("nan"), 0]),
    ],
    "scalar_map source value {value}: expected a value convertible to source dtype {dtype}": [
        lambda: cast(FLOATS, target_dtype="int8", scalar_map_entries={"1.5": 0}),
        lambda: cast(np.arange(3, dtype=np.int8), target_dtype="int16", scalar_map_entries={300: 0}),
    ],
    "scalar_map target value {value}: expected a value convertible to target dtype {dtype}": [
        lambda: cast(FLOATS, target_dtype="int8", scalar_map_entries={1.5: 300}),
    ],
    "'{type}' object cannot be converted to 'PyTuple'": [
        lambda: cast(FLOATS, target_dtype="int8", scalar_map_entries=OwnMapping([[1.5, 0]])),
    ],
    "expected tuple of length 2, but got tuple of length {n}": [
        lambda: cast(FLOATS, target_dtype="int8", scalar_map_entries=OwnMapping([(1.5, 0, 0)])),
    ],
    "Failed to get length of scalar_map dict.": [
        lambda: cast(FLOATS, target_dtype="int8", scalar_map_entries=OwnMapping([(1.5, 0)], no_length)),
    ],
}


def error_table():
    rows = table_after("## Errors you may meet")
    table = {}
    for text, exception, *_ in rows:
        assert text.startswith("`") and text.endswith("`"), text
        table[text[1:-1]] = exception
    return table


def pattern_of(text):
    """The text as a regular expression, each {placeholder} standing for some text."""
    return "".join(".+" if part.startswith("{") else re.escape(part) for part in re.split(r"(\{[a-z]+\})", text))


def test_every_error_text_of_the_table_has_its_calls():
    assert sorted(error_table()) == sorted(TRIGGERS)


@pytest.mark.parametrize("text", sorted(TRIGGERS))
def test_error_table_texts_are_the_modules(text):
    table = error_table()
    assert text in table, f"the README's error table has no row for {text!r}"
    exception = table[text]
    for trigger in TRIGGERS[text]:
        with pytest.raises(Exception) as raised:
            trigger()
        assert type(raised.value).__name__ == exception, (text, raised.value)
        assert re.fullmatch(pattern_of(text), str(raised.value)), (text, str(raised.value))
