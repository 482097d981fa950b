#!/usr/bin/env bash
# Builds the module for benchmarking and runs the benchmark scripts:
#   bench/bench_cast.py        cast_array and cast_array_into beside NumPy's astype and copyto
#   bench/bench_maps.py        calls with a scalar map beside copyto and the same call without
#   bench/bench_fast_paths.py  the fast-path conversions beside copyto and OpenCV
# The environment .venv/bench holds NumPy 2 and opencv-python-headless, which only the
# benchmark uses; the module is built into build-bench against it. Extra arguments go to every
# script (e.g. --n 1000000 --repeat 5).
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
cd "$REPO"

mapfile -t TOOLS < <(build_tool_specs)
PY_BENCH="$(ensure_venv bench "$CPYTHON" "$NUMPY2_SPEC" opencv-python-headless "${TOOLS[@]}")"

say "Building the module into build-bench"
with_venv_path "$PY_BENCH" cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DQUINTREL_BUILD_TESTS=OFF -DPython_EXECUTABLE="$PY_BENCH" >/dev/null
with_venv_path "$PY_BENCH" cmake --build build-bench -j "$JOBS" --target _quintrel

"$PY_BENCH" -c 'import platform; print(platform.processor() or platform.machine(), platform.python_version())'
grep -m1 'model name' /proc/cpuinfo 2>/dev/null || true
say "bench/bench_cast.py"
PYTHONPATH=build-bench/python "$PY_BENCH" bench/bench_cast.py "$@"
say "bench/bench_maps.py"
PYTHONPATH=build-bench/python "$PY_BENCH" bench/bench_maps.py "$@"
say "bench/bench_fast_paths.py"
PYTHONPATH=build-bench/python "$PY_BENCH" bench/bench_fast_paths.py "$@"
