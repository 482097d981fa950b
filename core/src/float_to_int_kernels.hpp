// The empty-map block loops of the float-to-integer conversion, compiled once per instruction
// level. Deliberately without include guard: each level's unit includes it once with
// TESSALINE_KERNEL_LEVEL set to its own namespace (and TESSALINE_KERNEL_F16C to 1 where float16
// may be widened by F16C), which also instantiates the loops for every float-to-integer pair,
// so the instances of different levels never share a symbol.
//
// Each block is rounded in binary32 (float16, float32) or binary64 (float64), tested against D's
// exact limits and converted into a block in registers; only a block whose every element
// converts plainly is stored, so a failing element is always met by the element-by-element code,
// which writes the elements before it and reports it. Every per-element operation has a vector
// form at x86-64-v3 (vroundps/vroundpd, vcvttps2dq/vcvttpd2dq, compares, blends, integer adds,
// shifts and packs), so the loops vectorise there; no element calls into the maths library.
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <type_traits>

#include "float_to_int_levels.hpp"
#include "tessaline/element_types.hpp"
#include "tessaline/float16.hpp"
#include "tessaline/pair_table.hpp"

#ifndef TESSALINE_KERNEL_LEVEL
#error "define TESSALINE_KERNEL_LEVEL to the namespace of the instruction level"
#endif
#ifndef TESSALINE_KERNEL_F16C
#error "define TESSALINE_KERNEL_F16C to 1 where the unit may use F16C, else 0"
#endif
#if TESSALINE_KERNEL_F16C || defined(__AVX2__)
#include <immintrin.h>
#endif

namespace tessaline::TESSALINE_KERNEL_LEVEL {
namespace float_to_int_kernel {

constexpr std::size_t kBlock = kFloatIntBlock;

// x rounded to an integral value by the mode. NearestAway from the exact fraction x - trunc(x),
// so no tie is decided by a rounded sum.
template <RoundingMode::Value Mode, class W>
inline W round_integral(W x) {
  if constexpr (Mode == RoundingMode::NearestEven) {
    return std::rint(x);
  } else if constexpr (Mode == RoundingMode::TowardsZero) {
    return std::trunc(x);
  } else if constexpr (Mode == RoundingMode::TowardsPositive) {
    return std::ceil(x);
  } else if constexpr (Mode == RoundingMode::TowardsNegative) {
    return std::floor(x);
  } else {
    static_assert(Mode == RoundingMode::NearestAway);
    const W t = std::trunc(x);
    return std::fabs(x - t) >= W(0.5) ? t + std::copysign(W(1), x) : t;
  }
}

// Element j of a block as W. Read straight from the run, so the vectoriser loads whole registers
// from it (a copy into a local block first is stored in halves and loaded whole, which the
// processor cannot forward and stalls on).
template <class S, class W>
inline W load_wide(const std::byte* in, std::size_t j) {
  S x;
  std::memcpy(&x, in + j * sizeof(S), sizeof(S));
  if constexpr (std::is_same_v<S, f16>) {
    return f16_to_f32_soft(x);
  } else {
    return x;
  }
}

#if TESSALINE_KERNEL_F16C
// A block of float16 widened by F16C, eight at a time, stored as whole registers.
inline void widen_f16c_block(const std::byte* in, float* w) {
  for (std::size_t j = 0; j < kBlock; j += 8)
    _mm256_storeu_ps(w + j, _mm256_cvtph_ps(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in + j * sizeof(f16)))));
}
#endif

// An integral r with |r| < 2^83 modulo 2^64: split exactly into r = hi * 2^32 + lo with lo in
// [0, 2^32), and each half's last 32 bits read from the significand of half + 1.5 * 2^52 (exact
// while |half| < 2^51). Plain vector arithmetic, where x86-64-v3 has no packed conversion to
// 64-bit integers; the result is the two's complement of r for int64 and uint64 alike.
inline std::uint64_t low_64_bits(double r) {
  const double hi = std::floor(r * 0x1p-32);
  const double lo = r - hi * 0x1p32;
  const auto h = std::bit_cast<std::uint64_t>(hi + 0x1.8p52);
  const auto l = std::bit_cast<std::uint64_t>(lo + 0x1.8p52);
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
    return static_cast<D>(std::bit_cast<std::uint64_t>(r + 0x1.8p52));
  } else {
    return static_cast<D>(low_64_bits(r));
  }
}

// Wrap of a finite integral r: its residue modulo 2^bits(D) as D, and whether r is beyond the
// reach of this arithmetic (those, and NaNs and infinities, go element by element).
template <class D, class W, class Mask>
inline D wrap_lane(W r, Mask& leave) {
  if constexpr (sizeof(D) == 8) {
    const double wide = r;
    leave |= !(std::fabs(wide) < 0x1p83);
    return static_cast<D>(low_64_bits(wide));
  } else if constexpr (std::is_same_v<W, float>) {
    const bool reach = r >= -0x1p31f && r < 0x1p32f;
    leave |= !reach;
    return static_cast<D>(low_32_bits(reach ? r : 0.0f));
  } else {
    leave |= !(std::fabs(r) < 0x1p51);
    return static_cast<D>(std::bit_cast<std::uint64_t>(r + 0x1.8p52));  // see to_int_in_range
  }
}

#if defined(__AVX2__)
// float32 to an 8- or 16-bit target under Clamp at x86-64-v3, written out: left to itself the
// vectoriser moves the clamp past the conversion and pays for it in blends of narrowed masks.
// Round, clamp into D in binary32 (max then min: a NaN becomes min D, and the block's NaN test
// sends such a block to the element code), convert (exact), narrow by saturating packs (exact,
// the values are in D), store whole registers.
template <class D, RoundingMode::Value Mode>
inline constexpr bool clamps_by_hand = sizeof(D) <= 2 && Mode != RoundingMode::NearestAway;

template <RoundingMode::Value Mode>
inline __m256 round_block(__m256 x) {
  if constexpr (Mode == RoundingMode::NearestEven) return _mm256_round_ps(x, _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC);
  if constexpr (Mode == RoundingMode::TowardsZero) return _mm256_round_ps(x, _MM_FROUND_TO_ZERO | _MM_FROUND_NO_EXC);
  if constexpr (Mode == RoundingMode::TowardsPositive) return _mm256_round_ps(x, _MM_FROUND_TO_POS_INF | _MM_FROUND_NO_EXC);
  return _mm256_round_ps(x, _MM_FROUND_TO_NEG_INF | _MM_FROUND_NO_EXC);
}

template <class D, RoundingMode::Value Mode>
std::size_t clamp_f32_blocks(const std::byte* source, std::byte* target, std::size_t start, std::size_t n) {
  using L = TargetLimits<D, float>;
  const __m256 lo = _mm256_set1_ps(L::min);
  const __m256 hi = _mm256_set1_ps(L::top);
  for (; start + kBlock <= n; start += kBlock) {
    const float* in = reinterpret_cast<const float*>(source + start * sizeof(float));
    __m256i v[4];
    int nan = 0;
    for (int k = 0; k < 4; ++k) {
      const __m256 r = round_block<Mode>(_mm256_loadu_ps(in + 8 * k));
      nan |= _mm256_movemask_ps(_mm256_cmp_ps(r, r, _CMP_UNORD_Q));
      v[k] = _mm256_cvttps_epi32(_mm256_min_ps(_mm256_max_ps(r, lo), hi));
    }
    if (nan != 0) break;
    // Packs work within 128-bit lanes; the permutes put the elements back in order.
    __m256i a, b;
    if constexpr (std::is_signed_v<D>) {
      a = _mm256_packs_epi32(v[0], v[1]);
      b = _mm256_packs_epi32(v[2], v[3]);
    } else {
      a = _mm256_packus_epi32(v[0], v[1]);
      b = _mm256_packus_epi32(v[2], v[3]);
    }
    a = _mm256_permute4x64_epi64(a, 0xD8);
    b = _mm256_permute4x64_epi64(b, 0xD8);
    std::byte* out = target + start * sizeof(D);
    if constexpr (sizeof(D) == 2) {
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), a);
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 32), b);
    } else {
      __m256i c = std::is_signed_v<D> ? _mm256_packs_epi16(a, b) : _mm256_packus_epi16(a, b);
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), _mm256_permute4x64_epi64(c, 0xD8));
    }
  }
  return start;
}
#endif

template <class S, class D, RoundingMode::Value Mode, RangeRule Rule, bool F16c>
std::size_t blocks(const std::byte* source, std::byte* target, std::size_t start, std::size_t n) {
#if defined(__AVX2__)
  if constexpr (std::is_same_v<S, f32> && Rule == RangeRule::Clamp && clamps_by_hand<D, Mode>)
    return clamp_f32_blocks<D, Mode>(source, target, start, n);
#endif
  // binary32 holds every float16 and float32 value and the integral values they round to.
  using W = std::conditional_t<std::is_same_v<S, f64>, double, float>;
  using L = TargetLimits<D, W>;
  constexpr D d_max = std::numeric_limits<D>::max();
  for (; start + kBlock <= n; start += kBlock) {
    const std::byte* in = source + start * sizeof(S);
    [[maybe_unused]] float widened[F16c ? kBlock : 1];
    if constexpr (F16c) {
#if TESSALINE_KERNEL_F16C
      widen_f16c_block(in, widened);
#else
      static_assert(!F16c, "F16C widening in a unit compiled without F16C");
#endif
    }
    D out[kBlock];
    // A reduction in an integer as wide as W's lanes, which the vectoriser handles (a bool's it
    // may not, and a wider one costs a widening per lane).
    std::conditional_t<sizeof(W) == 4, std::uint32_t, std::uint64_t> leave = 0;
    for (std::size_t j = 0; j < kBlock; ++j) {
      const W r = round_integral<Mode>(F16c ? widened[j] : load_wide<S, W>(in, j));
      // r pulled into [min D, top] by a max and a min (a NaN becomes min D); for an integral r
      // that changes it exactly when r lies outside D.
      const W above_min = r > L::min ? r : L::min;
      const W pulled = above_min < L::top ? above_min : L::top;
      if constexpr (Rule == RangeRule::Check) {
        leave |= pulled != r;
        out[j] = to_int_in_range<D>(pulled);
      } else if constexpr (Rule == RangeRule::Clamp) {
        leave |= r != r;
        if constexpr (L::top_is_max) {
          out[j] = to_int_in_range<D>(pulled);
        } else {
          out[j] = r >= L::above_max ? d_max : to_int_in_range<D>(pulled);
        }
      } else {
        static_assert(Rule == RangeRule::Wrap);
        out[j] = wrap_lane<D>(r, leave);
      }
    }
    if (leave != 0) break;
    std::memcpy(target + start * sizeof(D), out, sizeof out);
  }
  return start;
}

}  // namespace float_to_int_kernel

template <class S, class D, RoundingMode::Value Mode, RangeRule Rule, bool F16c>
std::size_t float_to_int_blocks(const std::byte* source, std::byte* target, std::size_t start, std::size_t n) {
  return float_to_int_kernel::blocks<S, D, Mode, Rule, F16c>(source, target, start, n);
}

}  // namespace tessaline::TESSALINE_KERNEL_LEVEL

#define TESSALINE_KERNEL_INSTANTIATE_ONE(S, D, MODE, RULE)                                             \
  template std::size_t tessaline::TESSALINE_KERNEL_LEVEL::float_to_int_blocks<                         \
      tessaline::S, tessaline::D, tessaline::RoundingMode::MODE, tessaline::RangeRule::RULE,            \
      TESSALINE_KERNEL_F16C && std::is_same_v<tessaline::S, tessaline::f16>>(const std::byte*, std::byte*, \
                                                                             std::size_t, std::size_t);
#define TESSALINE_KERNEL_INSTANTIATE_MODE(S, D, MODE)  \
  TESSALINE_KERNEL_INSTANTIATE_ONE(S, D, MODE, Check) \
  TESSALINE_KERNEL_INSTANTIATE_ONE(S, D, MODE, Clamp) \
  TESSALINE_KERNEL_INSTANTIATE_ONE(S, D, MODE, Wrap)
#define TESSALINE_KERNEL_INSTANTIATE(S, D)                        \
  TESSALINE_KERNEL_INSTANTIATE_MODE(S, D, NearestEven)           \
  TESSALINE_KERNEL_INSTANTIATE_MODE(S, D, TowardsZero)           \
  TESSALINE_KERNEL_INSTANTIATE_MODE(S, D, TowardsPositive)       \
  TESSALINE_KERNEL_INSTANTIATE_MODE(S, D, TowardsNegative)       \
  TESSALINE_KERNEL_INSTANTIATE_MODE(S, D, NearestAway)
TESSALINE_PAIRS(FI, Engine, TESSALINE_KERNEL_INSTANTIATE)
#undef TESSALINE_KERNEL_INSTANTIATE
#undef TESSALINE_KERNEL_INSTANTIATE_MODE
#undef TESSALINE_KERNEL_INSTANTIATE_ONE
