// The step from the nearest value: the one implementation of the rule by which every floating
// target is rounded under the modes other than nearest-even, its scalar and block forms side by
// side. The nearest conversion r of an exact value c is the one rounding the hardware does well;
// when c is not r, c lies strictly between r and r's neighbour on c's side, so every other mode
// gives r or that neighbour: one more or one less in magnitude on r's bit pattern, which keeps the
// sign. Deliberately without #pragma once, as rounding.hpp: directed_rounding.hpp compiles it into
// the portable namespace for the element rule, and each level's unit into its own namespace
// (after tessaline/modes.hpp), so that no inline function of one level can be picked by the
// linker for another. Only builtins.
//
// Outward from r when c lies farther from zero than r, inward otherwise. That covers the edges:
// outward from a zero reaches the smallest subnormal of r's sign (which is c's sign), outward
// from the largest finite value an infinity, inward from an infinity the largest finite value;
// an inward step from a zero never arises.
#if !defined(TESSALINE_STEP_FROM_NEAREST_BODY)
#define TESSALINE_STEP_FROM_NEAREST_BODY

// The rule in three spellings, side by side so that they stay one rule: the same flags, the same
// step. Each is the form its compiler handles best, and a form moved to the other's place costs
// up to two and a half times the time: in scalar code, arithmetic on the flags, which the compiler
// keeps free of branches where it may branch on selects (step_bits, the element rule's); in loops
// left to the vectoriser, selects, which it turns into compares and blends where it leaves the
// multiplications scalar (step_lanes, the portable blocks'); and with intrinsics, lane masks
// (step_block, the x86-64-v3 blocks', among that level's ops in levels/avx2/ops.hpp).
//
// The bits of the result under Mode, from the bits of r: `moves` whether the exact value differs
// from r, `up` whether it lies above r, `tie` whether it is the midpoint of r and r's neighbour of
// larger magnitude (read only under nearest-away; false when either is an infinity).
template <RoundingMode::Value Mode, class Bits>
constexpr Bits step_bits(Bits bits, bool moves, bool up, bool tie) {
  if constexpr (Mode == RoundingMode::NearestEven) {
    return bits;
  } else {
    const int negative = (bits >> (sizeof(Bits) * 8 - 1)) != 0;
    const int move = moves;
    const int above = up;
    const int outward = above ^ negative;
    int step;
    if constexpr (Mode == RoundingMode::TowardsPositive) {
      step = move * above * (1 - 2 * negative);
    } else if constexpr (Mode == RoundingMode::TowardsNegative) {
      step = move * (1 - above) * (2 * negative - 1);
    } else if constexpr (Mode == RoundingMode::TowardsZero) {
      step = -(move * (1 - outward));
    } else {
      static_assert(Mode == RoundingMode::NearestAway);
      // At a tie the neighbour of larger magnitude wins; everywhere else r is nearest.
      step = move * outward * static_cast<int>(tie);
    }
    return static_cast<Bits>(bits + static_cast<Bits>(step));
  }
}

// The same as selects.
template <RoundingMode::Value Mode, class Bits>
constexpr Bits step_lanes(Bits bits, bool moves, bool up, bool tie) {
  if constexpr (Mode == RoundingMode::NearestEven) {
    return bits;
  } else {
    constexpr Bits one = 1;
    constexpr Bits minus_one = static_cast<Bits>(~Bits{0});
    const bool negative = (bits >> (sizeof(Bits) * 8 - 1)) != 0;
    const bool outward = up != negative;
    Bits step;
    if constexpr (Mode == RoundingMode::TowardsPositive) {
      step = (moves & up) ? (negative ? minus_one : one) : Bits{0};
    } else if constexpr (Mode == RoundingMode::TowardsNegative) {
      step = (moves & !up) ? (negative ? one : minus_one) : Bits{0};
    } else if constexpr (Mode == RoundingMode::TowardsZero) {
      step = (moves & !outward) ? minus_one : Bits{0};
    } else {
      static_assert(Mode == RoundingMode::NearestAway);
      step = (moves & outward & tie) ? one : Bits{0};
    }
    return static_cast<Bits>(bits + step);
  }
}

#endif  // TESSALINE_STEP_FROM_NEAREST_BODY
