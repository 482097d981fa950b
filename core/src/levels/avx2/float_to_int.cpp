// The x86-64-v3 float-to-integer block loops of the float32 and float64 sources, for every mode
// and rule; float32 to 8- and 16-bit targets under Clamp is written out with intrinsics. (The
// float16 sources' loops at this level widen by F16C: levels/f16c/float_to_int.cpp.)
#include "levels/level_unit.hpp"

namespace tessaline::avx2 {

#include "levels/rounding.hpp"
#include "levels/level_prelude.hpp"
#include "levels/map_blend.hpp"

namespace {

// float32 to an 8- or 16-bit target under Clamp at x86-64-v3, written out: left to itself the
// vectoriser moves the clamp past the conversion and pays for it in blends of narrowed masks.
// Round, clamp into D in binary32 (max then min: a NaN becomes min D, and the block's NaN test
// sends such a block to the element code), convert (exact), narrow by saturating packs (exact,
// the values are in D), store whole registers.
template <class D, RoundingMode::Value Mode>
inline constexpr bool kHasClampF32Blocks = sizeof(D) <= 2;

// One register of W (binary32 or binary64) lanes, and the few operations the map needs of it.
template <class W>
struct MapLanes;
template <>
struct MapLanes<float> {
  using V = __m256;
  static V splat(float x) { return _mm256_set1_ps(x); }
  static V all_ones_if(bool on) { return _mm256_castsi256_ps(_mm256_set1_epi32(on ? -1 : 0)); }
  static V equal(V a, V b) { return _mm256_cmp_ps(a, b, _CMP_EQ_OQ); }
  static V unordered(V a) { return _mm256_cmp_ps(a, a, _CMP_UNORD_Q); }
  static V both(V a, V b) { return _mm256_and_ps(a, b); }
  static V blend(V a, V b, V mask) { return _mm256_blendv_ps(a, b, mask); }
};
template <>
struct MapLanes<double> {
  using V = __m256d;
  static V splat(double x) { return _mm256_set1_pd(x); }
  static V all_ones_if(bool on) { return _mm256_castsi256_pd(_mm256_set1_epi64x(on ? -1 : 0)); }
  static V equal(V a, V b) { return _mm256_cmp_pd(a, b, _CMP_EQ_OQ); }
  static V unordered(V a) { return _mm256_cmp_pd(a, a, _CMP_UNORD_Q); }
  static V both(V a, V b) { return _mm256_and_pd(a, b); }
  static V blend(V a, V b, V mask) { return _mm256_blendv_pd(a, b, mask); }
};

// A short map in registers of W lanes: the targets, which W holds exactly, replace the rounded
// values of the lanes whose element matches, entries last to first so that the first match stays.
template <class W, std::size_t Entries>
struct MapRegisters {
  using L = MapLanes<W>;
  using V = typename L::V;
  V sources[Entries];
  V targets[Entries];
  V nan_on;  // all ones when the map has a NaN source
  V nan_target;

  template <class T>
  explicit MapRegisters(const BlockMap<W, T>& map) {
    for (std::size_t e = 0; e < Entries; ++e) {
      sources[e] = L::splat(map.sources[e]);
      targets[e] = L::splat(static_cast<W>(map.targets[e]));
    }
    nan_on = L::all_ones_if(map.has_nan);
    nan_target = L::splat(static_cast<W>(map.nan_target));
  }

  V apply(V x, V r) const {
    for (std::size_t e = Entries; e-- > 0;) r = L::blend(r, targets[e], L::equal(x, sources[e]));
    return L::blend(r, nan_target, L::both(L::unordered(x), nan_on));
  }
};

// The registers of a map of Entries entries; without a map (Entries 0) a placeholder never applied.
template <class W, std::size_t Entries, class Map>
MapRegisters<W, Entries == 0 ? 1 : Entries> map_registers([[maybe_unused]] const Map* map) {
  if constexpr (Entries == 0) {
    return MapRegisters<W, 1>(Map{});
  } else {
    return MapRegisters<W, Entries>(*map);
  }
}

// With a map (Entries of them, 0 for none) its targets replace the rounded values of the lanes
// whose element matches; such a lane is no NaN any more and converts with its block.
template <class D, RoundingMode::Value Mode, std::size_t Entries>
std::size_t clamp_f32_blocks(const std::byte* source, std::byte* target, std::size_t n,
                             [[maybe_unused]] const BlockMapOf<f32, D>* map) {
  std::size_t start = 0;
  using R = TargetRange<D, float>;
  const __m256 lo = _mm256_set1_ps(R::lo);
  const __m256 hi = _mm256_set1_ps(R::hi);
  [[maybe_unused]] const auto registers = map_registers<float, Entries>(map);
  for (; start + kFloatIntBlock <= n; start += kFloatIntBlock) {
    const float* in = reinterpret_cast<const float*>(source + start * sizeof(float));
    __m256i v[4];
    int nan = 0;
    // The four loads first, so that they are all in flight before the arithmetic waits on any.
    __m256 x4[4];
    for (int k = 0; k < 4; ++k) x4[k] = _mm256_loadu_ps(in + 8 * k);
    for (int k = 0; k < 4; ++k) {
      const __m256 x = x4[k];
      __m256 r = round_block<Mode>(x);
      if constexpr (Entries != 0) r = registers.apply(x, r);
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

// float64 to the targets of up to 32 bits but uint32 under Clamp, written out likewise: round,
// blend the map's targets in (binary64 holds every one exactly), clamp in binary64, convert to
// int32 four at a time and narrow by 128-bit saturating packs, which keep the element order.
template <class D, RoundingMode::Value Mode>
inline constexpr bool kHasClampF64Blocks = sizeof(D) <= 2 || std::is_same_v<D, i32>;

template <class D, RoundingMode::Value Mode, std::size_t Entries>
std::size_t clamp_f64_blocks(const std::byte* source, std::byte* target, std::size_t n,
                             [[maybe_unused]] const BlockMapOf<f64, D>* map) {
  std::size_t start = 0;
  using R = TargetRange<D, double>;
  const __m256d lo = _mm256_set1_pd(R::lo);
  const __m256d hi = _mm256_set1_pd(R::hi);
  [[maybe_unused]] const auto registers = map_registers<double, Entries>(map);
  static_assert(kFloatIntBlock == 32);
  for (; start + kFloatIntBlock <= n; start += kFloatIntBlock) {
    const double* in = reinterpret_cast<const double*>(source + start * sizeof(double));
    // The loads first, so that they are all in flight before the arithmetic waits on any.
    __m256d x8[8];
    for (int k = 0; k < 8; ++k) x8[k] = _mm256_loadu_pd(in + 4 * k);
    __m128i q[8];
    int nan = 0;
    for (int k = 0; k < 8; ++k) {
      __m256d r = round_block<Mode>(x8[k]);
      if constexpr (Entries != 0) r = registers.apply(x8[k], r);
      nan |= _mm256_movemask_pd(_mm256_cmp_pd(r, r, _CMP_UNORD_Q));
      q[k] = _mm256_cvttpd_epi32(_mm256_min_pd(_mm256_max_pd(r, lo), hi));
    }
    if (nan != 0) break;
    __m128i* out = reinterpret_cast<__m128i*>(target + start * sizeof(D));
    if constexpr (sizeof(D) == 4) {
      for (int k = 0; k < 8; ++k) _mm_storeu_si128(out + k, q[k]);
    } else {
      __m128i w[4];
      for (int k = 0; k < 4; ++k)
        w[k] =
            std::is_same_v<D, u16> ? _mm_packus_epi32(q[2 * k], q[2 * k + 1]) : _mm_packs_epi32(q[2 * k], q[2 * k + 1]);
      if constexpr (sizeof(D) == 2) {
        for (int k = 0; k < 4; ++k) _mm_storeu_si128(out + k, w[k]);
      } else {
        for (int k = 0; k < 2; ++k)
          _mm_storeu_si128(out + k, std::is_signed_v<D> ? _mm_packs_epi16(w[2 * k], w[2 * k + 1])
                                                        : _mm_packus_epi16(w[2 * k], w[2 * k + 1]));
      }
    }
  }
  return start;
}

}  // namespace

#include "levels/float_to_int_loops.hpp"

#define TESSALINE_INSTANTIATE(S, D) TESSALINE_UNLESS_FLOAT16_##S(TESSALINE_FLOAT_TO_INT_INSTANCES(S, D))
TESSALINE_PAIRS(FI, Engine, TESSALINE_INSTANTIATE)
#undef TESSALINE_INSTANTIATE

}  // namespace tessaline::avx2
