#pragma once
// The eleven element types the engine converts between, and what the engine knows of each.
#include <cstdint>
#include <limits>
#include <string_view>
#include <type_traits>

// The eleven element types, the one list that the engine's aliases and traits and the module's
// dtype keys, type numbers and scalar parsers are written from. Its order is the order of the
// pair table's rows and columns and of the module's dtype keys (the positions of its dispatch
// table):
//   R(ARGS..., alias, C++ type, "name", is_float)
#define TESSALINE_ELEMENT_ROWS(R, ...)                              \
  R(__VA_ARGS__ __VA_OPT__(, ) i8, std::int8_t, "int8", false)      \
  R(__VA_ARGS__ __VA_OPT__(, ) i16, std::int16_t, "int16", false)   \
  R(__VA_ARGS__ __VA_OPT__(, ) i32, std::int32_t, "int32", false)   \
  R(__VA_ARGS__ __VA_OPT__(, ) i64, std::int64_t, "int64", false)   \
  R(__VA_ARGS__ __VA_OPT__(, ) u8, std::uint8_t, "uint8", false)    \
  R(__VA_ARGS__ __VA_OPT__(, ) u16, std::uint16_t, "uint16", false) \
  R(__VA_ARGS__ __VA_OPT__(, ) u32, std::uint32_t, "uint32", false) \
  R(__VA_ARGS__ __VA_OPT__(, ) u64, std::uint64_t, "uint64", false) \
  R(__VA_ARGS__ __VA_OPT__(, ) f16, float16, "float16", true)       \
  R(__VA_ARGS__ __VA_OPT__(, ) f32, float, "float32", true)         \
  R(__VA_ARGS__ __VA_OPT__(, ) f64, double, "float64", true)

// X(alias) for every element type, in the list's order.
#define TESSALINE_ELEMENT_TYPES(X) TESSALINE_ELEMENT_ROWS(TESSALINE_ELEMENT_ALIAS_OF, X)
#define TESSALINE_ELEMENT_ALIAS_OF(X, T, TYPE, NAME, IS_FLOAT) X(T)

namespace tessaline {

// IEEE 754 binary16, held as its bit pattern. Every arithmetic operation on it is done in
// binary32 and rounded back (see float16.hpp).
struct float16 {
  std::uint16_t bits;
  friend constexpr bool operator==(float16, float16) = delete;  // bit equality is not IEEE equality
};
static_assert(sizeof(float16) == 2 && std::is_trivially_copyable_v<float16>);

// i8 = std::int8_t ... f64 = double.
#define TESSALINE_ELEMENT_ALIAS(T, TYPE, NAME, IS_FLOAT) using T = TYPE;
TESSALINE_ELEMENT_ROWS(TESSALINE_ELEMENT_ALIAS)
#undef TESSALINE_ELEMENT_ALIAS

template <class T>
struct ElementTraits;

#define TESSALINE_ELEMENT(T, TYPE, NAME, IS_FLOAT) \
  template <>                                      \
  struct ElementTraits<T> {                        \
    static constexpr std::string_view name = NAME; \
    static constexpr bool is_float = IS_FLOAT;     \
  };
TESSALINE_ELEMENT_ROWS(TESSALINE_ELEMENT)
#undef TESSALINE_ELEMENT

template <class T>
concept Element = requires {
  ElementTraits<T>::name;
};
template <class T>
concept IntegerElement = Element<T> && !ElementTraits<T>::is_float;
template <class T>
concept FloatElement = Element<T> && ElementTraits<T>::is_float;

}  // namespace tessaline
