// The scalar forms of the floating targets' block loops, element by element, and the portable
// level's blocks built from them (float_target_loops.hpp has the entry points, which take them).
// Deliberately without #pragma once: the portable unit generated for them (core/CMakeLists.txt)
// includes it inside its own namespace (see level_unit.hpp).
#if !defined(TESSALINE_FLOAT_TARGET_LANES)
#define TESSALINE_FLOAT_TARGET_LANES

#include "levels/level_prelude.hpp"
#include "levels/map_blend.hpp"
#include "rules/step_from_nearest.hpp"
#include "levels/float_target_loops.hpp"

namespace float_target_loop {

// x under Mode in binary32. A NaN comes out as the nearest conversion gives it; an infinity stays.
template <RoundingMode::Value Mode>
inline float f64_to_f32_lane(double x) {
  const float r = static_cast<float>(x);
  if constexpr (Mode == RoundingMode::NearestEven) {
    return r;
  } else {
    const double e = r;
    const auto bits = __builtin_bit_cast(std::uint32_t, r);
    bool tie = false;
    if constexpr (Mode == RoundingMode::NearestAway) {
      // Exact: both are binary32 values, so their sum has room in binary64.
      const double h = __builtin_bit_cast(float, bits + 1u);
      tie = (e + h) * 0.5 == x;
    }
    return __builtin_bit_cast(float, step_lanes<Mode>(bits, (x != e) & (x == x), x > e, tie));
  }
}

// A 64-bit integer as r + err exactly, r its nearest binary64 value (ties to even) and err the
// integer rest, |err| <= half r's spacing. The halves are read from the significands of
// 2^84 + hi * 2^32 and 2^52 + lo (hi biased by 2^31 for int64), each exact; their sum is the one
// rounding, and since |a| exceeds b whenever a is not zero the rest is b - (r - a), exactly.
struct Split {
  double r, err;
};

template <class S>
inline Split split_64(S x) {
  constexpr bool is_signed = static_cast<S>(-1) < 0;
  const std::uint64_t u = static_cast<std::uint64_t>(x) ^ (is_signed ? std::uint64_t{1} << 63 : 0u);
  const double a = __builtin_bit_cast(double, 0x4530000000000000u | (u >> 32)) - (is_signed ? 0x1p84 + 0x1p63 : 0x1p84);
  const double b = __builtin_bit_cast(double, 0x4330000000000000u | (u & 0xffffffffu)) - 0x1p52;
  const double r = a + b;
  return {r, b - (r - a)};
}

template <class S, class D, RoundingMode::Value Mode>
inline D int_lane(S x) {
  if constexpr (Mode == RoundingMode::NearestEven) {
    return static_cast<D>(x);  // one rounding
  } else if constexpr (sizeof(S) <= 4) {
    return f64_to_f32_lane<Mode>(static_cast<double>(x));  // exact in binary64
  } else {
    const Split s = split_64(x);
    const auto bits = __builtin_bit_cast(std::uint64_t, s.r);
    if constexpr (std::is_same_v<D, f64>) {
      bool tie = false;
      if constexpr (Mode == RoundingMode::NearestAway) {
        // The spacing to the neighbour of larger magnitude is exact, and so is its half.
        tie = s.err == (__builtin_bit_cast(double, bits + 1u) - s.r) * 0.5;
      }
      return __builtin_bit_cast(double, step_lanes<Mode>(bits, s.err != 0.0, s.err > 0.0, tie));
    } else {
      // Rounded to odd in binary64 first (r when exact, else whichever of r and its neighbour
      // towards x is odd), which keeps every bit that decides the binary32 rounding under any
      // mode; r is zero only when x is.
      const bool towards_x_even = (s.err != 0.0) & ((bits & 1u) == 0);
      const bool outward = (s.err > 0.0) != ((bits >> 63) != 0);
      const std::uint64_t odd = bits + (towards_x_even ? (outward ? 1u : ~std::uint64_t{0}) : 0u);
      return f64_to_f32_lane<Mode>(__builtin_bit_cast(double, odd));
    }
  }
}

// Whole blocks of S to D under Mode and Rule, with a map of Entries entries (0: none), element by
// element; the vectoriser takes the lanes.
template <class S, class D, RoundingMode::Value Mode, RangeRule Rule, std::size_t Entries>
std::size_t blocks(const std::byte* source, std::byte* target, std::size_t n,
                   [[maybe_unused]] const BlockMapOf<S, D>* map_of_run) {
  using T = MapBits<D>;
  // A copy the compiler sees no store reach, so its entries stay in registers across the blocks.
  [[maybe_unused]] BlockMapOf<S, D> map;
  if constexpr (Entries != 0) map = *map_of_run;
  std::size_t start = 0;
  for (; start + kFloatTargetBlock <= n; start += kFloatTargetBlock) {
    const std::byte* in = source + start * sizeof(S);
    T out[kFloatTargetBlock];
    // In an integer as wide as the target's lanes, which the vectoriser reduces.
    T leave = 0;
    for (std::size_t j = 0; j < kFloatTargetBlock; ++j) {
      const S x = load_element<S>(in, j);
      D y;
      if constexpr (std::is_same_v<S, f64>) {
        y = f64_to_f32_lane<Mode>(x);
      } else {
        y = int_lane<S, D, Mode>(x);
      }
      T bits = __builtin_bit_cast(T, y);
      T hit = 0;
      if constexpr (Entries != 0) hit = map_lane<T, Entries>(map, x, bits);
      if constexpr (std::is_same_v<S, f64> && Rule == RangeRule::Check)
        leave |= static_cast<T>((__builtin_fabsf(y) == __builtin_inff()) & (__builtin_fabs(x) != __builtin_inf())) &
                 (hit ^ 1);
      out[j] = bits;
    }
    if (leave != 0) break;
    __builtin_memcpy(target + start * sizeof(D), out, sizeof out);
  }
  return start;
}

}  // namespace float_target_loop

#endif  // TESSALINE_FLOAT_TARGET_LANES
