#!/usr/bin/env bash
# Plants one function in an object of its own and asks check_level_code.sh about it: an instruction
# beyond baseline x86-64 must fail the check outside the level namespaces and pass inside one, and
# baseline code passes anywhere. The objects are assembled from text, so each case holds exactly
# the instruction it names, whatever the compiler would have chosen.
#
# Usage: test_check_level_code.sh CXX OBJDUMP NAMESPACES   (NAMESPACES as the build hands the check)
set -euo pipefail
cxx="$1"
objdump="$2"
namespaces="$3"
check="$(dirname "${BASH_SOURCE[0]}")/check_level_code.sh"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

level="${namespaces%%,*}"
in_level="_ZN9tessaline${#level}${level}5plantEv"
portable="_ZN9tessaline7generic5plantEv"  # the portable level's namespace, which the check never allows
lookalike="_ZN9tessaline$((${#level} + 4))${level}_old5plantEv"
outside="plant"

# symbol | instruction | what the check must say
cases=(
  "$portable|kmovw %k1, %eax|fails"
  "$portable|kmovq %rax, %k2|fails"
  "$portable|kortestw %k0, %k0|fails"
  "$portable|kandnw %k1, %k2, %k3|fails"
  "$portable|kshiftrd \$3, %k1, %k2|fails"
  "$portable|kunpckbw %k1, %k2, %k3|fails"
  "$outside|kxorq %k1, %k2, %k3|fails"
  "$outside|ktestb %k1, %k2|fails"
  "$lookalike|kaddw %k1, %k2, %k3|fails"
  "$portable|vpaddd %zmm1, %zmm2, %zmm3|fails"
  "$portable|vpaddd %xmm17, %xmm18, %xmm19|fails"
  "$portable|vmovdqu32 %ymm1, %ymm2{%k1}{z}|fails"
  "$portable|vaddps %ymm0, %ymm1, %ymm2|fails"
  "$outside|popcnt %edi, %eax|fails"
  "$outside|shlx %esi, %edi, %eax|fails"
  "$in_level|kmovw %k1, %eax|passes"
  "$in_level|vpaddd %zmm1, %zmm2, %zmm3{%k1}|passes"
  "$portable|addl %esi, %edi|passes"
  "$portable|pshufd \$0, %xmm1, %xmm15|passes"
  "$outside|tzcnt %edi, %eax|passes"
)

failures=0
for row in "${cases[@]}"; do
  IFS='|' read -r symbol instruction want <<<"$row"
  printf '\t.text\n\t.globl %s\n\t.type %s, @function\n%s:\n\t%s\n\tret\n\t.size %s, .-%s\n' \
    "$symbol" "$symbol" "$symbol" "$instruction" "$symbol" "$symbol" >"$work/plant.s"
  "$cxx" -c -x assembler "$work/plant.s" -o "$work/plant.o"
  got=passes
  "$check" "$objdump" "$work/stamp" "$namespaces" "$work/plant.o" 2>"$work/said" || got=fails
  # The verdict and the stamp agree, and a failure names the function and its instruction.
  if [[ "$got" == passes && ! -f "$work/stamp" ]] || [[ "$got" == fails && -f "$work/stamp" ]]; then
    echo "FAIL: $symbol: $instruction: the stamp does not match the verdict"
    failures=$((failures + 1))
  elif [[ "$got" != "$want" ]]; then
    echo "FAIL: $symbol: $instruction: the check $got where it should be: $want"
    sed 's/^/    /' "$work/said"
    failures=$((failures + 1))
  elif [[ "$got" == fails ]] && ! grep -q "plant.*holds ${instruction%% *} outside the level namespaces" "$work/said"; then
    echo "FAIL: $symbol: $instruction: the report does not name the function and its instruction:"
    sed 's/^/    /' "$work/said"
    failures=$((failures + 1))
  else
    echo "ok:   $symbol: $instruction: $got"
  fi
done
echo "$failures of ${#cases[@]} cases went wrong"
((failures == 0))
