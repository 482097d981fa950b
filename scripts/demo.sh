#!/usr/bin/env bash
# Installs what is needed, builds the module with `pip install .` (scikit-build-core, isolated
# build) into .venv/demo and runs examples/demo.py there.
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
cd "$REPO"

ensure_debian_packages $(compiler_packages)
PY_DEMO="$(ensure_venv demo "$CPYTHON" "$NUMPY2_SPEC")"

say "Building and installing the module (pip install .)"
"$PY_DEMO" -m pip install -q --force-reinstall --no-deps .

say "Running examples/demo.py"
"$PY_DEMO" examples/demo.py
