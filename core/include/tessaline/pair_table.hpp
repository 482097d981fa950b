#pragma once
#include "tessaline/element_types.hpp"
// The 121 ordered pairs of element types, the single list that both the engine's
// instantiations and the module's dispatch are generated from.
//
// Each row is X(source, target, family, kind):
//   family  II integer->integer, IF integer->float, FI float->integer, FF float->float
//   kind    Engine: converted by the engine's slice conversion under the call's modes;
//           Direct: converted exactly by the array driver itself, reading no mode and never
//           failing.
// A pair is Direct exactly when no mode could change its result: integer pairs whose target
// holds every source value, 8/16/32-bit integers to float64, 8/16-bit integers to float32, and
// float32 and float64 to themselves. int64 and uint64 -> float64 can round, so they are engine
// pairs and honour the rounding mode. float16 -> float16 stays an engine pair.
//
// Element type tokens are the aliases of element_types.hpp (i8 ... f64).

#define TESSALINE_PAIR_TABLE(X) \
  X(i8, i8, II, Direct) \
  X(i8, i16, II, Direct) \
  X(i8, i32, II, Direct) \
  X(i8, i64, II, Direct) \
  X(i8, u8, II, Engine) \
  X(i8, u16, II, Engine) \
  X(i8, u32, II, Engine) \
  X(i8, u64, II, Engine) \
  X(i8, f16, IF, Engine) \
  X(i8, f32, IF, Direct) \
  X(i8, f64, IF, Direct) \
  X(i16, i8, II, Engine) \
  X(i16, i16, II, Direct) \
  X(i16, i32, II, Direct) \
  X(i16, i64, II, Direct) \
  X(i16, u8, II, Engine) \
  X(i16, u16, II, Engine) \
  X(i16, u32, II, Engine) \
  X(i16, u64, II, Engine) \
  X(i16, f16, IF, Engine) \
  X(i16, f32, IF, Direct) \
  X(i16, f64, IF, Direct) \
  X(i32, i8, II, Engine) \
  X(i32, i16, II, Engine) \
  X(i32, i32, II, Direct) \
  X(i32, i64, II, Direct) \
  X(i32, u8, II, Engine) \
  X(i32, u16, II, Engine) \
  X(i32, u32, II, Engine) \
  X(i32, u64, II, Engine) \
  X(i32, f16, IF, Engine) \
  X(i32, f32, IF, Engine) \
  X(i32, f64, IF, Direct) \
  X(i64, i8, II, Engine) \
  X(i64, i16, II, Engine) \
  X(i64, i32, II, Engine) \
  X(i64, i64, II, Direct) \
  X(i64, u8, II, Engine) \
  X(i64, u16, II, Engine) \
  X(i64, u32, II, Engine) \
  X(i64, u64, II, Engine) \
  X(i64, f16, IF, Engine) \
  X(i64, f32, IF, Engine) \
  X(i64, f64, IF, Engine) \
  X(u8, i8, II, Engine) \
  X(u8, i16, II, Direct) \
  X(u8, i32, II, Direct) \
  X(u8, i64, II, Direct) \
  X(u8, u8, II, Direct) \
  X(u8, u16, II, Direct) \
  X(u8, u32, II, Direct) \
  X(u8, u64, II, Direct) \
  X(u8, f16, IF, Engine) \
  X(u8, f32, IF, Direct) \
  X(u8, f64, IF, Direct) \
  X(u16, i8, II, Engine) \
  X(u16, i16, II, Engine) \
  X(u16, i32, II, Direct) \
  X(u16, i64, II, Direct) \
  X(u16, u8, II, Engine) \
  X(u16, u16, II, Direct) \
  X(u16, u32, II, Direct) \
  X(u16, u64, II, Direct) \
  X(u16, f16, IF, Engine) \
  X(u16, f32, IF, Direct) \
  X(u16, f64, IF, Direct) \
  X(u32, i8, II, Engine) \
  X(u32, i16, II, Engine) \
  X(u32, i32, II, Engine) \
  X(u32, i64, II, Direct) \
  X(u32, u8, II, Engine) \
  X(u32, u16, II, Engine) \
  X(u32, u32, II, Direct) \
  X(u32, u64, II, Direct) \
  X(u32, f16, IF, Engine) \
  X(u32, f32, IF, Engine) \
  X(u32, f64, IF, Direct) \
  X(u64, i8, II, Engine) \
  X(u64, i16, II, Engine) \
  X(u64, i32, II, Engine) \
  X(u64, i64, II, Engine) \
  X(u64, u8, II, Engine) \
  X(u64, u16, II, Engine) \
  X(u64, u32, II, Engine) \
  X(u64, u64, II, Direct) \
  X(u64, f16, IF, Engine) \
  X(u64, f32, IF, Engine) \
  X(u64, f64, IF, Engine) \
  X(f16, i8, FI, Engine) \
  X(f16, i16, FI, Engine) \
  X(f16, i32, FI, Engine) \
  X(f16, i64, FI, Engine) \
  X(f16, u8, FI, Engine) \
  X(f16, u16, FI, Engine) \
  X(f16, u32, FI, Engine) \
  X(f16, u64, FI, Engine) \
  X(f16, f16, FF, Engine) \
  X(f16, f32, FF, Engine) \
  X(f16, f64, FF, Engine) \
  X(f32, i8, FI, Engine) \
  X(f32, i16, FI, Engine) \
  X(f32, i32, FI, Engine) \
  X(f32, i64, FI, Engine) \
  X(f32, u8, FI, Engine) \
  X(f32, u16, FI, Engine) \
  X(f32, u32, FI, Engine) \
  X(f32, u64, FI, Engine) \
  X(f32, f16, FF, Engine) \
  X(f32, f32, FF, Direct) \
  X(f32, f64, FF, Engine) \
  X(f64, i8, FI, Engine) \
  X(f64, i16, FI, Engine) \
  X(f64, i32, FI, Engine) \
  X(f64, i64, FI, Engine) \
  X(f64, u8, FI, Engine) \
  X(f64, u16, FI, Engine) \
  X(f64, u32, FI, Engine) \
  X(f64, u64, FI, Engine) \
  X(f64, f16, FF, Engine) \
  X(f64, f32, FF, Engine) \
  X(f64, f64, FF, Direct)

namespace tessaline {

enum class Family { II, IF, FI, FF };
enum class Kind { Engine, Direct };

// PairInfo<S, D>: the row of the table for one pair, for code that is generic over (S, D).
template <class S, class D>
struct PairInfo;

#define TESSALINE_PAIR_INFO(S, D, FAMILY, KIND)          \
  template <>                                           \
  struct PairInfo<S, D> {                               \
    static constexpr Family family = Family::FAMILY;    \
    static constexpr Kind kind = Kind::KIND;            \
  };
TESSALINE_PAIR_TABLE(TESSALINE_PAIR_INFO)
#undef TESSALINE_PAIR_INFO

template <class S, class D>
inline constexpr bool is_engine_pair = PairInfo<S, D>::kind == Kind::Engine;

}  // namespace tessaline
