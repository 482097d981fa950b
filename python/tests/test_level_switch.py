"""TESSALINE_LEVEL lowers the instruction level for a whole process, which shows in what a failing
float32 -> uint8 clamp run writes before its NaN: the whole blocks before it, of the level's block
size (16 at x86-64-v3, 8 at AVX), and every element before the NaN in the portable element loop.
The level names the tests and scripts/test.sh take from the level list are the engine's own."""
import json
import os
import re
import subprocess
import sys

import pytest

from level_support import LEVELS, block, blocks_before, processor_level

REPO = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))

PROBE = """
import json, numpy as np, _quintrel
x = np.arange(32, dtype=np.float32)
x[12] = np.nan
out = np.full(32, 77, dtype=np.uint8)
try:
    _quintrel.cast_array_into(x, out, rounding_mode="nearest-even", out_of_range_mode="clamp")
except ValueError as e:
    error = str(e)
print(json.dumps({"written": [int(v) for v in out], "error": error}))
"""

WRITTEN_BEFORE_NAN = {level: blocks_before(12, block(level, "kU8BlockF32")) for level in LEVELS}


def run_probe(level):
    env = dict(os.environ)
    env.pop("TESSALINE_LEVEL", None)
    if level is not None:
        env["TESSALINE_LEVEL"] = level
    env["PYTHONPATH"] = os.pathsep.join(p for p in sys.path if p)
    done = subprocess.run([sys.executable, "-c", PROBE], env=env, capture_output=True, text=True, timeout=120)
    assert done.returncode == 0, done.stderr
    return json.loads(done.stdout), done.stderr


def written_prefix(written):
    return next((i for i, v in enumerate(written) if v == 77), len(written))


@pytest.mark.parametrize("level", [lvl for lvl in LEVELS if LEVELS.index(lvl) <= LEVELS.index(processor_level())])
def test_each_level_writes_its_own_blocks_before_the_nan(level):
    result, stderr = run_probe(level)
    assert result["error"] == "Cannot cast NaN to integer type without scalar_map"
    n = WRITTEN_BEFORE_NAN[level]
    assert written_prefix(result["written"]) == n
    assert result["written"][:n] == list(range(n))
    assert all(v == 77 for v in result["written"][n:])
    assert stderr == ""


@pytest.mark.parametrize("value", ["avx512", "AVX", "x86-64-v4"])
def test_a_value_that_is_no_lower_level_keeps_the_processors_and_says_so_once(value):
    result, stderr = run_probe(value)
    assert written_prefix(result["written"]) == WRITTEN_BEFORE_NAN[processor_level()]
    lines = stderr.splitlines()
    assert len(lines) == 1 and f"TESSALINE_LEVEL={value}" in lines[0]


def engine_level_names():
    """The engine's own list of names, as its message for a value that is no level gives it."""
    _, stderr = run_probe("no-such-level")
    listed = re.search(r"is not a level \(([^)]*)\)", stderr)
    assert listed, stderr
    return tuple(listed.group(1).split(", "))


def test_the_tests_read_the_engines_list_of_levels():
    assert LEVELS == engine_level_names()


def test_scripts_run_the_module_tests_again_at_every_level_below_the_highest():
    # The function scripts/test.sh takes the levels from, run as it runs it.
    done = subprocess.run(["bash", "-c", 'source scripts/lib.sh && lower_levels "$0"', sys.executable], cwd=REPO,
                          capture_output=True, text=True, timeout=120)
    assert done.returncode == 0, done.stderr
    names = engine_level_names()
    assert done.stdout.split() == list(names[-2::-1])
