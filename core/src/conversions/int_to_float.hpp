#pragma once
// Integer -> float slice conversion, written once over (S, D) and instantiated in
// int_to_float.cpp for the integer->float engine pairs of the pair table.
//
// Every element is stored as the correctly rounded value of the exact integer under the
// requested mode: the nearest value r (ties to even) comes from the hardware conversion, and the
// other modes take at most one step from it, decided by comparing the exact integer with r in
// arithmetic that is exact for it: binary64 up to 53 bits, 128-bit integers for the 64-bit
// sources, whose values binary64 would round above 2^53. No x87 arithmetic, so the x87
// precision setting plays no part. Never fails: beyond float16's range the mode alone picks an
// infinity or 65504. With an empty map, the other modes into float32 and float64 go by the level's
// block loops (levels/float_target_loops.hpp), and float16 by F16C under every mode; with a short
// map every mode into float32 and float64 goes by them. They give the same results.
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <type_traits>

#include "rules/directed_rounding.hpp"
#include "conversions/map_roads.hpp"
#include "conversions/mode_constant.hpp"
#include "float16/float16_body.hpp"
#include "levels/kernels.hpp"
#include "levels/levels.hpp"
#include "tessaline/cast_error.hpp"
#include "tessaline/cast_options.hpp"
#include "tessaline/convert.hpp"

namespace tessaline {
namespace int_to_float_detail {

__extension__ using i128 = __int128;

// Nearest, ties to even, in one rounding. A float16 target goes through binary32, which
// changes nothing a float16 could hold: binary32 holds every integer up to 2^24 exactly, and
// every larger one is an infinity in float16 whichever way it is reached.
template <IntegerElement S, FloatElement D, class Half>
D nearest(S x) {
  if constexpr (std::is_same_v<D, f16>) {
    return Half::narrow(static_cast<float>(x));
  } else {
    return static_cast<D>(x);
  }
}

// An integral binary64 value below 2^74 in magnitude as a 128-bit integer, exactly. From 2^63 on
// its last eleven bits are zero, so it is 2^11 times an integer that int64 holds.
inline i128 integral_to_i128(double v) {
  if (v > -0x1p63 && v < 0x1p63) return static_cast<std::int64_t>(v);
  return i128{static_cast<std::int64_t>(v * 0x1p-11)} * 2048;
}

// The order of a 64-bit integer x and an integral binary64 e with |e| <= 2^64, exactly: -1, 0 or 1.
// The hardware conversion of e is exact wherever the integer type holds it.
template <IntegerElement S>
int compare_integral(S x, double e) {
  if (e >= (std::is_signed_v<S> ? 0x1p63 : 0x1p64)) return -1;
  if (e < (std::is_signed_v<S> ? -0x1p63 : 0.0)) return 1;
  const S ie = static_cast<S>(e);
  return (x > ie) - (x < ie);
}

template <IntegerElement S, FloatElement D, class Half, RoundingMode::Value Mode>
D convert_element(S x) {
  const D r = nearest<S, D, Half>(x);
  if constexpr (Mode == RoundingMode::NearestEven) {
    return r;
  } else if constexpr (std::numeric_limits<S>::digits <= 53) {
    // The element, its nearest values, the sum of two neighbours and twice the element are all
    // exact in binary64; an infinity stays one.
    const double c = static_cast<double>(x);
    const double e = widen_to_f64<Half>(r);
    const auto halfway = [c, e](D h) { return e + widen_to_f64<Half>(h) == c + c; };
    return step_from_nearest<Mode>(r, c != e, c > e, halfway);
  } else {
    // r is an integral value (every value a 64-bit integer can round to is one), or for a float16
    // target an infinity, which lies beyond every element: above it only when it is -inf.
    if (is_infinite_value(r)) return step_from_nearest<Mode>(r, true, x < 0, [](D) { return false; });
    const double e = widen_to_f64<Half>(r);
    const int order = compare_integral(x, e);
    const auto halfway = [x, e](D h) {
      return !is_infinite_value(h) && integral_to_i128(e) + integral_to_i128(widen_to_f64<Half>(h)) == 2 * i128{x};
    };
    return step_from_nearest<Mode>(r, order != 0, order > 0, halfway);
  }
}

// The levels' block loops into float32 and float64 (a mode other than nearest-even), and their
// loops for a short map of up to Entries entries (every mode).
template <IntegerElement S, FloatElement D, RoundingMode::Value Mode>
inline constexpr LevelTable int_to_float_block_loops = TESSALINE_LEVEL_TABLE(int_to_float_blocks<S, D, Mode>);
template <IntegerElement S, FloatElement D, RoundingMode::Value Mode, std::size_t Entries>
inline constexpr LevelTable int_to_float_mapped_loops = TESSALINE_LEVEL_TABLE(int_to_float_mapped<S, D, Mode, Entries>);
// Into float16 under every mode, without a map: by F16C, where it converts.
template <IntegerElement S, RoundingMode::Value Mode>
inline constexpr LevelTable int_to_f16_block_loops = TESSALINE_F16C_TABLE(int_to_f16_blocks<S, Mode>);

// Into float32 and float64 to nearest, the element rule's one conversion as a plain block loop,
// four elements a step: the loop of one element ran at 9 or 16 ms for 10^7 int64 -> float32 on a
// Zen 3 core, by whether it happened to cross a 64-byte line of code.
template <IntegerElement S, FloatElement D, class Half>
LoopEnd nearest_loop(const std::byte* source, std::byte* target, std::size_t n) {
  const SourceRun<S> in(source, n);
  const TargetRun<D> out(target, n);
  std::size_t i = 0;
  for (; i + 4 <= n; i += 4) {
    const S a = in[i], b = in[i + 1], c = in[i + 2], d = in[i + 3];
    out.store(i, nearest<S, D, Half>(a));
    out.store(i + 1, nearest<S, D, Half>(b));
    out.store(i + 2, nearest<S, D, Half>(c));
    out.store(i + 3, nearest<S, D, Half>(d));
  }
  for (; i < n; ++i) out.store(i, nearest<S, D, Half>(in[i]));
  return {n, LoopStop::Done};
}

template <IntegerElement S, FloatElement D, class Half>
CastResult convert_run(SourceRun<S> source, TargetRun<D> target, std::size_t n, const CastOptions<S, D>& options) {
  const std::span<const MapEntry<S, D>> map(options.scalar_map);
  return with_mode_constant(options.rounding, [&](auto mode) {
    constexpr RoundingMode::Value Mode = decltype(mode)::value;
    const auto rule = [](S x, D& y) -> CastResult {
      y = convert_element<S, D, Half, Mode>(x);
      return std::nullopt;
    };
    // Without a map, the modes that step from the nearest value have block loops into float32 and
    // float64, and nearest-even the element rule's one conversion four at a time (nearest_loop);
    // with a short map every mode has them. float16 has them without a map for every mode where
    // F16C converts.
    const auto plain = [] {
      if constexpr (std::is_same_v<D, f16>) {
        return PlainBlocks{int_to_f16_block_loops<S, Mode>.pick(), kFloatTargetBlock};
      } else if constexpr (Mode != RoundingMode::NearestEven) {
        return PlainBlocks{int_to_float_block_loops<S, D, Mode>.pick(), kFloatTargetBlock};
      } else {
        return PlainBlocks{&nearest_loop<S, D, Half>, 1};
      }
    };
    const auto short_blocks = [](const BlockMapOf<S, D>& block_map) {
      if constexpr (std::is_same_v<D, f16>) {
        return ShortMapBlocks<S, D>{};
      } else {
        return ShortMapBlocks<S, D>{block_map.count <= 1 ? int_to_float_mapped_loops<S, D, Mode, 1>.pick()
                                                         : int_to_float_mapped_loops<S, D, Mode, kBlockMapEntries>.pick(),
                                    kFloatTargetBlock};
      }
    };
    if (map.empty()) return convert_plain(source, target, 0, n, plain(), rule);
    return convert_on_map_road(source, target, n, map, options.workspace, rule, +plain, short_blocks);
  });
}

}  // namespace int_to_float_detail

template <IntegerElement S, FloatElement D>
CastResult convert_slice_int_to_float(SourceRun<S> source, TargetRun<D> target, const CastOptions<S, D>& options) {
  namespace detail = int_to_float_detail;
  const std::size_t n = source.size() < target.size() ? source.size() : target.size();
  if constexpr (std::is_same_v<D, f16>) {
    return with_float16_body(
        [&](auto half) { return detail::convert_run<S, D, decltype(half)>(source, target, n, options); });
  } else {
    return detail::convert_run<S, D, SoftHalf>(source, target, n, options);  // no float16 involved
  }
}

}  // namespace tessaline
