#pragma once
#include <cstddef>
#include <iterator>
#include <string_view>

#include "tessaline/element_types.hpp"
// The 121 ordered pairs of element types, the single list that both the engine's
// instantiations and the module's dispatch are generated from.
//
// Each row is (source, target, family, kind):
//   family  II integer->integer, IF integer->float, FI float->integer, FF float->float
//   kind    Engine: converted by one of the four slice conversions under the call's modes;
//           Direct: converted exactly by the engine's direct conversion (identity copies and
//           widenings that lose nothing), reading no mode and never failing.
// A pair is Direct exactly when no mode could change its result: integer pairs whose target
// holds every source value, integers up to 32 bits to float64, 8/16-bit integers to float32,
// and float32 and float64 to themselves. int64 and uint64 -> float64 can round, so they are
// engine pairs and honour the rounding mode; float16 -> float16 stays an engine pair too.
//
// Element type tokens are the aliases of element_types.hpp (i8 ... f64); the rows follow the
// order of its element list, which a check below the table holds them to.

#define TESSALINE_PAIR_ROWS(R, ...)    \
  R(__VA_ARGS__, i8, i8, II, Direct)   \
  R(__VA_ARGS__, i8, i16, II, Direct)  \
  R(__VA_ARGS__, i8, i32, II, Direct)  \
  R(__VA_ARGS__, i8, i64, II, Direct)  \
  R(__VA_ARGS__, i8, u8, II, Engine)   \
  R(__VA_ARGS__, i8, u16, II, Engine)  \
  R(__VA_ARGS__, i8, u32, II, Engine)  \
  R(__VA_ARGS__, i8, u64, II, Engine)  \
  R(__VA_ARGS__, i8, f16, IF, Engine)  \
  R(__VA_ARGS__, i8, f32, IF, Direct)  \
  R(__VA_ARGS__, i8, f64, IF, Direct)  \
  R(__VA_ARGS__, i16, i8, II, Engine)  \
  R(__VA_ARGS__, i16, i16, II, Direct) \
  R(__VA_ARGS__, i16, i32, II, Direct) \
  R(__VA_ARGS__, i16, i64, II, Direct) \
  R(__VA_ARGS__, i16, u8, II, Engine)  \
  R(__VA_ARGS__, i16, u16, II, Engine) \
  R(__VA_ARGS__, i16, u32, II, Engine) \
  R(__VA_ARGS__, i16, u64, II, Engine) \
  R(__VA_ARGS__, i16, f16, IF, Engine) \
  R(__VA_ARGS__, i16, f32, IF, Direct) \
  R(__VA_ARGS__, i16, f64, IF, Direct) \
  R(__VA_ARGS__, i32, i8, II, Engine)  \
  R(__VA_ARGS__, i32, i16, II, Engine) \
  R(__VA_ARGS__, i32, i32, II, Direct) \
  R(__VA_ARGS__, i32, i64, II, Direct) \
  R(__VA_ARGS__, i32, u8, II, Engine)  \
  R(__VA_ARGS__, i32, u16, II, Engine) \
  R(__VA_ARGS__, i32, u32, II, Engine) \
  R(__VA_ARGS__, i32, u64, II, Engine) \
  R(__VA_ARGS__, i32, f16, IF, Engine) \
  R(__VA_ARGS__, i32, f32, IF, Engine) \
  R(__VA_ARGS__, i32, f64, IF, Direct) \
  R(__VA_ARGS__, i64, i8, II, Engine)  \
  R(__VA_ARGS__, i64, i16, II, Engine) \
  R(__VA_ARGS__, i64, i32, II, Engine) \
  R(__VA_ARGS__, i64, i64, II, Direct) \
  R(__VA_ARGS__, i64, u8, II, Engine)  \
  R(__VA_ARGS__, i64, u16, II, Engine) \
  R(__VA_ARGS__, i64, u32, II, Engine) \
  R(__VA_ARGS__, i64, u64, II, Engine) \
  R(__VA_ARGS__, i64, f16, IF, Engine) \
  R(__VA_ARGS__, i64, f32, IF, Engine) \
  R(__VA_ARGS__, i64, f64, IF, Engine) \
  R(__VA_ARGS__, u8, i8, II, Engine)   \
  R(__VA_ARGS__, u8, i16, II, Direct)  \
  R(__VA_ARGS__, u8, i32, II, Direct)  \
  R(__VA_ARGS__, u8, i64, II, Direct)  \
  R(__VA_ARGS__, u8, u8, II, Direct)   \
  R(__VA_ARGS__, u8, u16, II, Direct)  \
  R(__VA_ARGS__, u8, u32, II, Direct)  \
  R(__VA_ARGS__, u8, u64, II, Direct)  \
  R(__VA_ARGS__, u8, f16, IF, Engine)  \
  R(__VA_ARGS__, u8, f32, IF, Direct)  \
  R(__VA_ARGS__, u8, f64, IF, Direct)  \
  R(__VA_ARGS__, u16, i8, II, Engine)  \
  R(__VA_ARGS__, u16, i16, II, Engine) \
  R(__VA_ARGS__, u16, i32, II, Direct) \
  R(__VA_ARGS__, u16, i64, II, Direct) \
  R(__VA_ARGS__, u16, u8, II, Engine)  \
  R(__VA_ARGS__, u16, u16, II, Direct) \
  R(__VA_ARGS__, u16, u32, II, Direct) \
  R(__VA_ARGS__, u16, u64, II, Direct) \
  R(__VA_ARGS__, u16, f16, IF, Engine) \
  R(__VA_ARGS__, u16, f32, IF, Direct) \
  R(__VA_ARGS__, u16, f64, IF, Direct) \
  R(__VA_ARGS__, u32, i8, II, Engine)  \
  R(__VA_ARGS__, u32, i16, II, Engine) \
  R(__VA_ARGS__, u32, i32, II, Engine) \
  R(__VA_ARGS__, u32, i64, II, Direct) \
  R(__VA_ARGS__, u32, u8, II, Engine)  \
  R(__VA_ARGS__, u32, u16, II, Engine) \
  R(__VA_ARGS__, u32, u32, II, Direct) \
  R(__VA_ARGS__, u32, u64, II, Direct) \
  R(__VA_ARGS__, u32, f16, IF, Engine) \
  R(__VA_ARGS__, u32, f32, IF, Engine) \
  R(__VA_ARGS__, u32, f64, IF, Direct) \
  R(__VA_ARGS__, u64, i8, II, Engine)  \
  R(__VA_ARGS__, u64, i16, II, Engine) \
  R(__VA_ARGS__, u64, i32, II, Engine) \
  R(__VA_ARGS__, u64, i64, II, Engine) \
  R(__VA_ARGS__, u64, u8, II, Engine)  \
  R(__VA_ARGS__, u64, u16, II, Engine) \
  R(__VA_ARGS__, u64, u32, II, Engine) \
  R(__VA_ARGS__, u64, u64, II, Direct) \
  R(__VA_ARGS__, u64, f16, IF, Engine) \
  R(__VA_ARGS__, u64, f32, IF, Engine) \
  R(__VA_ARGS__, u64, f64, IF, Engine) \
  R(__VA_ARGS__, f16, i8, FI, Engine)  \
  R(__VA_ARGS__, f16, i16, FI, Engine) \
  R(__VA_ARGS__, f16, i32, FI, Engine) \
  R(__VA_ARGS__, f16, i64, FI, Engine) \
  R(__VA_ARGS__, f16, u8, FI, Engine)  \
  R(__VA_ARGS__, f16, u16, FI, Engine) \
  R(__VA_ARGS__, f16, u32, FI, Engine) \
  R(__VA_ARGS__, f16, u64, FI, Engine) \
  R(__VA_ARGS__, f16, f16, FF, Engine) \
  R(__VA_ARGS__, f16, f32, FF, Engine) \
  R(__VA_ARGS__, f16, f64, FF, Engine) \
  R(__VA_ARGS__, f32, i8, FI, Engine)  \
  R(__VA_ARGS__, f32, i16, FI, Engine) \
  R(__VA_ARGS__, f32, i32, FI, Engine) \
  R(__VA_ARGS__, f32, i64, FI, Engine) \
  R(__VA_ARGS__, f32, u8, FI, Engine)  \
  R(__VA_ARGS__, f32, u16, FI, Engine) \
  R(__VA_ARGS__, f32, u32, FI, Engine) \
  R(__VA_ARGS__, f32, u64, FI, Engine) \
  R(__VA_ARGS__, f32, f16, FF, Engine) \
  R(__VA_ARGS__, f32, f32, FF, Direct) \
  R(__VA_ARGS__, f32, f64, FF, Engine) \
  R(__VA_ARGS__, f64, i8, FI, Engine)  \
  R(__VA_ARGS__, f64, i16, FI, Engine) \
  R(__VA_ARGS__, f64, i32, FI, Engine) \
  R(__VA_ARGS__, f64, i64, FI, Engine) \
  R(__VA_ARGS__, f64, u8, FI, Engine)  \
  R(__VA_ARGS__, f64, u16, FI, Engine) \
  R(__VA_ARGS__, f64, u32, FI, Engine) \
  R(__VA_ARGS__, f64, u64, FI, Engine) \
  R(__VA_ARGS__, f64, f16, FF, Engine) \
  R(__VA_ARGS__, f64, f32, FF, Engine) \
  R(__VA_ARGS__, f64, f64, FF, Direct)

// TESSALINE_PAIR_TABLE(X): X(S, D, FAMILY, KIND) for every row.
#define TESSALINE_PAIR_TABLE(X) TESSALINE_PAIR_ROWS(TESSALINE_ROW_ALL, X)
#define TESSALINE_ROW_ALL(X, S, D, FAMILY, KIND) X(S, D, FAMILY, KIND)

// TESSALINE_PAIRS(FAMILY, KIND, X): X(S, D) for every row of that family and kind. FAMILY is
// II, IF, FI, FF or Any; KIND is Engine, Direct or Any. Every instantiation list, in the engine,
// the module and the tests, is written with it, so no list can drift from the table.
#define TESSALINE_PAIRS(FAMILY, KIND, X) TESSALINE_PAIR_ROWS(TESSALINE_ROW_PICK, FAMILY, KIND, X)
#define TESSALINE_ROW_PICK(WANT_FAMILY, WANT_KIND, X, S, D, FAMILY, KIND) \
  TESSALINE_KEEP_##WANT_FAMILY##_##FAMILY(TESSALINE_KEEP_##WANT_KIND##_##KIND(X(S, D)))

// TESSALINE_KEEP_<wanted>_<row>(...): the arguments when the row is what is wanted, else nothing.
#define TESSALINE_KEEP_Any_II(...) __VA_ARGS__
#define TESSALINE_KEEP_Any_IF(...) __VA_ARGS__
#define TESSALINE_KEEP_Any_FI(...) __VA_ARGS__
#define TESSALINE_KEEP_Any_FF(...) __VA_ARGS__
#define TESSALINE_KEEP_Any_Engine(...) __VA_ARGS__
#define TESSALINE_KEEP_Any_Direct(...) __VA_ARGS__
#define TESSALINE_KEEP_Engine_Engine(...) __VA_ARGS__
#define TESSALINE_KEEP_Engine_Direct(...)
#define TESSALINE_KEEP_Direct_Engine(...)
#define TESSALINE_KEEP_Direct_Direct(...) __VA_ARGS__
#define TESSALINE_KEEP_II_II(...) __VA_ARGS__
#define TESSALINE_KEEP_II_IF(...)
#define TESSALINE_KEEP_II_FI(...)
#define TESSALINE_KEEP_II_FF(...)
#define TESSALINE_KEEP_IF_II(...)
#define TESSALINE_KEEP_IF_IF(...) __VA_ARGS__
#define TESSALINE_KEEP_IF_FI(...)
#define TESSALINE_KEEP_IF_FF(...)
#define TESSALINE_KEEP_FI_II(...)
#define TESSALINE_KEEP_FI_IF(...)
#define TESSALINE_KEEP_FI_FI(...) __VA_ARGS__
#define TESSALINE_KEEP_FI_FF(...)
#define TESSALINE_KEEP_FF_II(...)
#define TESSALINE_KEEP_FF_IF(...)
#define TESSALINE_KEEP_FF_FI(...)
#define TESSALINE_KEEP_FF_FF(...) __VA_ARGS__

namespace tessaline {

enum class Family { II, IF, FI, FF };
enum class PairKind { Engine, Direct };

// PairInfo<S, D>: the row of the table for one pair, for code that is generic over (S, D).
template <class S, class D>
struct PairInfo;

#define TESSALINE_PAIR_INFO(S, D, FAMILY, KIND)      \
  template <>                                        \
  struct PairInfo<S, D> {                            \
    static constexpr Family family = Family::FAMILY; \
    static constexpr PairKind kind = PairKind::KIND; \
  };
TESSALINE_PAIR_TABLE(TESSALINE_PAIR_INFO)
#undef TESSALINE_PAIR_INFO

namespace pair_table_detail {

#define TESSALINE_ELEMENT_NAME(T) ElementTraits<T>::name,
inline constexpr std::string_view element_names[] = {TESSALINE_ELEMENT_TYPES(TESSALINE_ELEMENT_NAME)};
#undef TESSALINE_ELEMENT_NAME

struct Row {
  std::string_view source;
  std::string_view target;
  Family family;
  Family family_of_types;
};
constexpr Family family_of(bool source_is_float, bool target_is_float) {
  if (source_is_float) return target_is_float ? Family::FF : Family::FI;
  return target_is_float ? Family::IF : Family::II;
}
#define TESSALINE_PAIR_ROW(S, D, FAMILY, KIND)                        \
  Row{ElementTraits<S>::name, ElementTraits<D>::name, Family::FAMILY, \
      family_of(ElementTraits<S>::is_float, ElementTraits<D>::is_float)},
inline constexpr Row rows[] = {TESSALINE_PAIR_TABLE(TESSALINE_PAIR_ROW)};
#undef TESSALINE_PAIR_ROW

// Every pair of the element list once, row by row in its order, each with the family its types give.
constexpr bool rows_follow_element_list() {
  constexpr std::size_t n = std::size(element_names);
  if (std::size(rows) != n * n) return false;
  for (std::size_t i = 0; i < n * n; ++i) {
    const Row& row = rows[i];
    if (row.source != element_names[i / n] || row.target != element_names[i % n]) return false;
    if (row.family != row.family_of_types) return false;
  }
  return true;
}
static_assert(rows_follow_element_list(), "the pair table must list every pair of the element list in its order");

}  // namespace pair_table_detail

}  // namespace tessaline
