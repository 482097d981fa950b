"""The installed type stub, as mypy finds it: the calls the module takes pass `mypy --strict`, and
each misuse fails, for its own reason. The same calls run against the module, so the stub and the
module are seen to agree both ways: what mypy passes runs, and what it rejects the module rejects.

mypy is looked for where users get it: the stub-only package `_quintrel-stubs` beside the module
that this run imports (site-packages for an installed wheel). For a run against a build tree, the
tree's install rules first install it into a scratch prefix, which then stands where
site-packages would."""
import os
import re
import subprocess
import sys
import textwrap
from pathlib import Path

import pytest

import _quintrel
from conftest import IS_PYPY

REPO_STUB = Path(__file__).resolve().parents[1] / "_quintrel.pyi"
README = Path(__file__).resolve().parents[2] / "README.md"


def readme_dtype_name_example():
    """The README's python block that passes a dtype name known only at run time: it must pass
    `mypy --strict` as users copy it."""
    blocks = re.findall(r"^```python\n(.*?)^```$", README.read_text(), re.M | re.S)
    found = [block for block in blocks if "def target_dtype_name(" in block]
    assert len(found) == 1, "the README has no one block with target_dtype_name"
    return found[0]

# Each accepted call asserts its result, so that running this file checks the module's answer too.
ACCEPTED = textwrap.dedent("""
    from types import MappingProxyType
    from typing import TYPE_CHECKING, Any, Dict, List, Tuple, cast

    import numpy as np
    import numpy.typing as npt

    import _quintrel
    from _quintrel import cast_array, cast_array_into

    if TYPE_CHECKING:  # the stub's literal types; the module has no such names
        from _quintrel import DTypeName

    src = np.array([np.nan, 1.0, 2.5, 300.0])

    # Pairs written as lists, as a reader of JSON has them.
    as_lists: npt.NDArray[Any] = cast_array(src, target_dtype="int8", rounding_mode="nearest-even",
                                            out_of_range_mode="clamp", scalar_map_entries=[[float("nan"), 0]])
    assert as_lists.tolist() == [0, 1, 2, 127]

    # NumPy scalars as keys and values, in tuples and in a dict.
    halves = np.array([1.0, 2.5], dtype=np.float32)
    assert cast_array(halves, target_dtype="int8", rounding_mode="nearest-even",
                      scalar_map_entries=[(np.float32(1.0), np.int8(2))]).tolist() == [2, 2]
    by_numpy: Dict[np.float64, np.int8] = {np.float64(np.nan): np.int8(-1)}
    assert cast_array(src, target_dtype="int8", rounding_mode="towards-zero", out_of_range_mode="wrap",
                      scalar_map_entries=by_numpy).tolist() == [-1, 1, 2, 44]

    # Dict literals that mix NumPy and Python scalars, in the values and in the keys.
    mixed_values = cast_array(src, target_dtype="int8", rounding_mode="nearest-even", out_of_range_mode="clamp",
                              scalar_map_entries={2.5: np.uint8(9), float("nan"): 0})
    assert mixed_values.tolist() == [0, 1, 9, 127]
    assert cast_array(halves, target_dtype="int8", rounding_mode="nearest-even",
                      scalar_map_entries={np.float32(1.0): 2, np.float64(2.5): 3}).tolist() == [2, 3]

    # A dtype name known only at run time, cast to the stub's literal type.
    like = np.zeros(2, dtype=np.int16)
    name = cast("DTypeName", like.dtype.name)
    assert cast_array(halves, target_dtype=name, rounding_mode="nearest-even").dtype == np.int16

    # Declared containers: a mapping's key type is invariant, a list of lists is no list of tuples.
    by_float: Dict[float, int] = {float("nan"): 0, 300.0: -1}
    assert cast_array(src, target_dtype="int8", rounding_mode="nearest-away",
                      scalar_map_entries=by_float).tolist() == [0, 1, 3, -1]
    rows: List[List[float]] = [[2.5, 0.25]]
    assert cast_array(src, target_dtype="float32", rounding_mode="nearest-even",
                      scalar_map_entries=rows)[2] == 0.25
    pairs: List[Tuple[float, int]] = [(float("nan"), 7)]
    assert cast_array(src[:3], target_dtype="uint8", rounding_mode="towards-positive",
                      scalar_map_entries=pairs).tolist() == [7, 1, 3]

    # Any mapping; pairs from a generator, zip or dict.items(); None; and the array by keyword.
    frozen = MappingProxyType({float("nan"): 5})
    assert cast_array(src[:3], target_dtype="int16", rounding_mode="towards-negative",
                      scalar_map_entries=frozen).tolist() == [5, 1, 2]
    assert cast_array(src[1:], target_dtype="int8", rounding_mode="nearest-even", out_of_range_mode="clamp",
                      scalar_map_entries=((k, 9) for k in (1.0, 2.5))).tolist() == [9, 9, 127]
    assert cast_array(src[:3], target_dtype="int8", rounding_mode="nearest-even",
                      scalar_map_entries=zip([float("nan")], [4])).tolist() == [4, 1, 2]
    assert cast_array(src[:3], target_dtype="int8", rounding_mode="nearest-even",
                      scalar_map_entries=by_float.items()).tolist() == [0, 1, 2]
    assert cast_array(arr=src[1:3], target_dtype="float16", rounding_mode="nearest-even",
                      out_of_range_mode=None, scalar_map_entries=None).tolist() == [1.0, 2.5]

    # Integer keys of NumPy's types for an integer source; cast_array_into returns nothing.
    counts = np.array([1, 2, 3], dtype=np.int16)
    out = np.empty(3, dtype=np.uint8)
    cast_array_into(counts, out, rounding_mode="nearest-even", scalar_map_entries={np.int16(2): np.uint64(200)})
    assert out.tolist() == [1, 200, 3]
    _quintrel.cast_array_into(src[1:], out, rounding_mode="towards-zero", out_of_range_mode="clamp",
                              scalar_map_entries={np.float16(2.5): 7})
    assert out.tolist() == [1, 7, 255]
""")

# The lines before each misuse, themselves free of errors.
PRELUDE = textwrap.dedent("""
    from typing import Dict

    import numpy as np

    from _quintrel import cast_array, cast_array_into

    src = np.array([1.0, 2.5])
    out = np.empty(2, dtype=np.int16)
    BY_NAME: Dict[str, int] = {"one": 1}
""")

# name: (the misuse, what mypy says of its line as (error code, part of the message), and what
# the module raises for it as (exception type, part of the message)).
MISUSES = {
    "unknown_rounding_mode": (
        'cast_array(src, target_dtype="int8", rounding_mode="nearest")',
        [("arg-type", 'Argument "rounding_mode" to "cast_array" has incompatible type "Literal[\'nearest\']"')],
        (ValueError, "Unknown rounding mode: nearest")),
    "unknown_out_of_range_mode": (
        'cast_array_into(src, out, rounding_mode="nearest-even", out_of_range_mode="saturate")',
        [("arg-type", 'Argument "out_of_range_mode" to "cast_array_into" has incompatible type "Literal[\'saturate\']"')],
        (ValueError, "Unknown out_of_range mode: saturate")),
    "unknown_target_dtype": (
        'cast_array(src, target_dtype="float", rounding_mode="nearest-even")',
        [("arg-type", 'Argument "target_dtype" to "cast_array" has incompatible type "Literal[\'float\']"')],
        (TypeError, "Unsupported target dtype: float")),
    "numpy_type_as_target_dtype": (
        'cast_array(src, target_dtype=np.uint8, rounding_mode="nearest-even")',
        [("arg-type", 'Argument "target_dtype" to "cast_array" has incompatible type "type[')],
        (TypeError, "argument 'target_dtype': 'type' object cannot be converted to 'PyString'")),
    "positional_mode": (
        'cast_array_into(src, out, "nearest-even")',
        [("call-arg", 'Too many positional arguments for "cast_array_into"')],
        (TypeError, "cast_array_into() takes 2 positional arguments but 3 were given")),
    "positional_target_dtype": (
        'cast_array(src, "int8", rounding_mode="nearest-even")',
        [("call-arg", 'Too many positional arguments for "cast_array"')],
        (TypeError, "cast_array() takes 1 positional arguments but 2 were given")),
    "unknown_keyword": (
        'cast_array(src, target_dtype="int8", rounding_mode="nearest-even", scalar_map=[])',
        [("call-arg", 'Unexpected keyword argument "scalar_map" for "cast_array"')],
        (TypeError, "cast_array() got an unexpected keyword argument 'scalar_map'")),
    "missing_rounding_mode": (
        'cast_array(src, target_dtype="int8")',
        [("call-arg", 'Missing named argument "rounding_mode" for "cast_array"')],
        (TypeError, "cast_array() missing 1 required keyword argument: 'rounding_mode'")),
    "string_key_in_mapping": (
        'cast_array(src, target_dtype="int8", rounding_mode="nearest-even", scalar_map_entries={"1.0": 0})',
        [("dict-item", 'Dict entry 0 has incompatible type "str": "int"')],
        (TypeError, "scalar_map source value '1.0': expected a value convertible to source dtype float64")),
    "string_key_in_declared_mapping": (
        'cast_array(src, target_dtype="int8", rounding_mode="nearest-even", scalar_map_entries=BY_NAME)',
        [("arg-type", 'Argument "scalar_map_entries" to "cast_array" has incompatible type "dict[str, int]"')],
        (TypeError, "scalar_map source value 'one': expected a value convertible to source dtype float64")),
    "string_in_pair": (
        'cast_array(src, target_dtype="int8", rounding_mode="nearest-even", scalar_map_entries=[(1.0, "0")])',
        [("list-item", 'List item 0 has incompatible type "tuple[float, str]"')],
        (TypeError, "scalar_map target value '0': expected a value convertible to target dtype int8")),
    "flat_list_as_pairs": (
        'cast_array(src, target_dtype="int8", rounding_mode="nearest-even", scalar_map_entries=[1.0, 0])',
        [("list-item", 'List item 0 has incompatible type "float"'), ("list-item", 'List item 1 has incompatible type "int"')],
        (ValueError, "Each scalar_map entry must be a (source, target) pair")),
    "number_as_scalar_map": (
        'cast_array(src, target_dtype="int8", rounding_mode="nearest-even", scalar_map_entries=5)',
        [("arg-type", 'Argument "scalar_map_entries" to "cast_array" has incompatible type "int"')],
        (TypeError, "scalar_map_entries must be a dict or an iterable of (source, target) pairs")),
    "result_of_cast_array_into": (
        'cast_array_into(src, out, rounding_mode="nearest-even").fill(0)',
        [("func-returns-value", '"cast_array_into" does not return a value'),
         ("attr-defined", '"None" has no attribute "fill"')],
        (AttributeError, "'NoneType' object has no attribute 'fill'")),
}
MISUSE_LINE = PRELUDE.count("\n") + 1


def misuse_source(name):
    return PRELUDE + MISUSES[name][0] + "\n"


def test_accepted_calls_run():
    exec(compile(ACCEPTED, "accepted.py", "exec"), {"__name__": "accepted"})


@pytest.mark.parametrize("name", sorted(MISUSES))
def test_misuses_are_refused_by_the_module(name):
    expected_type, expected_text = MISUSES[name][2]
    with pytest.raises(expected_type) as raised:
        exec(compile(misuse_source(name), f"{name}.py", "exec"), {"__name__": name})
    assert expected_text in str(raised.value)


def stub_root(scratch):
    """The directory in which mypy is to find `_quintrel-stubs`, and the PYTHONPATH that puts it
    on the interpreter's path."""
    module_dir = Path(_quintrel.__file__).parent
    cache = module_dir.parent / "CMakeCache.txt"
    if module_dir.name != "python" or not cache.is_file():
        return module_dir, os.environ.get("PYTHONPATH")
    # A build tree: what `cmake --install` puts in a prefix is what a wheel puts in site-packages.
    cmake = re.search(r"^CMAKE_COMMAND:INTERNAL=(.+)$", cache.read_text(), re.M).group(1)
    prefix = scratch / "prefix"
    subprocess.run([cmake, "--install", str(module_dir.parent), "--prefix", str(prefix)], check=True,
                   stdout=subprocess.DEVNULL)
    return prefix, os.pathsep.join(p for p in (str(prefix), os.environ.get("PYTHONPATH")) if p)


ERROR_LINE = re.compile(r"^(?P<file>[^:\s]+\.py):(?P<line>\d+): error: (?P<message>.*)  \[(?P<code>[a-z-]+)\]$")


@pytest.mark.skipif(IS_PYPY, reason="mypy is installed in the CPython environments only (scripts/lib.sh)")
def test_mypy_finds_the_installed_stub_and_judges_calls_as_the_module_does(tmp_path):
    root, pythonpath = stub_root(tmp_path)
    installed = root / "_quintrel-stubs" / "__init__.pyi"
    assert installed.is_file(), f"no stub package beside the module: {installed} is missing"
    assert installed.read_bytes() == REPO_STUB.read_bytes(), f"{installed} is not the repository's stub"

    checks = tmp_path / "checks"
    checks.mkdir()
    (checks / "accepted.py").write_text(ACCEPTED)
    (checks / "readme_dtype_name.py").write_text(readme_dtype_name_example())
    for name in MISUSES:
        (checks / f"{name}.py").write_text(misuse_source(name))
    # No configuration file and no MYPYPATH of the caller's: mypy searches as it does for a user.
    (checks / "mypy.ini").write_text("[mypy]\n")
    env = {k: v for k, v in os.environ.items() if k not in ("MYPYPATH", "PYTHONPATH")}
    if pythonpath:
        env["PYTHONPATH"] = pythonpath
    # One run over every file: mypy's start-up and its reading of NumPy's stubs are most of the time.
    files = ["accepted.py", "readme_dtype_name.py"] + [f"{name}.py" for name in MISUSES]
    run = subprocess.run([sys.executable, "-m", "mypy", "--strict", "--config-file", "mypy.ini",
                          "--cache-dir", os.devnull, "--no-error-summary", "--verbose", *files],
                         cwd=checks, env=env, capture_output=True, text=True)
    print(f"mypy {' '.join(files)}\n{run.stdout}")  # shown with the failure, or with -rA
    assert run.returncode in (0, 1), run.stdout + run.stderr
    read = re.search(r"^LOG: +Parsing (.+) \(_quintrel\)$", run.stderr, re.M)
    assert read and os.path.samefile(read.group(1), installed), \
        f"mypy read {read and read.group(1)}, not {installed}:\n{run.stdout}"

    errors = {}
    for line in run.stdout.splitlines():
        match = ERROR_LINE.match(line)
        if match:
            errors.setdefault(match["file"], []).append((int(match["line"]), match["code"], match["message"]))
        else:
            assert ": note: " in line, f"unexpected mypy output: {line}"
    assert errors.pop("accepted.py", []) == []
    assert errors.pop("readme_dtype_name.py", []) == []
    for name, (_, expected, _) in MISUSES.items():
        found = sorted(errors.pop(f"{name}.py", []))
        assert [(line, code) for line, code, _ in found] == sorted((MISUSE_LINE, code) for code, _ in expected), \
            (name, found)
        for code, fragment in expected:
            assert any(c == code and fragment in message for _, c, message in found), (name, fragment, found)
    assert errors == {}
