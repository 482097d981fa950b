#!/bin/sh
# Every loop body that units re-include stands on its own: compiled at a level with nothing
# before it but level_unit.hpp, and included twice (its guard holds), it builds without a warning;
# and no body asks which instructions the unit may use or names a level's file but its own
# folder's. A body that leans on what happened to be included before it fails here, not in the
# next unit that includes it in another order.
#
#   check_level_bodies.sh <compiler> <src dir> <include dir> <level>=<flags> ...
#
# The bodies are the headers of src/levels/ and its level folders without #pragma once, but for
# the declaration lists (*_entries.hpp, declare_*.hpp), which kernels.hpp includes into several
# namespaces. Those of src/levels/ itself are compiled at every level named, those of a level's
# folder at that level (if it is named).
set -u
compiler=$1 src=$2 include=$3
shift 3
scratch=$(mktemp -d) || exit 1
trap 'rm -rf "$scratch"' EXIT
failed=0

bodies_of() {
  for f in "$1"/*.hpp; do
    [ -e "$f" ] || continue
    case $(basename "$f") in *_entries.hpp | declare_*.hpp) continue ;; esac
    grep -q '^#pragma once' "$f" || echo "$f"
  done
}

for f in $(bodies_of "$src/levels") $(find "$src/levels" -mindepth 1 -type d | while read -r d; do bodies_of "$d"; done); do
  rel=${f#"$src/"}
  folder=$(dirname "$rel")
  if grep -n 'defined(__AVX\|__AVX2__\|__AVX512' "$f"; then
    echo "$rel: tests the unit's instruction set; a level's choice belongs in its traits or ops"
    failed=1
  fi
  # A level's ops may build on a lower level's by including them; nothing else may.
  case $(basename "$f") in ops.hpp | *_ops.hpp) continue ;; esac
  own='^$'  # a shared body may name no level's file
  [ "$folder" = levels ] || own="#include \"$folder/"
  if grep -n '#include "levels/[a-z0-9_]*/' "$f" | grep -v "$own"; then
    echo "$rel: names another level's file; a body takes the level's ops from its unit"
    failed=1
  fi
done

# Each (body, level) unit is written first and then compiled side by side, one per processor: as
# the last test of the suite it otherwise ran alone for over a minute.
count=0
for spec in "$@"; do
  level=${spec%%=*}
  flags=${spec#*=}
  for f in $(bodies_of "$src/levels") $(bodies_of "$src/levels/$level"); do
    rel=${f#"$src/"}
    count=$((count + 1))
    printf '#define TESSALINE_LEVEL_NS %s\n#define TESSALINE_LEVEL_TRAITS "levels/%s/traits.hpp"\n#define TESSALINE_LEVEL_OPS "levels/%s/ops.hpp"\n#include "levels/level_unit.hpp"\nnamespace tessaline::TESSALINE_LEVEL_NS {\n#include "%s"\n#include "%s"\n}\n' \
      "$level" "$level" "$level" "$rel" "$rel" > "$scratch/$count.cpp"
    printf '%s\n' "$rel at $level" > "$scratch/$count.what"
    printf '%s\n' "$flags" > "$scratch/$count.flags"
  done
done
seq 1 "$count" | xargs -P "$(nproc 2>/dev/null || echo 2)" -I{} sh -c '
  # shellcheck disable=SC2046
  "$1" -std=c++20 -fsyntax-only -Wall -Wextra -Werror $(cat "$4/$5.flags") -I"$2" -I"$3" "$4/$5.cpp" \
    > "$4/$5.errors" 2>&1 || touch "$4/$5.failed"' sh "$compiler" "$include" "$src" "$scratch" {}
i=1
while [ "$i" -le "$count" ]; do
  if [ -e "$scratch/$i.failed" ]; then
    echo "$(cat "$scratch/$i.what"): does not stand on its own"
    head -n 20 "$scratch/$i.errors"
    failed=1
  fi
  i=$((i + 1))
done
exit $failed
