// The block loops of the float-to-integer conversion, without a map and with a short one.
// Deliberately without #pragma once: each level's unit includes it inside its own namespace (see
// level_unit.hpp). The loops call two functions of the level's own, declared here and defined by
// the level's unit in its unnamed namespace:
//   widen_float16_block<S>(source,       kFloatIntBlock float16 elements widened to binary32
//                          floats)       (in software, or by F16C in the f16c unit), for S float16,
//                                        at a level whose unit has the float16 sources; and,
//   where LevelTraits::kHasRegisterBlocks<S, D> (levels/<level>/traits.hpp) says that it takes S
//   to D,
//   register_blocks<S, D, Mode, Rule,    (written out with intrinsics at x86-64-v3,
//                   Entries>             avx2/float_to_int_registers.hpp; Entries 0 without a map,
//                                        else with a map of that many entries); the other pairs
//                                        take blocks below.
//
// Each block is rounded in binary32 (float16, float32) or binary64 (float64), tested against D's
// exact limits and converted into a block in registers; only a block whose every element
// converts plainly is stored, so a failing element is always met by the element rule, which
// writes the elements before it and reports it. Every per-element operation has a vector form at
// x86-64-v3 (vroundps/vroundpd, vcvttps2dq/vcvttpd2dq, compares, blends, integer adds, shifts and
// packs), so the loops vectorise there; no element calls into the maths library.
#if !defined(TESSALINE_FLOAT_TO_INT_LOOPS)
#define TESSALINE_FLOAT_TO_INT_LOOPS

#include "rules/rounding.hpp"
#include "levels/level_prelude.hpp"
#include "levels/map_blend.hpp"

namespace {

template <class S>
void widen_float16_block(const std::byte* source, float* target);
template <class S, class D, RoundingMode::Value Mode, RangeRule Rule, std::size_t Entries>
std::size_t register_blocks(const std::byte* source, std::byte* target, std::size_t n, const BlockMapOf<S, D>* map);

}  // namespace

namespace float_to_int_loop {

// An integral r with |r| < 2^83 modulo 2^64: split exactly into r = hi * 2^32 + lo with lo in
// [0, 2^32), and each half's last 32 bits read from the significand of half + 1.5 * 2^52 (exact
// while |half| < 2^51). Plain vector arithmetic, where x86-64-v3 has no packed conversion to
// 64-bit integers; the result is the two's complement of r for int64 and uint64 alike.
inline std::uint64_t low_64_bits(double r) {
  const double hi = __builtin_floor(r * 0x1p-32);
  const double lo = r - hi * 0x1p32;
  const auto h = __builtin_bit_cast(std::uint64_t, hi + 0x1.8p52);
  const auto l = __builtin_bit_cast(std::uint64_t, lo + 0x1.8p52);
  return (h << 32) | (l & 0xffffffffu);
}

// An integral binary32 r in [-2^31, 2^32) modulo 2^32. The upper half is moved down by 2^31
// (exact there) so that every lane converts through int32.
inline std::uint32_t low_32_bits(float r) {
  const bool upper = r >= 0x1p31f;
  const auto v = static_cast<std::uint32_t>(static_cast<i32>(upper ? r - 0x1p31f : r));
  return upper ? v ^ 0x80000000u : v;
}

// r integral and inside D's range (no NaN), as D. Through int32 for the narrow targets; uint32
// from binary64 by the low bits of r + 1.5 * 2^52, whose last 32 significand bits are r modulo
// 2^32 (exact while |r| < 2^51); the 64-bit targets by their bits.
template <class D, class W>
inline D to_int_in_range(W r) {
  if constexpr (sizeof(D) < 4 || std::is_same_v<D, i32>) {
    return static_cast<D>(static_cast<i32>(r));
  } else if constexpr (std::is_same_v<D, u32> && std::is_same_v<W, float>) {
    return low_32_bits(r);
  } else if constexpr (std::is_same_v<D, u32>) {
    return static_cast<D>(__builtin_bit_cast(std::uint64_t, r + 0x1.8p52));
  } else {
    return static_cast<D>(low_64_bits(r));
  }
}

// The same as the lane's integer Y (see blocks).
template <class D, class Y, class W>
inline Y to_lane(W r) {
  if constexpr (sizeof(D) < 4) {
    return static_cast<i32>(r);
  } else {
    return to_int_in_range<D>(r);
  }
}

// Wrap of a finite integral r: its residue modulo 2^bits(D) as D, and whether r is beyond the
// reach of this arithmetic (those, and NaNs and infinities, go to the element rule).
template <class D, class W, class Mask>
inline D wrap_lane(W r, Mask& leave) {
  if constexpr (sizeof(D) == 8) {
    const double wide = r;
    leave |= !(__builtin_fabs(wide) < 0x1p83);
    return static_cast<D>(low_64_bits(wide));
  } else if constexpr (std::is_same_v<W, float>) {
    const bool reach = r >= -0x1p31f && r < 0x1p32f;
    leave |= !reach;
    return static_cast<D>(low_32_bits(reach ? r : 0.0f));
  } else {
    leave |= !(__builtin_fabs(r) < 0x1p51);
    return static_cast<D>(__builtin_bit_cast(std::uint64_t, r + 0x1.8p52));  // see to_int_in_range
  }
}

// With Mapped, each lane the map takes gets the entry's target and never leaves the block: a NaN
// or an out-of-range element that the map takes converts with its block.
template <class S, class D, RoundingMode::Value Mode, RangeRule Rule, bool Mapped, std::size_t Entries>
std::size_t blocks(const std::byte* source, std::byte* target, std::size_t n, const BlockMapOf<S, D>* map_of_run) {
  // binary32 holds every float16 and float32 value and the integral values they round to.
  using W = std::conditional_t<std::is_same_v<S, f64>, double, float>;
  using R = TargetRange<D, W>;
  // A reduction in an integer as wide as W's lanes, which the vectoriser handles (a bool's it
  // may not, and a wider one costs a widening per lane).
  using M = std::conditional_t<sizeof(W) == 4, std::uint32_t, std::uint64_t>;
  // The lane's integer: for the narrow targets the int32 they are converted through.
  using Y = std::conditional_t<(sizeof(D) < 4), i32, D>;
  constexpr bool half = std::is_same_v<S, f16>;
  constexpr D d_max = std::numeric_limits<D>::max();
  // A copy the compiler sees no store reach, so its entries stay in registers across the blocks.
  [[maybe_unused]] BlockMapOf<S, D> map;
  if constexpr (Mapped) map = *map_of_run;
  std::size_t start = 0;
  for (; start + kFloatIntBlock <= n; start += kFloatIntBlock) {
    const std::byte* in = source + start * sizeof(S);
    prefetch_ahead(source, start * sizeof(S), kFloatIntBlock * sizeof(S), n * sizeof(S));
    [[maybe_unused]] float widened[half ? kFloatIntBlock : 1];
    if constexpr (half) widen_float16_block<S>(in, widened);
    D out[kFloatIntBlock];
    M leave = 0;
    for (std::size_t j = 0; j < kFloatIntBlock; ++j) {
      W x;
      if constexpr (half) {
        x = widened[j];
      } else {
        // Straight from the run, so the vectoriser loads whole registers from it (a copy into a
        // local block first is stored in halves and loaded whole, which the processor cannot
        // forward and stalls on).
        x = load_element<S>(in, j);
      }
      // A target that W holds exactly is blended in here, as if the element had rounded to it.
      constexpr bool blend_value = Mapped && std::numeric_limits<D>::digits <= std::numeric_limits<W>::digits;
      W r = round_integral<Mode>(x);
      if constexpr (blend_value) map_value<Entries>(map, x, r);
      // r pulled into [lo, hi] by a max and a min (a NaN becomes lo); for an integral r that
      // changes it exactly when r lies outside D.
      const W above_lo = r > R::lo ? r : R::lo;
      const W pulled = above_lo < R::hi ? above_lo : R::hi;
      M lane_leave = 0;
      Y y;
      if constexpr (Rule == RangeRule::Check) {
        lane_leave = pulled != r;
        y = to_lane<D, Y>(pulled);
      } else if constexpr (Rule == RangeRule::Clamp) {
        lane_leave = r != r;
        if constexpr (R::hi_is_max) {
          y = to_lane<D, Y>(pulled);
        } else {
          y = r >= R::above_max ? d_max : to_lane<D, Y>(pulled);
        }
      } else {
        static_assert(Rule == RangeRule::Wrap);
        y = wrap_lane<D>(r, lane_leave);
      }
      if constexpr (Mapped && !blend_value) {
        const M hit = map_lane<M, Entries>(map, x, y);
        lane_leave &= hit ^ 1;
      }
      leave |= lane_leave;
      out[j] = static_cast<D>(y);
    }
    if (leave != 0) break;
    __builtin_memcpy(target + start * sizeof(D), out, sizeof out);
  }
  return start;
}

}  // namespace float_to_int_loop

// The level's blocks of S to D with a map of Entries entries (0: none).
template <class S, class D, RoundingMode::Value Mode, RangeRule Rule, std::size_t Entries>
std::size_t level_blocks(const std::byte* source, std::byte* target, std::size_t n, const BlockMapOf<S, D>* map) {
  if constexpr (LevelTraits::kHasRegisterBlocks<S, D>) {
    return register_blocks<S, D, Mode, Rule, Entries>(source, target, n, map);
  } else {
    return float_to_int_loop::blocks<S, D, Mode, Rule, Entries != 0, Entries == 0 ? 1 : Entries>(source, target, n,
                                                                                                 map);
  }
}

template <class S, class D, RoundingMode::Value Mode, RangeRule Rule>
LoopEnd float_to_int_blocks(const std::byte* source, std::byte* target, std::size_t n) {
  const UpperStateGuard upper_state;
  const std::size_t done = level_blocks<S, D, Mode, Rule, 0>(source, target, n, nullptr);
  return {done, done == n ? LoopStop::Done : LoopStop::Left};
}

template <class S, class D, RoundingMode::Value Mode, RangeRule Rule, std::size_t Entries>
LoopEnd float_to_int_mapped(const std::byte* source, std::byte* target, std::size_t n, const BlockMapOf<S, D>& map) {
  const UpperStateGuard upper_state;
  const std::size_t done = level_blocks<S, D, Mode, Rule, Entries>(source, target, n, &map);
  return {done, done == n ? LoopStop::Done : LoopStop::Left};
}

// Every mode and rule of one pair, for the units' instantiation lists (inside their namespace).
#define TESSALINE_FLOAT_TO_INT_RULE(S, D, MODE, RULE)                                                           \
  template LoopEnd float_to_int_blocks<S, D, RoundingMode::MODE, RangeRule::RULE>(const std::byte*, std::byte*, \
                                                                                  std::size_t);                 \
  template LoopEnd float_to_int_mapped<S, D, RoundingMode::MODE, RangeRule::RULE, 1>(                           \
      const std::byte*, std::byte*, std::size_t, const BlockMapOf<S, D>&);                                      \
  template LoopEnd float_to_int_mapped<S, D, RoundingMode::MODE, RangeRule::RULE, kBlockMapEntries>(            \
      const std::byte*, std::byte*, std::size_t, const BlockMapOf<S, D>&);
#define TESSALINE_FLOAT_TO_INT_MODE(S, D, MODE) TESSALINE_RANGE_RULES(TESSALINE_FLOAT_TO_INT_RULE, S, D, MODE)
// For a unit that has the loops of some sources only: the arguments for the sources named.
#define TESSALINE_UNLESS_FLOAT16_f16(...)
#define TESSALINE_UNLESS_FLOAT16_f32(...) __VA_ARGS__
#define TESSALINE_UNLESS_FLOAT16_f64(...) __VA_ARGS__
#define TESSALINE_ONLY_FLOAT16_f16(...) __VA_ARGS__
#define TESSALINE_ONLY_FLOAT16_f32(...)
#define TESSALINE_ONLY_FLOAT16_f64(...)
#define TESSALINE_FLOAT_TO_INT_INSTANCES(S, D) TESSALINE_ROUNDING_MODES(TESSALINE_FLOAT_TO_INT_MODE, S, D)

#endif  // TESSALINE_FLOAT_TO_INT_LOOPS
