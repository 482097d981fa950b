#!/usr/bin/env bash
# Installs what is needed, builds everything and runs every test:
#   engine   the GoogleTest suite through CTest: GCC normal build, and a Clang build with the
#            sanitizers (under the Unix Makefiles generator with parallel jobs, the other uses Ninja)
#   module   the pytest suite on CPython + NumPy 2 (at the processor's level and held at each
#            level below the highest), CPython + NumPy 1.26 (the same binary, built once against
#            NumPy 2), PyPy 3.9 + NumPy 2.0, and CPython against the sanitizer build
#   readme   the README's Dask example, in an environment of its own with Dask installed
#   demo     examples/demo.py against the installed wheel on CPython + NumPy 2: it fails when a
#            result differs from NumPy's
# Every suite runs even when an earlier one failed; the exit status is non-zero when any build or
# test failed. A suite that collects no test counts as failed.
#
#   scripts/test.sh           the whole run (what CI runs)
#   scripts/test.sh --quick   the inner loop: the engine tests, and the module tests and the demo
#                             on CPython + NumPy 2 against the build tree, nothing else
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
cd "$REPO"

QUICK=0
case "${1:-}" in
  "") ;;
  --quick) QUICK=1 ;;
  *) die "usage: scripts/test.sh [--quick]" ;;
esac

if ((QUICK)); then
  ensure_debian_packages libgtest-dev ccache $(compiler_packages)
  PY_NP2="$(cpython_build_env)"
else
  ensure_debian_packages libgtest-dev ccache pypy3 pypy3-dev pypy3-venv clang $(compiler_packages)
  # The sanitizers' runtimes of the installed Clang, a package of their own that Clang does not pull in.
  ensure_debian_packages "libclang-rt-$(clang++ -dumpversion | cut -d. -f1)-dev"
  PY_NP2="$(cpython_build_env)"
  PY_NP1="$(cpython_numpy1_env)"
  PY_PYPY="$(pypy_build_env)"
  PY_DASK="$(cpython_dask_env)"
fi
# Every compiler call goes through ccache, with its cache inside the tree: the PyPy module's
# engine is the same compile commands as the release build's, which it then takes from the cache
# instead of compiling the whole engine a second time. The cache tells compilers apart by the name
# they are called by, and the PyPy build calls g++, so the other GCC builds call it so too. A
# fresh clone starts with an empty cache.
if command -v ccache >/dev/null 2>&1; then
  export CCACHE_DIR="$REPO/build-ccache" CMAKE_CXX_COMPILER_LAUNCHER=ccache CXX="${CXX:-g++}"
fi
# From here on a failing step is recorded and the run goes on.
set +e

STEPS=()
FAILED=0

# step NAME COMMAND...: runs one build or test step, keeps going when it fails.
step() {
  local name="$1" start=$SECONDS
  shift
  say "$name"
  if "$@"; then
    STEPS+=("ok      $name ($((SECONDS - start)) s)")
  else
    STEPS+=("FAILED  $name ($((SECONDS - start)) s)")
    FAILED=1
    return 1
  fi
}

# Test suites that keep one core busy each (the module's pytest runs) are deferred to the end of
# the full run and run side by side, as many at a time as there are cores: on two cores they took
# some five minutes one after another. Each one's output is printed whole, in the order they were
# deferred, when it is done.
DEFERRED_NAMES=()
DEFERRED_COMMANDS=()
defer() {
  DEFERRED_NAMES+=("$1")
  shift
  DEFERRED_COMMANDS+=("$(printf '%q ' "$@")")
}

run_deferred() {
  ((${#DEFERRED_NAMES[@]} > 0)) || return 0
  local dir i pids=()
  dir="$(mktemp -d)"
  say "Running ${#DEFERRED_NAMES[@]} test suites side by side, $JOBS at a time"
  for i in "${!DEFERRED_NAMES[@]}"; do
    while (($(jobs -rp | wc -l) >= JOBS)); do wait -n; done
    (
      start=$SECONDS
      eval "${DEFERRED_COMMANDS[i]}"
      status=$?
      echo "$((SECONDS - start))" >"$dir/$i.seconds"
      exit "$status"
    ) >"$dir/$i.log" 2>&1 &
    pids[i]=$!
  done
  for i in "${!DEFERRED_NAMES[@]}"; do
    local name="${DEFERRED_NAMES[i]}" status=0
    wait "${pids[i]}" || status=1
    say "$name"
    cat "$dir/$i.log"
    local took
    took="$(cat "$dir/$i.seconds" 2>/dev/null || echo '?')"
    if ((status == 0)); then
      STEPS+=("ok      $name ($took s, side by side)")
    else
      STEPS+=("FAILED  $name ($took s, side by side)")
      FAILED=1
    fi
  done
  rm -rf "$dir"
}

# Prints what each step gave and ends the run, non-zero when any step failed.
summary() {
  printf '\nSummary\n'
  printf '  %s\n' "${STEPS[@]}"
  if ((FAILED)); then
    echo "Some steps failed."
    exit 1
  fi
  echo "All steps succeeded."
  exit 0
}

# configure DIR PYTHON [CMAKE ARGS...]: with Ninja unless GENERATOR names another; a tree left by
# another generator is made anew, since CMake refuses to switch.
configure() {
  local dir="$1" python="$2" generator="${GENERATOR:-Ninja}"
  shift 2
  if [[ -f "$dir/CMakeCache.txt" ]] && ! grep -qx "CMAKE_GENERATOR:INTERNAL=$generator" "$dir/CMakeCache.txt"; then
    rm -rf "$dir"
  fi
  with_venv_path "$python" cmake -S . -B "$dir" -G "$generator" -DCMAKE_BUILD_TYPE=Release \
    -DPython_EXECUTABLE="$python" "$@"
}

configure_with_make() { GENERATOR="Unix Makefiles" configure "$@"; }

build() {
  local dir="$1" python="$2"
  shift 2
  with_venv_path "$python" cmake --build "$dir" -j "$JOBS" "$@"
}

run_ctest() {
  with_venv_path "$PY_NP2" ctest --test-dir "$1" -j "$JOBS" --output-on-failure --no-tests=error
}

run_pytest() {
  local python="$1"
  shift
  "$python" -c 'import _quintrel, numpy, os, sys; level = os.environ.get("TESSALINE_LEVEL", "unset"); print(f"{sys.implementation.name} {sys.version.split()[0]}, NumPy {numpy.__version__}, TESSALINE_LEVEL {level}, module {_quintrel.__file__}")' &&
    "$python" -m pytest -q -p no:cacheprovider python/tests "$@"
}

# run_pytest_at LEVEL PYTHON: the suite with the engine held at LEVEL for the whole process.
run_pytest_at() {
  local level="$1"
  shift
  TESSALINE_LEVEL="$level" run_pytest "$@"
}

# The module must export its init function and nothing else.
check_exports() {
  local so symbols
  so="$("$1" -c 'import _quintrel; print(_quintrel.__file__)')"
  symbols="$(nm -D --defined-only "$so" | awk '{print $NF}')"
  echo "exported by $(basename "$so"): $symbols"
  [[ "$symbols" == "PyInit__quintrel" ]]
}

# The wheel carries the type stub twice, beside the module and as the stub-only package that mypy
# reads, both the one stub of the repository.
check_wheel_contents() {
  "$PY_NP2" - dist/quintrel-*.whl <<'PY'
import sys, zipfile
wheel = zipfile.ZipFile(sys.argv[1])
names = wheel.namelist()
print("wheel holds:", ", ".join(n for n in names if not n.endswith(("RECORD", "WHEEL", "METADATA"))))
stubs = ["_quintrel.pyi", "_quintrel-stubs/__init__.pyi"]
missing = [n for n in stubs if n not in names]
if missing or not any(n.startswith("_quintrel.") and n.endswith(".so") for n in names):
    sys.exit(f"missing from the wheel: {missing or 'the module'}")
source = open("python/_quintrel.pyi", "rb").read()
changed = [n for n in stubs if wheel.read(n) != source]
sys.exit(f"not the repository's stub: {changed}" if changed else 0)
PY
}

# The wheel is built in build-release, where the engine tests were just built, so the engine and
# the module are compiled once for both.
build_wheel() {
  rm -f dist/quintrel-*.whl
  with_venv_path "$PY_NP2" "$PY_NP2" -m pip wheel -q --no-build-isolation --no-deps -w dist \
    --config-settings=build-dir=build-release --config-settings=cmake.define.QUINTREL_BUILD_TESTS=ON . &&
    for python in "$PY_NP2" "$PY_NP1"; do
      "$python" -m pip install -q --no-deps --force-reinstall dist/quintrel-*.whl || return 1
    done
}

build_pypy_module() {
  with_venv_path "$PY_PYPY" "$PY_PYPY" -m pip install -q --no-build-isolation --no-deps \
    --config-settings=build-dir=build-pypy --force-reinstall .
}

# The README's Dask example: the wheel goes into the Dask environment, and only the tests that need
# Dask run there (the marker selects them; none selected fails the step).
dask_readme_pytest() {
  "$PY_DASK" -m pip install -q --no-deps --force-reinstall dist/quintrel-*.whl &&
    "$PY_DASK" -c 'import dask, _quintrel; print(f"Dask {dask.__version__}, module {_quintrel.__file__}")' &&
    "$PY_DASK" -m pytest -q -p no:cacheprovider python/tests/test_readme.py -m dask
}

# The module as built in build-release, without installing it.
build_tree_pytest() {
  PYTHONPATH="$REPO/build-release/python" run_pytest "$PY_NP2"
}

build_tree_demo() {
  PYTHONPATH="$REPO/build-release/python" "$PY_NP2" examples/demo.py
}

# Clang's shared sanitizer runtime, which holds the undefined-behaviour checks' handlers as well,
# preloaded into the interpreter: the module links none of its own.
sanitized_pytest() {
  local preload
  preload="$(clang++ -print-file-name=libclang_rt.asan-x86_64.so)"
  [[ -f "$preload" ]] || { echo "no sanitizer runtime at $preload"; return 1; }
  LD_PRELOAD="$preload" ASAN_OPTIONS=detect_leaks=0:allocator_may_return_null=1 UBSAN_OPTIONS=print_stacktrace=1 \
    PYTHONPATH="$REPO/build-asan/python" run_pytest "$PY_NP2"
}

# Normal build: engine tests, then the module from the same tree.
if step "configure build-release" configure build-release "$PY_NP2" \
  -DQUINTREL_BUILD_TESTS=ON -DQUINTREL_BUILD_MODULE=ON; then
  step "build engine tests (build-release)" build build-release "$PY_NP2" --target tessaline_tests &&
    step "engine tests (release)" run_ctest build-release
  if ((QUICK)); then
    if step "build module (build-release)" build build-release "$PY_NP2" --target _quintrel; then
      step "module tests: CPython + NumPy 2 (build tree)" build_tree_pytest
      step "examples/demo.py: CPython + NumPy 2 (build tree)" build_tree_demo
    fi
  elif step "build module wheel (CPython, NumPy 2 headers)" build_wheel; then
    step "wheel holds the module and its type stubs" check_wheel_contents
    step "module exports only PyInit__quintrel" check_exports "$PY_NP2"
    defer "module tests: CPython + NumPy 2" run_pytest "$PY_NP2"
    # The type stub as mypy --strict judges it in the installed wheel, with mypy's own report.
    defer "type stub under mypy --strict: CPython + NumPy 2" "$PY_NP2" -m pytest -q -p no:cacheprovider -rA \
      python/tests/test_stub_mypy.py -k mypy_finds
    # The same suite with the engine held at each lower level of the level list, so that their
    # loops also run end to end (the engine tests call every level directly).
    if step "levels below the highest, from the level list" lower_levels "$PY_NP2"; then
      for level in $(lower_levels "$PY_NP2"); do
        defer "module tests: CPython + NumPy 2, TESSALINE_LEVEL=$level" run_pytest_at "$level" "$PY_NP2"
      done
    fi
    defer "module tests: CPython + NumPy 1.26 (same binary)" run_pytest "$PY_NP1"
    defer "README examples with Dask: CPython + NumPy 2 + Dask" dask_readme_pytest
    # The demo checks its image and label raster against NumPy's own roads and exits non-zero
    # when they differ; its timings, taken beside the other suites, are not what it is run for.
    defer "examples/demo.py: CPython + NumPy 2" "$PY_NP2" examples/demo.py
  fi
fi

((QUICK)) && summary

if step "build module for PyPy (build-pypy)" build_pypy_module; then
  defer "module tests: PyPy + NumPy 2.0" run_pytest "$PY_PYPY"
fi

# The sanitizer build, engine tests and the module in one tree, by Clang: so the second compiler's
# verdict and the sanitizers' cost one build, not two (on two cores a separate Clang build took
# some eight minutes). Its checks also catch what Clang alone gets wrong: they found that Clang had
# dropped the element types' alignment attribute (see levels/level_unit.hpp). Under CMake's
# default generator, Unix Makefiles, with parallel jobs, as a user's first `cmake --build -j` runs
# it: the release build uses Ninja, which orders the level check after the objects by their files
# alone, where Make needs the targets' own order.
if step "configure build-asan (Clang, sanitizers, Unix Makefiles)" configure_with_make build-asan "$PY_NP2" \
  -DCMAKE_CXX_COMPILER=clang++ -DQUINTREL_SANITIZE=ON -DQUINTREL_BUILD_TESTS=ON -DQUINTREL_BUILD_MODULE=ON; then
  step "build engine tests (build-asan)" build build-asan "$PY_NP2" --target tessaline_tests &&
    step "engine tests (address + undefined-behaviour sanitizers)" run_ctest build-asan
  step "build module (build-asan)" build build-asan "$PY_NP2" --target _quintrel &&
    defer "module tests: CPython + NumPy 2, sanitizer build" sanitized_pytest
fi

run_deferred
summary
