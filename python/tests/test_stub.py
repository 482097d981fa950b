"""The type stub against the live module: the parameters the module has, with their kinds and
defaults, the strings it accepts and the names it exports. How type checkers read the stub, and
which calls they pass or refuse, is checked with mypy in test_stub_mypy.py."""
import ast
import inspect
from pathlib import Path

import numpy as np
import pytest

import _quintrel
from call_support import DTYPES, ROUNDING_MODES

STUB = Path(__file__).resolve().parents[1] / "_quintrel.pyi"


def stub_tree():
    return ast.parse(STUB.read_text(), filename=str(STUB))


def literal_aliases():
    """Each `Name = Literal[...]` of the stub, as a list of its strings."""
    aliases = {}
    for node in stub_tree().body:
        if isinstance(node, ast.Assign) and isinstance(node.value, ast.Subscript):
            if isinstance(node.value.value, ast.Name) and node.value.value.id == "Literal":
                items = node.value.slice
                items = items.elts if isinstance(items, ast.Tuple) else [items]
                aliases[node.targets[0].id] = [item.value for item in items]
    return aliases


def stub_function(name):
    functions = [node for node in stub_tree().body if isinstance(node, ast.FunctionDef) and node.name == name]
    assert len(functions) == 1
    return functions[0]


@pytest.mark.parametrize("name", ["cast_array", "cast_array_into"])
def test_stub_signature_is_the_modules(name):
    stub = stub_function(name)
    runtime = inspect.signature(getattr(_quintrel, name)).parameters.values()
    positional = [p.name for p in runtime if p.kind is inspect.Parameter.POSITIONAL_OR_KEYWORD]
    keyword_only = [p.name for p in runtime if p.kind is inspect.Parameter.KEYWORD_ONLY]
    assert not stub.args.posonlyargs and stub.args.vararg is None and stub.args.kwarg is None
    assert [a.arg for a in stub.args.args] == positional
    assert [a.arg for a in stub.args.kwonlyargs] == keyword_only
    # A default exactly where the module has one, and it is None.
    defaults = {a.arg: d for a, d in zip(stub.args.kwonlyargs, stub.args.kw_defaults)}
    for p in runtime:
        if p.kind is inspect.Parameter.KEYWORD_ONLY:
            has_default = p.default is not inspect.Parameter.empty
            assert (defaults[p.name] is not None) == has_default, p.name
            if has_default:
                assert isinstance(defaults[p.name], ast.Constant) and defaults[p.name].value is None


def test_stub_literals_are_what_the_module_accepts():
    aliases = literal_aliases()
    assert aliases["DTypeName"] == DTYPES
    assert sorted(aliases["RoundingMode"]) == sorted(ROUNDING_MODES)
    assert aliases["OutOfRangeMode"] == ["clamp", "wrap"]
    arr = np.array([1], dtype=np.int8)
    for dtype in aliases["DTypeName"]:
        assert _quintrel.cast_array(arr, target_dtype=dtype, rounding_mode="nearest-even").dtype.name == dtype
    for mode in aliases["RoundingMode"]:
        for out_of_range in aliases["OutOfRangeMode"]:
            assert _quintrel.cast_array(arr, target_dtype="int16", rounding_mode=mode,
                                        out_of_range_mode=out_of_range).tolist() == [1]
    # Near misses are refused, so the literals are not a superset of anything looser.
    with pytest.raises(ValueError):
        _quintrel.cast_array(arr, target_dtype="int16", rounding_mode="nearest_even")
    with pytest.raises(ValueError):
        _quintrel.cast_array(arr, target_dtype="int16", rounding_mode="nearest-even", out_of_range_mode="Clamp")


def test_stub_exports_what_the_module_exports():
    exported = [node for node in stub_tree().body if isinstance(node, ast.Assign)
                and any(isinstance(t, ast.Name) and t.id == "__all__" for t in node.targets)]
    assert len(exported) == 1 and ast.literal_eval(exported[0].value) == _quintrel.__all__
