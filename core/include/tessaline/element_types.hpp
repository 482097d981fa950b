#pragma once
// The eleven element types the engine converts between, and what the engine knows of each.
#include <cstdint>
#include <limits>
#include <string_view>
#include <type_traits>

namespace tessaline {

// IEEE 754 binary16, held as its bit pattern. Every arithmetic operation on it is done in
// binary32 and rounded back (see float16.hpp).
struct float16 {
  std::uint16_t bits;
  friend constexpr bool operator==(float16, float16) = delete;  // bit equality is not IEEE equality
};
static_assert(sizeof(float16) == 2 && std::is_trivially_copyable_v<float16>);

using i8 = std::int8_t;
using i16 = std::int16_t;
using i32 = std::int32_t;
using i64 = std::int64_t;
using u8 = std::uint8_t;
using u16 = std::uint16_t;
using u32 = std::uint32_t;
using u64 = std::uint64_t;
using f16 = float16;
using f32 = float;
using f64 = double;

template <class T>
struct ElementTraits;

#define TESSALINE_ELEMENT(T, NAME, IS_FLOAT)       \
  template <>                                      \
  struct ElementTraits<T> {                        \
    static constexpr std::string_view name = NAME; \
    static constexpr bool is_float = IS_FLOAT;     \
  };
TESSALINE_ELEMENT(i8, "int8", false)
TESSALINE_ELEMENT(i16, "int16", false)
TESSALINE_ELEMENT(i32, "int32", false)
TESSALINE_ELEMENT(i64, "int64", false)
TESSALINE_ELEMENT(u8, "uint8", false)
TESSALINE_ELEMENT(u16, "uint16", false)
TESSALINE_ELEMENT(u32, "uint32", false)
TESSALINE_ELEMENT(u64, "uint64", false)
TESSALINE_ELEMENT(f16, "float16", true)
TESSALINE_ELEMENT(f32, "float32", true)
TESSALINE_ELEMENT(f64, "float64", true)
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
