"""The README as a user reads it, and CONTRIBUTING.md beside it: their Python examples run as
written, every result they show in a comment is what they give, their links to their own
sections lead to headings, and the README's signatures and tables (the rounding modes, `clamp` on
a floating target, the error texts), what it says of the instruction levels, of the docstrings
and of the version are what the module does."""
import ast
import importlib.metadata
import inspect
import os
import re
import subprocess
import sys
from collections.abc import Mapping
from pathlib import Path

import numpy as np
import pytest

import _quintrel
from call_support import ROUNDING_MODES
from level_support import LEVELS, processor_level

ROOT = Path(__file__).resolve().parents[2]
DOCUMENTS = ("README.md", "CONTRIBUTING.md")
LINES = (ROOT / "README.md").read_text().splitlines()


def fenced_blocks(name, language):
    """(line of the first line, lines) of each ```language block of a document."""
    lines = (ROOT / name).read_text().splitlines()
    blocks, fence = [], None
    for number, line in enumerate(lines, 1):
        if fence is None:
            if line.startswith("```"):
                fence = (number, line[3:])
        elif line == "```":
            if fence[1] == language:
                blocks.append((fence[0] + 1, lines[fence[0]:number - 1]))
            fence = None
    assert fence is None, f"{name}:{fence[0]}: a block that is never closed"
    return blocks


def block_params():
    """Every ```python block of both documents; shell blocks are not run."""
    return [pytest.param(name, first, body, id=f"{name}:{first}",
                         marks=[pytest.mark.dask] if any(line.startswith("import dask") for line in body) else [])
            for name in DOCUMENTS for first, body in fenced_blocks(name, "python")]


def test_both_documents_have_examples_to_run():
    for name in DOCUMENTS:
        assert fenced_blocks(name, "python"), f"{name} has no python block: is it still the file this test reads?"


def prose_lines(name):
    """The lines of a document outside its fenced blocks, where a line starting with # is a heading."""
    lines, fenced = [], False
    for line in (ROOT / name).read_text().splitlines():
        if line.startswith("```"):
            fenced = not fenced
        elif not fenced:
            lines.append(line)
    return lines


def anchor_of(heading):
    """The anchor GitHub gives a heading: lower case, punctuation other than hyphens dropped,
    spaces made hyphens."""
    return re.sub(r"[^\w\- ]", "", heading.lstrip("#").strip().lower()).replace(" ", "-")


@pytest.mark.parametrize("name", DOCUMENTS)
def test_links_within_a_document_lead_to_its_headings(name):
    prose = prose_lines(name)
    anchors = {anchor_of(line) for line in prose if re.match(r"#+ ", line)}
    links = re.findall(r"\]\(#([^)]+)\)", " ".join(prose))
    assert [link for link in links if link not in anchors] == []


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


@pytest.mark.parametrize("name, first, body", block_params())
def test_example_runs_and_shows_its_results(name, first, body):
    # Blank lines in front, so that line numbers in a traceback are the document's.
    source = "\n" * (first - 1) + "\n".join(body) + "\n"
    tree = ast.parse(source, name)
    shown = result_comments(first, body, tree)
    namespace = {"__name__": "__main__"}
    checked = 0
    for statement in tree.body:
        expected = shown.get(statement)
        named = NAMED_RESULT.fullmatch(expected) if expected is not None else None
        if expected is None or named:
            exec(compile(ast.Module([statement], []), name, "exec"), namespace)
            if named:
                assert repr(eval(named["name"], namespace)) == named["shown"], f"{name}:{statement.lineno}"
                checked += 1
            continue
        assert isinstance(statement, ast.Expr), f"{name}:{statement.lineno}: a result shown for no value"
        try:
            result = repr(eval(compile(ast.Expression(statement.value), name, "eval"), namespace))
        except Exception as error:  # the README shows an error as "TypeName: text"
            result = f"{type(error).__name__}: {error}"
        assert result == expected, f"{name}:{statement.lineno}"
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
    for mode, above, below in table_after("### `clamp` on a floating target"):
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


def test_quick_start_signatures_are_the_modules():
    sections = [body for first, body in fenced_blocks("README.md", "text") if first > LINES.index("## Quick start")]
    assert sections, "no signature block under Quick start"
    assert sections[0] == [f"{name}{inspect.signature(getattr(_quintrel, name))}"
                           for name in ("cast_array", "cast_array_into")]


def test_quick_start_rounding_table_is_what_the_modes_give():
    header = next(line for line in LINES[LINES.index("## Quick start"):] if line.startswith("| `rounding_mode`"))
    values = np.array([float(cell) for cell in header.strip("|").split("|")[1:]])
    rows = table_after("## Quick start")
    assert sorted(ast.literal_eval(mode.strip("`")) for mode, *_ in rows) == sorted(ROUNDING_MODES)
    for mode, *shown in rows:
        result = _quintrel.cast_array(values, target_dtype="int8", rounding_mode=ast.literal_eval(mode.strip("`")))
        assert result.tolist() == [int(cell) for cell in shown], mode


def failure_at_level(level, values, target):
    """The text of the ValueError that a fresh process at `level` raises for the float64 array of
    `values`, a Python expression."""
    code = ("import sys, numpy as np, _quintrel\n"
            "try:\n"
            f"    _quintrel.cast_array(np.array({values}), target_dtype={target!r}, rounding_mode='nearest-even')\n"
            "except ValueError as error:\n"
            "    sys.stdout.write(str(error))\n")
    env = {**os.environ, "TESSALINE_LEVEL": level, "PYTHONPATH": os.path.dirname(_quintrel.__file__)}
    return subprocess.run([sys.executable, "-c", code], env=env, capture_output=True, text=True, timeout=120,
                          check=True).stdout


# What "Where the instruction level shows" says of float64 to int32 without out_of_range_mode:
# (values, the text's beginning at the vector levels, at the generic level).
LEVEL_TEXTS = [
    ("[2147483647.6]", "Value 2147483647.6 out of range [-2147483648, 2147483647]. ", "Value 2147483648 out of range "),
    ("[1e10, float('nan'), 0.0, 0.0]", "Cannot cast NaN ", "Value 10000000000 out of range "),
]


@pytest.mark.parametrize("level", LEVELS)
def test_the_float64_to_int32_texts_differ_by_level_as_the_readme_says(level):
    if LEVELS.index(level) > LEVELS.index(processor_level()):
        pytest.skip(f"the processor has no {level}")
    # The README quotes the first two texts up to "...".
    readme = " ".join(LINES)
    assert f"`{LEVEL_TEXTS[0][1]}...`" in readme and f"`{LEVEL_TEXTS[0][2]}...`" in readme
    for values, vector, generic in LEVEL_TEXTS:
        expected = generic if level == LEVELS[0] else vector
        assert failure_at_level(level, values, "int32").startswith(expected), (level, values)


def test_docstrings_are_the_terse_texts_the_readme_says_they_are():
    # The README sends readers past the docstrings to itself, quoting what they say of the map.
    readme = " ".join(LINES)
    quoted = re.search(r'describe `scalar_map_entries` as an "([^"]+)", do not mention the dict form', readme)
    assert quoted, "the README no longer quotes the docstrings"
    for function in (_quintrel.cast_array, _quintrel.cast_array_into):
        assert quoted[1] in function.__doc__
        assert not re.search(r"dict|mapping", function.__doc__, re.I), function.__name__


def test_install_shows_the_version_of_the_installed_distribution():
    declared = re.search(r'^version = "([^"]+)"$', (ROOT / "pyproject.toml").read_text(), re.M)[1]
    shown = re.search(r"importlib\.metadata\.version\(\"quintrel\"\)\)' +# (\S+)$", "\n".join(LINES), re.M)
    assert shown and shown[1] == declared
    try:
        distribution = importlib.metadata.distribution("quintrel")
    except importlib.metadata.PackageNotFoundError:
        pytest.skip("no quintrel distribution installed here")
    installed = {Path(distribution.locate_file(file)).resolve() for file in distribution.files or ()}
    if Path(_quintrel.__file__).resolve() not in installed:
        pytest.skip("the module under test is not the installed distribution's (a build tree)")
    assert importlib.metadata.version("quintrel") == declared
