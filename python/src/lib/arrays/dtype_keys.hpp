#pragma once
// dtype keys (the NumPy names of the element types), NumPy's type numbers for them, and the key
// of an array.
#include <array>
#include <cstddef>
#include <optional>
#include <string_view>

#include "binding/py_error.hpp"
#include "tessaline/element_types.hpp"

namespace quintrel {

// The key of an element type: a constant of the program, valid for the whole process.
template <tessaline::Element T>
inline constexpr std::string_view dtype_key = tessaline::ElementTraits<T>::name;

// The eleven dtype keys, in the order of the element list (the pair table's rows and columns).
#define QUINTREL_DTYPE_KEY(T) dtype_key<tessaline::T>,
inline constexpr std::array dtype_keys{TESSALINE_ELEMENT_TYPES(QUINTREL_DTYPE_KEY)};
#undef QUINTREL_DTYPE_KEY

// The position of a text among the keys, matched exactly over the whole text.
constexpr std::optional<std::size_t> find_dtype_key(std::string_view text) {
  for (std::size_t i = 0; i < dtype_keys.size(); ++i)
    if (dtype_keys[i] == text) return i;
  return std::nullopt;
}

// The type number whose built-in descriptor is T's native dtype, one for every type of the
// element list (dtype_keys.cpp checks it). int64 and uint64 are NPY_LONG and NPY_ULONG, 64 bits
// on x86-64 Linux.
template <tessaline::Element T>
inline constexpr int numpy_type_number = -1;
template <>
inline constexpr int numpy_type_number<tessaline::i8> = 1;  // NPY_BYTE
template <>
inline constexpr int numpy_type_number<tessaline::u8> = 2;  // NPY_UBYTE
template <>
inline constexpr int numpy_type_number<tessaline::i16> = 3;  // NPY_SHORT
template <>
inline constexpr int numpy_type_number<tessaline::u16> = 4;  // NPY_USHORT
template <>
inline constexpr int numpy_type_number<tessaline::i32> = 5;  // NPY_INT
template <>
inline constexpr int numpy_type_number<tessaline::u32> = 6;  // NPY_UINT
template <>
inline constexpr int numpy_type_number<tessaline::i64> = 7;  // NPY_LONG
template <>
inline constexpr int numpy_type_number<tessaline::u64> = 8;  // NPY_ULONG
template <>
inline constexpr int numpy_type_number<tessaline::f32> = 11;  // NPY_FLOAT
template <>
inline constexpr int numpy_type_number<tessaline::f64> = 12;  // NPY_DOUBLE
template <>
inline constexpr int numpy_type_number<tessaline::f16> = 23;  // NPY_HALF

// The text every typed-array TypeError names, whatever the element type.
inline constexpr std::string_view typed_array_name = "PyArray<T, D>";

// The dtype key of an array (ndarray or subclass), as its position in dtype_keys: its dtype.name
// matched against the eleven keys. Errors: what reading `dtype` or `name` raises; TypeError
// "'{}' object cannot be converted to 'PyString'" for a name that is not a str; TypeError
// "Unsupported numpy dtype: {}" for any other name.
PyResult<std::size_t> array_dtype_key(PyObject* arr);

}  // namespace quintrel
