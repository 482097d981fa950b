# Shared helpers of the set-up, test and demo scripts. Sourced, never run.
#
# Everything the project needs is installed from here: the Debian packages through apt-get, the
# Python packages into virtual environments below .venv/ in the repository. Each environment
# carries a stamp of what was asked of it, so a complete one is reused and a partial or outdated
# one is built anew.

set -euo pipefail

REPO="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
VENV_ROOT="$REPO/.venv"
JOBS="$(nproc 2>/dev/null || echo 2)"
export PIP_DISABLE_PIP_VERSION_CHECK=1 PIP_NO_INPUT=1
# Builds that pip starts (scikit-build-core) use as many jobs as the direct CMake builds.
export CMAKE_BUILD_PARALLEL_LEVEL="$JOBS"
# The CPython interpreter the environments are made from; the machine's python3 by default.
CPYTHON="${QUINTREL_CPYTHON:-python3}"

# NumPy for each environment. PyPy 3.9 gets the newest release with a pp39 wheel; NumPy is never
# built from source here.
NUMPY2_SPEC="numpy>=2,<3"
NUMPY1_SPEC="numpy==1.26.4"
PYPY_NUMPY_SPEC="numpy==2.0.2"
TEST_SPECS=(pytest hypothesis)
# The type stub is checked with mypy in the CPython environments only: on PyPy, where mypy runs
# uncompiled, one check takes some 27 s instead of 2 s, its newest releases do not even start
# there, and the stub and its install layout are the same for every interpreter. The major
# version is held because the test matches mypy's error codes.
MYPY_SPEC="mypy>=2,<3"
# Dask only for the README's Dask example, in an environment of its own.
DASK_SPEC="dask[array]"
BUILD_SPECS=("scikit-build-core>=0.9")

say() { printf '\n==> %s\n' "$*"; }
die() { printf 'error: %s\n' "$*" >&2; exit 1; }

as_root() {
  if [[ $(id -u) -eq 0 ]]; then "$@"; else sudo "$@"; fi
}

# Installs those of the named Debian packages that are not installed yet; with all present it
# touches neither the package lists nor the network.
ensure_debian_packages() {
  (($# > 0)) || return 0
  local missing=() pkg status
  for pkg in "$@"; do
    status="$(dpkg-query -W -f='${db:Status-Status}' "$pkg" 2>/dev/null || true)"
    [[ "$status" == "installed" ]] || missing+=("$pkg")
  done
  if ((${#missing[@]} == 0)); then
    echo "Debian packages present: $*"
    return 0
  fi
  say "Installing Debian packages: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  as_root apt-get update -q
  as_root apt-get install -y -q --no-install-recommends "${missing[@]}"
}

# The C++ compiler, CMake and Ninja. They come with the machine; the ones missing are named so
# that the build environment installs them from PyPI instead.
build_tool_specs() {
  command -v cmake >/dev/null 2>&1 && cmake --version >/dev/null 2>&1 || echo "cmake>=3.20"
  command -v ninja >/dev/null 2>&1 && ninja --version >/dev/null 2>&1 || echo "ninja"
}

compiler_packages() {
  command -v g++ >/dev/null 2>&1 || echo g++
  command -v nm >/dev/null 2>&1 || echo binutils
  return 0
}

# ensure_venv NAME INTERPRETER SPEC... : prints the environment's python after making sure that
# .venv/NAME exists, was made from INTERPRETER and holds every SPEC.
ensure_venv() {
  local name="$1" interpreter="$2"
  shift 2
  local dir="$VENV_ROOT/$name" stamp want
  stamp="$dir/.quintrel-stamp"
  want="$("$interpreter" -c 'import sys; print(sys.implementation.name, sys.version.split()[0])') $*"
  if [[ -x "$dir/bin/python" && -f "$stamp" && "$(cat "$stamp")" == "$want" ]] &&
    "$dir/bin/python" -c 'import numpy' >/dev/null 2>&1; then
    echo "Reusing environment .venv/$name" >&2
  else
    say "Creating environment .venv/$name ($want)" >&2
    rm -rf "$dir"
    mkdir -p "$VENV_ROOT"
    "$interpreter" -m venv "$dir" >&2
    "$dir/bin/python" -m pip install -q --only-binary numpy "$@" >&2
    printf '%s' "$want" >"$stamp"
  fi
  echo "$dir/bin/python"
}

cpython_build_env() {
  local tools
  mapfile -t tools < <(build_tool_specs)
  ensure_venv cpython-numpy2 "$CPYTHON" "$NUMPY2_SPEC" "${TEST_SPECS[@]}" "$MYPY_SPEC" "${BUILD_SPECS[@]}" "${tools[@]}"
}

cpython_numpy1_env() {
  ensure_venv cpython-numpy1 "$CPYTHON" "$NUMPY1_SPEC" "${TEST_SPECS[@]}" "$MYPY_SPEC"
}

# CPython + NumPy 2 + Dask, for the README examples that use Dask; the wheel is installed into it.
cpython_dask_env() {
  ensure_venv cpython-dask "$CPYTHON" "$NUMPY2_SPEC" pytest "$DASK_SPEC"
}

pypy_build_env() {
  local tools
  mapfile -t tools < <(build_tool_specs)
  ensure_venv pypy-numpy2 pypy3 "$PYPY_NUMPY_SPEC" "${TEST_SPECS[@]}" "${BUILD_SPECS[@]}" "${tools[@]}"
}

# A venv's bin/ first on PATH, so CMake and Ninja installed into it are found by the builds.
with_venv_path() {
  local python="$1"
  shift
  PATH="$(dirname "$python"):$PATH" "$@"
}

# lower_levels PYTHON: the instruction levels below the highest, from the top down, as the
# engine's level list (core/src/levels/level_list.hpp) has them; the module tests run again at
# each. Fails rather than print nothing.
lower_levels() {
  local levels
  levels="$("$1" "$REPO/python/tests/level_support.py" lower)" && [[ -n "$levels" ]] && echo "$levels"
}
