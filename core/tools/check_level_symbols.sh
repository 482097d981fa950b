#!/usr/bin/env bash
# Every symbol that a unit of an instruction level defines for the linker must be in that level's
# own namespace. An inline function of a shared header that such a unit emits out of line (a weak
# symbol) may be the copy the linker keeps for every caller, and a portable caller would then run
# x86-64-v3 or AVX instructions on a processor without them.
# Usage: check_level_symbols.sh OBJECT...   (objects outside core/src/simd/{avx2,avx}/ are ignored)
set -euo pipefail
status=0
for object in "$@"; do
  case "$object" in
    */simd/avx2/*) namespace=9tessaline4avx2 ;;
    */simd/avx/*) namespace=9tessaline3avx ;;
    *) continue ;;
  esac
  # Global and weak definitions only: local symbols cannot be picked for another unit.
  while read -r _ kind name; do
    case "$kind" in
      [TWVDBRiu]) [[ "$name" == *"$namespace"* ]] || { echo "$object: $kind $(c++filt "$name")"; status=1; } ;;
    esac
  done < <(nm --defined-only "$object")
done
exit "$status"
