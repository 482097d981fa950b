"""The instruction level the engine runs at in this process: the processor's own, from the flags
the kernel reports, lowered by TESSALINE_LEVEL as the engine lowers it (a name that is no level,
or a level above the processor's, keeps the processor's)."""
import os

X86_64_V3 = {"pni", "ssse3", "sse4_1", "sse4_2", "popcnt", "avx", "avx2", "bmi1", "bmi2", "fma", "abm"}
LEVELS = ("generic", "avx", "x86-64-v3")


def processor_level():
    with open("/proc/cpuinfo") as info:
        flags = set(next((line.split(":", 1)[1].split() for line in info if line.startswith("flags")), []))
    if X86_64_V3 <= flags:
        return "x86-64-v3"
    return "avx" if "avx" in flags else "generic"


def engine_level(environ=os.environ):
    own = processor_level()
    wanted = environ.get("TESSALINE_LEVEL", "")
    if wanted in LEVELS and LEVELS.index(wanted) <= LEVELS.index(own):
        return wanted
    return own
