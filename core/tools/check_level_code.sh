#!/usr/bin/env bash
# Level code must not escape into portable callers. Every function of the engine's objects that
# holds an instruction beyond baseline x86-64 (VEX- or EVEX-encoded, the mask-register instructions
# such as KMOVW and KORTESTW, BMI1/2, LZCNT, MOVBE, POPCNT, or any instruction that names a mask,
# ZMM, upper XMM/YMM or tile register) must be in a level's namespace (tessaline::avx2, tessaline::avx or tessaline::f16c, as the build names
# them). Anything else, say
# an inline helper of a shared header that a level's unit emitted out of line, is a symbol the
# linker may hand to a portable caller, which then faults on a processor without the level.
# The check reads the instructions themselves, so it holds whatever the flags and the inlining.
# TZCNT is not among them: its encoding is that of REP BSF, which compilers emit in portable code
# where BSF's result serves, and which every x86-64 processor runs.
#
# Usage: check_level_code.sh OBJDUMP STAMP NAMESPACES OBJECT...   (writes STAMP when every object
# passes; NAMESPACES: the level namespaces below tessaline, comma-separated, e.g. avx,avx2,f16c)
set -euo pipefail
objdump="$1"
stamp="$2"
namespaces="$3"
shift 3
rm -f "$stamp"

# Mangled names of the level namespaces, as a prefix of the entity's own name or of the function
# that a local entity (a lambda, a static) lives in: each is its length and its name.
IFS=',' read -ra names <<<"$namespaces"
if ((${#names[@]} == 0)); then
  echo "check_level_code: no level namespaces given" >&2
  exit 2
fi
alternatives=""
for name in "${names[@]}"; do alternatives+="${alternatives:+|}${#name}${name}"; done
level="^_ZZ?N[KVRO]*9tessaline(${alternatives})"
# Every object's disassembly at once, up to one per processor: the check stands between the
# objects and the library, so on a machine of two cores its minute and a half was build time
# that nothing else could use. Only the lines that can matter reach awk (each function's first
# line, and the instructions that name a suspect mnemonic or register anywhere in them), which
# makes it some three times faster: grep is a superset of awk's test below, never a narrower one.
suspect='^[0-9a-f]+ <|[[:space:]](\{|v[a-z]|k[a-z]|andn|bextr|blsi|blsmsk|blsr|bzhi|mulx|pdep|pext|rorx|sarx|shlx|shrx|lzcnt|movbe|popcnt)|%(k[0-7]|zmm|[xy]mm(1[6-9]|2[0-9]|3[01])|tmm)'
scan() {
  "$objdump" -d --no-show-raw-insn -w "$1" | { grep -E "$suspect" || true; } | awk -v level="$level" '
    /^[0-9a-f]+ <.*>:$/ {
      name = $2; sub(/^</, "", name); sub(/>:$/, "", name)
      in_level = (name ~ level)
      next
    }
    /^ *[0-9a-f]+:\t/ {
      if (in_level) next
      split($0, parts, "\t")
      n = split(parts[2], words, " ")
      i = 1
      while (i < n && words[i] ~ /^(rep|repz|repnz|repe|repne|lock|notrack|bnd|data16|addr32|cs|ds|es|ss|fs|gs)$/) i++
      op = words[i]
      operands = parts[2]
      sub(/#.*/, "", operands)
      if (op ~ /^(\{vex\}|\{vex3\}|\{evex\}|v[a-z])/ ||
          op ~ /^(andn|bextr|blsi|blsmsk|blsr|bzhi|mulx|pdep|pext|rorx|sarx|shlx|shrx|lzcnt|movbe|popcnt)[a-z]?$/ ||
          op ~ /^k(add|and|andn|mov|not|or|ortest|shiftl|shiftr|test|unpck|xnor|xor)(bw|wd|dq|b|w|d|q)$/ ||
          operands ~ /%(k[0-7]|zmm[0-9]|[xy]mm(1[6-9]|2[0-9]|3[01])|tmm[0-7])/) {
        if (!(name in reported)) { reported[name] = 1; print name "\t" op }
      }
    }'
}
results="$(mktemp -d)"
trap 'rm -rf "$results"' EXIT
jobs_max="$(nproc 2>/dev/null || echo 2)"
index=0
for object in "$@"; do
  while (($(jobs -rp | wc -l) >= jobs_max)); do wait -n || true; done
  # A scan that fails (objdump cannot read the object) leaves no ".ok" beside its findings.
  (scan "$object" >"$results/$index" && touch "$results/$index.ok") &
  index=$((index + 1))
done
wait
status=0
index=0
for object in "$@"; do
  if [[ ! -f "$results/$index.ok" ]]; then
    echo "check_level_code: cannot disassemble $object" >&2
    status=1
  elif [[ -s "$results/$index" ]]; then
    status=1
    while IFS=$'\t' read -r name op; do
      echo "$(basename "$object"): $(c++filt "$name" 2>/dev/null || echo "$name") holds $op outside the level namespaces" >&2
    done <"$results/$index"
  fi
  index=$((index + 1))
done
if ((status == 0)); then
  touch "$stamp"
else
  echo "check_level_code: level code reachable from portable callers (see above)" >&2
fi
exit "$status"
