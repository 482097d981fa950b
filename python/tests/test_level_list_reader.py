"""The tests read the engine's level list as the build does (level_support.py); rows it cannot
model must stop it rather than be read as something else, and continued rows read whole. (That
what it reads is the engine's own list is test_level_switch.py's.)"""
import pytest

from level_support import read_level_list

HEAD = "// X(a, b) in a comment is no row\n#define TESSALINE_LEVEL_LIST(X, ...) \\\n"


def list_of(*rows):
    return HEAD + " \\\n".join(rows) + "\n"


GOOD = 'X(generic, Generic, "generic", true, generic, "", __VA_ARGS__)'


@pytest.mark.parametrize("rows,names,flags", [
    ([GOOD], ("generic",), [frozenset()]),
    ([GOOD, 'X(avx, Avx, "avx", f.avx, f16c, "-mavx", __VA_ARGS__)'], ("generic", "avx"), [frozenset(), {"avx"}]),
    # a row continued over lines, with the fields whose cpuinfo flag has another name
    ([GOOD, 'X(v3, V3, "x86-64-v3", \\\n    f.sse3 && f.avx2 && \\\n    f.lzcnt, f16c::v3, "-msse3 -mavx2", __VA_ARGS__)'],
     ("generic", "x86-64-v3"), [frozenset(), {"pni", "avx2", "abm"}]),
])
def test_reads_each_rows_name_and_needed_flags(rows, names, flags):
    levels = read_level_list(list_of(*rows))
    assert tuple(level.name for level in levels) == names
    assert [set(level.cpuinfo_flags) for level in levels] == [set(f) for f in flags]


@pytest.mark.parametrize("row", [
    'X(avx, Avx, "avx", f.avx || f.avx2, f16c, "-mavx", __VA_ARGS__)',  # not every feature needed
    'X(avx, Avx, "avx", !f.avx, f16c, "-mavx", __VA_ARGS__)',
    'X(avx, Avx, "avx", f.x86_64_v3(), f16c, "-mavx", __VA_ARGS__)',  # a call hides its features
    'X(avx, Avx, "avx", f.avx, f16c, __VA_ARGS__)',  # no flags column
    'Y(avx, Avx, "avx", f.avx, f16c, "-mavx", __VA_ARGS__)',  # something else in the list
])
def test_refuses_a_row_it_cannot_model(row):
    with pytest.raises(ValueError):
        read_level_list(list_of(GOOD, row))
