#pragma once
// dtype keys (the NumPy names of the element types) and NumPy's type numbers for them.
#include <string_view>

#include "tessaline/element_types.hpp"

namespace quintrel {

// The key of an element type: a constant of the program, valid for the whole process.
template <tessaline::Element T>
inline constexpr std::string_view dtype_key = tessaline::ElementTraits<T>::name;

// The type number whose built-in descriptor is T's native dtype. int64 and uint64 are
// NPY_LONG and NPY_ULONG, 64 bits on x86-64 Linux.
template <tessaline::Element T>
inline constexpr int numpy_type_number = -1;
template <> inline constexpr int numpy_type_number<tessaline::i8> = 1;    // NPY_BYTE
template <> inline constexpr int numpy_type_number<tessaline::u8> = 2;    // NPY_UBYTE
template <> inline constexpr int numpy_type_number<tessaline::i16> = 3;   // NPY_SHORT
template <> inline constexpr int numpy_type_number<tessaline::u16> = 4;   // NPY_USHORT
template <> inline constexpr int numpy_type_number<tessaline::i32> = 5;   // NPY_INT
template <> inline constexpr int numpy_type_number<tessaline::u32> = 6;   // NPY_UINT
template <> inline constexpr int numpy_type_number<tessaline::i64> = 7;   // NPY_LONG
template <> inline constexpr int numpy_type_number<tessaline::u64> = 8;   // NPY_ULONG
template <> inline constexpr int numpy_type_number<tessaline::f32> = 11;  // NPY_FLOAT
template <> inline constexpr int numpy_type_number<tessaline::f64> = 12;  // NPY_DOUBLE
template <> inline constexpr int numpy_type_number<tessaline::f16> = 23;  // NPY_HALF

// The text every typed-array TypeError names, whatever the element type.
inline constexpr std::string_view typed_array_name = "PyArray<T, D>";

}  // namespace quintrel
