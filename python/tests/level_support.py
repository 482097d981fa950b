"""The instruction levels as the engine's one list has them (core/src/levels/level_list.hpp, read
here as the build reads it), and the level the engine runs at in this process: the processor's
own, from the flags the kernel reports, lowered by TESSALINE_LEVEL as the engine lowers it (a name
that is no level, or a level above the processor's, keeps the processor's).

Run as a script, `level_support.py lower` prints the levels below the highest, from the top down:
the levels scripts/test.sh runs the module's tests again at."""
import os
import re
import sys
from pathlib import Path
from typing import NamedTuple

LEVELS_DIR = Path(__file__).resolve().parents[2] / "core" / "src" / "levels"

# The CpuFeatures fields whose /proc/cpuinfo flag has another name.
CPUINFO_FLAG = {"sse3": "pni", "lzcnt": "abm"}

# A row of the list, in the shape level_list.hpp keeps to.
ROW = re.compile(r'X\((\w+), (\w+), "([^"]+)", ([^,()]+), ([\w:]+), "([^"]*)", __VA_ARGS__\)')
FEATURES = re.compile(r"true|f\.\w+(?: && f\.\w+)*")
BLOCK = re.compile(r"inline constexpr std::size_t (k\w+Block\w*) = (\d+);")


class Level(NamedTuple):
    namespace: str
    name: str  # as TESSALINE_LEVEL spells it
    cpuinfo_flags: frozenset  # what /proc/cpuinfo shows where the level runs
    blocks: dict  # the fast-path kernels' block sizes, from the level's traits.hpp or the one below


def read_level_list(text):
    body = text[text.index("#define TESSALINE_LEVEL_LIST(X, ...)"):]
    body = re.sub(r"//[^\n]*", "", body).replace("\\\n", " ")
    body = re.sub(r"\s+", " ", body).replace("#define TESSALINE_LEVEL_LIST(X, ...)", "", 1)
    rows = ROW.findall(body)
    if not rows or ROW.sub("", body).strip():
        raise ValueError(f"level_list.hpp: rows not of the list's shape in {body!r}")
    levels, blocks = [], {}
    for namespace, _, name, needs, _, _ in rows:
        needs = needs.strip()
        if not FEATURES.fullmatch(needs):
            raise ValueError(f"level_list.hpp: {name} needs {needs!r}, not features joined by &&")
        fields = re.findall(r"f\.(\w+)", needs)
        traits = LEVELS_DIR / namespace / "traits.hpp"
        if traits.exists():
            blocks = {**blocks, **{k: int(v) for k, v in BLOCK.findall(traits.read_text())}}
        flags = frozenset(CPUINFO_FLAG.get(field, field) for field in fields)
        levels.append(Level(namespace, name, flags, blocks))
    return tuple(levels)


LEVEL_LIST = read_level_list((LEVELS_DIR / "level_list.hpp").read_text())
LEVELS = tuple(level.name for level in LEVEL_LIST)
BY_NAME = {level.name: level for level in LEVEL_LIST}


def processor_level():
    with open("/proc/cpuinfo") as info:
        flags = set(next((line.split(":", 1)[1].split() for line in info if line.startswith("flags")), []))
    own = LEVELS[0]
    for level in LEVEL_LIST:
        if not level.cpuinfo_flags <= flags:
            break
        own = level.name
    return own


def engine_level(environ=os.environ):
    own = processor_level()
    wanted = environ.get("TESSALINE_LEVEL", "")
    if wanted in LEVELS and LEVELS.index(wanted) <= LEVELS.index(own):
        return wanted
    return own


def lower_levels():
    return LEVELS[-2::-1]


def block(level_name, constant):
    """The elements per block of a fast-path kernel at the level (1: the portable element loop)."""
    return BY_NAME[level_name].blocks[constant]


def blocks_before(index, size):
    """What a kernel writes of a run whose first failing element is at index: the whole blocks
    before the one that holds it."""
    return index // size * size


if __name__ == "__main__":
    if sys.argv[1:] != ["lower"]:
        sys.exit("usage: level_support.py lower")
    print(*lower_levels())
