import importlib.util
import inspect
import os
import subprocess
import sys

import pytest

import _quintrel

from conftest import IS_PYPY

SIGNATURES = {
    "cast_array": "(arr, *, target_dtype, rounding_mode, out_of_range_mode=None, scalar_map_entries=None)",
    "cast_array_into": "(arr, out, *, rounding_mode, out_of_range_mode=None, scalar_map_entries=None)",
}

CAST_ARRAY_DOC = [
    "cast_array(arr, *, target_dtype, rounding_mode, out_of_range_mode=None, scalar_map_entries=None)",
    "--",
    "",
    "Cast a numpy array to a new dtype, allocating a new output array.",
    "",
    "# Arguments",
    "",
    "* `arr` - Input numpy array",
    '* `target_dtype` - Target dtype string (e.g. "uint8", "float32")',
    '* `rounding_mode` - Rounding mode string (e.g. "nearest-even")',
    '* `out_of_range_mode` - Optional out-of-range handling ("clamp" or "wrap")',
    "* `scalar_map_entries` - Optional list of [source, target] pairs",
    "",
    "# Returns",
    "",
    "A new numpy array with the target dtype.",
    "",
    "# Errors",
    "",
    "Returns `PyValueError` for invalid rounding/out-of-range modes or",
    "conversion errors. Returns `PyTypeError` for unsupported dtypes.",
]

CAST_ARRAY_INTO_DOC = list(CAST_ARRAY_DOC)
CAST_ARRAY_INTO_DOC[0] = "cast_array_into(arr, out, *, rounding_mode, out_of_range_mode=None, scalar_map_entries=None)"
CAST_ARRAY_INTO_DOC[3] = "Cast a numpy array into a pre-allocated output array."
CAST_ARRAY_INTO_DOC[8] = "* `out` - Pre-allocated output numpy array (must match input shape)"
CAST_ARRAY_INTO_DOC[15] = "None on success."
CAST_ARRAY_INTO_DOC[19] = "Returns `PyValueError` for shape mismatch, invalid modes, or conversion"
CAST_ARRAY_INTO_DOC[20] = "errors. Returns `PyTypeError` for unsupported dtypes."

DOCS = {"cast_array": CAST_ARRAY_DOC, "cast_array_into": CAST_ARRAY_INTO_DOC}


def test_module_exports_exactly_the_two_functions():
    assert _quintrel.__all__ == ["cast_array", "cast_array_into"]
    public = {name for name in dir(_quintrel) if not name.startswith("__")}
    assert public == {"cast_array", "cast_array_into"}
    assert _quintrel.__doc__ == ""
    assert _quintrel.__name__ == "_quintrel"


@pytest.mark.parametrize("name", ["cast_array", "cast_array_into"])
def test_function_object(name):
    function = getattr(_quintrel, name)
    assert function.__name__ == name
    assert function.__module__ == "_quintrel"
    if not IS_PYPY:  # PyPy does not expose the bound module of a C function
        assert function.__self__ is _quintrel
    assert callable(function)


@pytest.mark.parametrize("name", ["cast_array", "cast_array_into"])
def test_signature_matches_text_signature(name):
    signature = inspect.signature(getattr(_quintrel, name))
    assert str(signature) == SIGNATURES[name]
    kinds = [(p.name, p.kind, p.default) for p in signature.parameters.values()]
    P, K, E = inspect.Parameter.POSITIONAL_OR_KEYWORD, inspect.Parameter.KEYWORD_ONLY, inspect.Parameter.empty
    expected = {
        "cast_array": [("arr", P, E), ("target_dtype", K, E), ("rounding_mode", K, E),
                       ("out_of_range_mode", K, None), ("scalar_map_entries", K, None)],
        "cast_array_into": [("arr", P, E), ("out", P, E), ("rounding_mode", K, E),
                            ("out_of_range_mode", K, None), ("scalar_map_entries", K, None)],
    }[name]
    assert kinds == expected


@pytest.mark.parametrize("name", ["cast_array", "cast_array_into"])
def test_docstring_line_by_line(name):
    function = getattr(_quintrel, name)
    doc = function.__doc__
    text_signature = getattr(function, "__text_signature__", None)
    if doc.startswith(name + "("):
        # The interpreter shows the docstring as written, signature lines included.
        full = doc
    else:
        # The interpreter split the signature off into __text_signature__.
        assert text_signature == SIGNATURES[name]
        full = name + text_signature + "\n--\n\n" + doc
    assert full.split("\n") == DOCS[name]
    assert not full.endswith("\n")
    if text_signature is not None:
        assert text_signature == SIGNATURES[name]


def test_second_initialisation_returns_the_same_module():
    spec = importlib.util.spec_from_file_location("_quintrel", _quintrel.__file__)
    again = importlib.util.module_from_spec(spec)
    assert again is _quintrel
    assert _quintrel.__all__ == ["cast_array", "cast_array_into"]
    if not IS_PYPY:
        import _imp

        assert _imp.create_dynamic(spec) is _quintrel
        assert _quintrel.__all__ == ["cast_array", "cast_array_into"]


def test_numpy_api_is_loaded_from_the_running_numpys_own_module():
    # A fresh process, so the first array test is the one that loads NumPy's table. Warnings are
    # errors: NumPy 1.x warns when numpy._core is imported.
    code = (
        "import sys, numpy as np, _quintrel as q\n"
        "r = q.cast_array(np.array([1.5, 2.5]), target_dtype='int8', rounding_mode='nearest-even')\n"
        "print(int(np.__version__.split('.')[0]), any(m.startswith('numpy._core') for m in sys.modules))\n"
    )
    done = subprocess.run([sys.executable, "-W", "error", "-c", code], capture_output=True, text=True,
                          env={**os.environ, "PYTHONPATH": os.path.dirname(_quintrel.__file__)})
    assert done.returncode == 0, done.stderr
    major, imported_core = done.stdout.split()
    assert imported_core == ("True" if int(major) >= 2 else "False")
